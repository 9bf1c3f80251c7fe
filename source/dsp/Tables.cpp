/*
 * Computes the constants that depend on no control: tank delay times, LFO seeds, buffer lengths
 * and one-pole coefficients. delayTables() must run before lineSizes(), which turns its
 * milliseconds into samples at the given rate. The tables and seeds do not depend on the sample
 * rate, so they come out the same at every rate.
 */
#include "dsp/Tables.h"
#include "dsp/Topology.h"

#include <algorithm>

#include <cmath>
#include <cstdint>

namespace vq
{
DelayTables delayTables() noexcept
{
    // Ratio r of a geometric series of 24 delays from 27 ms whose sum is 945 ms.
    double lo = 1.0, hi = 20.0;
    // Bisection works because the sum grows with mid, the ratio of the last delay to the first. At
    // 1 the sum is 648, below the target, and at 20 it is far above; 80 halvings exhaust double
    // precision.
    for (int it = 0; it < 80; ++it)
    {
        const double mid = (lo + hi) * 0.5;
        double sum = 0.0;
        for (int k = 0; k < 24; ++k)
            sum += 27.0 * std::pow(mid, k / 23.0);
        if (sum > 945.0)
            hi = mid;
        else
            lo = mid;
    }
    const double r = lo;

    // Deal the series out: two of every three values to the trunk.
    DelayTables t {};
    int numTrunk = 0, numBranch = 0;
    for (int k = 0; k < 24; ++k)
    {
        const auto v = static_cast<float>(27.0 * std::pow(r, k / 23.0));
        // The integer quotient stays put at k = 0, 3, 6 and so on, which sends those eight values,
        // the 27 ms one included, to the branches.
        if ((2 * (k + 1)) / 3 != (2 * k) / 3 && numTrunk < 16)
            t.trunkMs[numTrunk++] = v;
        else
            t.branchMs[numBranch++] = v;
    }

    // Right-branch times at full spread: each branch time pulled shorter by an
    // offset proportional to its share of the branch total.
    double s = 0.0;
    for (float v : t.branchMs)
        s += static_cast<double>(v);
    for (int j = 0; j < 8; ++j)
    {
        // The offsets run from -27 to -9 in a rotated order: j = 0 gets -9, j = 1 gets -27. All
        // are negative, so each time shrinks.
        const double o = -27.0 + (18.0 / 7.0) * static_cast<double>((j + 7) % 8);
        t.spreadMs[j] = static_cast<float>(static_cast<double>(t.branchMs[j]) * (1.0 + o / s));
    }
    return t;
}

LfoSeeds lfoSeeds() noexcept
{
    LfoSeeds seeds {};
    std::uint32_t s = 38177486u;
    for (int j = 0; j < 32; ++j)
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition. Each lane draws its phase first and
        // its rate second, so reordering the draws changes every later seed.
        s = s * 1664525u + 1013904223u;
        seeds.phase[j] = static_cast<float>((s >> 8) & 0xFFFFu) * (1.0f / 65536.0f);
        s = s * 1664525u + 1013904223u;
        seeds.rate[j] = static_cast<float>((s >> 8) & 0xFFFFu) * 0.8f * (1.0f / 65536.0f) + 0.6f;
    }
    return seeds;
}

LineSizes lineSizes(const DelayTables& tables, float sampleRate) noexcept
{
    using namespace topology;
    LineSizes sizes {};
    sizes.preDelay = static_cast<int>(sampleRate * 2.05f) + 4;
    sizes.loop = static_cast<int>(sampleRate * 2.1935f) + 4;
    for (int i = 0; i < 8; ++i)
        sizes.fbDiffuser[i] = static_cast<int>(kFbDiffMs[i] * 0.001f * sampleRate) + 12;
    // For 27 ms at 48 kHz this gives (29.7 + 10) * 48 = 1905 samples, plus 12.
    const auto tankLength
        = [sampleRate](float ms) { return static_cast<int>((ms * 1.1f + 10.0f) * 0.001f * sampleRate) + 12; };
    for (int j = 0; j < kTrunkStages; ++j)
        sizes.tank[kTrunkFirst + j] = tankLength(tables.trunkMs[j]);
    for (int j = 0; j < kBranchStages; ++j)
    {
        sizes.tank[kLeftFirst + j] = tankLength(tables.branchMs[j]);
        sizes.tank[kRightFirst + j] = tankLength(std::max(tables.branchMs[j], tables.spreadMs[j]));
    }
    return sizes;
}

// This is the share of the distance kept per sample: 0.01 s at 48 kHz leaves about 37% after 480
// samples.
float glideCoeff(float seconds, float sampleRate) noexcept { return expf(-1.0f / (seconds * sampleRate)); }

float lowpassCoeff(float sampleRate) noexcept
{
    constexpr float kLowpassOmega = 1256.6371f; // 2·pi·200
    // The complement of a decay factor, so it weights the new input: about 0.026 at 48 kHz.
    return 1.0f - expf(-kLowpassOmega / sampleRate);
}
} // namespace vq
