// The identifiers of Vorlune's eight parameters, in the host's order. Every
// lookup by identifier, in the product and in its tests and tools, uses these.
#pragma once

#include <array>

namespace vorlune::ids
{
inline constexpr const char* open = "open";
inline constexpr const char* mix = "mix";
inline constexpr const char* size = "size";
inline constexpr const char* diffusion = "diffusion";
inline constexpr const char* spread = "spread";
inline constexpr const char* feedback = "feedback";
inline constexpr const char* modDepth = "modDepth";
inline constexpr const char* modRate = "modRate";

inline constexpr std::array<const char*, 8> all { open, mix, size, diffusion, spread, feedback, modDepth, modRate };
// The six that OPENING sets, in the order of every table about them.
inline constexpr std::array<const char*, 6> advanced { size, diffusion, spread, feedback, modDepth, modRate };
} // namespace vorlune::ids
