// Where a block's time goes, stage by stage: the engine built with its stage
// clock (VQ_STAGE_CLOCK) renders noise at OPENING 35, 48 kHz, in blocks of
// 512 and of 64 frames, on each vector unit the CPU has, and prints each
// stage's time stamp counter ticks per frame, with the record (setParams)
// and what process() spends outside the stages. The counter runs at a fixed
// rate whatever the core's clock, and reading it costs a few tens of ticks
// a stage, which every figure includes. Best of several rounds.
//   vorlune_stage_bench [SECONDS]   (of audio per round, default 5)
#include "dsp/StageClock.h"
#include "dsp/VelquinReverb.h"
#include "plugin/Macro.h"
#include "support/Noise.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kRounds = 5;
constexpr size_t kStages = vq::stageclock::kStages.size();
constexpr size_t kTank = 7; // the stage whose passes are shown under it

// Ticks per frame: each stage, then the record, the rest of process(), all.
struct Profile
{
    std::array<double, kStages> stages {};
    std::array<double, vq::stageclock::kTankParts.size()> tankParts {};
    double record = 0.0, outside = 0.0, total = 0.0;
};

Profile measure(vq::VelquinReverb::VectorUnit unit, int block, double seconds)
{
    const auto params = vorlune::macro::engineParams(0.5f, vorlune::macro::curve(35.0f));
    const auto frames = static_cast<std::int64_t>(seconds * kRate) / block * block;
    const auto inL = vorlune::test::noise(size_t(block) * 64, 1), inR = vorlune::test::noise(size_t(block) * 64, 2);
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    Profile best;
    best.total = 1e300;
    for (int round = 0; round < kRounds; ++round)
    {
        vq::VelquinReverb reverb;
        reverb.useVectorUnit(unit);
        reverb.setParams(params);
        reverb.prepare(kRate);
        vq::stageclock::ticks.fill(0);
        vq::stageclock::tankTicks.fill(0);
        std::uint64_t record = 0, all = 0;
        for (std::int64_t done = 0; done < frames; done += block)
        {
            const auto at = size_t(done % (std::int64_t(block) * 64));
            std::copy_n(inL.begin() + std::ptrdiff_t(at), block, l.begin());
            std::copy_n(inR.begin() + std::ptrdiff_t(at), block, r.begin());
            const std::uint64_t start = __rdtsc();
            reverb.setParams(params);
            const std::uint64_t recorded = __rdtsc();
            reverb.process(l.data(), r.data(), block);
            const std::uint64_t end = __rdtsc();
            record += recorded - start;
            all += end - start;
        }
        Profile p;
        std::uint64_t inStages = 0;
        for (size_t s = 0; s < kStages; ++s)
        {
            p.stages[s] = double(vq::stageclock::ticks[s]) / double(frames);
            inStages += vq::stageclock::ticks[s];
        }
        for (size_t s = 0; s < p.tankParts.size(); ++s)
            p.tankParts[s] = double(vq::stageclock::tankTicks[s]) / double(frames);
        p.record = double(record) / double(frames);
        p.outside = (double(all) - double(record) - double(inStages)) / double(frames);
        p.total = double(all) / double(frames);
        if (p.total < best.total)
            best = p;
    }
    return best;
}

// Ticks of the stamp counter per nanosecond, against the steady clock.
double ticksPerNs()
{
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t c0 = __rdtsc();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200))
    {
    }
    const std::uint64_t c1 = __rdtsc();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    return double(c1 - c0) / ns;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 5.0;
    const double rate = ticksPerNs();
    using Unit = vq::VelquinReverb::VectorUnit;
    std::printf("stamp counter: %.2f ticks per ns; ticks per stereo frame at 48 kHz, OPENING 35, best of %d rounds "
                "of %.1f s\n",
                rate, kRounds, seconds);
    for (const auto& [unit, name] : { std::pair { Unit::baseline, "SSE2" }, std::pair { Unit::avx2, "AVX2" },
                                      std::pair { Unit::avx512, "AVX-512" } })
    {
        if (! vq::VelquinReverb::isAvailable(unit))
        {
            std::printf("\n%s: not on this CPU\n", name);
            continue;
        }
        const Profile big = measure(unit, 512, seconds), small = measure(unit, 64, seconds);
        std::printf("\n%s                 block 512   share   block 64   64 - 512\n", name);
        const auto row = [&](const char* stage, double a, double b) {
            std::printf("  %-20s %8.1f %6.1f %% %10.1f %+10.1f\n", stage, a, 100.0 * a / big.total, b, b - a);
        };
        row("record (setParams)", big.record, small.record);
        for (size_t s = 0; s < kStages; ++s)
        {
            row(vq::stageclock::kStages[s], big.stages[s], small.stages[s]);
            if (s != kTank)
                continue;
            double bigParts = 0.0, smallParts = 0.0;
            for (size_t t = 0; t < big.tankParts.size(); ++t)
            {
                row((std::string("  ") + vq::stageclock::kTankParts[t]).c_str(), big.tankParts[t], small.tankParts[t]);
                bigParts += big.tankParts[t];
                smallParts += small.tankParts[t];
            }
            row("  run preparation", big.stages[s] - bigParts, small.stages[s] - smallParts);
        }
        row("outside the stages", big.outside, small.outside);
        row("all", big.total, small.total);
        std::printf("  (%.1f and %.1f ns per frame)\n", big.total / rate, small.total / rate);
    }
    return 0;
}
