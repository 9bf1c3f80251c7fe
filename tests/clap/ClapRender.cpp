// Renders the same fixed signal as vorlune_lv2_render through a .clap file
// in our CLAP host and writes the output as raw 32-bit floats (interleaved
// stereo): built for every architecture and run inside clean systems, so
// that installed copies can be compared sample for sample with the build
// tree's. Needs nothing but the C and C++ runtimes.
//
//   vorlune_clap_render PLUGIN.clap OUT.f32
#include "clap/ClapHost.h"

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: vorlune_clap_render PLUGIN.clap OUT.f32\n");
        return 2;
    }
    constexpr double kRate = 48000.0;
    constexpr uint32_t kMaxBlock = 512;
    vorlune::test::ClapLibrary library(argv[1]);
    if (library.factory == nullptr || library.factory->get_plugin_count(library.factory) != 1)
    {
        std::fprintf(stderr, "vorlune_clap_render: %s is not a CLAP plug-in of ours\n", argv[1]);
        return 1;
    }
    const auto* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    const clap_plugin* plugin
        = library.factory->create_plugin(library.factory, vorlune::test::testHost(), descriptor->id);
    if (plugin == nullptr || ! plugin->init(plugin) || ! plugin->activate(plugin, kRate, 1, kMaxBlock)
        || ! plugin->start_processing(plugin))
    {
        std::fprintf(stderr, "vorlune_clap_render: the plug-in did not start\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr)
    {
        std::perror(argv[2]);
        return 1;
    }
    vorlune::test::ClapRunner runner(plugin, kMaxBlock);
    vorlune::test::EventList none;
    const uint32_t sizes[] = { 512, 1, 37, 256, 64, 333 };
    std::uint32_t state = 1;
    std::vector<float> frames;
    for (uint32_t done = 0, k = 0; done < uint32_t(kRate) * 2; ++k)
    {
        const uint32_t n = sizes[k % 6];
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < n; ++i)
            {
                state = state * 1664525u + 1013904223u;
                const auto whole = static_cast<std::int32_t>(state >> 8) - (1 << 23);
                runner.input(c)[i] = done + i < uint32_t(kRate) ? static_cast<float>(whole) * 0x1p-24f : 0.0f;
            }
        runner.run(n, none);
        frames.clear();
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                frames.push_back(runner.output(c)[i]);
        std::fwrite(frames.data(), sizeof(float), frames.size(), out);
        done += n;
    }
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    return std::fclose(out) == 0 ? 0 : 1;
}
