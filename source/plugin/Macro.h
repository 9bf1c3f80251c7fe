// The OPENING macro's curve, and the engine record the product renders with.
// Plain C++: the engine's tests and benchmarks use it without JUCE.
#pragma once

#include "dsp/VelquinReverb.h"

#include <array>

// The six advanced settings in engine units (size 0..1, diffusion 0..0.85,
// spread 0..1, feedback 0..0.99, modulation depth in ms, modulation rate 0..1).
struct AdvancedValues
{
    float size = 0.0f;
    float diffusion = 0.0f;
    float spread = 0.0f;
    float feedback = 0.0f;
    float modDepthMs = 0.0f;
    float modRate = 0.0f;
};

namespace vorlune::macro
{
// OPENING's default; the six advanced parameters default to the curve there.
inline constexpr float kDefaultOpening = 35.0f;
// MIX's default, in percent.
inline constexpr float kDefaultMix = 50.0f;

// The curve in parameter units, in the order of the advanced parameters, for
// an OPENING in 0..100 (clamped).
std::array<float, 6> parameterValues(float opening) noexcept;
// The six advanced parameters' plain values in engine units: the one scaling
// of them, whether they come from the parameters or from the curve.
AdvancedValues engineUnits(const std::array<float, 6>& plain) noexcept;
// The curve in engine units: the parameter units scaled as the parameters
// are, so that following the curve while a move is pending and following
// the six once it is written back are the same floats.
AdvancedValues curve(float opening) noexcept;

// The record the product hands the engine: MIX (0..1) and the six settings,
// each limited to its range, and the fields the product keeps fixed.
vq::Params engineParams(float mix, const AdvancedValues& advanced) noexcept;
} // namespace vorlune::macro
