// Vorlune beside other LV2 reverbs, through the same small LV2 host, at
// several host block sizes: the cost per stereo frame at 48 kHz with the
// host's own cost (filling the input, the run call's surroundings) measured
// alone and subtracted. Plug-ins that are not installed are left out.
//   vorlune_lv2_bench [SECONDS]    (Debian: guitarix-lv2, dragonfly-reverb-lv2)
#include "support/Lv2Host.h"
#include "support/Noise.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlocks[] = { 64, 128, 256, 512, 1024 };

struct Contender
{
    const char* name;
    std::string bundle; // empty: from the system's LV2 path
    std::string uri;
};

// Seconds of wall time to render `frames` frames in blocks of `block`, best
// of three; with no instance, the host's loop alone.
double timeRun(vorlune::test::Lv2Host& host, LilvInstance* instance, int block, long frames,
               const std::vector<float>& noise)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        size_t at = 0;
        for (long done = 0; done < frames; done += block)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* x = host.input(c);
                for (int i = 0; i < block; ++i)
                    x[i] = noise[(at + size_t(i)) % noise.size()];
            }
            at += size_t(block);
            if (instance != nullptr)
                host.run(instance, block);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const long frames = long(seconds * kRate);
    const std::vector<Contender> contenders = {
        { "Vorlune", VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI },
        { "zita-rev1", "", "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo" },
        { "Dragonfly Hall", "", "https://github.com/michaelwillis/dragonfly-reverb" },
        { "Dragonfly Room", "", "urn:dragonfly:room" },
    };
    // Noise for a quarter of every second, silence for the rest.
    std::vector<float> noise = vorlune::test::noise(size_t(kRate), 3);
    std::fill(noise.begin() + long(kRate / 4), noise.end(), 0.0f);

    std::printf("ns per stereo frame at 48 kHz, host cost subtracted (%.0f s per measurement, best of 3)\n", seconds);
    std::printf("%-16s", "block");
    for (int block : kBlocks)
        std::printf("%8d", block);
    std::printf("\n");
    std::vector<std::vector<double>> costs;
    for (const auto& c : contenders)
    {
        vorlune::test::Lv2Host host(c.bundle, c.uri, kRate, 1024);
        LilvInstance* instance = host.found() ? host.instantiate() : nullptr;
        if (instance == nullptr)
        {
            std::printf("%-16s not installed\n", c.name);
            costs.emplace_back();
            continue;
        }
        lilv_instance_activate(instance);
        std::printf("%-16s", c.name);
        std::vector<double> row;
        for (int block : kBlocks)
        {
            const double alone = timeRun(host, nullptr, block, frames, noise);
            const double with = timeRun(host, instance, block, frames, noise);
            row.push_back((with - alone) / double(frames) * 1e9);
            std::printf("%8.1f", row.back());
            std::fflush(stdout);
        }
        std::printf("\n");
        lilv_instance_deactivate(instance);
        costs.push_back(row);
    }
    for (size_t other = 1; other < contenders.size(); ++other)
    {
        if (costs[0].empty() || costs[other].empty())
            continue;
        std::printf("%-16s", (std::string(contenders[other].name) + " / Vorlune").c_str());
        for (size_t b = 0; b < costs[0].size(); ++b)
            std::printf("%8.2f", costs[other][b] / costs[0][b]);
        std::printf("\n");
    }
    return 0;
}
