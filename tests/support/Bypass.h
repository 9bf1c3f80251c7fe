// The bypass checks that every host of the tests runs alike (the processor
// directly, JUCE's hosting of the built VST3 and LV2, the lilv host): a
// signal rendered in blocks with bypass switched at given frames, and the two
// measures of a switch, its click and what sounds after it, and the checks
// of both that every host's test makes.
#pragma once

#include "support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace vorlune::test
{
struct BypassSwitch
{
    std::size_t at; // frame from which it holds
    bool bypassed;
};

struct BypassScenario
{
    std::vector<float> input; // the same on both channels
    std::vector<BypassSwitch> switches;
};

struct Stereo
{
    std::vector<float> left, right;
};

// One block of n frames in place, bypassed or not.
using RunBlock = std::function<void(float* left, float* right, int n, bool bypassed)>;

// Renders the scenario in blocks of the given sizes, taken in turn; a block is
// cut short where a switch falls, so that every switch lands on the first
// frame of a block whatever the sizes.
inline Stereo renderSwitched(const BypassScenario& s, const std::vector<int>& blockSizes, const RunBlock& run)
{
    Stereo out { s.input, s.input };
    bool bypassed = false;
    std::size_t next = 0, turn = 0;
    for (std::size_t at = 0; at < s.input.size();)
    {
        while (next < s.switches.size() && s.switches[next].at <= at)
            bypassed = s.switches[next++].bypassed;
        std::size_t n = std::min(std::size_t(blockSizes[turn++ % blockSizes.size()]), s.input.size() - at);
        if (next < s.switches.size())
            n = std::min(n, s.switches[next].at - at);
        run(out.left.data() + at, out.right.data() + at, int(n), bypassed);
        at += n;
    }
    return out;
}

inline std::size_t frames(double seconds, double rate) { return std::size_t(std::lround(seconds * rate)); }

// A 220 Hz sine at half scale for 3 s, bypassed at 1 s, re-enabled at 2 s.
inline BypassScenario sineScenario(double rate)
{
    BypassScenario s;
    s.input.resize(frames(3.0, rate));
    for (std::size_t i = 0; i < s.input.size(); ++i)
        s.input[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / rate));
    s.switches = { { frames(1.0, rate), true }, { frames(2.0, rate), false } };
    return s;
}

// A 1 s noise burst, then silence, 3 s in all: bypassed at 0.5 s (during the
// burst) and re-enabled at 2 s, when the input has been silent for a second.
inline BypassScenario burstScenario(double rate)
{
    BypassScenario s;
    s.input = noise(frames(1.0, rate), 21);
    s.input.resize(frames(3.0, rate), 0.0f);
    s.switches = { { frames(0.5, rate), true }, { frames(2.0, rate), false } };
    return s;
}

// The largest second difference |x[i-1] - 2 x[i] + x[i+1]| for i in [from, to).
inline float maxBend(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float bend = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, x.size() - 1); ++i)
        bend = std::max(bend, std::abs(x[i - 1] - 2.0f * x[i] + x[i + 1]));
    return bend;
}

// How much sharper the signal bends around a switch at frame `at` (10 ms
// before to 100 ms after, the fade included) than it does steadily before
// and after it (the larger of the two).
inline double clickRatio(const std::vector<float>& x, std::size_t at, double rate)
{
    const auto ms = [rate](double v) { return frames(v * 0.001, rate); };
    const double steady
        = double(std::max(maxBend(x, at - ms(400), at - ms(50)), maxBend(x, at + ms(500), at + ms(900))));
    return double(maxBend(x, at - ms(10), at + ms(100))) / steady;
}

inline double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

// The checks of one host (`label` in the report): a switch either way on a
// sine bends the output no more than twice as sharply as it bends steadily,
// and after bypass -> silence -> re-enable nothing sounds louder than the
// tail that was never bypassed. renderWith renders a scenario through a
// fresh instance (empty channels if it could not).
inline void checkBypass(const std::function<Stereo(const BypassScenario&)>& renderWith, double rate, const char* label)
{
    const auto sine = sineScenario(rate);
    const auto clicks = renderWith(sine);
    ASSERT_EQ(clicks.left.size(), sine.input.size());
    for (const auto& sw : sine.switches)
    {
        const double ratio = clickRatio(clicks.left, sw.at, rate);
        std::printf("%s bypass %s: second difference %.2fx its steady value\n", label, sw.bypassed ? "on " : "off",
                    ratio);
        EXPECT_LE(ratio, 2.0) << (sw.bypassed ? "bypassing" : "re-enabling");
    }

    const auto burst = burstScenario(rate);
    const auto bypassed = renderWith(burst);
    const auto natural = renderWith({ burst.input, {} });
    ASSERT_EQ(bypassed.left.size(), burst.input.size());
    ASSERT_EQ(natural.left.size(), burst.input.size());
    const std::size_t from = burst.switches.back().at, to = burst.input.size();
    const double afterDb = rmsDb(bypassed.left, from, to), naturalDb = rmsDb(natural.left, from, to);
    std::printf("%s after re-enabling: %.1f dBFS RMS; never bypassed: %.1f dBFS\n", label, afterDb, naturalDb);
    EXPECT_GT(naturalDb, -80.0); // the natural tail still sounds there
    EXPECT_LE(afterDb, naturalDb);
}
} // namespace vorlune::test
