// Renders a fixed signal through an LV2 bundle in the minimal lilv host and
// writes the output as raw 32-bit floats (interleaved stereo): built for
// every architecture, so that the bundles of each can be compared sample for
// sample (the check signal of support/CheckSignal.h).
//
//   vorlune_lv2_render BUNDLE URI OUT.f32
#include "support/CheckSignal.h"
#include "support/Lv2Host.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: vorlune_lv2_render BUNDLE URI OUT.f32\n");
        return 2;
    }
    constexpr double kRate = vorlune::test::CheckSignal::kRate;
    constexpr int kMaxBlock = int(vorlune::test::CheckSignal::kMaxBlock);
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
    vorlune::test::CheckSignal signal;
    bool written = true;
    lilv_instance_activate(instance);
    while (const auto n = signal.next(host.input(0), host.input(1)))
    {
        host.run(instance, int(n));
        written = signal.write(out, host.output(0), host.output(1), n) && written;
    }
    lilv_instance_deactivate(instance);
    return std::fclose(out) == 0 && written ? 0 : 1;
}
