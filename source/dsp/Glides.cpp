/*
 * Sets the three parts of each smoothed control separately: coefficient, target and current value.
 * EngineState sets the coefficients when it prepares its lines, moves the targets when the record
 * or rate changes, and snaps once targets have been derived. A smoother added to Glides needs an
 * entry in all three methods.
 */
#include "dsp/Glides.h"

#include "dsp/Tables.h"

#include <initializer_list>

namespace vq
{
void Glides::setRate(float sampleRate) noexcept
{
    // Times are in seconds, so a glide lasts as long at any rate: 0.3 s is 14400 samples at 48
    // kHz.
    const auto coeff = [sampleRate](float seconds) { return glideCoeff(seconds, sampleRate); };
    sizeScale.coeff = coeff(0.3f);
    dryBlend.coeff = coeff(0.05f);
    spreadAmount.coeff = coeff(0.3f);
    wetMix.coeff = coeff(0.05f);
    preDelaySamples.coeff = coeff(0.2f);
    diffusionCoeff.coeff = coeff(0.05f);
    feedbackGain.coeff = coeff(0.05f);
    routing.coeff = coeff(0.05f);
    loopDelaySamples.coeff = coeff(0.3f);
    eqAmount.coeff = coeff(0.05f);
    inputGate.coeff = coeff(0.02f);
    modDepth.coeff = coeff(0.05f);
    lowDiffusionGain.coeff = coeff(0.05f);
}

// Leaves the current values alone, so a new target causes no jump by itself.
void Glides::setTargets(const Targets& t) noexcept
{
    sizeScale.target = t.sizeScale;
    spreadAmount.target = t.spread;
    wetMix.target = t.wetMix;
    preDelaySamples.target = t.preDelaySamples;
    diffusionCoeff.target = t.diffusionCoeff;
    dryBlend.target = t.dryBlend;
    feedbackGain.target = t.feedbackGain;
    eqAmount.target = t.eqAmount;
    routing.target = t.routing;
    lowDiffusionGain.target = t.lowDiffusion;
    loopDelaySamples.target = t.loopDelaySamples;
    inputGate.target = t.inputGate;
    modDepth.target = t.modDepthMs;
}

void Glides::snap() noexcept
{
    // A smoother missing from this list would still glide from its old value after preparation.
    for (Smoother* sm :
         { &sizeScale, &dryBlend, &spreadAmount, &wetMix, &preDelaySamples, &diffusionCoeff, &feedbackGain, &routing,
           &loopDelaySamples, &eqAmount, &inputGate, &modDepth, &lowDiffusionGain })
        sm->current = sm->target;
}
} // namespace vq
