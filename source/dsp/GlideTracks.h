// The smoothed controls' tracks for a run: every smoother advanced over n
// samples, four of them at a time as the lanes of one vector (audio thread).
#pragma once

#include "dsp/Quad.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vq
{
namespace glidetracks
{
inline bool sameBits(float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Up to four smoothers' tracks after their first sample, as vector lanes: each
// lane does exactly step()'s operations, so every value is the one a scalar
// glide would give. Once every lane's step leaves it bit for bit unchanged,
// each is settled (every later step would too) and the rest is filled.
inline void glideLanes(const Smoother* const* sm, float* const* track, int count, int n) noexcept
{
    Quad current {}, target {}, coeff {};
    for (int l = 0; l < count; ++l)
    {
        current[l] = track[l][0];
        target[l] = sm[l]->target;
        coeff[l] = sm[l]->coeff;
    }
    int k = 1;
    for (; k + 4 <= n; k += 4)
    {
        Quad s[4];
        for (int i = 0; i < 4; ++i)
            s[i] = current = (current - target) * coeff + target;
        const bool settled = [&] {
            const QuadMask same = reinterpret_cast<QuadMask>(s[3]) == reinterpret_cast<QuadMask>(s[2]);
            for (int l = 0; l < count; ++l)
                if (same[l] == 0)
                    return false;
            return true;
        }();
        // Four samples of each lane, by lane.
        const Quad t0 = __builtin_shufflevector(s[0], s[1], 0, 4, 1, 5),
                   t1 = __builtin_shufflevector(s[0], s[1], 2, 6, 3, 7),
                   t2 = __builtin_shufflevector(s[2], s[3], 0, 4, 1, 5),
                   t3 = __builtin_shufflevector(s[2], s[3], 2, 6, 3, 7);
        const Quad byLane[4]
            = { __builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
                __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7) };
        for (int l = 0; l < count; ++l)
            std::memcpy(track[l] + k, &byLane[l], sizeof byLane[l]);
        if (settled)
        {
            for (int l = 0; l < count; ++l)
                std::fill(track[l] + k + 4, track[l] + n, s[3][l]);
            return;
        }
    }
    for (; k < n; ++k)
    {
        current = (current - target) * coeff + target;
        for (int l = 0; l < count; ++l)
            track[l][k] = current[l];
    }
}

// Advances each of the N smoothers (copies: the smoothers are left as they
// are) over n samples into its track, and tells in steady[i] whether smoother
// i was settled from its first step (its track holds one value throughout).
template <int N>
void glideTracks(Smoother* const (&sm)[N], float* const (&track)[N], int n, bool (&steady)[N]) noexcept
{
    // The first step of each tells which move; the others hold one value.
    const Smoother* moving[N];
    float* movingTrack[N];
    int count = 0;
    for (int i = 0; i < N; ++i)
    {
        Smoother s = *sm[i];
        step(s);
        track[i][0] = s.current;
        steady[i] = sameBits(s.current, sm[i]->current);
        if (steady[i])
            std::fill(track[i] + 1, track[i] + n, s.current);
        else
        {
            moving[count] = sm[i];
            movingTrack[count++] = track[i];
        }
    }
    for (int i = 0; i < count; i += 4)
        glideLanes(moving + i, movingTrack + i, std::min(4, count - i), n);
}
} // namespace glidetracks
using glidetracks::glideTracks;
} // namespace vq
