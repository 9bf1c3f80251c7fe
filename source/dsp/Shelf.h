// The shelving filters of the wet output and the feedback loop: their design
// from the record's three shelf fields, shared by the engine and its
// per-sample reference.
#pragma once

namespace vq
{
struct Biquad // transposed direct form II, a0 normalised to 1
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
};

struct Shelf // normalised biquad coefficients
{
    float b0, b1, b2, a1, a2;
};

// A 350 Hz low shelf and a 2000 Hz high shelf (RBJ audio-EQ cookbook, all in
// float), and the gain that keeps the equalised feedback loop at or below
// unity at every scanned frequency (boosts only; cuts stay).
struct ShelfDesign
{
    Shelf low;
    Shelf high;
    float loopNormGain;
};
ShelfDesign designShelves(float lowShelfDb, float highShelfDb, float shelfShape, float sampleRate) noexcept;

// The eight shelving filters: a low and a high shelf on each wet output and
// on each channel of the feedback loop, and the loop's normalising gain.
struct ShelfBank
{
    Biquad wetLow[2];
    Biquad wetHigh[2];
    Biquad loopLowL, loopHighL, loopLowR, loopHighR;
    float eqNormGain = 1.0f;

    // All eight designed from the record's shelf fields at a rate.
    void design(float lowShelfDb, float highShelfDb, float shelfShape, float sampleRate) noexcept;
    // Every filter's state to zero.
    void clear() noexcept;
};
} // namespace vq
