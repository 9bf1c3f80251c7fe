// Renders a fixed signal through an LV2 bundle in the minimal lilv host and
// writes the output as raw 32-bit floats (interleaved stereo): built for
// every architecture, so that the bundles of each can be compared sample for
// sample. The input is made of whole numbers scaled by a power of two, the
// same floats on every machine; blocks of varied sizes, a second of noise,
// then the tail.
//
//   vorlune_lv2_render BUNDLE URI OUT.f32
#include "support/Lv2Host.h"

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: vorlune_lv2_render BUNDLE URI OUT.f32\n");
        return 2;
    }
    constexpr double kRate = 48000.0;
    constexpr int kMaxBlock = 512;
    vorlune::test::Lv2Host host(argv[1], argv[2], kRate, kMaxBlock);
    LilvInstance* instance = host.found() ? host.instantiate() : nullptr;
    if (instance == nullptr)
    {
        std::fprintf(stderr, "vorlune_lv2_render: no plug-in %s in %s\n", argv[2], argv[1]);
        return 1;
    }

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr)
    {
        std::perror(argv[3]);
        return 1;
    }
    const int sizes[] = { 512, 1, 37, 256, 64, 333 };
    std::uint32_t state = 1;
    std::vector<float> frames;
    lilv_instance_activate(instance);
    for (int done = 0, k = 0; done < int(kRate) * 2; ++k)
    {
        const int n = sizes[k % 6];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                state = state * 1664525u + 1013904223u;
                const auto whole = static_cast<std::int32_t>(state >> 8) - (1 << 23);
                host.input(c)[i] = done + i < int(kRate) ? static_cast<float>(whole) * 0x1p-24f : 0.0f;
            }
        host.run(instance, n);
        frames.clear();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                frames.push_back(host.output(c)[i]);
        std::fwrite(frames.data(), sizeof(float), frames.size(), out);
        done += n;
    }
    lilv_instance_deactivate(instance);
    return std::fclose(out) == 0 ? 0 : 1;
}
