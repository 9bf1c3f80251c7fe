// The fixed signal the render programs feed a plug-in, so that renders of
// every format, build and architecture compare sample for sample: whole
// numbers scaled by a power of two (the same floats on every machine), a
// second of noise and then a second of its tail, at 48 kHz, in blocks of
// varied sizes; the output written as raw interleaved stereo floats.
// Plain C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vorlune::test
{
class CheckSignal
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr std::uint32_t kMaxBlock = 512;

    // The next block's length (0 when the signal is over), its stereo input
    // written into `left` and `right`.
    std::uint32_t next(float* left, float* right)
    {
        if (done >= 2 * kSeconds)
            return 0;
        const std::uint32_t n = kSizes[block++ % 6];
        for (float* channel : { left, right })
            for (std::uint32_t i = 0; i < n; ++i)
            {
                state = state * 1664525u + 1013904223u;
                const auto whole = static_cast<std::int32_t>(state >> 8) - (1 << 23);
                channel[i] = done + i < kSeconds ? static_cast<float>(whole) * 0x1p-24f : 0.0f;
            }
        done += n;
        return n;
    }

    // Appends a block's output to `out`; false if it could not be written.
    bool write(std::FILE* out, const float* left, const float* right, std::uint32_t n)
    {
        frames.clear();
        for (std::uint32_t i = 0; i < n; ++i)
        {
            frames.push_back(left[i]);
            frames.push_back(right[i]);
        }
        return std::fwrite(frames.data(), sizeof(float), frames.size(), out) == frames.size();
    }

private:
    static constexpr std::uint32_t kSeconds = static_cast<std::uint32_t>(kRate);
    static constexpr std::uint32_t kSizes[6] = { 512, 1, 37, 256, 64, 333 };
    std::uint32_t state = 1, done = 0, block = 0;
    std::vector<float> frames;
};
} // namespace vorlune::test
