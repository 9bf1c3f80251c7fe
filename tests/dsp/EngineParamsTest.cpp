// How a control record turns into targets and coefficients.
#include "dsp/EngineAccess.h"
#include "dsp/Glides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using vq::Params;
using vq::VelquinReverb;
using A = vq::VelquinReverbAccess;

namespace
{
// A prepared engine at the rate, woken by one sample (a prepared engine
// sleeps until it hears one, and derives a record only awake), then the
// record applied.
struct Engine
{
    VelquinReverb r;
    Engine(double rate, const Params& p)
    {
        r.prepare(rate);
        float left = 1.0f, right = 0.0f;
        r.process(&left, &right, 1);
        r.setParams(p);
    }
};

// Starts from the default record, so a case spells out just the fields it is about. The parameter
// is a plain function pointer: a lambda passed here must not capture anything.
Params with(void (*edit)(Params&))
{
    Params p;
    edit(p);
    return p;
}
} // namespace

TEST(EngineParams, InfiniteFreezeAndMute)
{
    // The four expected values are targets and are compared exactly, so products stay written as
    // float expressions such as 0.99f * 0.97f rather than as rounded decimals.
    struct Case
    {
        const char* name;
        Params p;
        float feedbackGain, eqAmount, modDepth, inputGate;
    };
    // Finite feedback is scaled by 0.97 and leaves EQ and modulation on. Infinite feedback holds
    // the loop at exactly 1 and turns both off, since either would change the held sound on each
    // pass. Fields a case leaves alone show their defaults: feedback 0 and a modulation depth of
    // 0.6.
    const Case cases[] = {
        { "feedback 0.995 is infinite", with([](Params& p) { p.feedback = 0.995f; }), 1.0f, 0.0f, 0.0f, 1.0f },
        { "feedback 0.99 keeps modulation", with([](Params& p) { p.feedback = 0.99f; }), 0.99f * 0.97f, 1.0f, 0.6f,
          1.0f },
        { "freeze is infinite and gates", with([](Params& p) { p.freeze = true; }), 1.0f, 0.0f, 0.0f, 0.0f },
        { "mute only gates", with([](Params& p) {
              // Feedback is set as well, to show that muting leaves the loop as it was: 0.5 * 0.97
              // = 0.485 with EQ and modulation still on, where freeze would give 1, 0 and 0.
              p.muteInput = true;
              p.feedback = 0.5f;
          }),
          0.5f * 0.97f, 1.0f, 0.6f, 0.0f },
        { "negative feedback", with([](Params& p) { p.feedback = -0.5f; }), 0.0f, 1.0f, 0.6f, 1.0f },
        { "modDepth clamped", with([](Params& p) { p.modDepthMs = 7.0f; }), 0.0f, 1.0f, 5.0f, 1.0f },
        { "negative modDepth", with([](Params& p) { p.modDepthMs = -1.0f; }), 0.0f, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Engine e(48000.0, c.p);
        EXPECT_EQ(A::feedbackGain(e.r).target, c.feedbackGain);
        EXPECT_EQ(A::eqAmount(e.r).target, c.eqAmount);
        EXPECT_EQ(A::modDepth(e.r).target, c.modDepth);
        EXPECT_EQ(A::inputGate(e.r).target, c.inputGate);
    }
    EXPECT_NEAR(0.99f * 0.97f, 0.9603f, 1e-6f);
}

TEST(EngineParams, SizeDiffusionAndRates)
{
    Engine small(48000.0, with([](Params& p) {
                     p.size = 0.0f;
                     p.diffusion = 0.85f;
                     p.modRate = 0.15f;
                 }));
    // The scale is size * 1.09 + 0.01, so size 0 still leaves a hundredth of the delay lengths and
    // size 1 gives 1.1.
    EXPECT_FLOAT_EQ(A::sizeScale(small.r).target, 0.01f);
    EXPECT_NEAR(A::diffusionCoeff(small.r).target, 0.8590f, 1e-4f);
    // The dry blend is (diffusion - 0.98) / 0.02 held within 0 to 1. Here 0.85 would give -6.5, so
    // it stays at 0; the 0.99 below lands halfway, at 0.5.
    EXPECT_EQ(A::dryBlend(small.r).target, 0.0f);
    EXPECT_NEAR(A::modRateHz(small.r), 0.17982f, 1e-5f);

    Engine large(48000.0, with([](Params& p) {
                     p.size = 1.0f;
                     p.diffusion = 0.99f;
                     p.modRate = 1.0f;
                 }));
    EXPECT_FLOAT_EQ(A::sizeScale(large.r).target, 1.1f);
    EXPECT_NEAR(A::dryBlend(large.r).target, 0.5f, 1e-3f);
    EXPECT_NEAR(A::modRateHz(large.r), 5.0f, 1e-5f);

    // Both fields are beyond their range and must act as 1: size 3 gives the same 1.1 as size 1,
    // not 3.28.
    Engine sat(48000.0, with([](Params& p) {
                   p.size = 3.0f;
                   p.diffusion = 2.0f;
               }));
    EXPECT_FLOAT_EQ(A::sizeScale(sat.r).target, 1.1f);
    EXPECT_FLOAT_EQ(A::diffusionCoeff(sat.r).target, 0.995f);
    EXPECT_NEAR(A::dryBlend(sat.r).target, 1.0f, 1e-6f); // (1 - 0.98) / 0.02 in float
}

TEST(EngineParams, DelayFieldsAreLimitedToTwoSeconds)
{
    const struct
    {
        // The same milliseconds go into both delay fields, so one table checks both limits. At 48
        // kHz, 2500 ms is held to 96000 samples, -3 ms to 0, and 350 ms passes as 16800.
        float ms, seconds;
    } cases[] = { { 2500.0f, 2.0f }, { -3.0f, 0.0f }, { 350.0f, 0.35f }, { 2000.0f, 2.0f } };
    for (const auto& c : cases)
    {
        Params p;
        p.preDelayMs = c.ms;
        p.loopDelayMs = c.ms;
        Engine e(48000.0, p);
        EXPECT_FLOAT_EQ(A::preDelaySamples(e.r).target, c.seconds * 48000.0f) << c.ms;
        EXPECT_FLOAT_EQ(A::loopDelaySamples(e.r).target, c.seconds * 48000.0f) << c.ms;
    }
}

TEST(EngineParams, FlatShelvesAreIdentity)
{
    Engine e(48000.0, Params {});
    const auto& q = A::wetLow(e.r, 1);
    // With b0 at 1 and b1, b2 equal to a1, a2, numerator and denominator cancel and the filter
    // passes its input unchanged. The equality is exact because even a small mismatch would colour
    // the signal.
    EXPECT_EQ(q.b0, 1.0f);
    EXPECT_EQ(q.b1, q.a1);
    EXPECT_EQ(q.b2, q.a2);
    const auto& h = A::wetHigh(e.r, 0);
    EXPECT_EQ(h.b0, 1.0f);
    EXPECT_EQ(h.b1, h.a1);
    EXPECT_EQ(h.b2, h.a2);
    EXPECT_EQ(A::eqNormGain(e.r), 1.0f);
}

namespace
{
// Gain of the biquad at w radians per sample, found by evaluating its transfer function on the
// unit circle. The leading denominator coefficient is taken as 1, and a1 and a2 are added, so
// their signs must follow that convention.
double magnitudeAt(const VelquinReverb::Biquad& q, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return std::abs(double(q.b0) + double(q.b1) * z1 + double(q.b2) * z2)
        / std::abs(1.0 + double(q.a1) * z1 + double(q.a2) * z2);
}
} // namespace

TEST(EngineParams, ShelfNormalisation)
{
    // A +6 dB low shelf: its low-frequency boost is normalised away.
    Engine low(48000.0, with([](Params& p) { p.lowShelfDb = 6.0f; }));
    // The factor is one over the highest gain found. A full +6 dB is 1.9953, whose inverse is
    // 0.5012; the scan starts at 20 Hz, where the shelf is slightly short of that, hence 0.5023.
    EXPECT_NEAR(A::eqNormGain(low.r), 0.5023f, 1e-4f);
    // A tolerance of 0 demands the same coefficient in the loop's shelf as in the wet path's.
    EXPECT_NEAR(A::loopLowL(low.r).b0, A::wetLow(low.r, 0).b0, 0.0f);

    // A cut is not compensated.
    Engine cut(48000.0, with([](Params& p) {
                   p.lowShelfDb = -6.0f;
                   p.highShelfDb = -3.0f;
               }));
    EXPECT_EQ(A::eqNormGain(cut.r), 1.0f);

    // At 22050 Hz the scan stops at the first point at or above 10804.5 Hz: a
    // rising high shelf peaks at the last point scanned below it.
    Engine high(22050.0, with([](Params& p) { p.highShelfDb = 6.0f; }));
    const auto& h = A::wetHigh(high.r, 0);
    double peakBelow = 1.0, peakWithNext = 1.0;
    // Repeats the scan over 64 points spaced evenly in pitch from 20 Hz to 20 kHz. Point 57, near
    // 10359 Hz, is the last one counted; point 58, near 11559 Hz, is already above half the sample
    // rate.
    for (int i = 0; i < 64; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 63.0);
        const double m = magnitudeAt(h, 2.0 * M_PI * f / 22050.0);
        if (f < 10804.5)
            peakBelow = std::max(peakBelow, m);
        else
        {
            // What the peak would be if the scan went one point too far.
            peakWithNext = std::max(peakBelow, m);
            break;
        }
    }
    EXPECT_NEAR(A::eqNormGain(high.r), 1.0 / peakBelow, 2e-6);
    // Proves that the check above can tell the two stopping points apart: their factors differ by
    // more than 25 times its tolerance.
    EXPECT_GT(std::abs(1.0 / peakWithNext - 1.0 / peakBelow), 5e-5);
}

TEST(EngineParams, FirstPreparationDerivesFromTheStoredRecordWithoutRamp)
{
    VelquinReverb r;
    Params p;
    p.size = 0.25f;
    p.mix = 0.8f;
    r.setParams(p); // before preparation: stored only
    // Still zero, so nothing was derived before the sample rate was known.
    EXPECT_EQ(A::sizeScale(r).target, 0.0f);
    r.prepare(48000.0);
    EXPECT_FLOAT_EQ(A::sizeScale(r).target, 0.25f * 1.09f + 0.01f);
    // Current equals target from the start; otherwise the first sound would glide up from a size
    // scale of 0.
    EXPECT_EQ(A::sizeScale(r).current, A::sizeScale(r).target);
    EXPECT_EQ(A::wetMix(r).current, 0.8f);
}

// A block whose record is the last one's skips the derivation: a change in
// any single field of the record, or in the rate, must be seen.
TEST(EngineParams, ARecordIsDerivedAgainWhenAnyOneFieldChanges)
{
    // One edit for each field, applied alone to the default record. A field added to the record
    // needs its own line here, or a comparison that forgets it would go unnoticed.
    void (*const edits[])(Params&) = {
        [](Params& p) { p.mix += 0.1f; },
        [](Params& p) { p.preDelayMs += 1.0f; },
        [](Params& p) { p.size -= 0.1f; },
        [](Params& p) { p.diffusion -= 0.1f; },
        [](Params& p) { p.feedback += 0.1f; },
        [](Params& p) { p.modDepthMs += 0.1f; },
        [](Params& p) { p.modRate += 0.1f; },
        [](Params& p) { p.spread -= 0.1f; },
        [](Params& p) { p.lowShelfDb += 1.0f; },
        [](Params& p) { p.highShelfDb += 1.0f; },
        [](Params& p) { p.shelfShape += 0.1f; },
        [](Params& p) { p.freeze = ! p.freeze; },
        [](Params& p) { p.muteInput = ! p.muteInput; },
        [](Params& p) { p.feedbackRouting += 0.1f; },
        [](Params& p) { p.loopDelayMs += 1.0f; },
        [](Params& p) { p.drive += 0.1f; },
        [](Params& p) { p.lowDiffusion -= 0.1f; },
    };
    const Params base;
    int field = 0;
    for (auto* edit : edits)
    {
        SCOPED_TRACE(testing::Message() << "field " << field++);
        vq::EngineState::DerivedFrom seen;
        seen.store(base, 48000.0f);
        // Guards against a comparison that never matches, which would pass the check below for
        // every field.
        EXPECT_TRUE(seen.matches(base, 48000.0f));
        EXPECT_FALSE(seen.matches(with(edit), 48000.0f));
    }
    vq::EngineState::DerivedFrom seen;
    seen.store(base, 48000.0f);
    EXPECT_FALSE(seen.matches(base, 44100.0f));
    EXPECT_FALSE(vq::EngineState::DerivedFrom {}.matches(base, 48000.0f)); // nothing derived yet
}

// Settling puts every glide at its target without touching the history:
// after a move to MIX 0, the very next sample is the dry input, while the
// loop still rings (its next block at MIX 100 is not silent). Without
// settling, the first samples still carry some of the wet signal.
TEST(EngineParams, SettlingJumpsToTheTargetsAndKeepsTheHistory)
{
    // Fills the network for 0.1 s at MIX 50, moves to MIX 0 with or without settling, and hands
    // the next 64 samples back through left and right. It then listens to the tail.
    const auto run = [](bool settle, std::vector<float>& left, std::vector<float>& right) {
        VelquinReverb r;
        Params p;
        p.mix = 0.5f;
        r.setParams(p);
        r.prepare(48000.0);
        std::vector<float> l(4800), rr(4800);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = rr[i] = std::sin(0.05f * float(i));
        r.process(l.data(), rr.data(), int(l.size()));
        p.mix = 0.0f;
        r.setParams(p);
        if (settle)
            r.settleControls();
        // A new record moves just the target, so the current mix is exactly 0 if and only if the
        // controls were settled.
        EXPECT_EQ(A::wetMix(r).current == 0.0f, settle);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = std::cos(0.03f * float(i));
        r.process(left.data(), right.data(), int(left.size()));
        p.mix = 1.0f;
        r.setParams(p);
        // Settles in both runs, so that the silent block that follows carries the tail at full
        // level from its first sample.
        r.settleControls();
        std::vector<float> tailL(256, 0.0f), tailR(256, 0.0f);
        r.process(tailL.data(), tailR.data(), 256);
        float peak = 0.0f;
        for (float v : tailL)
            peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 1e-3f); // the reverb's history was kept
    };
    std::vector<float> left(64), right(64);
    run(true, left, right);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], std::cos(0.03f * float(i))) << i;
        ASSERT_EQ(right[i], std::cos(0.03f * float(i))) << i;
    }
    run(false, left, right);
    // The first input is cos(0) = 1, so any other value shows that the mix was still gliding.
    EXPECT_NE(left[0], 1.0f);

    VelquinReverb unprepared; // nothing to settle: no effect, no crash
    unprepared.settleControls();
    EXPECT_FALSE(unprepared.isPrepared());
}

TEST(EngineParams, EveryGlideIsMonotoneTowardItsTarget)
{
    // The tank's reads and its reach take a glide's track to lie between its
    // first and last values: every smoother's steps, at every rate, from
    // anywhere toward anywhere (a few ulps apart, across the whole range,
    // through zero), never turn back. NaN stays NaN.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> anywhere(-2.0f, 2.0f);
    for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 192000.0f, 768000.0f })
    {
        vq::Glides g;
        g.setRate(rate);
        const vq::Smoother all[]
            = { g.sizeScale,      g.dryBlend,     g.spreadAmount,    g.wetMix,           g.preDelaySamples,
                g.diffusionCoeff, g.feedbackGain, g.routing,         g.loopDelaySamples, g.eqAmount,
                g.inputGate,      g.modDepth,     g.lowDiffusionGain };
        for (const vq::Smoother& kind : all)
            for (int trial = 0; trial < 200; ++trial)
            {
                vq::Smoother s = kind;
                s.target = anywhere(rng);
                s.current = trial % 4 == 0 ? std::nextafter(s.target, trial % 8 == 0 ? 10.0f : -10.0f)
                                           : (trial % 4 == 1 ? -s.target : anywhere(rng));
                const float start = s.current;
                float last = start;
                int direction = 0;
                for (int k = 0; k < 4000; ++k)
                {
                    vq::step(s);
                    const int now = s.current > last ? 1 : (s.current < last ? -1 : 0);
                    ASSERT_TRUE(direction == 0 || now == 0 || now == direction)
                        << "rate " << rate << ", from " << start << " to " << s.target << ", step " << k;
                    direction = direction == 0 ? now : direction;
                    last = s.current;
                }
            }
        vq::Smoother broken = g.sizeScale;
        broken.current = std::numeric_limits<float>::quiet_NaN();
        for (int k = 0; k < 10; ++k)
            vq::step(broken);
        EXPECT_TRUE(std::isnan(broken.current));
    }
}
