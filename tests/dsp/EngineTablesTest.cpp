// Delay tables, line sizes and LFO seeding.
#include "dsp/EngineAccess.h"

#include <gtest/gtest.h>

#include <numeric>

using vq::VelquinReverb;
using A = vq::VelquinReverbAccess;

// Pins the numbers the reverb engine derives its delay network from, so that a change to a formula
// or a seed shows up as a failed comparison. Each test builds its own engine and reads its
// internals through the access class. The delay tables are read straight after construction, so
// they must not depend on prepare(); line lengths and LFO state are read after it, since the
// lengths follow the sample rate.
TEST(EngineTables, GeometricSeriesDealtToTrunkAndBranches)
{
    VelquinReverb r;
    const float* t = A::trunkMs(r);
    const float* b = A::branchMs(r);
    const float* s = A::spreadMs(r);

    double sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += double(t[i]);
    for (int i = 0; i < 8; ++i)
        sum += double(b[i]);
    EXPECT_NEAR(sum, 945.0, 1e-3);

    EXPECT_EQ(b[0], 27.0f);
    EXPECT_NEAR(t[0], 27.8455, 1e-4);
    EXPECT_NEAR(t[15], 54.8756, 1e-4);
    EXPECT_NEAR(b[7], 51.5936, 1e-4);

    // Every third value of the ascending series goes to the branches.
    for (int i = 0; i < 15; ++i)
        EXPECT_LT(t[i], t[i + 1]);
    for (int i = 0; i < 8; ++i)
    {
        // Position check: b[1] is the fourth value of the series, between t[1] (third) and t[2]
        // (fifth). b[0] opens the series and has no lower neighbour, hence the guard against
        // t[-1].
        EXPECT_LT(b[i], t[2 * i]) << i;
        if (i > 0)
        {
            EXPECT_GT(b[i], t[2 * i - 1]) << i;
        }
    }

    // Each value lies below the branch time of the same index, 26.2042 against 27 ms for the
    // first, so a line sized for branchMs also holds these.
    const float spread[8] = { 26.2042f, 26.9980f, 29.8883f, 33.0853f, 36.6212f, 40.5317f, 44.8562f, 49.6383f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(s[i], spread[i], 1e-4) << i;
}

namespace
{
struct LineCase
{
    double rate;
    int preAndLoop;
    int fb[8];
    int trunk[16];
    int branch[8];
};

// The allocated size in samples, not the delay that is read from it.
int len(const VelquinReverb::DelayLine& d) { return static_cast<int>(d.buffer.size()); }
} // namespace

TEST(EngineTables, LineLengthsAtCommonRates)
{
    // The right branch is sized like the left one: it reads up to branchMs
    // when the spread is below 100 %.
    const LineCase cases[] = {
        { 44100.0,
          131072,
          { 4096, 4096, 8192, 16384, 4096, 4096, 8192, 16384 },
          { 2048, 2048, 2048, 2048, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096 },
          { 2048, 2048, 2048, 4096, 4096, 4096, 4096, 4096 } },
        { 48000.0,
          131072,
          { 4096, 4096, 8192, 16384, 4096, 8192, 8192, 16384 },
          { 2048, 2048, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096 },
          { 2048, 4096, 4096, 4096, 4096, 4096, 4096, 4096 } },
        { 96000.0,
          262144,
          { 8192, 8192, 16384, 32768, 8192, 16384, 16384, 32768 },
          { 4096, 4096, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192 },
          { 4096, 8192, 8192, 8192, 8192, 8192, 8192, 8192 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        VelquinReverb r;
        r.prepare(c.rate);
        EXPECT_EQ(len(A::preDelay(r)), c.preAndLoop);
        EXPECT_EQ(len(A::loopL(r)), c.preAndLoop);
        EXPECT_EQ(len(A::loopR(r)), c.preAndLoop);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(len(A::fbDiffusers(r)[i]), c.fb[i]) << "fb " << i;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(A::trunkLength(r, i), c.trunk[i]) << "trunk " << i;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(A::branchLLength(r, i), c.branch[i]) << "branchL " << i;
            EXPECT_EQ(A::branchRLength(r, i), c.branch[i]) << "branchR " << i;
        }
    }
}

TEST(EngineTables, LfoSeedsRepeatAfterEveryPreparation)
{
    VelquinReverb r;
    r.prepare(48000.0);
    EXPECT_NEAR(A::lfoPhase(r)[0], 0.437790f, 1e-6);
    EXPECT_NEAR(A::lfoRate(r)[0], 1.261951f, 1e-6);

    float phase[32], rate[32];
    for (int j = 0; j < 32; ++j)
    {
        EXPECT_GE(A::lfoPhase(r)[j], 0.0f);
        EXPECT_LT(A::lfoPhase(r)[j], 1.0f);
        EXPECT_GE(A::lfoRate(r)[j], 0.6f);
        EXPECT_LT(A::lfoRate(r)[j], 1.4f);
        // Copied, because the next prepare() writes the engine's own arrays again.
        phase[j] = A::lfoPhase(r)[j];
        rate[j] = A::lfoRate(r)[j];
    }
    // Render so that the phases move, then prepare again at another rate.
    float l[256] = { 1.0f }, rr[256] = { 1.0f };
    r.process(l, rr, 256);
    // Without this, the comparison below would also pass if prepare() left the phases alone.
    EXPECT_NE(A::lfoPhase(r)[0], phase[0]);
    r.prepare(44100.0);
    for (int j = 0; j < 32; ++j)
    {
        // Exact equality although the sample rate changed: neither seeds nor stored rates may
        // depend on it.
        EXPECT_EQ(A::lfoPhase(r)[j], phase[j]) << j;
        EXPECT_EQ(A::lfoRate(r)[j], rate[j]) << j;
    }
}
