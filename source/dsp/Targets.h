// What a control record asks of the engine at a sample rate: the targets its
// smoothers glide to and the values it switches per block. A pure function,
// shared by the engine and its per-sample reference.
#pragma once

#include "dsp/Params.h"

namespace vq
{
struct Targets
{
    float sizeScale;        // delay scale, 0.01..1.1
    float spread;           // 0..1
    float wetMix;           // as given
    float preDelaySamples;  // 0..2 s
    float diffusionCoeff;   // allpass coefficient, 0..0.995
    float dryBlend;         // the last 2 % of diffusion blend the allpasses out
    float feedbackGain;     // 0..0.97, or 1 held
    float eqAmount;         // 0 while the tail is held
    float routing;          // 0..1
    float loopDelaySamples; // 0..2 s
    float inputGate;        // 0 while frozen or muted
    float modDepthMs;       // 0..kMaxModMs, 0 while held
    float lowDiffusion;     // 0..1
    float drive;            // saturation headroom, 1..4
    float modRateHz;        // 0.1..5 Hz
};

// The longest modulation swing, in ms.
inline constexpr float kMaxModMs = 5.0f;

// The largest input (the two channels' sum) the network takes; beyond it,
// +80 dBFS, no real signal goes. A corrupt sample from upstream (1e30, or a
// non-finite one) enters the network as silence, so that it cannot ring in
// the tail for seconds; the dry share still carries it.
inline constexpr float kInputCeiling = 1.0e4f;

Targets targetsFor(const Params& p, float sampleRate) noexcept;
} // namespace vq
