// Delay lines, shared by the engine and its per-sample reference. Lengths are
// powers of two so that positions wrap with a mask.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vq
{
struct DelayLine
{
    std::vector<float> buffer; // length is a power of two
    int mask = 0;              // length - 1
    int writeIndex = 0;        // next slot to write, 0..mask
};

struct AllpassStage : DelayLine
{
    float lowRead = 0.0f;    // 200 Hz one-pole following the value read
    float lowWritten = 0.0f; // 200 Hz one-pole following the value written
};

// Smallest power of two (from 1, doubling) not below n.
constexpr int powerOfTwoAtLeast(int n) noexcept
{
    int length = 1;
    while (length < n)
        length *= 2;
    return length;
}

// Setup thread: a cleared line of at least `required` samples.
inline void sizeLine(DelayLine& line, int required)
{
    const int length = powerOfTwoAtLeast(required);
    line.buffer.assign(static_cast<std::size_t>(length), 0.0f);
    line.mask = length - 1;
    line.writeIndex = 0;
}

inline void advance(DelayLine& line) noexcept { line.writeIndex = (line.writeIndex + 1) & line.mask; }

// Copies count samples of a ring buffer starting at slot `from` (any int,
// taken modulo the length) into out, and back.
inline void copyFromRing(const float* ring, int mask, int from, float* out, int count) noexcept
{
    const int p = from & mask;
    const int first = std::min(count, mask + 1 - p);
    std::copy(ring + p, ring + p + first, out);
    std::copy(ring, ring + (count - first), out + first);
}

inline void copyToRing(float* ring, int mask, int at, const float* in, int count) noexcept
{
    const int p = at & mask;
    const int first = std::min(count, mask + 1 - p);
    std::copy(in, in + first, ring + p);
    std::copy(in + first, in + count, ring);
}
} // namespace vq
