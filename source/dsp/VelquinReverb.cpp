#include "dsp/VelquinReverb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vq
{
namespace
{
template <typename T>
T clampTo(T x, T lo, T hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Smallest power of two (from 1, doubling) not below n.
int powerOfTwoAtLeast(int n) noexcept
{
    int length = 1;
    while (length < n)
        length *= 2;
    return length;
}

void sizeLine(VelquinReverb::DelayLine& line, int required)
{
    const int length = powerOfTwoAtLeast(required);
    line.buffer.assign(static_cast<size_t>(length), 0.0f);
    line.mask = length - 1;
    line.writeIndex = 0;
}

inline void advance(VelquinReverb::DelayLine& line) noexcept
{
    line.writeIndex = (line.writeIndex + 1) & line.mask;
}

inline void step(VelquinReverb::Smoother& s) noexcept
{
    s.current = (s.current - s.target) * s.coeff + s.target;
}

inline float biquad(VelquinReverb::Biquad& q, float x) noexcept
{
    const float y = q.b0 * x + q.z1;
    q.z1 = q.b1 * x - q.a1 * y + q.z2;
    q.z2 = q.b2 * x - q.a2 * y;
    return y;
}

// The four points around distance d from index p; the value moves from p0
// (fraction 0) toward p1 (fraction 1).
struct Taps
{
    float pm1, p0, p1, p2, f;
};

inline Taps taps(const float* b, int m, int p, float d) noexcept
{
    const int n = static_cast<int>(d); // truncation toward zero
    return { b[(p - n + 1) & m], b[(p - n) & m], b[(p - n - 1) & m], b[(p - n - 2) & m],
             d - static_cast<float>(n) };
}

inline Taps taps(const VelquinReverb::DelayLine& line, int p, float d) noexcept
{
    return taps(line.buffer.data(), line.mask, p, d);
}

inline float cubic(const Taps& t) noexcept // Catmull-Rom
{
    return ((((t.p2 - t.pm1) * 0.5f + (t.p0 - t.p1) * 1.5f) * t.f
             + (t.pm1 - 2.5f * t.p0 + 2.0f * t.p1 - 0.5f * t.p2)) * t.f
            + (t.p1 - t.pm1) * 0.5f) * t.f
           + t.p0;
}

inline float linear(const Taps& t) noexcept
{
    return t.p0 + (t.p1 - t.p0) * t.f;
}

inline float blended(const Taps& t) noexcept
{
    return 0.55f * linear(t) + 0.45f * cubic(t);
}

} // namespace

float VelquinReverb::softClip(float x) noexcept
{
    const float ax = std::fabs(x);
    if (ax < 0.7f)
        return x;
    const float y = 0.7f + 0.3f * tanhf((ax - 0.7f) / 0.3f);
    return x < 0.0f ? -y : y;
}

namespace
{
// Delay in seconds from a millisecond field: 0 below 0, 2 s above 2000 ms.
inline float msToSeconds(float ms) noexcept
{
    if (ms < 0.0f)
        return 0.0f;
    if (ms > 2000.0f)
        return 2.0f;
    return ms * 0.001f;
}

struct Shelf
{
    float b0, b1, b2, a1, a2;
};

// RBJ audio-EQ-cookbook shelves, all in float.
Shelf lowShelf(float gainDb, float q, float rate) noexcept
{
    const float A = exp10f(gainDb / 40.0f);
    const float w0 = 2199.115f / rate;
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
    const float w0 = 12566.371f / rate;
    float sn, c;
    sincosf(w0, &sn, &c);
    const float alpha = sn / (2.0f * q);
    const float beta = 2.0f * std::sqrt(A) * alpha;
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + beta;
    const float b0 = A * ((A + 1.0f) + (A - 1.0f) * c + beta);
    const float b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
    const float b2 = A * ((A + 1.0f) + (A - 1.0f) * c - beta);
    const float a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
    const float a2 = (A + 1.0f) - (A - 1.0f) * c - beta;
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void setCoefficients(VelquinReverb::Biquad& q, const Shelf& s) noexcept
{
    q.b0 = s.b0;
    q.b1 = s.b1;
    q.b2 = s.b2;
    q.a1 = s.a1;
    q.a2 = s.a2;
}

// |H(e^jw)| of a normalised biquad.
float magnitude(const Shelf& s, float cos1, float sin1, float cos2, float sin2) noexcept
{
    const float numRe = s.b0 + s.b1 * cos1 + s.b2 * cos2;
    const float numIm = s.b1 * sin1 + s.b2 * sin2;
    const float denRe = 1.0f + s.a1 * cos1 + s.a2 * cos2;
    const float denIm = s.a1 * sin1 + s.a2 * sin2;
    return hypotf(numRe, numIm) / hypotf(denRe, denIm);
}
} // namespace

VelquinReverb::VelquinReverb()
{
    // Ratio r of a geometric series of 24 delays from 27 ms whose sum is 945 ms.
    double lo = 1.0, hi = 20.0;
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
    int numTrunk = 0, numBranch = 0;
    for (int k = 0; k < 24; ++k)
    {
        const auto v = static_cast<float>(27.0 * std::pow(r, k / 23.0));
        if ((2 * (k + 1)) / 3 != (2 * k) / 3 && numTrunk < 16)
            trunkMs[numTrunk++] = v;
        else
            branchMs[numBranch++] = v;
    }

    // Right-branch times at full spread: each branch time pulled shorter by an
    // offset proportional to its share of the branch total.
    double s = 0.0;
    for (float v : branchMs)
        s += static_cast<double>(v);
    for (int j = 0; j < 8; ++j)
    {
        const double o = -27.0 + (18.0 / 7.0) * static_cast<double>((j + 7) % 8);
        spreadMs[j] = static_cast<float>(static_cast<double>(branchMs[j]) * (1.0 + o / s));
    }
}

VelquinReverb::~VelquinReverb() = default;

void VelquinReverb::prepare(double hostSampleRate)
{
    sampleRate = static_cast<float>(hostSampleRate);

    sizeLine(preDelay, static_cast<int>(sampleRate * 2.05f) + 4);
    sizeLine(loopL, static_cast<int>(sampleRate * 2.1935f) + 4);
    sizeLine(loopR, static_cast<int>(sampleRate * 2.1935f) + 4);
    for (int i = 0; i < 8; ++i)
        sizeLine(fbDiffusers[i], static_cast<int>(kFbDiffMs[i] * 0.001f * sampleRate) + 12);

    // Headroom for a size scale up to 1.1, a swing up to 2 * kMaxModMs and the
    // interpolation points.
    const auto tankLength = [this](float ms) { return static_cast<int>((ms * 1.1f + 10.0f) * 0.001f * sampleRate) + 12; };
    for (int j = 0; j < 16; ++j)
        sizeLine(trunk[j], tankLength(trunkMs[j]));
    for (int j = 0; j < 8; ++j)
    {
        sizeLine(branchL[j], tankLength(branchMs[j]));
        // The right branch reads between branchMs (no spread) and spreadMs
        // (full spread): size it for the longer of the two.
        sizeLine(branchR[j], tankLength(std::max(branchMs[j], spreadMs[j])));
    }

    // Same LFO pattern after every preparation.
    std::uint32_t s = 38177486u;
    for (int j = 0; j < 32; ++j)
    {
        s = s * 1664525u + 1013904223u;
        lfoPhase[j] = static_cast<float>((s >> 8) & 0xFFFFu) * (1.0f / 65536.0f);
        s = s * 1664525u + 1013904223u;
        lfoRate[j] = static_cast<float>((s >> 8) & 0xFFFFu) * 0.8f * (1.0f / 65536.0f) + 0.6f;
    }

    lowpassCoeff = 1.0f - expf(-1256.6371f / sampleRate);

    const auto coeff = [this](float seconds) { return expf(-1.0f / (seconds * sampleRate)); };
    sizeScale.coeff = coeff(0.3f);
    dryBlend.coeff = coeff(0.05f);
    spreadAmount.coeff = coeff(0.3f);
    wetMix.coeff = coeff(0.05f);
    preDelaySamples.coeff = coeff(0.2f);
    diffusionCoeff.coeff = coeff(0.05f);
    feedbackGain.coeff = coeff(0.05f);
    routing.coeff = coeff(0.05f);
    loopDelaySamples.coeff = coeff(0.3f);
    eqAmount.coeff = coeff(0.05f);
    inputGate.coeff = coeff(0.02f);
    modDepth.coeff = coeff(0.05f);
    lowDiffusionGain.coeff = coeff(0.05f);

    prepared = true;
    setParams(params);

    for (Smoother* sm : { &sizeScale, &dryBlend, &spreadAmount, &wetMix, &preDelaySamples, &diffusionCoeff,
                          &feedbackGain, &routing, &loopDelaySamples, &eqAmount, &inputGate, &modDepth,
                          &lowDiffusionGain })
        sm->current = sm->target;

    clearState();
}

void VelquinReverb::clearState() noexcept
{
    for (DelayLine* line : { &preDelay, &loopL, &loopR })
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    for (AllpassStage* group : { fbDiffusers, branchL, branchR })
        for (int i = 0; i < 8; ++i)
        {
            std::fill(group[i].buffer.begin(), group[i].buffer.end(), 0.0f);
            group[i].lowRead = group[i].lowWritten = 0.0f;
        }
    for (AllpassStage& st : trunk)
    {
        std::fill(st.buffer.begin(), st.buffer.end(), 0.0f);
        st.lowRead = st.lowWritten = 0.0f;
    }
    for (Biquad* q : { &wetLow[0], &wetLow[1], &wetHigh[0], &wetHigh[1], &loopLowL, &loopHighL, &loopLowR, &loopHighR })
        q->z1 = q->z2 = 0.0f;
    for (int c = 0; c < 2; ++c)
        dcIn[c] = dcOut[c] = loopOut[c] = 0.0f;
}

void VelquinReverb::designShelves() noexcept
{
    const float q = 5.5f * (params.shelfShape * params.shelfShape) + 0.5f;
    const Shelf low = lowShelf(params.lowShelfDb, q, sampleRate);
    setCoefficients(wetLow[0], low);
    const Shelf high = highShelf(params.highShelfDb, q, sampleRate);
    setCoefficients(wetHigh[0], high);
    setCoefficients(wetLow[1], lowShelf(params.lowShelfDb, q, sampleRate));
    setCoefficients(wetHigh[1], highShelf(params.highShelfDb, q, sampleRate));
    setCoefficients(loopLowL, low);
    setCoefficients(loopLowR, low);
    setCoefficients(loopHighL, high);
    setCoefficients(loopHighR, high);

    // Normalise the feedback pair so that the equalised loop never exceeds
    // unity gain at any scanned frequency (boosts only; cuts stay).
    float peak = 1.0f;
    for (int i = 0; i < 64; ++i)
    {
        const float f = powf(1000.0f, static_cast<float>(i) / 63.0f) * 20.0f;
        if (f >= 0.49f * sampleRate)
            break;
        const float w = f * 6.2831855f / sampleRate;
        float sin1, cos1, sin2, cos2;
        sincosf(w, &sin1, &cos1);
        sincosf(2.0f * w, &sin2, &cos2);
        const float g = magnitude(low, cos1, sin1, cos2, sin2) * magnitude(high, cos1, sin1, cos2, sin2);
        peak = std::max(peak, g);
    }
    eqNormGain = 1.0f / peak;
}

void VelquinReverb::setParams(const Params& p)
{
    params = p;
    if (! prepared)
        return;

    const bool infinite = p.freeze || p.feedback >= 0.995f;

    sizeScale.target = clampTo(p.size, 0.0f, 1.0f) * 1.09f + 0.01f;
    spreadAmount.target = clampTo(p.spread, 0.0f, 1.0f);
    wetMix.target = p.mix;
    preDelaySamples.target = msToSeconds(p.preDelayMs) * sampleRate;

    const float d = clampTo(p.diffusion, 0.0f, 1.0f);
    diffusionCoeff.target = std::min(powf(d, 0.935f), 0.995f);
    dryBlend.target = clampTo((d - 0.98f) / 0.02f, 0.0f, 1.0f);

    designShelves();

    if (infinite)
        feedbackGain.target = 1.0f;
    else if (p.feedback < 0.0f)
        feedbackGain.target = 0.0f;
    else if (p.feedback > 1.0f)
        feedbackGain.target = 0.97f;
    else
        feedbackGain.target = p.feedback * 0.97f;
    eqAmount.target = infinite ? 0.0f : 1.0f;

    routing.target = clampTo(p.feedbackRouting, 0.0f, 1.0f);

    driveGain = clampTo(p.drive, 1.0f, 4.0f);
    lowDiffusionGain.target = clampTo(p.lowDiffusion, 0.0f, 1.0f);
    invDrive = 1.0f / driveGain;

    loopDelaySamples.target = msToSeconds(p.loopDelayMs) * sampleRate;
    inputGate.target = (p.freeze || p.muteInput) ? 0.0f : 1.0f;

    if (infinite || p.modDepthMs < 0.0f)
        modDepth.target = 0.0f;
    else if (p.modDepthMs > 5.0f)
        modDepth.target = kMaxModMs;
    else
        modDepth.target = p.modDepthMs;

    modRateHz = powf(50.0f, clampTo(p.modRate, 0.0f, 1.0f)) * 0.1f;
}

// One modulated allpass stage over a run of samples, in place. Per sample it
// does exactly what the signal path prescribes, in the same order; the run
// only keeps the stage's state in registers and skips recomputing the rounded
// base delay while its inputs are bit-for-bit unchanged.
//   tPerSample[k]  base time in ms for sample k (nullptr: tConst for all)
//   f              the run's size scale, modulation swing, low-frequency
//                  term and diffusion coefficient per sample, and the LFO step
void VelquinReverb::tankRun(AllpassStage& s, float tConst, const float* tPerSample, int lfo, float* io, int n,
                            const Frame& f) noexcept
{
    float phase = lfoPhase[lfo];
    const float rate = lfoRate[lfo];
    float lowRead = s.lowRead, lowWritten = s.lowWritten;
    float* const buffer = s.buffer.data();
    const int mask = s.mask;
    int writeIndex = s.writeIndex;
    const float sr = sampleRate;

    float lastT = std::numeric_limits<float>::quiet_NaN(), lastScale = lastT, base = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        phase = phase + rate * f.inc;
        if (phase >= 1.0f)
            phase = phase - 1.0f;

        const float modAmp = f.modAmp[k];
        float factor = 1.0f;
        if (! (modAmp <= 1e-6f))
        {
            const float u = 1.0f - 2.0f * phase;
            const float y = 4.0f * u * (1.0f - std::fabs(u));
            factor = 1.0f + y + 0.225f * (y * std::fabs(y) - y);
        }

        const float t = tPerSample != nullptr ? tPerSample[k] : tConst;
        const float scale = f.sizeScale[k];
        if (! (t == lastT && scale == lastScale))
        {
            base = std::max(2.0f, roundf(t * scale * 0.001f * sr));
            lastT = t;
            lastScale = scale;
        }
        const float d = std::max(2.0f, base + factor * modAmp);

        const float r = blended(taps(buffer, mask, writeIndex, d));
        const float dc = f.diffusion[k];
        const float dd = f.dd[k];
        lowRead = lowRead + lowpassCoeff * (r - lowRead);
        const float w = io[k] + dc * r + dd * lowRead;
        buffer[writeIndex] = w;
        writeIndex = (writeIndex + 1) & mask;
        lowWritten = lowWritten + lowpassCoeff * (w - lowWritten);
        io[k] = r - dc * w - dd * lowWritten;
    }
    lfoPhase[lfo] = phase;
    s.lowRead = lowRead;
    s.lowWritten = lowWritten;
    s.writeIndex = writeIndex;
}

// Fixed allpass of the feedback loop over a run: coefficient 0.7,
// unmodulated, unrounded delay.
void VelquinReverb::fixedRun(AllpassStage& s, float delayMs, float* io, int n) noexcept
{
    const float d = std::max(2.0f, delayMs * 0.001f * sampleRate);
    float* const buffer = s.buffer.data();
    const int mask = s.mask;
    int writeIndex = s.writeIndex;
    for (int k = 0; k < n; ++k)
    {
        const float r = blended(taps(buffer, mask, writeIndex, d));
        const float w = io[k] + 0.7f * r;
        buffer[writeIndex] = w;
        writeIndex = (writeIndex + 1) & mask;
        io[k] = r - 0.7f * w;
    }
    s.writeIndex = writeIndex;
}

namespace
{
void biquadRun(VelquinReverb::Biquad& q, float* io, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        io[k] = biquad(q, io[k]);
}
} // namespace

void VelquinReverb::process(float* left, float* right, int numSamples)
{
    if (! prepared)
        return; // nothing to render into yet: the audio passes through

    for (int done = 0; done < numSamples;)
        done += processRun(left + done, right + done, numSamples - done);
}

// Renders up to kRun samples and returns how many it rendered. The network is
// computed stage by stage over the run instead of sample by sample: every
// stage reads only its own past, and the feedback loop's read reaches back
// further than the run is long, so each stage sees exactly the inputs the
// per-sample order would give it and every sample comes out bit-identical.
// Where the loop is shorter than the run (loop delay below the run length, or
// bypassed), the run is one sample long, which is the per-sample order itself.
int VelquinReverb::processRun(float* left, float* right, int available) noexcept
{
    Frame& f = frame;
    int n = std::min(available, kRun);

    // 1. Smoothers, advanced on copies so that the run length can still shrink.
    Smoother* const smoothers[13] = { &sizeScale, &dryBlend, &spreadAmount, &wetMix, &preDelaySamples,
                                      &diffusionCoeff, &feedbackGain, &routing, &loopDelaySamples,
                                      &eqAmount, &inputGate, &modDepth, &lowDiffusionGain };
    float* const tracks[13] = { f.sizeScale, f.dryBlend, f.spread, f.wetMix, f.preDelay, f.diffusion, f.feedbackGain,
                                f.routing, f.loopDelay, f.eqAmount, f.inputGate, f.modDepth, f.lowDiffusion };
    for (int i = 0; i < 13; ++i)
    {
        Smoother sm = *smoothers[i];
        for (int k = 0; k < n; ++k)
        {
            step(sm);
            tracks[i][k] = sm.current;
        }
    }
    for (int k = 0; k < n; ++k)
        if (! (f.loopDelay[k] >= 2.0f) || static_cast<int>(f.loopDelay[k]) < n + 1)
        {
            n = 1;
            break;
        }
    for (int i = 0; i < 13; ++i)
        smoothers[i]->current = tracks[i][n - 1];

    // 2. Per-sample values.
    f.inc = modRateHz / sampleRate;
    float lastDc = std::numeric_limits<float>::quiet_NaN(), lastPow = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const float dc = f.diffusion[k];
        if (! (dc == lastDc))
        {
            lastPow = std::min(0.995f, powf(dc, 0.75f));
            lastDc = dc;
        }
        f.dd[k] = (lastPow - dc) * f.lowDiffusion[k];
        f.modAmp[k] = std::min(f.sizeScale[k], 1.0f) * (f.modDepth[k] * 0.001f * sampleRate);
    }

    // 3. Input and pre-delay.
    for (int k = 0; k < n; ++k)
    {
        float sum = left[k] + right[k];
        if (! std::isfinite(sum))
            sum = 0.0f;
        const float m = sum * f.inputGate[k];
        preDelay.buffer[static_cast<size_t>(preDelay.writeIndex)] = m;
        advance(preDelay);
        f.pre[k] = f.preDelay[k] >= 2.0f ? cubic(taps(preDelay, preDelay.writeIndex, f.preDelay[k])) : m;
    }

    // 4.-5. Loop lines: the sample the previous run left is written now; the
    // run's own outputs are written at the end, where the reads never reach.
    loopL.buffer[static_cast<size_t>(loopL.writeIndex)] = loopOut[0];
    loopR.buffer[static_cast<size_t>(loopR.writeIndex)] = loopOut[1];
    const int loopStartL = loopL.writeIndex, loopStartR = loopR.writeIndex;
    if (f.loopDelay[0] >= 2.0f)
    {
        for (int k = 0; k < n; ++k)
        {
            f.eL[k] = cubic(taps(loopL, (loopStartL + k + 1) & loopL.mask, f.loopDelay[k]));
            f.eR[k] = cubic(taps(loopR, (loopStartR + k + 1) & loopR.mask, f.loopDelay[k] * 1.07f));
        }
        for (int i = 0; i < 4; ++i)
        {
            fixedRun(fbDiffusers[i], kFbDiffMs[i], f.eL, n);
            fixedRun(fbDiffusers[4 + i], kFbDiffMs[4 + i], f.eR, n);
        }
    }
    else // bypassed: only reachable in a one-sample run
    {
        f.eL[0] = loopOut[0];
        f.eR[0] = loopOut[1];
    }

    // 6. Feedback equalisation.
    std::copy(f.eL, f.eL + n, f.fbL);
    std::copy(f.eR, f.eR + n, f.fbR);
    biquadRun(loopLowL, f.fbL, n);
    biquadRun(loopHighL, f.fbL, n);
    biquadRun(loopLowR, f.fbR, n);
    biquadRun(loopHighR, f.fbR, n);
    for (int k = 0; k < n; ++k)
    {
        const float eq = f.eqAmount[k];
        f.fbL[k] = eq * eqNormGain * f.fbL[k] + (1.0f - eq) * f.eL[k];
        f.fbR[k] = eq * eqNormGain * f.fbR[k] + (1.0f - eq) * f.eR[k];
    }

    // 7. Trunk.
    for (int k = 0; k < n; ++k)
        f.a[k] = f.pre[k] + (1.0f - f.routing[k]) * f.feedbackGain[k] * f.fbL[k];
    for (int j = 0; j < 16; ++j)
        tankRun(trunk[j], trunkMs[j], nullptr, j, f.a, n, f);

    // 8.-9. Branches, fed the feedback pair rotated by 30 degrees.
    for (int k = 0; k < n; ++k)
    {
        const float g = f.routing[k] * f.feedbackGain[k];
        f.bL[k] = f.a[k] + g * (0.8660254f * f.fbL[k] - 0.5f * f.fbR[k]);
        f.bR[k] = f.a[k] + g * (0.5f * f.fbL[k] + 0.8660254f * f.fbR[k]);
    }
    for (int j = 0; j < 8; ++j)
        tankRun(branchL[j], branchMs[j], nullptr, 16 + j, f.bL, n, f);
    for (int j = 0; j < 8; ++j)
    {
        for (int k = 0; k < n; ++k)
            f.t[k] = branchMs[j] + (spreadMs[j] - branchMs[j]) * f.spread[k];
        tankRun(branchR[j], 0.0f, f.t, 24 + j, f.bR, n, f);
    }

    // 10.-11. Dry blend, and the saturated loop signal.
    for (int k = 0; k < n; ++k)
    {
        f.bL[k] = f.bL[k] + f.dryBlend[k] * (f.pre[k] - f.bL[k]);
        f.bR[k] = f.bR[k] + f.dryBlend[k] * (f.pre[k] - f.bR[k]);
        f.loopL[k] = driveGain * softClip(f.bL[k] * invDrive);
        f.loopR[k] = driveGain * softClip(f.bR[k] * invDrive);
    }
    for (int k = 0; k + 1 < n; ++k)
    {
        loopL.buffer[static_cast<size_t>((loopStartL + k + 1) & loopL.mask)] = f.loopL[k];
        loopR.buffer[static_cast<size_t>((loopStartR + k + 1) & loopR.mask)] = f.loopR[k];
    }
    loopL.writeIndex = (loopStartL + n) & loopL.mask;
    loopR.writeIndex = (loopStartR + n) & loopR.mask;
    loopOut[0] = f.loopL[n - 1];
    loopOut[1] = f.loopR[n - 1];

    // 12.-14. Output shelves, DC blocker, mix.
    biquadRun(wetLow[0], f.bL, n);
    biquadRun(wetHigh[0], f.bL, n);
    biquadRun(wetLow[1], f.bR, n);
    biquadRun(wetHigh[1], f.bR, n);
    for (int k = 0; k < n; ++k)
    {
        const float wL = f.bL[k], wR = f.bR[k];
        const float dL = wL - dcIn[0] + 0.9995f * dcOut[0];
        dcIn[0] = wL;
        dcOut[0] = dL;
        const float dR = wR - dcIn[1] + 0.9995f * dcOut[1];
        dcIn[1] = wR;
        dcOut[1] = dR;
        const float wet = f.wetMix[k];
        left[k] = left[k] * (1.0f - wet) + wet * dL;
        right[k] = right[k] * (1.0f - wet) + wet * dR;
    }
    return n;
}

} // namespace vq
