/*
 * Turns one control record into engine targets by clamping and mapping its fields; a single hold
 * decision, made first, steers feedback gain, loop EQ and modulation depth together.
 */
#include "dsp/Targets.h"

#include <algorithm>
#include <cmath>

namespace vq
{
namespace
{
float clampTo(float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

// Delay in seconds from a millisecond field: 0 below 0, 2 s above 2000 ms.
float msToSeconds(float ms) noexcept
{
    if (ms < 0.0f)
        return 0.0f;
    if (ms > 2000.0f)
        return 2.0f;
    return ms * 0.001f;
}
} // namespace

Targets targetsFor(const Params& p, float sampleRate) noexcept
{
    Targets t {};
    // High feedback holds the tail as freeze does, but leaves the input gate open.
    const bool infinite = p.freeze || p.feedback >= 0.995f;

    t.sizeScale = clampTo(p.size, 0.0f, 1.0f) * 1.09f + 0.01f;
    t.spread = clampTo(p.spread, 0.0f, 1.0f);
    t.wetMix = p.mix;
    t.preDelaySamples = msToSeconds(p.preDelayMs) * sampleRate;

    const float d = clampTo(p.diffusion, 0.0f, 1.0f);
    t.diffusionCoeff = std::min(powf(d, 0.935f), 0.995f);
    // Zero up to diffusion 0.98, then a linear ramp: 0.99 gives 0.5.
    t.dryBlend = clampTo((d - 0.98f) / 0.02f, 0.0f, 1.0f);

    // Gain stays below about 0.965 (0.995 * 0.97) until the hold makes it exactly 1.
    if (infinite)
        t.feedbackGain = 1.0f;
    else if (p.feedback < 0.0f)
        t.feedbackGain = 0.0f;
    else if (p.feedback > 1.0f)
        t.feedbackGain = 0.97f;
    else
        t.feedbackGain = p.feedback * 0.97f;
    // At 0 the loop bypasses its shelves, which would otherwise recolour the held tail on every
    // pass.
    t.eqAmount = infinite ? 0.0f : 1.0f;

    t.routing = clampTo(p.feedbackRouting, 0.0f, 1.0f);
    t.drive = clampTo(p.drive, 1.0f, 4.0f);
    t.lowDiffusion = clampTo(p.lowDiffusion, 0.0f, 1.0f);

    t.loopDelaySamples = msToSeconds(p.loopDelayMs) * sampleRate;
    t.inputGate = (p.freeze || p.muteInput) ? 0.0f : 1.0f;

    if (infinite || p.modDepthMs < 0.0f)
        t.modDepthMs = 0.0f;
    else if (p.modDepthMs > 5.0f)
        t.modDepthMs = kMaxModMs;
    else
        t.modDepthMs = p.modDepthMs;

    // Exponential, so equal control steps multiply the rate equally: 0, 0.5 and 1 give 0.1, about
    // 0.71 and 5 Hz.
    t.modRateHz = powf(50.0f, clampTo(p.modRate, 0.0f, 1.0f)) * 0.1f;
    return t;
}
} // namespace vq
