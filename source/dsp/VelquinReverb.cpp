#include "dsp/VelquinReverb.h"
#include "dsp/Shelf.h"
#include "dsp/Tables.h"

#include "dsp/Interpolation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vq
{
namespace
{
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

inline void advance(VelquinReverb::DelayLine& line) noexcept { line.writeIndex = (line.writeIndex + 1) & line.mask; }

inline void step(VelquinReverb::Smoother& s) noexcept { s.current = (s.current - s.target) * s.coeff + s.target; }

// The four points around distance d from index p; the value moves from p0
// (fraction 0) toward p1 (fraction 1).
struct Taps
{
    float pm1, p0, p1, p2, f;
};

inline Taps taps(const float* b, int m, int p, float d) noexcept
{
    const int n = static_cast<int>(d); // truncation toward zero
    return { b[(p - n + 1) & m], b[(p - n) & m], b[(p - n - 1) & m], b[(p - n - 2) & m], d - static_cast<float>(n) };
}

inline Taps taps(const VelquinReverb::DelayLine& line, int p, float d) noexcept
{
    return taps(line.buffer.data(), line.mask, p, d);
}

inline float cubic(const Taps& t) noexcept { return catmullRom(t.p2, t.p1, t.p0, t.pm1, t.f); }

inline float blended(const Taps& t) noexcept { return blendedRead(t.p2, t.p1, t.p0, t.pm1, t.f); }

// Catmull-Rom reads at one fixed fraction over a contiguous span: out[k]
// interpolates window[k] (p2) .. window[k + 3] (pm1).
void cubicSpan(const float* __restrict window, float* __restrict out, int n, float fraction) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = catmullRom(window[k], window[k + 1], window[k + 2], window[k + 3], fraction);
}

// The loop's saturation; the knee is out of line, it is rarely reached.
inline float saturate(float x) noexcept { return std::fabs(x) < 0.7f ? x : VelquinReverb::softClip(x); }

} // namespace

float VelquinReverb::softClip(float x) noexcept
{
    const float ax = std::fabs(x);
    if (ax < 0.7f)
        return x;
    const float y = 0.7f + 0.3f * tanhf((ax - 0.7f) / 0.3f);
    return x < 0.0f ? -y : y;
}

VelquinReverb::VelquinReverb()
{
    const DelayTables tables = delayTables();
    std::copy(std::begin(tables.trunkMs), std::end(tables.trunkMs), trunkMs);
    std::copy(std::begin(tables.branchMs), std::end(tables.branchMs), branchMs);
    std::copy(std::begin(tables.spreadMs), std::end(tables.spreadMs), spreadMs);

    for (int j = 0; j < 16; ++j)
        tank.fromMs[j] = tank.toMs[j] = trunkMs[j];
    for (int j = 0; j < 8; ++j)
    {
        tank.fromMs[16 + j] = tank.toMs[16 + j] = branchMs[j];
        tank.fromMs[24 + j] = branchMs[j];
        tank.toMs[24 + j] = spreadMs[j];
    }
    tankShortestMs = *std::min_element(std::begin(tank.fromMs), std::end(tank.fromMs));
    tankShortestMs = std::min(tankShortestMs, *std::min_element(std::begin(tank.toMs), std::end(tank.toMs)));

    for (VectorUnit u : { VectorUnit::baseline, VectorUnit::avx2, VectorUnit::avx512 })
        if (isAvailable(u))
            useVectorUnit(u);
}

bool VelquinReverb::isAvailable(VectorUnit u) noexcept
{
    switch (u)
    {
        case VectorUnit::baseline:
            return true;
        case VectorUnit::avx2:
            return kernelsAvx2() != nullptr && cpuHasAvx2();
        case VectorUnit::avx512:
            return kernelsAvx512() != nullptr && cpuHasAvx512();
    }
    return false;
}

void VelquinReverb::useVectorUnit(VectorUnit u) noexcept
{
    if (! isAvailable(u))
        u = VectorUnit::baseline;
    kernels = u == VectorUnit::avx512 ? kernelsAvx512() : (u == VectorUnit::avx2 ? kernelsAvx2() : kernelsBaseline());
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
    // The right branch reads between branchMs (no spread) and spreadMs (full
    // spread): it is sized for the longer of the two.
    const auto tankLength
        = [this](float ms) { return static_cast<int>((ms * 1.1f + 10.0f) * 0.001f * sampleRate) + 12; };
    int arenaSize = 0;
    for (int j = 0; j < TankLanes::kStages; ++j)
    {
        const int length = powerOfTwoAtLeast(tankLength(std::max(tank.fromMs[j], tank.toMs[j])));
        tank.offset[j] = arenaSize;
        tank.mask[j] = length - 1;
        tank.writeIndex[j] = 0;
        arenaSize += (length + TankLanes::kGuard + 15) / 16 * 16;
    }
    tank.arena.assign(static_cast<size_t>(arenaSize), 0.0f);

    // Same LFO pattern after every preparation.
    const LfoSeeds seeds = lfoSeeds();
    std::copy(std::begin(seeds.phase), std::end(seeds.phase), lfoPhase);
    std::copy(std::begin(seeds.rate), std::end(seeds.rate), lfoRate);

    lowpassCoeff = vq::lowpassCoeff(sampleRate);

    glides.setRate(sampleRate);

    prepared = true;
    setParams(params);

    glides.snap();

    clearState();
}

void VelquinReverb::clearState() noexcept
{
    for (DelayLine* line : { &preDelay, &loopL, &loopR })
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    for (AllpassStage& st : fbDiffusers)
        std::fill(st.buffer.begin(), st.buffer.end(), 0.0f);
    std::fill(tank.arena.begin(), tank.arena.end(), 0.0f);
    for (int j = 0; j < TankLanes::kStages; ++j)
        tank.lowRead[j] = tank.lowWritten[j] = 0.0f;
    shelves.clear();
    for (int c = 0; c < 2; ++c)
        dcIn[c] = dcOut[c] = loopOut[c] = 0.0f;
}

void VelquinReverb::designShelves() noexcept
{
    shelves.design(params.lowShelfDb, params.highShelfDb, params.shelfShape, sampleRate);
}

void VelquinReverb::setParams(const Params& p)
{
    params = p;
    if (! prepared)
        return;

    const Targets t = targetsFor(p, sampleRate);
    glides.setTargets(t);
    driveGain = t.drive;
    invDrive = 1.0f / driveGain;
    modRateHz = t.modRateHz;

    // The shelves depend on these four values only: redesigned when one moves.
    const float shelfKey[4] = { p.lowShelfDb, p.highShelfDb, p.shelfShape, sampleRate };
    if (! std::equal(shelfKey, shelfKey + 4, designedFor))
    {
        designShelves();
        std::copy(shelfKey, shelfKey + 4, designedFor);
    }
}

// One modulated allpass stage (tank lane j) over a run of samples, in place.
// Per sample it does exactly what the signal path prescribes, in the same
// order; the run only keeps the stage's state in registers and skips
// recomputing the rounded base delay while its inputs are bit-for-bit
// unchanged. f holds the run's size scale, spread, modulation swing,
// low-frequency term and diffusion coefficient per sample, and the LFO step.
void VelquinReverb::tankRun(int j, float* io, int n, const Frame& f) noexcept
{
    float phase = lfoPhase[j];
    const float rate = lfoRate[j];
    float lowRead = tank.lowRead[j], lowWritten = tank.lowWritten[j];
    float* const buffer = tank.line(j);
    const int mask = tank.mask[j];
    int writeIndex = tank.writeIndex[j];
    const float sr = sampleRate;
    const float from = tank.fromMs[j], to = tank.toMs[j];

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

        const float t = to == from ? from : from + (to - from) * f.spread[k];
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
        if (writeIndex < TankLanes::kGuard)
            buffer[mask + 1 + writeIndex] = w;
        writeIndex = (writeIndex + 1) & mask;
        lowWritten = lowWritten + lowpassCoeff * (w - lowWritten);
        io[k] = r - dc * w - dd * lowWritten;
    }
    lfoPhase[j] = phase;
    tank.lowRead[j] = lowRead;
    tank.lowWritten[j] = lowWritten;
    tank.writeIndex[j] = writeIndex;
}

// A lower bound on every tank read's whole delay over the next n samples
// (0 where the inputs are not all finite and in range). A stage's delay
// never falls below its rounded base delay (the LFO factor is never
// negative), and the base delay grows with the size scale, so the shortest
// base time at the run's smallest size scale bounds every read; 0.1 % covers
// the rounding of the products.
int VelquinReverb::tankReach(int n) const noexcept
{
    const Frame& f = frame;
    if (! (std::isfinite(f.inc) && f.inc >= 0.0f))
        return 0;
    for (float phase : lfoPhase)
        if (! std::isfinite(phase))
            return 0;
    float smallest = std::numeric_limits<float>::infinity();
    for (int k = 0; k < n; ++k)
    {
        if (! (f.modAmp[k] >= 0.0f && f.modAmp[k] < 1.0e6f && f.spread[k] >= 0.0f && f.spread[k] <= 1.0f))
            return 0;
        smallest = std::min(smallest, f.sizeScale[k]);
    }
    const float reach = tankShortestMs * 0.999f * smallest * 0.001f * sampleRate;
    if (! (reach >= 1.0f && reach < 1.0e6f))
        return 0;
    return static_cast<int>(reach);
}

// The whole tank over a run through a wavefront kernel: f.a in, f.bL and
// f.bR out.
void VelquinReverb::tankWave(int n, const Kernels& k, int reach) noexcept
{
    Frame& f = frame;
    const int origin = n - 1 + kSpan;
    const auto reversed = [n](const float* x, float* rev) {
        std::fill(rev, rev + kSpan, x[n - 1]);
        std::reverse_copy(x, x + n, rev + kSpan);
        std::fill(rev + kSpan + n, rev + n + 2 * kSpan, x[0]);
    };
    reversed(f.diffusion, f.revDiffusion);
    reversed(f.dd, f.revDd);
    const auto padded = [n](const float* x, float* out) {
        std::fill(out, out + kSpan, x[0]);
        std::copy(x, x + n, out + kSpan);
        std::fill(out + kSpan + n, out + kPadded, x[n - 1]);
    };
    padded(f.sizeScale, f.scaleAt);
    padded(f.spread, f.spreadAt);
    padded(f.modAmp, f.modAmpAt);

    WaveRun run;
    run.n = n;
    // Chunks as long as the reads allow (see the kernel), up to the whole run.
    const int steps = n + kSpan;
    run.chunk = std::min((steps + k.lanes - 1) / k.lanes, (reach - 1) / k.lanes) * k.lanes;
    run.origin = origin;
    run.scaleAt = f.scaleAt + kSpan;
    run.spreadAt = f.spreadAt + kSpan;
    run.modAmpAt = f.modAmpAt + kSpan;
    run.diffusion = f.revDiffusion;
    run.lowDiffusion = f.revDd;
    run.trunkIn = f.a;
    run.branchInL = f.gL;
    run.branchInR = f.gR;
    run.inc = f.inc;
    run.sampleRate = sampleRate;
    run.lowpassCoeff = lowpassCoeff;
    run.modulated = ! std::all_of(f.modAmp, f.modAmp + n, [](float m) { return m <= 1e-6f; });
    run.baseConstant = std::all_of(f.sizeScale, f.sizeScale + n, [&](float x) { return x == f.sizeScale[0]; })
        && std::all_of(f.spread, f.spread + n, [&](float x) { return x == f.spread[0]; });
    run.outL = f.bL;
    run.outR = f.bR;
    run.staging = f.staging;
    run.phases = f.phases;
    k.tank(tank, lfoPhase, lfoRate, run);
    ++waveRuns;
}

// Fixed allpass of the feedback loop over a run: coefficient 0.7,
// unmodulated, unrounded delay. Where the delay reaches back before the run,
// all reads come from a contiguous copy of the span they cover, and the run
// is plain arithmetic over arrays.
void VelquinReverb::fixedRun(AllpassStage& s, float delayMs, float* io, int n) noexcept
{
    const float d = std::max(2.0f, delayMs * 0.001f * sampleRate);
    float* const buffer = s.buffer.data();
    const int mask = s.mask;
    const int start = s.writeIndex;
    const int whole = static_cast<int>(d);
    if (whole >= n + 1)
    {
        // window[i] is the slot i - whole - 2 samples from the run's start:
        // sample k reads window[k] (p2) up to window[k + 3] (pm1).
        float* const window = frame.window;
        copyFromRing(buffer, mask, start - whole - 2, window, n + 3);
        kernels->fixedSpan(window, io, n, d - static_cast<float>(whole));
        copyToRing(buffer, mask, start, window, n);
        s.writeIndex = (start + n) & mask;
        return;
    }

    int writeIndex = start;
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
typedef float Quad __attribute__((vector_size(4 * sizeof(float))));
typedef int QuadMask __attribute__((vector_size(4 * sizeof(int))));

// A low shelf followed by a high shelf on both channels over n samples of
// inL/inR; sink(k, left, right) receives the outputs in order. The four
// filters run as four vector lanes, {low L, low R, high L, high R}, the high
// shelves one sample behind so that each takes the low shelf's output of the
// previous step. Every lane does exactly the scalar filter's operations.
// (The sink's own work overlaps the filters' recursion.)
template <typename Sink>
void shelvePair(VelquinReverb::Biquad& lowL, VelquinReverb::Biquad& highL, VelquinReverb::Biquad& lowR,
                VelquinReverb::Biquad& highR, const float* inL, const float* inR, int n, Sink&& sink) noexcept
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

void VelquinReverb::process(float* left, float* right, int numSamples)
{
    if (! prepared)
        return; // nothing to render into yet: the audio passes through

    for (int done = 0; done < numSamples;)
        done += processRun(left + done, right + done, numSamples - done);
}

namespace
{
// Advances a smoother over n samples into track. Once a step leaves the
// value bit-for-bit unchanged it is settled: every later step would too.
void glide(VelquinReverb::Smoother sm, float* track, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto before = std::bit_cast<std::uint32_t>(sm.current);
        step(sm);
        track[k] = sm.current;
        if (std::bit_cast<std::uint32_t>(sm.current) == before)
        {
            std::fill(track + k + 1, track + n, sm.current);
            return;
        }
    }
}
} // namespace

// Renders up to kRun samples and returns how many it rendered. The network is
// computed stage by stage over the run instead of sample by sample: every
// stage reads only its own past, and the feedback loop's read reaches back
// further than the run is long, so each stage sees exactly the inputs the
// per-sample order would give it and every sample comes out bit-identical.
// Where the loop is shorter than the run (loop delay below the run length, or
// bypassed), the run is one sample long, which is the per-sample order itself.
// The tank's 32 stages run side by side as a pipeline across vector lanes
// (tankWave) wherever every tank read reaches back further than the vector is
// wide; otherwise (the very smallest rooms) one after the other.
int VelquinReverb::processRun(float* left, float* right, int available) noexcept
{
    Frame& f = frame;
    int n = std::min(available, kRun);

    // 1. Smoothers, advanced on copies so that the run length can still shrink.
    Smoother* const smoothers[13]
        = { &glides.sizeScale,        &glides.dryBlend,       &glides.spreadAmount, &glides.wetMix,
            &glides.preDelaySamples,  &glides.diffusionCoeff, &glides.feedbackGain, &glides.routing,
            &glides.loopDelaySamples, &glides.eqAmount,       &glides.inputGate,    &glides.modDepth,
            &glides.lowDiffusionGain };
    float* const tracks[13]
        = { f.sizeScale, f.dryBlend,  f.spread,   f.wetMix,    f.preDelay, f.diffusion,   f.feedbackGain,
            f.routing,   f.loopDelay, f.eqAmount, f.inputGate, f.modDepth, f.lowDiffusion };
    for (int i = 0; i < 13; ++i)
        glide(*smoothers[i], tracks[i], n);
    for (int k = 0; k < n; ++k)
        if (! (f.loopDelay[k] >= 2.0f) || static_cast<int>(f.loopDelay[k]) < n + 1)
        {
            n = 1;
            break;
        }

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

    // The tank's wavefront needs every read to reach back further than its
    // vector width: in the smallest rooms a narrower unit takes over (every
    // CPU with AVX-512 has AVX2), and in the very smallest the stages run
    // one after the other. So do runs of a few samples, where filling the
    // pipeline would cost more than it saves.
    const int reach = tankReach(n);
    const Kernels* waveKernels = nullptr;
    for (const Kernels* k : { kernels, kernelsAvx2(), kernelsBaseline() })
        if (n >= kMinWaveRun && k != nullptr && k->lanes <= kernels->lanes && reach >= k->lanes + 1)
        {
            waveKernels = k;
            break;
        }
    for (int i = 0; i < 13; ++i)
        smoothers[i]->current = tracks[i][n - 1];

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
        if (std::all_of(f.loopDelay, f.loopDelay + n, [&](float d) { return d == f.loopDelay[0]; }))
        {
            // A steady delay reads one contiguous span per line.
            for (int c = 0; c < 2; ++c)
            {
                const DelayLine& line = c == 0 ? loopL : loopR;
                const float d = c == 0 ? f.loopDelay[0] : f.loopDelay[0] * 1.07f;
                const int whole = static_cast<int>(d);
                copyFromRing(line.buffer.data(), line.mask, (c == 0 ? loopStartL : loopStartR) - whole - 1, f.window,
                             n + 3);
                cubicSpan(f.window, c == 0 ? f.eL : f.eR, n, d - static_cast<float>(whole));
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                f.eL[k] = cubic(taps(loopL, (loopStartL + k + 1) & loopL.mask, f.loopDelay[k]));
                f.eR[k] = cubic(taps(loopR, (loopStartR + k + 1) & loopR.mask, f.loopDelay[k] * 1.07f));
            }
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
    shelvePair(shelves.loopLowL, shelves.loopHighL, shelves.loopLowR, shelves.loopHighR, f.eL, f.eR, n,
               [&f](int k, float l, float r) {
                   f.fbL[k] = l;
                   f.fbR[k] = r;
               });
    for (int k = 0; k < n; ++k)
    {
        const float eq = f.eqAmount[k];
        f.fbL[k] = eq * shelves.eqNormGain * f.fbL[k] + (1.0f - eq) * f.eL[k];
        f.fbR[k] = eq * shelves.eqNormGain * f.fbR[k] + (1.0f - eq) * f.eR[k];
    }

    // 7.-9. Trunk, then the branches, fed the feedback pair rotated by 30
    // degrees. The branches' feedback shares are stored kBranchLag samples
    // late: the wavefront reads them by step (see TankLanes::skew).
    constexpr int kBranchLag = 16;
    float* const gL = f.gL + kBranchLag;
    float* const gR = f.gR + kBranchLag;
    for (int k = 0; k < n; ++k)
    {
        f.a[k] = f.pre[k] + (1.0f - f.routing[k]) * f.feedbackGain[k] * f.fbL[k];
        const float g = f.routing[k] * f.feedbackGain[k];
        gL[k] = g * (0.8660254f * f.fbL[k] - 0.5f * f.fbR[k]);
        gR[k] = g * (0.5f * f.fbL[k] + 0.8660254f * f.fbR[k]);
    }
    if (waveKernels != nullptr)
    {
        std::fill(f.a + n, f.a + n + kSpan, 0.0f);
        std::fill(f.gL, gL, 0.0f);
        std::fill(f.gR, gR, 0.0f);
        std::fill(gL + n, f.gL + n + kSpan, 0.0f);
        std::fill(gR + n, f.gR + n + kSpan, 0.0f);
        tankWave(n, *waveKernels, reach);
    }
    else
    {
        for (int j = 0; j < 16; ++j)
            tankRun(j, f.a, n, f);
        for (int k = 0; k < n; ++k)
        {
            f.bL[k] = f.a[k] + gL[k];
            f.bR[k] = f.a[k] + gR[k];
        }
        for (int j = 16; j < 24; ++j)
            tankRun(j, f.bL, n, f);
        for (int j = 24; j < 32; ++j)
            tankRun(j, f.bR, n, f);
    }

    // 10.-11. Dry blend, and the saturated loop signal.
    // (In two passes: plain arithmetic first, then the rare samples that
    // reach the saturation knee.)
    for (int k = 0; k < n; ++k)
    {
        f.bL[k] = f.bL[k] + f.dryBlend[k] * (f.pre[k] - f.bL[k]);
        f.bR[k] = f.bR[k] + f.dryBlend[k] * (f.pre[k] - f.bR[k]);
        f.loopL[k] = f.bL[k] * invDrive;
        f.loopR[k] = f.bR[k] * invDrive;
    }
    for (float* x : { f.loopL, f.loopR })
    {
        bool knee = false;
        for (int k = 0; k < n; ++k)
            knee |= ! (std::fabs(x[k]) < 0.7f);
        for (int k = 0; k < n; ++k)
            x[k] = driveGain * (knee ? saturate(x[k]) : x[k]);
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
    float inL = dcIn[0], outL = dcOut[0], inR = dcIn[1], outR = dcOut[1];
    shelvePair(shelves.wetLow[0], shelves.wetHigh[0], shelves.wetLow[1], shelves.wetHigh[1], f.bL, f.bR, n,
               [&](int k, float wL, float wR) {
                   const float dL = wL - inL + 0.9995f * outL;
                   inL = wL;
                   outL = dL;
                   const float dR = wR - inR + 0.9995f * outR;
                   inR = wR;
                   outR = dR;
                   const float wet = f.wetMix[k];
                   left[k] = left[k] * (1.0f - wet) + wet * dL;
                   right[k] = right[k] * (1.0f - wet) + wet * dR;
               });
    dcIn[0] = inL;
    dcOut[0] = outL;
    dcIn[1] = inR;
    dcOut[1] = outR;
    return n;
}

} // namespace vq
