/*
 * Renders a stereo reverb in place, one sample at a time. The gated mono input passes the
 * pre-delay, meets the feedback in a trunk of modulated allpasses and splits into a left and a
 * right branch. The branch outputs go two ways: saturated into loopOut, which the next sample
 * feeds back, and unsaturated through the wet filters to the output. prepare() has to size the
 * lines first, since process() leaves the audio untouched until then. Once the tail has died the
 * engine clears itself and sleeps, and the first sample that is not silent wakes it.
 */
#include "reference/ReferenceReverb.h"
#include "dsp/DelayLine.h"
#include "dsp/Shelf.h"
#include "dsp/Smoother.h"
#include "dsp/SoftClip.h"
#include "dsp/Tables.h"
#include "dsp/Targets.h"

#include <algorithm>
#include <cmath>

namespace vq::reference
{
namespace
{
// Transposed direct form II. z1 has to be updated before z2, because it needs the z2 left by the
// previous sample.
inline float biquad(Biquad& q, float x) noexcept
{
    const float y = q.b0 * x + q.z1;
    q.z1 = q.b1 * x - q.a1 * y + q.z2;
    q.z2 = q.b2 * x - q.a2 * y;
    return y;
}

// The four points around distance d from index p; the value moves from p0
// (fraction 0) toward p1 (fraction 1).
struct Taps
{
    // pm1 is the newest of the four points and p2 the oldest; f is the fraction from p0 toward p1.
    float pm1, p0, p1, p2, f;
};

// With p = 10 and d = 2.25, n is 2, the points are slots 9, 8, 7 and 6, and f is 0.25. Slot p is
// the next to be written, so d must be at least 2: at 1 the newest point would be slot p itself,
// which still holds the oldest sample. Wrapping with & also handles negative indices, provided
// mask is a power of two minus one.
inline Taps taps(const DelayLine& line, int p, float d) noexcept
{
    const int n = static_cast<int>(d); // truncation toward zero
    const float* b = line.buffer.data();
    const int m = line.mask;
    return { b[(p - n + 1) & m], b[(p - n) & m], b[(p - n - 1) & m], b[(p - n - 2) & m], d - static_cast<float>(n) };
}

inline float cubic(const Taps& t) noexcept // Catmull-Rom
{
    // Horner form: f = 0 gives p0 and f = 1 gives p1. Regrouping the terms would change the
    // rounding, and with it the bit-exact result.
    return ((((t.p2 - t.pm1) * 0.5f + (t.p0 - t.p1) * 1.5f) * t.f + (t.pm1 - 2.5f * t.p0 + 2.0f * t.p1 - 0.5f * t.p2))
                * t.f
            + (t.p1 - t.pm1) * 0.5f)
        * t.f
        + t.p0;
}

inline float linear(const Taps& t) noexcept { return t.p0 + (t.p1 - t.p0) * t.f; }

// For the points 0, 0, 1, 0 and f = 0.5, linear gives 0.5 and cubic 0.5625, so the blend is
// 0.528125.
inline float blended(const Taps& t) noexcept { return 0.55f * linear(t) + 0.45f * cubic(t); }

} // namespace

ReferenceReverb::ReferenceReverb() = default;
ReferenceReverb::~ReferenceReverb() = default;

void ReferenceReverb::prepare(double hostSampleRate)
{
    const LineSizes sizes = prepareLines(hostSampleRate);
    for (int j = 0; j < topology::kTrunkStages; ++j)
        sizeLine(trunk[j], sizes.tank[topology::kTrunkFirst + j]);
    for (int j = 0; j < topology::kBranchStages; ++j)
    {
        sizeLine(branchL[j], sizes.tank[topology::kLeftFirst + j]);
        sizeLine(branchR[j], sizes.tank[topology::kRightFirst + j]);
    }
    // Runs after all lines have their new sizes, so that clearState() zeroes the buffers at their
    // final length; resetting watch then also ends any earlier sleep.
    settle();
    clearState();
    watch = {};
}

// checkTail() zeroed the stage buffers before the sleep, so moving the write positions back to
// slot 0 loses no audio. process() steps no smoother while asleep, which is why settle() runs
// again before the first sample is rendered.
void ReferenceReverb::wake() noexcept
{
    rewind();
    const auto firstSlot = [](AllpassStage& st) { st.writeIndex = 0; };
    std::for_each(std::begin(trunk), std::end(trunk), firstSlot);
    std::for_each(std::begin(branchL), std::end(branchL), firstSlot);
    std::for_each(std::begin(branchR), std::end(branchR), firstSlot);
    watch.asleep = false;
    settle();
}

// The conditions run from cheap to costly: the buffers are scanned only after a quiet period. loud
// is reset at every check, so each period is judged on its own.
void ReferenceReverb::checkTail() noexcept
{
    const auto dead = [](const AllpassStage& st) {
        const float filters[2] = { st.lowRead, st.lowWritten };
        return allDead(st.buffer.data(), st.buffer.size()) && allDead(filters, 2);
    };
    if (watch.quietPeriod() && sharedDead() && std::all_of(std::begin(trunk), std::end(trunk), dead)
        && std::all_of(std::begin(branchL), std::end(branchL), dead)
        && std::all_of(std::begin(branchR), std::end(branchR), dead))
    {
        clearState();
        watch.asleep = true;
    }
    watch.loud = false;
}

void ReferenceReverb::clearState() noexcept
{
    clearShared();
    const auto clear = [](AllpassStage& st) {
        std::fill(st.buffer.begin(), st.buffer.end(), 0.0f);
        st.lowRead = st.lowWritten = 0.0f;
    };
    std::for_each(std::begin(trunk), std::end(trunk), clear);
    std::for_each(std::begin(branchL), std::end(branchL), clear);
    std::for_each(std::begin(branchR), std::end(branchR), clear);
}

void ReferenceReverb::setParams(const Params& p) { applyParams(p); }

// Modulated allpass with a whole-sample base delay and a low-frequency term.
float ReferenceReverb::tankStage(AllpassStage& s, float baseMs, int lfo, float x, float modAmp, float inc,
                                 float dd) noexcept
{
    // The phase advances even when the modulation is off, so the LFO keeps its place. One
    // subtraction is enough to wrap it as long as a step stays below 1.
    float& phase = lfoPhase[lfo];
    phase = phase + lfoRate[lfo] * inc;
    if (phase >= 1.0f)
        phase = phase - 1.0f;

    float factor = 1.0f;
    if (! (modAmp <= 1e-6f))
    {
        // Parabolic approximation of 1 + sin(2 pi phase), over 0..2.
        const float u = 1.0f - 2.0f * phase;
        // Phase 0.25 gives u = 0.5, y = 1 and a factor of 2; phase 0.75 gives y = -1 and a factor
        // of 0. The modulation therefore only ever lengthens the delay, by up to 2 * modAmp.
        const float y = 4.0f * u * (1.0f - std::fabs(u));
        factor = 1.0f + y + 0.225f * (y * std::fabs(y) - y);
    }

    // 10 ms at size 1 and 48 kHz is 480 samples. The floor of 2 is what taps() needs to stay clear
    // of the slot about to be written.
    const float base = std::max(2.0f, roundf(baseMs * glides.sizeScale.current * 0.001f * sampleRate));
    const float d = std::max(2.0f, base + factor * modAmp);

    // Read before the write below, while the slot at writeIndex still holds its old sample. The
    // low-passed copies of r and w add dd to the allpass coefficient at low frequencies only.
    const float r = blended(taps(s, s.writeIndex, d));
    s.lowRead = s.lowRead + lowpassCoeff * (r - s.lowRead);
    const float w = x + glides.diffusionCoeff.current * r + dd * s.lowRead;
    s.buffer[static_cast<size_t>(s.writeIndex)] = w;
    advance(s);
    s.lowWritten = s.lowWritten + lowpassCoeff * (w - s.lowWritten);
    return r - glides.diffusionCoeff.current * w - dd * s.lowWritten;
}

// Fixed allpass of the feedback loop: coefficient 0.7, unmodulated, unrounded delay.
float ReferenceReverb::fixedStage(AllpassStage& s, float delayMs, float x) noexcept
{
    const float d = std::max(2.0f, delayMs * 0.001f * sampleRate);
    const float r = blended(taps(s, s.writeIndex, d));
    const float w = x + 0.7f * r;
    s.buffer[static_cast<size_t>(s.writeIndex)] = w;
    advance(s);
    return r - 0.7f * w;
}

void ReferenceReverb::process(float* left, float* right, int numSamples)
{
    if (! prepared)
        return; // nothing to render into yet: the audio passes through

    for (int i = 0; i < numSamples; ++i)
    {
        // Cleaned before the samples are read, so the silence test, the network and the dry share
        // all see the same values.
        silenceInaudible(left + i, 1);
        silenceInaudible(right + i, 1);
        const float xL = left[i];
        const float xR = right[i];
        const bool silent = TailWatch::silent(xL, xR);
        if (watch.asleep)
        {
            if (silent)
            {
                left[i] = right[i] = 0.0f;
                ++watch.clock;
                continue;
            }
            // The waking sample falls through and is rendered in full, so the onset is not lost.
            wake();
        }

        // Stepped once per sample, ahead of every use, so all stages of one sample see the same
        // control values.
        for (Smoother* sm :
             { &glides.sizeScale, &glides.dryBlend, &glides.spreadAmount, &glides.wetMix, &glides.preDelaySamples,
               &glides.diffusionCoeff, &glides.feedbackGain, &glides.routing, &glides.loopDelaySamples,
               &glides.eqAmount, &glides.inputGate, &glides.modDepth, &glides.lowDiffusionGain })
            step(*sm);

        const float dc = glides.diffusionCoeff.current;
        // For dc = 0.7 the power is about 0.765, so dd is about 0.065 at full gain. The cap keeps
        // the low-frequency coefficient below 1.
        const float dd = (std::min(0.995f, powf(dc, 0.75f)) - dc) * glides.lowDiffusionGain.current;
        const float modAmp = std::min(glides.sizeScale.current, 1.0f) * (glides.modDepth.current * 0.001f * sampleRate);
        const float inc = modRateHz / sampleRate;

        // Input. A non-finite sum would poison the tail for good, and an
        // absurd one ring in it for seconds: beyond the ceiling it enters the
        // network as silence (the dry share still carries the input).
        float sum = xL + xR;
        // Written as a negated <= so that NaN, which fails every comparison, is caught as well.
        if (! (std::abs(sum) <= vq::kInputCeiling))
            sum = 0.0f;
        const float m = sum * glides.inputGate.current;
        preDelay.buffer[static_cast<size_t>(preDelay.writeIndex)] = m;
        advance(preDelay);
        const float pre = glides.preDelaySamples.current >= 2.0f
            ? cubic(taps(preDelay, preDelay.writeIndex, glides.preDelaySamples.current))
            : m;

        // Loop lines, then the fixed diffusers.
        loopL.buffer[static_cast<size_t>(loopL.writeIndex)] = loopOut[0];
        advance(loopL);
        loopR.buffer[static_cast<size_t>(loopR.writeIndex)] = loopOut[1];
        advance(loopR);
        float eL, eR;
        // Below two samples the lines and diffusers are bypassed, but the lines are still written
        // above, so they hold recent audio when the delay grows again.
        if (glides.loopDelaySamples.current >= 2.0f)
        {
            eL = cubic(taps(loopL, loopL.writeIndex, glides.loopDelaySamples.current));
            eR = cubic(taps(loopR, loopR.writeIndex, glides.loopDelaySamples.current * 1.07f));
            for (int k = 0; k < 4; ++k)
            {
                eL = fixedStage(fbDiffusers[k], kFbDiffMs[k], eL);
                eR = fixedStage(fbDiffusers[4 + k], kFbDiffMs[4 + k], eR);
            }
        }
        else
        {
            eL = loopOut[0];
            eR = loopOut[1];
        }

        // Feedback equalisation (bypassed while infinite).
        const float hL = biquad(shelves.loopHighL, biquad(shelves.loopLowL, eL));
        const float hR = biquad(shelves.loopHighR, biquad(shelves.loopLowR, eR));
        const float fbL = glides.eqAmount.current * shelves.eqNormGain * hL + (1.0f - glides.eqAmount.current) * eL;
        const float fbR = glides.eqAmount.current * shelves.eqNormGain * hR + (1.0f - glides.eqAmount.current) * eR;

        // Trunk: only the left feedback can enter here.
        float a = pre + (1.0f - glides.routing.current) * glides.feedbackGain.current * fbL;
        for (int j = 0; j < topology::kTrunkStages; ++j)
            a = tankStage(trunk[j], tables.trunkMs[j], topology::kTrunkFirst + j, a, modAmp, inc, dd);

        // Branches, fed the feedback pair rotated by 30 degrees.
        float bL = a + glides.routing.current * glides.feedbackGain.current * (0.8660254f * fbL - 0.5f * fbR);
        for (int j = 0; j < topology::kBranchStages; ++j)
            bL = tankStage(branchL[j], tables.branchMs[j], topology::kLeftFirst + j, bL, modAmp, inc, dd);

        // A rotation keeps the pair's energy: fbL = 1 with fbR = 0 gives 0.866 left and 0.5 right,
        // whose squares add up to 1. Routing at 0 sends the feedback to the trunk alone, at 1 to
        // the branches alone.
        float bR = a + glides.routing.current * glides.feedbackGain.current * (0.5f * fbL + 0.8660254f * fbR);
        for (int j = 0; j < topology::kBranchStages; ++j)
        {
            // Only the right branch is spread: 20 ms moving toward 26 ms at amount 0.5 gives 23
            // ms.
            const float t
                = tables.branchMs[j] + (tables.spreadMs[j] - tables.branchMs[j]) * glides.spreadAmount.current;
            bR = tankStage(branchR[j], t, topology::kRightFirst + j, bR, modAmp, inc, dd);
        }

        const float oL = bL + glides.dryBlend.current * (pre - bL);
        const float oR = bR + glides.dryBlend.current * (pre - bR);

        // Only the loop is saturated; the wet output takes oL/oR as they are.
        loopOut[0] = driveGain * softClip(oL * invDrive);
        loopOut[1] = driveGain * softClip(oR * invDrive);

        const float wL = biquad(shelves.wetHigh[0], biquad(shelves.wetLow[0], oL));
        const float wR = biquad(shelves.wetHigh[1], biquad(shelves.wetLow[1], oR));

        // DC blocker: a constant input of 1 comes out as 1, 0.9995, 0.9990 and so on toward zero.
        const float dL = wL - dcIn[0] + 0.9995f * dcOut[0];
        dcIn[0] = wL;
        dcOut[0] = dL;
        const float dR = wR - dcIn[1] + 0.9995f * dcOut[1];
        dcIn[1] = wR;
        dcOut[1] = dR;

        left[i] = xL * (1.0f - glides.wetMix.current) + glides.wetMix.current * dL;
        right[i] = xR * (1.0f - glides.wetMix.current) + glides.wetMix.current * dR;

        ++watch.clock;
        if (! silent)
            watch.heard = watch.clock;
        watch.loop(loopOut[0]);
        watch.loop(loopOut[1]);
        // Checked after the output has been written, so clearing the state cannot alter the
        // current sample.
        if (watch.atCheck())
            checkTail();
    }
}

} // namespace vq::reference
