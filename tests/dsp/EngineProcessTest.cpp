// The per-sample render.
#include "dsp/EngineAccess.h"
#include "plugin/Macro.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using vq::Params;
using vq::VelquinReverb;
using A = vq::VelquinReverbAccess;

namespace
{
// The record the product renders with at OPENING's default.
Params productRecord(float mix = 0.5f)
{
    return vorlune::macro::engineParams(mix, vorlune::macro::curve(vorlune::macro::kDefaultOpening));
}

using vorlune::test::noise;

double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * double(v[i]);
    return std::sqrt(s / double(to - from));
}

bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite(x))
            return false;
    return true;
}

// Renders in blocks as the processor does (setParams once per block).
void render(VelquinReverb& r, const Params& p, std::vector<float>& l, std::vector<float>& rr, int block = 512)
{
    for (size_t i = 0; i < l.size(); i += size_t(block))
    {
        const int n = int(std::min(l.size() - i, size_t(block)));
        r.setParams(p);
        r.process(l.data() + i, rr.data() + i, n);
    }
}
} // namespace

TEST(EngineProcess, MixZeroReturnsInputBitExactAndMixOneIsWetOnly)
{
    VelquinReverb r;
    r.setParams(productRecord(0.0f));
    r.prepare(48000.0);
    auto l = noise(48000, 1), rr = noise(48000, 2);
    const auto l0 = l, r0 = rr;
    render(r, productRecord(0.0f), l, rr);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(rr, r0);

    // Wet only: the network hears the mono sum, so an impulse on the left
    // and one on the right give the same output once the dry share is gone.
    std::vector<float> out[2];
    for (int side = 0; side < 2; ++side)
    {
        VelquinReverb wet;
        wet.setParams(productRecord(1.0f));
        wet.prepare(48000.0);
        std::vector<float> il(4800, 0.0f), ir(4800, 0.0f);
        (side == 0 ? il : ir)[0] = 1.0f;
        render(wet, productRecord(1.0f), il, ir);
        out[side] = il;
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(rms(out[0], 0, out[0].size()), 1e-4);
}

TEST(EngineProcess, LeftOnlyInputDrivesBothWetOutputs)
{
    VelquinReverb r;
    r.setParams(productRecord(1.0f));
    r.prepare(48000.0);
    auto l = noise(24000, 3);
    std::vector<float> rr(l.size(), 0.0f);
    render(r, productRecord(1.0f), l, rr);
    EXPECT_GT(rms(l, 12000, 24000), 1e-3);
    EXPECT_GT(rms(rr, 12000, 24000), 1e-3);
    EXPECT_NE(l, rr); // the two branches differ
}

TEST(EngineProcess, TankDelayIsTheRoundedBaseWithoutModulation)
{
    // Trunk stage 0 at 48 kHz and size scale 1: 27.8455 ms = 1336.58 samples,
    // rounded to 1337. With coefficient 0 the stage is a pure delay.
    VelquinReverb r;
    r.prepare(48000.0);
    A::setSizeScale(r, 1.0f);
    A::setDiffusion(r, 0.0f);
    int peakAt = -1;
    for (int n = 0; n < 1400; ++n)
    {
        const float y = A::tankStage(r, 0, n == 0 ? 1.0f : 0.0f, 0.0f, 0.001f);
        if (y != 0.0f)
        {
            EXPECT_EQ(y, 1.0f) << n; // fraction 0: the read is P0 exactly
            EXPECT_EQ(peakAt, -1);
            peakAt = n;
        }
    }
    EXPECT_EQ(peakAt, 1337);
}

TEST(EngineProcess, LfoFactorAtPhases)
{
    // With the phase held (increment 0) a swing of 10 samples lengthens the
    // delay by 10 x the LFO factor: 1, 2 and 0 at phases 0, 0.25 and 0.75.
    const struct
    {
        float phase;
        int delay;
    } cases[] = { { 0.0f, 1347 }, { 0.25f, 1357 }, { 0.75f, 1337 } };
    for (const auto& c : cases)
    {
        VelquinReverb r;
        r.prepare(48000.0);
        A::setSizeScale(r, 1.0f);
        A::setDiffusion(r, 0.0f);
        A::lfoPhase(r)[0] = c.phase;
        int peakAt = -1;
        for (int n = 0; n < 1400; ++n)
            if (A::tankStage(r, 0, n == 0 ? 1.0f : 0.0f, 10.0f, 0.0f) != 0.0f && peakAt < 0)
                peakAt = n;
        EXPECT_EQ(peakAt, c.delay) << c.phase;
    }
}

TEST(EngineProcess, Saturation)
{
    // Identity below 0.7 (1.4 at a drive of 2), continuous at the knee, toward +-1 above.
    EXPECT_EQ(2.0f * VelquinReverb::softClip(1.4f * 0.5f), 1.4f);
    EXPECT_EQ(VelquinReverb::softClip(0.5f), 0.5f);
    EXPECT_EQ(VelquinReverb::softClip(-0.69f), -0.69f);
    EXPECT_NEAR(VelquinReverb::softClip(0.7001f), 0.7001f, 1e-5f);
    EXPECT_NEAR(2.0f * VelquinReverb::softClip(1e6f * 0.5f), 2.0f, 1e-6f);
    EXPECT_NEAR(2.0f * VelquinReverb::softClip(-50.0f), -2.0f, 1e-6f);
    EXPECT_LT(VelquinReverb::softClip(3.0f), 1.0f);
    EXPECT_GT(VelquinReverb::softClip(1.0f), 0.7f);
}

TEST(EngineProcess, RepreparationAtAnotherRateStartsFromSilence)
{
    VelquinReverb r;
    r.setParams(productRecord(1.0f));
    r.prepare(48000.0);
    auto l = noise(48000, 4), rr = noise(48000, 5);
    render(r, productRecord(1.0f), l, rr);
    ASSERT_GT(rms(l, 40000, 48000), 1e-3);

    r.prepare(44100.0);
    EXPECT_EQ(A::sampleRate(r), 44100.0f);
    std::vector<float> zl(44100, 0.0f), zr(44100, 0.0f);
    render(r, productRecord(1.0f), zl, zr);
    for (size_t i = 0; i < zl.size(); ++i)
    {
        ASSERT_EQ(zl[i], 0.0f) << i;
        ASSERT_EQ(zr[i], 0.0f) << i;
    }
}

// A reset in the middle of a sound, after the record moved (glides under
// way, LFOs advanced, lines full, write positions anywhere), leaves the
// engine rendering exactly what a freshly prepared one renders.
TEST(EngineProcess, ResetRendersLikeAFreshPreparation)
{
    const Params before = productRecord(0.6f);
    const Params after = vorlune::macro::engineParams(0.8f, vorlune::macro::curve(90.0f));

    VelquinReverb used;
    used.setParams(before);
    used.prepare(48000.0);
    auto l = noise(30011, 8), rr = noise(30011, 9);
    render(used, before, l, rr, 333);
    used.setParams(after);
    used.reset();

    VelquinReverb fresh;
    fresh.setParams(after);
    fresh.prepare(48000.0);

    auto ul = noise(96000, 10), ur = noise(96000, 11);
    auto fl = ul, fr = ur;
    render(used, after, ul, ur);
    render(fresh, after, fl, fr);
    EXPECT_EQ(ul, fl);
    EXPECT_EQ(ur, fr);

    VelquinReverb unprepared; // nothing to reset: still passes audio through
    unprepared.reset();
    EXPECT_FALSE(unprepared.isPrepared());
}

TEST(EngineProcess, ProcessingBeforePreparationPassesThrough)
{
    VelquinReverb r;
    r.setParams(productRecord(1.0f));
    auto l = noise(512, 6), rr = noise(512, 7);
    const auto l0 = l, r0 = rr;
    r.process(l.data(), rr.data(), 512);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(rr, r0);
}

TEST(EngineProcess, InputThatIsNoAudioEntersTheTailAsSilence)
{
    // A block whose left channel is BAD beside a right at 0.25 goes on like a
    // twin fed left -0.25 (a sum of exactly 0: the same sound heard, none
    // entering the network) when BAD is no audio: non-finite, or a sum
    // beyond the ceiling (+80 dBFS). A loud but finite sum within it is
    // heard in the tail as any sound is.
    const struct
    {
        float bad;
        bool silenced;
    } cases[] = { { std::nanf(""), true }, { INFINITY, true }, { -INFINITY, true },
                  { 1e30f, true },         { -3e4f, true },    { 9000.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bad);
        VelquinReverb r, twin;
        for (auto* e : { &r, &twin })
        {
            e->setParams(productRecord(0.5f));
            e->prepare(48000.0);
            auto l = noise(512 * 20, 8), rr = noise(512 * 20, 9);
            render(*e, productRecord(0.5f), l, rr);
        }
        std::vector<float> bl(512, c.bad), br(512, 0.25f), tl(512, -0.25f), tr(512, 0.25f);
        render(r, productRecord(0.5f), bl, br);
        render(twin, productRecord(0.5f), tl, tr);
        if (! std::isfinite(c.bad))
        {
            EXPECT_FALSE(std::isfinite(bl[0])); // the dry share carries the host's sample
        }

        std::vector<float> zl(48000, 0.0f), zr(48000, 0.0f), wl = zl, wr = zr;
        render(r, productRecord(0.5f), zl, zr);
        render(twin, productRecord(0.5f), wl, wr);
        EXPECT_TRUE(allFinite(zl));
        EXPECT_TRUE(allFinite(zr));
        EXPECT_GT(rms(zl, 0, 4800), 1e-4); // the tail from before is still there
        EXPECT_EQ(zl == wl && zr == wr, c.silenced);
    }
}

TEST(EngineProcess, ConstantInputLeavesNoDcInTheWetSignal)
{
    // The allpass chain needs seconds to settle on a constant input; then
    // the DC blocker leaves only the dry share of the DC.
    constexpr double rate = 16000.0;
    VelquinReverb r;
    r.setParams(productRecord(1.0f));
    r.prepare(rate);
    std::vector<float> l(size_t(rate * 14), 0.25f), rr(l.size(), 0.25f);
    render(r, productRecord(1.0f), l, rr);
    double mean = 0.0;
    const size_t from = size_t(rate * 12);
    for (size_t i = from; i < l.size(); ++i)
        mean += double(l[i] + rr[i]);
    mean /= double(2 * (l.size() - from));
    EXPECT_LT(std::abs(mean), 1e-3);
}
