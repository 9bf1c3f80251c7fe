// What a host may ask of Vorlune, decided once for every format: the sample
// rates it serves, the length of the parts a host's block is rendered in,
// how large a state block it reads, and how a toggled control reads.
// Plain C++, any thread.
#pragma once

#include <cstdint>

namespace vorlune::limits
{
// Sample rates outside these are refused where a format lets the plug-in
// refuse (LV2's instantiate, CLAP's activate); the engine's delay lines and
// filters are meant for this range, and a rate of 1e9 would size them to
// gigabytes.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 768000.0;
// False for NaN and the infinities too.
constexpr bool servesRate(double rate) noexcept { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }
// The rate the engine is prepared at when a format cannot refuse one (a
// VST3 host's set-up): the nearest served rate, 48 kHz for NaN.
constexpr double servedRate(double rate) noexcept
{
    if (servesRate(rate))
        return rate;
    if (rate > kMaxSampleRate)
        return kMaxSampleRate;
    return rate < kMinSampleRate ? kMinSampleRate : 48000.0;
}

// A host's block of any length is rendered in parts of at most this many
// frames (the samples do not depend on it); a host's maximum block sets
// only how much is kept ready, never through a narrowing cast.
inline constexpr int kMaxPartFrames = 8192;
// Without a maximum from the host.
inline constexpr int kDefaultPartFrames = 4096;
constexpr int partFrames(std::uint64_t hostMaximum) noexcept
{
    if (hostMaximum == 0)
        return 1;
    return hostMaximum > std::uint64_t(kMaxPartFrames) ? kMaxPartFrames : int(hostMaximum);
}

// The largest state block read from a host's stream or text (Vorlune's own
// are about 400 bytes).
inline constexpr int kMaxStateBytes = 64 * 1024;

// A toggled control (LV2's lv2:toggled ports: enabled, free-wheeling) is on
// above zero, as the LV2 core defines it; NaN is off.
constexpr bool toggledOn(float value) noexcept { return value > 0.0f; }
} // namespace vorlune::limits
