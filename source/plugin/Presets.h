// The factory presets: named settings of all eight parameters, one table for
// every place that offers them (the tool's --preset, its info, the LV2
// bundle's presets). Plain C++.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace vorlune::presets
{
// "Follows the curve": one of the six at what OPENING gives it.
inline constexpr float kCurve = std::numeric_limits<float>::quiet_NaN();
inline bool followsCurve(float setting) noexcept { return std::isnan(setting); }

struct Preset
{
    const char* name;
    const char* bank;
    float open, mix;
    // The six advanced settings in parameter units (ids::advanced order);
    // kCurve where the preset leaves one to OPENING.
    std::array<float, 6> advanced;
};

// "Default" first (every control at its default, as pedal hosts ask for
// one), then the eight chosen by their sound.
const std::array<Preset, 9>& factory() noexcept;

// All eight values in the hosts' order (ids::all): OPENING, MIX, the six.
std::array<float, 8> values(const Preset& preset) noexcept;

// By name, ignoring case, and "-" or "_" for a space ("deep-space");
// nullptr when there is none.
const Preset* find(std::string_view name);

// The name in lower case with dashes for spaces ("deep-space"): what find()
// takes, and the last part of the preset's address in the LV2 bundle.
std::string slug(const Preset& preset);
} // namespace vorlune::presets
