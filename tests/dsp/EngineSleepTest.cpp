// The engine's sleep after a dead tail: nothing audible is ever cut, at any
// setting; the rule's boundary; what sleeping saves.
#include "EngineAccess.h"
#include "plugin/Macro.h"
#include "plugin/TailLength.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using vq::VelquinReverb;
using A = vq::VelquinReverbAccess;
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;      // at most one check per block (see keepAwake)
constexpr float kFloor = 6.3e-8f; // -144 dBFS: half a step of 24-bit audio

struct Setting
{
    const char* name;
    float opening, mix, feedback; // feedback < 0: the curve's
    float attenuation;            // applied to the held tail 2 s after the burst (1: none)
};

vq::Params recordOf(const Setting& s)
{
    auto advanced = vorlune::macro::curve(s.opening);
    if (s.feedback >= 0.0f)
        advanced.feedback = s.feedback;
    return vorlune::macro::engineParams(s.mix, advanced);
}
} // namespace

// A second of full-scale noise, then silence, through two engines: one
// sleeps when its tail has died, the other is kept awake. From the moment the
// first falls asleep, the second's tail stays below -144 dBFS for good, and
// the first outputs exact zeros. The longest tails (minutes) are attenuated
// two seconds after the burst, in both engines alike, so that their end comes
// within the test's time: below its saturation the network is linear, and
// the end of a tail is the same whatever level it started from.
TEST(EngineSleep, NothingAudibleIsCutAtAnySetting)
{
    const Setting settings[] = {
        { "defaults (OPENING 35, MIX 50)", 35.0f, 0.5f, -1.0f, 1.0f },
        { "OPENING 0, MIX 100", 0.0f, 1.0f, -1.0f, 1.0f },
        { "OPENING 100, MIX 100 (attenuated 162 dB)", 100.0f, 1.0f, -1.0f, 0x1p-27f },
        { "OPENING 100, Feedback 99 %, MIX 100 (attenuated 162 dB)", 100.0f, 1.0f, 0.99f, 0x1p-27f },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE(s.name);
        const auto p = recordOf(s);
        VelquinReverb sleeper, awake;
        for (auto* e : { &sleeper, &awake })
        {
            e->setParams(p);
            e->prepare(kRate);
        }
        const auto burst = vorlune::test::noise(size_t(kRate), 7, 1.0f);
        std::vector<float> l(kBlock), r(kBlock), wl(kBlock), wr(kBlock);
        long at = 0, asleepAt = -1;
        float peakAfter = 0.0f, sleeperAfter = 0.0f;
        const long limit = long(kRate * 60.0 * 5.0); // five minutes
        while (at < limit && (asleepAt < 0 || at < asleepAt + long(kRate * 30.0)))
        {
            for (int k = 0; k < kBlock; ++k)
                l[size_t(k)] = r[size_t(k)] = at + k < long(burst.size()) ? burst[size_t(at + k)] : 0.0f;
            wl = l, wr = r;
            sleeper.process(l.data(), r.data(), kBlock);
            A::keepAwake(awake);
            awake.process(wl.data(), wr.data(), kBlock);
            if (asleepAt >= 0)
                for (int k = 0; k < kBlock; ++k)
                {
                    peakAfter = std::max({ peakAfter, std::abs(wl[size_t(k)]), std::abs(wr[size_t(k)]) });
                    sleeperAfter = std::max({ sleeperAfter, std::abs(l[size_t(k)]), std::abs(r[size_t(k)]) });
                }
            at += kBlock;
            if (at == 2L * long(kRate) / kBlock * kBlock && s.attenuation != 1.0f)
                for (auto* e : { &sleeper, &awake })
                    A::attenuate(*e, s.attenuation);
            if (asleepAt < 0 && sleeper.isAsleep())
                asleepAt = at; // (a check falls on every block's end)
            ASSERT_FALSE(awake.isAsleep());
        }
        ASSERT_GE(asleepAt, 0) << "never slept within five minutes";
        std::printf("%s: asleep %.1f s after a 1 s full-scale burst ended; the kept-awake tail after that peaks at "
                    "%.1f dBFS\n",
                    s.name, double(asleepAt) / kRate - 1.0, 20.0 * std::log10(double(peakAfter) + 1e-30));
        EXPECT_LT(peakAfter, kFloor);
        EXPECT_EQ(sleeperAfter, 0.0f);
    }
}

// The rule's boundary: a silent engine whose tail has all but died and that
// holds one value just above the dead level stays awake; just below, it
// sleeps at the check.
TEST(EngineSleep, OneValueJustAboveTheDeadLevelKeepsItAwake)
{
    for (const float held : { std::nextafter(vq::TailWatch::kDeadLevel, 1.0f), vq::TailWatch::kDeadLevel,
                              -vq::TailWatch::kDeadLevel, std::nextafter(vq::TailWatch::kDeadLevel, 0.0f) })
    {
        SCOPED_TRACE(held);
        VelquinReverb e;
        e.setParams(recordOf({ "", 35.0f, 0.5f, -1.0f, 1.0f }));
        e.prepare(kRate);
        std::vector<float> l(kBlock), r(kBlock);
        const auto silence = [&](int n) {
            l.assign(kBlock, 0.0f), r.assign(kBlock, 0.0f);
            e.process(l.data(), r.data(), n);
        };
        silence(kBlock);
        ASSERT_TRUE(e.isAsleep()); // a prepared engine holds nothing: asleep at the first check
        // Woken by one tiny sample (its tail far below the level), one sample
        // after a check; at the next check the input has not yet been silent
        // for a whole period.
        float tiny = vq::TailWatch::kInaudible, none = 0.0f;
        e.process(&tiny, &none, 1);
        silence(kBlock - 1);
        ASSERT_FALSE(e.isAsleep());
        // One value planted one sample before the next check, where the input
        // has been silent for a whole period and the rest of the tail is far
        // below the level (planted earlier, it would spread through the tank).
        silence(kBlock - 1);
        A::tankValue(e) = held;
        silence(1);
        EXPECT_EQ(e.isAsleep(), std::abs(held) < vq::TailWatch::kDeadLevel);
    }
}

// The tail a host is told of (tailSeconds) lasts at least until the engine
// sleeps after a second of full-scale noise, and not more than twice that:
// at settings between the points it was measured at, with other diffusions,
// modulations and rates.
TEST(EngineSleep, TheToldTailCoversTheRealOne)
{
    struct Case
    {
        const char* name;
        AdvancedValues advanced;
        double rate;
    };
    auto withFeedback = [](float opening, float feedback, float size, float diffusion, float depth, float rate) {
        auto a = vorlune::macro::curve(opening);
        a.feedback = feedback;
        a.size = size;
        a.diffusion = diffusion;
        a.modDepthMs = depth;
        a.modRate = rate;
        return a;
    };
    const Case cases[] = {
        { "OPENING 0", vorlune::macro::curve(0.0f), 48000.0 },
        { "OPENING 35", vorlune::macro::curve(35.0f), 44100.0 },
        { "OPENING 60", vorlune::macro::curve(60.0f), 96000.0 },
        { "feedback 0.5, size 0.75, deep fast modulation", withFeedback(35, 0.5f, 0.75f, 0.85f, 5.0f, 1.0f), 48000.0 },
        { "feedback 0.3, size 0.25, no diffusion or modulation", withFeedback(35, 0.3f, 0.25f, 0.0f, 0.0f, 0.0f),
          48000.0 },
        { "feedback 0.7, size 0.2", withFeedback(35, 0.7f, 0.2f, 0.85f, 0.6f, 0.15f), 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelquinReverb engine;
        engine.prepare(c.rate);
        engine.setParams(vorlune::macro::engineParams(1.0f, c.advanced));
        vorlune::test::Noise noise(9, 1.0f);
        std::vector<float> left(kBlock), right(kBlock);
        const auto burst = static_cast<long>(c.rate);
        const auto limit = static_cast<long>(c.rate * 2.0 * vorlune::tailSeconds(c.advanced));
        long done = 0;
        for (; done < burst + limit && ! (done > burst && engine.isAsleep()); done += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                left[size_t(i)] = done + i < burst ? noise() : 0.0f;
                right[size_t(i)] = done + i < burst ? noise() : 0.0f;
            }
            engine.process(left.data(), right.data(), kBlock);
        }
        ASSERT_TRUE(engine.isAsleep()) << "still ringing after twice the told tail";
        const double measured = double(done - burst) / c.rate;
        const double told = vorlune::tailSeconds(c.advanced);
        std::printf("%s: asleep after %.1f s, told %.1f s\n", c.name, measured, told);
        EXPECT_LE(measured, told);
        EXPECT_LE(told, 2.0 * measured);
    }
}

// Input far below anything audible (the anti-denormal noise some hosts add
// to silent buffers) is silence: a take after seconds of it, or with it in
// its own pauses, renders the very samples of the take after exact zeros, and
// the noise never reaches the output. A value at the bound is sound.
TEST(EngineSleep, HostsAntiDenormalNoiseIsSilence)
{
    const auto p = vorlune::macro::engineParams(0.5f, vorlune::macro::curve(35.0f));
    vorlune::test::Noise noise(3);
    std::vector<float> take(size_t(kRate) * 2);
    for (size_t i = 0; i < take.size() / 2; ++i)
        take[i] = noise(); // a second of sound, a second of silence
    const auto render = [&](float level) {
        VelquinReverb e;
        e.prepare(kRate);
        e.setParams(p);
        std::vector<float> out;
        vorlune::test::Noise tiny(9);
        for (int pass = 0; pass < 2; ++pass)
            for (size_t at = 0; at < take.size(); at += kBlock)
            {
                const size_t n = std::min<size_t>(kBlock, take.size() - at);
                std::vector<float> l(n), r(n);
                for (size_t i = 0; i < n; ++i)
                {
                    const float sound = pass == 0 ? 0.0f : take[at + i];
                    l[i] = sound == 0.0f ? level * (tiny() < 0.0f ? -1.0f : 1.0f) : sound;
                    r[i] = sound == 0.0f ? -l[i] : sound;
                }
                e.process(l.data(), r.data(), int(n));
                out.insert(out.end(), l.begin(), l.end());
                out.insert(out.end(), r.begin(), r.end());
            }
        return out;
    };
    const auto exact = render(0.0f);
    for (const float level : { 5e-19f, 1e-15f, 0x1p-41f })
    {
        SCOPED_TRACE(level);
        EXPECT_TRUE(render(level) == exact);
    }
    EXPECT_FALSE(render(vq::TailWatch::kInaudible) == exact);
}
