// The product's engine against the per-sample reference: every output sample
// must be bit-identical, with constant controls and while every smoothed
// control glides, at every rate and block size a host may use.
#include "EngineAccess.h"
#include "plugin/Macro.h"
#include "reference/ReferenceReverb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
// The record the product renders with at an OPENING and a MIX.
vq::Params productRecord(float opening, float mix)
{
    return vorlune::macro::engineParams(mix, vorlune::macro::curve(opening));
}

// Any record the engine accepts, including the fields the product keeps fixed.
vq::Params randomRecord(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    vq::Params p;
    p.mix = u(rng);
    p.preDelayMs = u(rng) < 0.3f ? u(rng) * 300.0f : 0.0f;
    p.size = u(rng);
    p.diffusion = u(rng);
    p.feedback = u(rng) < 0.1f ? 0.996f : u(rng) * 0.99f;
    p.modDepthMs = u(rng) * 5.0f;
    p.modRate = u(rng);
    p.spread = u(rng);
    p.lowShelfDb = (u(rng) - 0.5f) * 12.0f;
    p.highShelfDb = (u(rng) - 0.5f) * 12.0f;
    p.shelfShape = u(rng);
    p.freeze = u(rng) < 0.05f;
    p.muteInput = u(rng) < 0.05f;
    p.feedbackRouting = u(rng);
    const float loop = u(rng);
    p.loopDelayMs = loop < 0.1f ? 0.0f : (loop < 0.2f ? u(rng) * 2.0f : u(rng) * 2000.0f); // bypassed, very short, any
    p.drive = 1.0f + u(rng) * 3.0f;
    p.lowDiffusion = u(rng);
    return p;
}

struct Pair
{
    vq::VelquinReverb fast;
    vq::reference::ReferenceReverb reference;

    Pair(const vq::Params& p, double rate, vq::VelquinReverb::VectorUnit unit)
    {
        fast.useVectorUnit(unit);
        fast.setParams(p);
        reference.setParams(p);
        fast.prepare(rate);
        reference.prepare(rate);
    }

    // Renders one block through both; true when every sample matches bit for bit.
    ::testing::AssertionResult block(const vq::Params& p, std::vector<float>& l, std::vector<float>& r)
    {
        std::vector<float> rl = l, rr = r;
        fast.setParams(p);
        reference.setParams(p);
        fast.process(l.data(), r.data(), int(l.size()));
        reference.process(rl.data(), rr.data(), int(rl.size()));
        for (size_t i = 0; i < l.size(); ++i)
            if (std::memcmp(&l[i], &rl[i], sizeof(float)) != 0 || std::memcmp(&r[i], &rr[i], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                    << "sample " << i << ": " << l[i] << "/" << r[i] << " vs " << rl[i] << "/" << rr[i];
        return ::testing::AssertionSuccess();
    }
};

void fillNoise(std::mt19937& rng, std::vector<float>& l, std::vector<float>& r, bool mono)
{
    std::uniform_real_distribution<float> d(-0.7f, 0.7f);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = d(rng);
        r[i] = mono ? l[i] : d(rng);
    }
}
using Unit = vq::VelquinReverb::VectorUnit;

const char* nameOf(Unit u) { return u == Unit::baseline ? "baseline" : (u == Unit::avx2 ? "avx2" : "avx512"); }

// Every test runs once per vector unit the engine can use here.
class EngineIdentity : public ::testing::TestWithParam<Unit>
{
protected:
    void SetUp() override
    {
        if (! vq::VelquinReverb::isAvailable(GetParam()))
            GTEST_SKIP() << "this CPU lacks the vector unit";
    }
};
} // namespace

namespace vq
{
// Failures name the unit.
void PrintTo(VelquinReverb::VectorUnit u, std::ostream* os) { *os << nameOf(u); }
} // namespace vq

INSTANTIATE_TEST_SUITE_P(VectorUnits, EngineIdentity, ::testing::Values(Unit::baseline, Unit::avx2, Unit::avx512),
                         [](const auto& test) { return std::string(nameOf(test.param)); });

TEST_P(EngineIdentity, ConstantControlsAtEveryRate)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float opening : { 0.0f, 35.0f, 100.0f })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, OPENING " << opening);
            const auto p = productRecord(opening, 0.5f);
            Pair pair(p, rate, GetParam());
            std::mt19937 rng(1);
            std::vector<float> l(512), r(512);
            for (int b = 0; b < int(rate / 512.0) + 4; ++b) // a second and a bit
            {
                fillNoise(rng, l, r, b % 2 == 0);
                ASSERT_TRUE(pair.block(p, l, r)) << "block " << b;
            }
            // The settings of the product: the tank goes through the wavefront.
            EXPECT_GT(vq::VelquinReverbAccess::waveRuns(pair.fast), 0u);
        }
}

TEST_P(EngineIdentity, GlidesOfEveryControlAndEveryBlockSize)
{
    // Random records (every field, freeze and infinite feedback included)
    // every few blocks, block sizes from 1 to 4096, mono and stereo input.
    for (double rate : { 44100.0, 48000.0, 88200.0 })
    {
        SCOPED_TRACE(rate);
        std::mt19937 rng { static_cast<unsigned>(rate) };
        vq::Params p = randomRecord(rng);
        Pair pair(p, rate, GetParam());
        std::uniform_int_distribution<int> size(1, 4096);
        long rendered = 0;
        for (int b = 0; rendered < long(rate * 12.0); ++b)
        {
            if (b % 3 == 0)
                p = randomRecord(rng);
            const int n = b % 7 == 0 ? 1 + b % 5 : size(rng);
            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            fillNoise(rng, l, r, b % 4 == 0);
            ASSERT_TRUE(pair.block(p, l, r)) << "block " << b << ", " << n << " samples";
            rendered += n;
        }
    }
}

TEST_P(EngineIdentity, LongSizeGlide)
{
    // Size from 0 to 1 and back while modulation runs: the rounded base delays
    // step through hundreds of values, where any 1-ulp difference would show.
    vq::Params small = productRecord(35.0f, 1.0f), large = small;
    small.size = 0.0f;
    large.size = 1.0f;
    large.modDepthMs = 5.0f;
    Pair pair(small, 48000.0, GetParam());
    std::mt19937 rng(3);
    std::vector<float> l(480), r(480);
    for (int b = 0; b < 400; ++b)
    {
        fillNoise(rng, l, r, false);
        ASSERT_TRUE(pair.block((b / 100) % 2 == 0 ? large : small, l, r)) << "block " << b;
    }
}

TEST_P(EngineIdentity, ControlsThatJumpAtBlockEdges)
{
    // Runs read ahead for the next one on the assumption that its controls
    // hold: here they hold for a few blocks, then one jumps at a block's
    // edge. The modulation rate moves the LFOs' step and nothing else; the
    // others jump in their targets and glide from there. Blocks of 5 to 100
    // samples (some shorter than a vector), so that most runs start where
    // the last one read ahead.
    const vq::Params base = productRecord(35.0f, 0.5f);
    const auto jumped = [&base](int which, int b) {
        vq::Params p = base;
        const float step = float(b % 5) * 0.1f;
        switch (which)
        {
            case 0:
                p.modRate = 0.2f + step;
                break;
            case 1:
                p.modDepthMs = 0.5f + step;
                break;
            case 2:
                p.size = 0.6f + step * 0.1f;
                break;
            default:
                p.spread = step;
                break;
        }
        return p;
    };
    for (int which = 0; which < 4; ++which)
    {
        SCOPED_TRACE(testing::Message() << "control " << which);
        Pair pair(base, 48000.0, GetParam());
        std::mt19937 rng(which + 11);
        for (int b = 0; b < 400; ++b)
        {
            constexpr int kSizes[] = { 64, 100, 16, 8, 5 };
            const int n = kSizes[b % 5];
            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            fillNoise(rng, l, r, false);
            ASSERT_TRUE(pair.block(jumped(which, b / 4), l, r)) << "block " << b;
        }
    }
}

// Sleep and wake, sample for sample: a burst (quiet, so that its tail dies
// sooner), silence until the tail has died and both engines sleep, minutes of silence in which OPENING moves and the
// host flushes (prepares again) while they sleep, then an impulse and a burst out of the
// silence; at block sizes from 1 to 4096 and irregular ones.
TEST_P(EngineIdentity, SleepAndWakeAfterMinutesOfSilence)
{
    constexpr double kRate = 48000.0;
    const auto at = [](double seconds) { return long(seconds * kRate); };
    const vq::Params before = productRecord(35.0f, 0.5f), after = productRecord(80.0f, 0.6f);
    for (const std::vector<int>& sizes : { std::vector<int> { 1 }, { 64 }, { 4096 }, { 1, 333, 4096, 17, 2048, 64 } })
    {
        SCOPED_TRACE(testing::Message() << "blocks from " << sizes[0] << " (" << sizes.size() << " sizes)");
        Pair pair(before, kRate, GetParam());
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        const auto input = [&](long i) {
            if (i < at(0.5))
                return 1e-5f * d(rng);
            if (i >= at(130.3) && i < at(130.5))
                return d(rng);
            if (i >= at(60.0) && i < at(120.0))
                return 5e-19f * d(rng); // a host's anti-denormal noise: silence too
            return i == at(130.0) ? 1.0f : 0.0f;
        };
        long i = 0, sleptAt = -1;
        bool flushed = false;
        for (size_t b = 0; i < at(131.0); ++b)
        {
            const int n = sizes[b % sizes.size()];
            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k)
                l[size_t(k)] = input(i + k), r[size_t(k)] = input(i + k);
            const vq::Params& p = i < at(40.0) ? before : after;
            if (! flushed && i >= at(90.0))
            {
                pair.fast.prepare(kRate);
                pair.reference.prepare(kRate);
                flushed = true;
            }
            ASSERT_TRUE(pair.block(p, l, r)) << "at frame " << i;
            i += n;
            ASSERT_EQ(pair.fast.isAsleep(), pair.reference.isAsleep()) << "at frame " << i;
            if (sleptAt < 0 && pair.fast.isAsleep())
                sleptAt = i;
        }
        // Both slept well before the impulse, and woke for it.
        EXPECT_GT(sleptAt, 0);
        EXPECT_LT(sleptAt, at(40.0));
        EXPECT_FALSE(pair.fast.isAsleep());
    }
}
