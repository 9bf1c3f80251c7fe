/*
 * Turns three shelf settings and a sample rate into the coefficients of eight biquads and one
 * gain. designShelves() builds one low and one high shelf, then measures their combined response
 * over a frequency grid to find the highest gain. ShelfBank::design() copies the same pair to the
 * wet outputs and the loop channels and stores the reciprocal of that peak. Coefficients and
 * running state are handled apart: design() writes only the former, clear() only the latter.
 */
#include "dsp/Shelf.h"

#include <algorithm>
#include <cmath>

namespace vq
{
namespace
{
constexpr float kLowShelfOmega = 2199.115f;   // 2·pi·350
constexpr float kHighShelfOmega = 12566.371f; // 2·pi·2000
constexpr float kTwoPi = 6.2831855f;

Shelf lowShelf(float gainDb, float q, float rate) noexcept
{
    // A is the square root of the linear gain, hence 40 and not 20: the shelf reaches A squared at
    // DC. For +12 dB, A is about 2.0 and the gain at DC about 4.
    const float A = exp10f(gainDb / 40.0f);
    const float w0 = kLowShelfOmega / rate;
    float sn, c;
    sincosf(w0, &sn, &c);
    const float alpha = sn / (2.0f * q);
    const float beta = 2.0f * std::sqrt(A) * alpha;
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + beta;
    const float b0 = A * ((A + 1.0f) - (A - 1.0f) * c + beta);
    const float b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
    const float b2 = A * ((A + 1.0f) - (A - 1.0f) * c - beta);
    const float a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
    const float a2 = (A + 1.0f) + (A - 1.0f) * c - beta;
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

Shelf highShelf(float gainDb, float q, float rate) noexcept
{
    const float A = exp10f(gainDb / 40.0f);
    const float w0 = kHighShelfOmega / rate;
    float sn, c;
    sincosf(w0, &sn, &c);
    const float alpha = sn / (2.0f * q);
    const float beta = 2.0f * std::sqrt(A) * alpha;
    // The cosine terms carry the opposite signs to lowShelf(), which moves the gain of A squared
    // to Nyquist and leaves unity at DC.
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + beta;
    const float b0 = A * ((A + 1.0f) + (A - 1.0f) * c + beta);
    const float b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
    const float b2 = A * ((A + 1.0f) + (A - 1.0f) * c - beta);
    const float a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
    const float a2 = (A + 1.0f) - (A - 1.0f) * c - beta;
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// |H(e^jw)| of a normalised biquad.
float magnitude(const Shelf& s, float cos1, float sin1, float cos2, float sin2) noexcept
{
    // Both imaginary sums omit the minus sign of the delay terms; that conjugates numerator and
    // denominator alike and leaves the magnitudes unchanged.
    const float numRe = s.b0 + s.b1 * cos1 + s.b2 * cos2;
    const float numIm = s.b1 * sin1 + s.b2 * sin2;
    const float denRe = 1.0f + s.a1 * cos1 + s.a2 * cos2;
    const float denIm = s.a1 * sin1 + s.a2 * sin2;
    return hypotf(numRe, numIm) / hypotf(denRe, denIm);
}
// Leaves z1 and z2 alone, so a redesign does not reset a filter that is in use.
void setCoefficients(Biquad& q, const Shelf& s) noexcept
{
    q.b0 = s.b0;
    q.b1 = s.b1;
    q.b2 = s.b2;
    q.a1 = s.a1;
    q.a2 = s.a2;
}
} // namespace

ShelfDesign designShelves(float lowShelfDb, float highShelfDb, float shelfShape, float sampleRate) noexcept
{
    // Squaring gives finer control near zero: shape 0 gives Q 0.5, 0.5 gives 1.875 and 1 gives 6.
    // Q stays above zero, as the division for alpha needs.
    const float q = 5.5f * (shelfShape * shelfShape) + 0.5f;
    const Shelf low = lowShelf(lowShelfDb, q, sampleRate);
    const Shelf high = highShelf(highShelfDb, q, sampleRate);

    // Scan 64 frequencies from 20 Hz to 20 kHz (below Nyquist).
    float peak = 1.0f;
    for (int i = 0; i < 64; ++i)
    {
        const float f = powf(1000.0f, static_cast<float>(i) / 63.0f) * 20.0f;
        if (f >= 0.49f * sampleRate)
            break;
        const float w = f * kTwoPi / sampleRate;
        float sin1, cos1, sin2, cos2;
        sincosf(w, &sin1, &cos1);
        sincosf(2.0f * w, &sin2, &cos2);
        // The shelves run in series, so their gains multiply; a cut in one can offset a boost in
        // the other.
        const float g = magnitude(low, cos1, sin1, cos2, sin2) * magnitude(high, cos1, sin1, cos2, sin2);
        peak = std::max(peak, g);
    }
    // The peak starts at 1, so this gain never exceeds 1: cuts are not made up, while a peak of 2
    // gives 0.5.
    return { low, high, 1.0f / peak };
}

void ShelfBank::design(float lowShelfDb, float highShelfDb, float shelfShape, float sampleRate) noexcept
{
    const ShelfDesign d = designShelves(lowShelfDb, highShelfDb, shelfShape, sampleRate);
    for (Biquad* q : { &wetLow[0], &wetLow[1], &loopLowL, &loopLowR })
        setCoefficients(*q, d.low);
    for (Biquad* q : { &wetHigh[0], &wetHigh[1], &loopHighL, &loopHighR })
        setCoefficients(*q, d.high);
    eqNormGain = d.loopNormGain;
}

void ShelfBank::clear() noexcept
{
    for (Biquad* q : { &wetLow[0], &wetLow[1], &wetHigh[0], &wetHigh[1], &loopLowL, &loopHighL, &loopLowR, &loopHighR })
        q->z1 = q->z2 = 0.0f;
}
} // namespace vq
