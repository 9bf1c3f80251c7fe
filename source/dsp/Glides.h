// The engine's smoothed controls: each glides to its target with its own
// time constant, per sample. Shared by the engine and its per-sample
// reference.
#pragma once

#include "dsp/Smoother.h"
#include "dsp/Targets.h"

namespace vq
{
struct Glides
{
    Smoother sizeScale, dryBlend, spreadAmount, wetMix, preDelaySamples, diffusionCoeff, feedbackGain, routing,
        loopDelaySamples, eqAmount, inputGate, modDepth;
    // Weight of the low-frequency allpass term. It follows Feedback, so it is
    // smoothed like the feedback gain: switched per block, it would click in
    // every stage whenever Feedback or OPENING moves. (Starts at 1, snapped in
    // preparation.)
    Smoother lowDiffusionGain { 1.0f, 1.0f, 0.0f };

    // The time constants at a sample rate.
    void setRate(float sampleRate) noexcept;
    // Where each glides to.
    void setTargets(const Targets& t) noexcept;
    // Every one at its target at once.
    void snap() noexcept;
};
} // namespace vq
