// When a tail has died, and the engine may sleep: the rule, shared by the
// engine and its per-sample reference, so that both sleep and wake at the
// same samples.
//
// The rule is checked at every kPeriod-th sample since preparation (or a
// reset), the same samples however the host cuts its blocks. At a check the
// engine falls asleep when
//   - every input sample of the period just ended was silent (both channels
//     zero, after input below kInaudible is taken as zero),
//   - every value the loop wrote in that period was below kDeadLevel, and
//   - every value the engine holds (each line, filter and loop sample) is
//     below kDeadLevel.
// Falling asleep clears what it holds. Asleep, it outputs exact zeros for
// silent input and does no other work; at the first sample that is not
// silent it wakes as a freshly prepared engine (LFOs at their seeds, glides
// at their targets: a setting made while asleep is not glided to) and
// renders that sample at once. Preparation leaves it asleep.
//
// kDeadLevel is 2^-30 (about -181 dBFS), 36 dB under -144 dBFS (half a step
// of 24-bit audio): the output is a sum of held values through gains of
// about one, so even sixty of them at the level and in phase would stay
// inaudible; measured, a tail kept awake past the moment of sleep stays
// under -184 dBFS at every setting tried. A frozen or endless loop never
// falls below the level, so it never sleeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq
{
struct TailWatch
{
    static constexpr int kPeriod = 4096;
    static constexpr float kDeadLevel = 0x1p-30f;

    std::uint64_t clock = 0; // samples rendered since preparation or reset
    std::uint64_t heard = 0; // clock after the last input sample that was not silent
    bool loud = false;       // a loop value at or above kDeadLevel since the last check
    // A freshly prepared (or reset) engine holds nothing: it starts asleep,
    // so that what is set before the first sound is where that sound starts,
    // however much silence came first.
    bool asleep = true;

    // Input below kInaudible in magnitude (2^-40, -241 dBFS) is silence and
    // is taken as zero: 102 dB under the smallest step of 24-bit audio, 54 dB
    // under 32-bit integer audio's, and far above any denormal. Some hosts
    // add a little noise to silent buffers against denormals (MusE about
    // 5e-19, others up to 1e-15); taken as zero, it neither keeps the engine
    // awake nor reaches the output, so such a host hears the very samples of
    // every other. Real audio never lies below it but at zero.
    static constexpr float kInaudible = 0x1p-40f;

    static bool silent(float left, float right) noexcept { return left == 0.0f && right == 0.0f; }

    // Samples to the next check (1 .. kPeriod).
    int toCheck() const noexcept { return kPeriod - static_cast<int>(clock % kPeriod); }
    bool atCheck() const noexcept { return clock % kPeriod == 0; }
    // At a check: whether the input and the loop were quiet for the whole
    // period (the held values are the caller's to test).
    bool quietPeriod() const noexcept { return ! loud && clock - heard >= kPeriod; }

    // One loop value written.
    void loop(float v) noexcept;
};

// Whether every one of n values lies below kDeadLevel in magnitude (a NaN
// does not). Compares the bits, so that it vectorises and reads each value
// once.
inline bool allDead(const float* values, std::size_t n) noexcept
{
    constexpr std::uint32_t kMagnitude = 0x7fffffffu;
    std::uint32_t level;
    std::memcpy(&level, &TailWatch::kDeadLevel, sizeof level);
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        bits &= kMagnitude;
        largest = bits > largest ? bits : largest;
    }
    return largest < level;
}

// Every value of n below kInaudible in magnitude set to zero, in place (a NaN
// stays). Compares the bits, so that it vectorises.
inline void silenceInaudible(float* values, std::size_t n) noexcept
{
    constexpr std::uint32_t kMagnitude = 0x7fffffffu;
    std::uint32_t level;
    std::memcpy(&level, &TailWatch::kInaudible, sizeof level);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        values[i] = (bits & kMagnitude) < level ? 0.0f : values[i];
    }
}

inline void TailWatch::loop(float v) noexcept { loud = loud || ! allDead(&v, 1); }
} // namespace vq
