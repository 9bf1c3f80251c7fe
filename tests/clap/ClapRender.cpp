// Renders the same fixed signal as vorlune_lv2_render through a .clap file
// in our CLAP host and writes the output as raw 32-bit floats (interleaved
// stereo): built for every architecture and run inside clean systems, so
// that installed copies can be compared sample for sample with the build
// tree's. Needs nothing but the C and C++ runtimes.
//
//   vorlune_clap_render PLUGIN.clap OUT.f32
#include "clap/ClapHost.h"
#include "support/CheckSignal.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: vorlune_clap_render PLUGIN.clap OUT.f32\n");
        return 2;
    }
    constexpr double kRate = vorlune::test::CheckSignal::kRate;
    constexpr uint32_t kMaxBlock = vorlune::test::CheckSignal::kMaxBlock;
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
    vorlune::test::CheckSignal signal;
    bool written = true;
    while (const auto n = signal.next(runner.input(0), runner.input(1)))
    {
        runner.run(n, none);
        written = signal.write(out, runner.output(0), runner.output(1), n) && written;
    }
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    return std::fclose(out) == 0 && written ? 0 : 1;
}
