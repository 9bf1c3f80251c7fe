/*
 * Turns one number, OPENING, into the six advanced settings, and packs such settings into the
 * engine's record. The curve is worked out in parameter units and then scaled by engineUnits, the
 * same path the stored parameters take. engineParams clamps the six whatever their source and
 * fills in the fixed fields. No function here keeps state between calls.
 */
#include "plugin/Macro.h"

#include <algorithm>
#include <cmath>

namespace vorlune::macro
{
namespace
{
float clampTo(float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

// The curve's two shared terms: c, OPENING as 0..1, and the diffusion ramp b.
struct Shape
{
    float c;
    float b;
};

Shape shape(float opening) noexcept
{
    const float c = clampTo(opening * 0.01f, 0.0f, 1.0f);
    // At OPENING 35, c is 0.35 and b about 0.736. b passes kMaxDiffusion near OPENING 70, and from
    // there parameterValues holds diffusion at 100.
    return { c, powf(c, 1.6f) * 0.29899997f + 0.68f };
}

constexpr float kMaxDiffusion = 0.85f;
constexpr float kModDepthMs = 0.6f;
constexpr float kModRate = 0.15f;
} // namespace

std::array<float, 6> parameterValues(float opening) noexcept
{
    const auto [c, b] = shape(opening);
    return { (0.72f * c + 0.28f) * 100.0f,
             b < kMaxDiffusion ? b / kMaxDiffusion * 100.0f : 100.0f,
             (0.5f * c + 0.5f) * 100.0f,
             c * c * 0.915f * 100.0f,
             kModDepthMs,
             kModRate * 100.0f };
}

AdvancedValues engineUnits(const std::array<float, 6>& plain) noexcept
{
    AdvancedValues v;
    v.size = plain[0] * 0.01f;
    // 100 percent stands for kMaxDiffusion, which undoes the division in parameterValues: 86.6
    // becomes about 0.736.
    v.diffusion = plain[1] * 0.01f * kMaxDiffusion;
    v.spread = plain[2] * 0.01f;
    v.feedback = plain[3] * 0.01f;
    v.modDepthMs = plain[4];
    v.modRate = plain[5] * 0.01f;
    return v;
}

AdvancedValues curve(float opening) noexcept { return engineUnits(parameterValues(opening)); }

vq::Params engineParams(float mix, const AdvancedValues& advanced) noexcept
{
    vq::Params p;
    p.mix = clampTo(mix, 0.0f, 1.0f);
    p.preDelayMs = 0.0f;
    p.size = clampTo(advanced.size, 0.0f, 1.0f);
    p.diffusion = clampTo(advanced.diffusion, 0.0f, kMaxDiffusion);
    p.feedback = clampTo(advanced.feedback, 0.0f, 0.99f);
    p.modDepthMs = clampTo(advanced.modDepthMs, 0.0f, 5.0f);
    p.modRate = clampTo(advanced.modRate, 0.0f, 1.0f);
    p.spread = clampTo(advanced.spread, 0.0f, 1.0f);
    p.lowShelfDb = 0.0f;
    p.highShelfDb = 0.0f;
    p.shelfShape = 0.0f;
    p.freeze = false;
    p.muteInput = false;
    p.feedbackRouting = 1.0f;
    p.loopDelayMs = 350.0f;
    p.drive = 2.0f;
    // Falls as feedback rises: 0.112, the curve's value at OPENING 35, gives about 0.72, and 0.4
    // or more gives 0.
    p.lowDiffusion = std::max(0.0f, 1.0f - p.feedback / 0.4f);
    return p;
}
} // namespace vorlune::macro
