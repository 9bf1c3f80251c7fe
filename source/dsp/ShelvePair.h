// The engine's four-lane run of a low shelf followed by a high shelf on both
// channels (audio thread).
#pragma once

#include "dsp/Quad.h"
#include "dsp/Shelf.h"

namespace vq
{
namespace
{
// Over n samples of inL/inR; sink(k, left, right) receives the outputs in
// order. The four filters run as four vector lanes, {low L, low R, high L,
// high R}, the high shelves one sample behind so that each takes the low
// shelf's output of the previous step. Every lane does exactly the scalar
// filter's operations. (The sink's own work overlaps the filters' recursion.)
template <typename Sink>
void shelvePair(Biquad& lowL, Biquad& highL, Biquad& lowR, Biquad& highR, const float* inL, const float* inR, int n,
                Sink&& sink) noexcept
{
    const Quad b0 { lowL.b0, lowR.b0, highL.b0, highR.b0 }, b1 { lowL.b1, lowR.b1, highL.b1, highR.b1 },
        b2 { lowL.b2, lowR.b2, highL.b2, highR.b2 }, a1 { lowL.a1, lowR.a1, highL.a1, highR.a1 },
        a2 { lowL.a2, lowR.a2, highL.a2, highR.a2 };
    Quad z1 { lowL.z1, lowR.z1, highL.z1, highR.z1 }, z2 { lowL.z2, lowR.z2, highL.z2, highR.z2 };
    Quad y {};
    const auto step = [&](Quad x, QuadMask active) {
        y = b0 * x + z1;
        const Quad nz1 = b1 * x - a1 * y + z2;
        const Quad nz2 = b2 * x - a2 * y;
        z1 = reinterpret_cast<Quad>((active & reinterpret_cast<QuadMask>(nz1))
                                    | (~active & reinterpret_cast<QuadMask>(z1)));
        z2 = reinterpret_cast<Quad>((active & reinterpret_cast<QuadMask>(nz2))
                                    | (~active & reinterpret_cast<QuadMask>(z2)));
    };
    step(Quad { inL[0], inR[0], 0.0f, 0.0f }, QuadMask { -1, -1, 0, 0 });
    for (int k = 1; k < n; ++k)
    {
        const Quad x { inL[k], inR[k], y[0], y[1] };
        y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        sink(k - 1, y[2], y[3]);
    }
    step(Quad { 0.0f, 0.0f, y[0], y[1] }, QuadMask { 0, 0, -1, -1 });
    sink(n - 1, y[2], y[3]);

    lowL.z1 = z1[0], lowR.z1 = z1[1], highL.z1 = z1[2], highR.z1 = z1[3];
    lowL.z2 = z2[0], lowR.z2 = z2[1], highL.z2 = z2[2], highR.z2 = z2[3];
}
} // namespace
} // namespace vq
