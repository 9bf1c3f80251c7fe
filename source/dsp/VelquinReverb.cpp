#include "dsp/VelquinReverb.h"

#include "dsp/GlideTracks.h"
#include "dsp/Interpolation.h"
#include "dsp/LfoShape.h"
#include "dsp/ShelvePair.h"
#include "dsp/SoftClip.h"
#include "dsp/StageClock.h"
#include "dsp/Tables.h"
#include "dsp/simd/Kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vq
{
namespace
{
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
inline float saturate(float x) noexcept { return std::fabs(x) < 0.7f ? x : softClip(x); }

// The factor a tank stage's modulation swing is scaled by at an LFO phase in
// [0, 1): a parabolic sine wave, shaped, plus one. For one phase or four.
inline float lfoFactor(float phase) noexcept
{
    return lfoShape(phase, [](float x) { return std::fabs(x); });
}

// Four lanes of the baseline vector unit (see Quad.h).
Quad load4(const float* p) noexcept
{
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
QuadMask load4(const int* p) noexcept
{
    QuadMask v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
Quad magnitude4(Quad x) noexcept { return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(x) & 0x7fffffff); }
Quad select4(QuadMask m, Quad a, Quad b) noexcept
{
    return reinterpret_cast<Quad>((m & reinterpret_cast<QuadMask>(a)) | (~m & reinterpret_cast<QuadMask>(b)));
}

} // namespace

float VelquinReverb::softClip(float x) noexcept { return vq::softClip(x); }

VelquinReverb::VelquinReverb()
{
    tank.setTimes(tables);
    tankShortestMs = tank.shortestMs();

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
    tank.size(prepareLines(hostSampleRate).tank);
    scratch.join();
    restart();
}

void VelquinReverb::reset() noexcept
{
    if (prepared)
        restart();
}

void VelquinReverb::restart() noexcept
{
    clearState();
    wake();
    watch = {};
}

int VelquinReverb::sleepThrough(float* left, float* right, int n) noexcept
{
    // Sixteen frames at a time while their bits, sign dropped, are all zero
    // (a test that vectorises), then frame by frame by the rule itself.
    constexpr int kChunk = 16;
    int k = 0;
    for (; k + kChunk <= n; k += kChunk)
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < kChunk; ++i)
            bits |= (std::bit_cast<std::uint32_t>(left[k + i]) | std::bit_cast<std::uint32_t>(right[k + i])) << 1;
        if (bits != 0)
            break;
    }
    while (k < n && TailWatch::silent(left[k], right[k]))
        ++k;
    std::fill(left, left + k, 0.0f);
    std::fill(right, right + k, 0.0f);
    watch.clock += static_cast<std::uint64_t>(k);
    return k;
}

// Falling asleep cleared everything held; the rest of a preparation is
// redone here, without clearing again (restart clears first).
void VelquinReverb::wake() noexcept
{
    rewind();
    tank.rewind();
    // Awake first: the settings made while asleep were only stored, and are
    // derived now, so that the sound starts at them rather than gliding in.
    watch.asleep = false;
    settle();
}

void VelquinReverb::checkTail() noexcept
{
    if (watch.quietPeriod() && sharedDead() && tank.dead())
    {
        clearState();
        watch.asleep = true;
    }
    watch.loud = false;
}

void VelquinReverb::clearState() noexcept
{
    clearShared();
    tank.clear();
}

void VelquinReverb::setParams(const Params& p) { applyParams(p); }

void VelquinReverb::settleControls() noexcept
{
    if (prepared && ! watch.asleep)
        glides.snap();
}

// One modulated allpass stage (tank lane j) over a run of samples, in place.
// Per sample it does exactly what the signal path prescribes, in the same
// order; the run only keeps the stage's state in registers and skips
// recomputing the rounded base delay while its inputs are bit-for-bit
// unchanged. f holds the run's size scale, spread, modulation swing,
// low-frequency term and diffusion coefficient per sample, and the LFO step.
void VelquinReverb::tankRun(int j, float* io, int n, const RunFrame& f) noexcept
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

        const float modAmp = f.modAmp()[k];
        const float factor = modAmp <= 1e-6f ? 1.0f : lfoFactor(phase);

        const float t = to == from ? from : from + (to - from) * f.spread()[k];
        const float scale = f.sizeScale()[k];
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
// the rounding of the products. While every LFO phase stays in [0, 1) and
// every modulation swing is finite and not negative, the LFO factor is
// finite and not negative, so no delay falls below its base, which is
// itself at least two samples: the wavefront relies on that.
int VelquinReverb::tankReach(int n) const noexcept
{
    const RunFrame& f = *frame;
    if (! (std::isfinite(f.inc) && f.inc >= 0.0f))
        return 0;
    // Four at a time, every condition kept as a lane mask (no early exits).
    static_assert(topology::kStages % 4 == 0);
    QuadMask within = ~QuadMask {};
    for (int j = 0; j < topology::kStages; j += 4)
    {
        const Quad phase = load4(lfoPhase + j), rate = load4(lfoRate + j);
        within &= (phase >= 0.0f) & (phase < 1.0f) & (rate >= 0.0f) & (rate * f.inc < 1.0f);
    }
    // The size scale's and the spread's glided tracks lie between their first
    // and last values (a glide is monotone, see Smoother.h); the modulation
    // swing, derived of two glides, is looked at sample by sample unless it
    // is steady (its first value throughout).
    const float *modAmp = f.modAmp(), *spread = f.spread(), *scale = f.sizeScale();
    const int span = f.steady.modAmp ? 1 : n;
    int k = 0;
    for (; k + 4 <= span; k += 4)
    {
        const Quad m = load4(modAmp + k);
        within &= (m >= 0.0f) & (m < 1.0e6f);
    }
    bool inRange = within[0] && within[1] && within[2] && within[3];
    for (; k < span; ++k)
        inRange = inRange && modAmp[k] >= 0.0f && modAmp[k] < 1.0e6f;
    for (const float s : { spread[0], spread[n - 1] })
        inRange = inRange && s >= 0.0f && s <= 1.0f;
    const float smallest = std::min(scale[0], scale[n - 1]);
    if (! inRange)
        return 0;
    const float reach = tankShortestMs * 0.999f * smallest * 0.001f * sampleRate;
    if (! (reach >= 1.0f && reach < 1.0e6f))
        return 0;
    return static_cast<int>(reach);
}

// The whole tank over a run through a wavefront kernel: f.a in, f.bL and
// f.bR out.
void VelquinReverb::tankWave(int n, const Kernels& k, int reach) noexcept
{
    constexpr int kSpan = RunFrame::kSpan, kAfter = kSpan + topology::kMaxLanes;
    RunFrame& f = *frame;
    const int origin = n - 1 + kSpan;
    const bool diffusionSteady = f.steady.diffusion && f.steady.dd;
    if (diffusionSteady) // the kernel reads the first value only
    {
        f.revDiffusion[0] = f.diffusion[0];
        f.revDd[0] = f.dd[0];
    }
    const auto reversed = [n](const float* x, float* rev) {
        std::fill(rev, rev + kSpan, x[n - 1]);
        std::reverse_copy(x, x + n, rev + kSpan);
        std::fill(rev + kSpan + n, rev + n + 2 * kSpan, x[0]);
    };
    if (! diffusionSteady)
    {
        reversed(f.diffusion, f.revDiffusion);
        reversed(f.dd, f.revDd);
    }
    // The moving tracks of the reads' delays, for the kernel's rows.
    if (! f.steady.sizeScale)
        reversed(f.sizeScale(), f.revScale);
    if (! f.steady.spread)
        reversed(f.spread(), f.revSpread);
    if (! f.steady.modAmp)
        reversed(f.modAmp(), f.revModAmp);
    // The tracks by time hold the run in place: their edges repeat as far as
    // the kernel reads.
    for (float* at : { f.scaleAt, f.spreadAt, f.modAmpAt })
    {
        std::fill(at, at + kSpan, at[kSpan]);
        std::fill(at + kSpan + n, at + kSpan + n + kAfter, at[kSpan + n - 1]);
    }
    // A steady swing counts its first sample n times.
    const int span = f.steady.modAmp ? 1 : n;
    int modulatedTimes = 0, unmodulatedTimes = 0;
    for (int i = 0; i < span; ++i)
    {
        const float m = f.modAmp()[i];
        modulatedTimes += m > 1e-6f ? 1 : 0;
        unmodulatedTimes += m <= 1e-6f ? 1 : 0;
    }
    modulatedTimes *= n / span;
    unmodulatedTimes *= n / span;

    WaveRun run;
    run.n = n;
    // Chunks as long as the reads allow (see the kernel), up to the whole run
    // and the reads it makes ahead.
    const int steps = n + kSpan + k.lanes;
    run.chunk = std::min((steps + k.lanes - 1) / k.lanes, (reach - 1) / k.lanes) * k.lanes;
    run.origin = origin;
    run.scaleAt = f.scaleAt + kSpan;
    run.spreadAt = f.spreadAt + kSpan;
    run.modAmpAt = f.modAmpAt + kSpan;
    run.scaleRev = f.revScale;
    run.spreadRev = f.revSpread;
    run.modAmpRev = f.revModAmp;
    run.diffusion = f.revDiffusion;
    run.lowDiffusion = f.revDd;
    run.trunkIn = f.a;
    run.branchInL = f.gL;
    run.branchInR = f.gR;
    run.inc = f.inc;
    run.sampleRate = sampleRate;
    run.lowpassCoeff = lowpassCoeff;
    run.modulated = unmodulatedTimes < n;
    run.everyTimeModulated = modulatedTimes == n;
    run.scaleSteady = f.steady.sizeScale;
    run.spreadSteady = f.steady.spread;
    run.diffusionSteady = diffusionSteady;
    run.modAmpConstant = f.steady.modAmp;
    run.outL = f.bL;
    run.outR = f.bR;
    run.staging = f.staging;
    run.phases = f.phases;
    k.tank(tank, lfoPhase, lfoRate, run);
    ++waveRuns;
}

namespace
{
// Where a fixed allpass of the feedback loop reads and writes over a run of n
// from its write position: its delay (unrounded), and whether every read
// reaches back before the run with neither span wrapping around the ring, so
// that the run works straight on it.
struct FixedSpan
{
    float d;
    int whole, from; // whole samples of the delay; the slot sample 0 reads first (p2)
    bool straight;
};

FixedSpan fixedSpanOf(const AllpassStage& s, float delayMs, float sampleRate, int n) noexcept
{
    const float d = std::max(2.0f, delayMs * 0.001f * sampleRate);
    const int whole = static_cast<int>(d);
    const int from = (s.writeIndex - whole - 2) & s.mask;
    return { d, whole, from, whole >= n + 1 && from + n + 3 <= s.mask + 1 && s.writeIndex + n <= s.mask + 1 };
}
} // namespace

// Fixed allpass of the feedback loop over a run: coefficient 0.7,
// unmodulated, unrounded delay. Where the delay reaches back before the run,
// all reads come from the span they cover (the ring itself, or a contiguous
// copy where a span wraps), and the run is plain arithmetic over arrays.
void VelquinReverb::fixedRun(AllpassStage& s, float delayMs, float* io, int n) noexcept
{
    const FixedSpan span = fixedSpanOf(s, delayMs, sampleRate, n);
    const float d = span.d;
    float* const buffer = s.buffer.data();
    const int mask = s.mask;
    const int start = s.writeIndex;
    if (span.whole >= n + 1)
    {
        // window[i] is the slot i - whole - 2 samples from the run's start:
        // sample k reads window[k] (p2) up to window[k + 3] (pm1).
        const float fraction = d - static_cast<float>(span.whole);
        if (span.straight)
        {
            const float* window = buffer + span.from;
            float* written = buffer + start;
            kernels->fixedChain(&window, &written, &fraction, 1, io, n);
        }
        else
        {
            float* const copy = frame->window;
            copyFromRing(buffer, mask, span.from, copy, n + 3);
            const float* window = copy;
            kernels->fixedChain(&window, &copy, &fraction, 1, io, n);
            copyToRing(buffer, mask, start, copy, n);
        }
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

void VelquinReverb::process(float* left, float* right, int numSamples)
{
    if (! prepared)
        return; // nothing to render into yet: the audio passes through

    silenceInaudible(left, static_cast<std::size_t>(numSamples));
    silenceInaudible(right, static_cast<std::size_t>(numSamples));
    int done = watch.asleep ? sleepThrough(left, right, numSamples) : 0;
    if (done == numSamples)
        return;
    const ScratchShare::Lease lease(scratch);
    frame = &lease.frame();
    while (done < numSamples)
    {
        if (watch.asleep)
        {
            done += sleepThrough(left + done, right + done, numSamples - done);
            if (done == numSamples)
                break;
            wake();
        }
        // Runs end at the checks, so that they fall on the same samples
        // whatever the blocks.
        const int n = processRun(left + done, right + done, std::min(numSamples - done, watch.toCheck()));
        done += n;
        watch.clock += static_cast<std::uint64_t>(n);
        if (watch.atCheck())
            checkTail();
    }
    frame = nullptr;
}

// Renders up to RunFrame::kRun samples and returns how many it rendered. The
// network is computed stage by stage over the run instead of sample by
// sample: every stage reads only its own past, and the feedback loop's read
// reaches back further than the run is long, so each stage sees exactly the
// inputs the per-sample order would give it and every sample comes out
// bit-identical. Where the loop is shorter, the run is cut to fit it; a
// bypassed loop runs one sample at a time, the per-sample order itself.
int VelquinReverb::processRun(float* left, float* right, int available) noexcept
{
    int n = 0, reach = 0;
    VQ_STAGE(0, n = glideControls(available));
    VQ_STAGE(1, deriveControls(n));
    VQ_STAGE(2, prefetchTank(n));
    VQ_STAGE(3, reach = tankReach(n));
    VQ_STAGE(4, inputAndPreDelay(left, right, n));
    VQ_STAGE(5, readLoop(n));
    VQ_STAGE(6, equaliseFeedback(n));
    VQ_STAGE(7, renderTank(n, waveKernelsFor(n, reach), reach));
    VQ_STAGE(8, blendAndSaturate(n));
    VQ_STAGE(9, writeLoop(n));
    VQ_STAGE(10, mixOutput(left, right, n));
    return n;
}

// The smoothed controls' tracks for the run, and its length: advanced on
// copies until the length is known (it shrinks where the loop is shorter
// than the run), then committed.
int VelquinReverb::glideControls(int available) noexcept
{
    RunFrame& f = *frame;
    int n = std::min(available, RunFrame::kRun);
    Smoother* const smoothers[13]
        = { &glides.sizeScale,        &glides.dryBlend,       &glides.spreadAmount, &glides.wetMix,
            &glides.preDelaySamples,  &glides.diffusionCoeff, &glides.feedbackGain, &glides.routing,
            &glides.loopDelaySamples, &glides.eqAmount,       &glides.inputGate,    &glides.modDepth,
            &glides.lowDiffusionGain };
    float* const tracks[13]
        = { f.sizeScale(), f.dryBlend,  f.spread(), f.wetMix,    f.preDelay, f.diffusion,   f.feedbackGain,
            f.routing,     f.loopDelay, f.eqAmount, f.inputGate, f.modDepth, f.lowDiffusion };
    bool steady[13];
    glideTracks(smoothers, tracks, n, steady);
    f.steady = { .sizeScale = steady[0],
                 .spread = steady[2],
                 .diffusion = steady[5],
                 .lowDiffusion = steady[12],
                 .modDepth = steady[11],
                 .loopDelay = steady[8],
                 .dd = steady[5] && steady[12],
                 .modAmp = steady[0] && steady[11] };
    // Every loop read of the run must reach back past the run's start: the
    // run ends before the first sample whose loop is shorter than that. A
    // bypassed loop (below two samples) is rendered one sample at a time.
    for (int k = 0, last = f.steady.loopDelay ? 1 : n; k < last && k < n; ++k)
    {
        if (! (f.loopDelay[k] >= 2.0f))
        {
            n = std::max(k, 1);
            break;
        }
        n = std::min(n, static_cast<int>(f.loopDelay[k]) - 1);
    }
    for (int i = 0; i < 13; ++i)
        smoothers[i]->current = tracks[i][n - 1];
    return n;
}

// Per-sample values derived from the tracks: the allpasses' low-frequency
// term and the modulation swing; the LFO phase step.
void VelquinReverb::deriveControls(int n) noexcept
{
    RunFrame& f = *frame;
    f.inc = modRateHz / sampleRate;
    // The power is kept from run to run: it only moves while diffusion glides.
    // Where the tracks they come of are steady, so are they: the first
    // sample's value is repeated.
    const int ddSpan = f.steady.dd ? 1 : n;
    if (f.steady.diffusion)
    {
        if (const float dc = f.diffusion[0]; ! (dc == ddFor.coeff))
            ddFor = { dc, std::min(0.995f, powf(dc, 0.75f)) };
        for (int k = 0; k < ddSpan; ++k)
            f.dd[k] = (ddFor.power - f.diffusion[k]) * f.lowDiffusion[k];
    }
    else
    {
        // A gliding diffusion takes a new value at every sample (until it
        // settles): the powers first, a call each with nothing kept across
        // it, then the term from them, a loop on vectors.
        for (int k = 0; k < ddSpan; ++k)
            f.dd[k] = powf(f.diffusion[k], 0.75f);
        ddFor = { f.diffusion[ddSpan - 1], std::min(0.995f, f.dd[ddSpan - 1]) };
        for (int k = 0; k < ddSpan; ++k)
            f.dd[k] = (std::min(0.995f, f.dd[k]) - f.diffusion[k]) * f.lowDiffusion[k];
    }
    std::fill(f.dd + ddSpan, f.dd + n, f.dd[0]);
    float* const modAmp = f.modAmp();
    const int ampSpan = f.steady.modAmp ? 1 : n;
    for (int k = 0; k < ampSpan; ++k)
        modAmp[k] = std::min(f.sizeScale()[k], 1.0f) * (f.modDepth[k] * 0.001f * sampleRate);
    std::fill(modAmp + ampSpan, modAmp + n, modAmp[0]);
}

// The tank's lines are read a long way behind their writes and written where
// they were last touched a whole ring ago: places long gone from the cache,
// the more so with many instances on one thread. The cache is asked for each
// stage's spans of the run (where the read starts, from the LFO's phase now)
// while the stages before the tank run. Reads nothing into the result.
void VelquinReverb::prefetchTank(int n) const noexcept
{
    constexpr int kLine = 64 / static_cast<int>(sizeof(float)); // floats per cache line
    constexpr int kSlack = 8;                                   // interpolation points and drift
    const RunFrame& f = *frame;
    // Where each stage's reads start (-1: not in the line), four stages at a
    // time; then the requests.
    int read[topology::kStages];
    const float spread = f.spread()[0], scale = f.sizeScale()[0] * 0.001f * sampleRate, modAmp = f.modAmp()[0];
    for (int j = 0; j < topology::kStages; j += 4)
    {
        const Quad from = load4(tank.fromMs + j), to = load4(tank.toMs + j);
        const Quad ms = from + (to - from) * spread;
        const Quad delay = ms * scale + lfoShape(load4(lfoPhase + j), magnitude4) * modAmp;
        const QuadMask mask = load4(tank.mask + j);
        const QuadMask inLine = (delay >= 0.0f) & (delay < __builtin_convertvector(mask, Quad));
        const QuadMask whole = __builtin_convertvector(select4(inLine, delay, Quad {}), QuadMask);
        const QuadMask start = ((load4(tank.writeIndex + j) - whole - kSlack) & mask) | ~inLine;
        std::memcpy(read + j, &start, sizeof start);
    }
    for (int j = 0; j < topology::kStages; ++j)
    {
        if (read[j] < 0)
            continue;
        const float* const line = tank.line(j);
        const int mask = tank.mask[j];
        const int write = tank.writeIndex[j];
        for (int k = 0; k < n + 2 * kSlack; k += kLine)
            __builtin_prefetch(line + ((read[j] + k) & mask));
        for (int k = 0; k < n; k += kLine)
            __builtin_prefetch(line + ((write + k) & mask), 1);
    }
}

// The tank's wavefront needs every read to reach back further than its
// vector width: in the smallest rooms a narrower unit takes over (every CPU
// with AVX-512 has AVX2), and in the very smallest the stages run one after
// the other (nullptr). So do runs of a few samples, where filling the
// pipeline would cost more than it saves.
const Kernels* VelquinReverb::waveKernelsFor(int n, int reach) const noexcept
{
    for (const Kernels* k : { kernels, kernelsAvx2(), kernelsBaseline() })
        if (n >= RunFrame::kMinWaveRun && k != nullptr && k->lanes <= kernels->lanes && reach >= k->lanes + 1)
            return k;
    return nullptr;
}

// The mono sum (one that is no audio, beyond the ceiling or non-finite, as
// silence), gated, into the pre-delay.
void VelquinReverb::inputAndPreDelay(const float* left, const float* right, int n) noexcept
{
    RunFrame& f = *frame;
    int heard = n;
    while (heard > 0 && TailWatch::silent(left[heard - 1], right[heard - 1]))
        --heard;
    if (heard > 0)
        watch.heard = watch.clock + static_cast<std::uint64_t>(heard);
    for (int k = 0; k < n; ++k)
    {
        float sum = left[k] + right[k];
        if (! (std::abs(sum) <= kInputCeiling)) // NaN fails the comparison too
            sum = 0.0f;
        const float m = sum * f.inputGate[k];
        preDelay.buffer[static_cast<size_t>(preDelay.writeIndex)] = m;
        advance(preDelay);
        f.pre[k] = f.preDelay[k] >= 2.0f ? cubic(taps(preDelay, preDelay.writeIndex, f.preDelay[k])) : m;
    }
}

// The loop lines' reads through the fixed diffusers. The sample the previous
// run left is written first; the run's own outputs are written at the end
// (writeLoop), where the reads never reach.
void VelquinReverb::readLoop(int n) noexcept
{
    RunFrame& f = *frame;
    loopL.buffer[static_cast<size_t>(loopL.writeIndex)] = loopOut[0];
    loopR.buffer[static_cast<size_t>(loopR.writeIndex)] = loopOut[1];
    const int loopStartL = f.loopStart[0] = loopL.writeIndex;
    const int loopStartR = f.loopStart[1] = loopR.writeIndex;
    if (! (f.loopDelay[0] >= 2.0f)) // bypassed: only reachable in a one-sample run
    {
        f.eL[0] = loopOut[0];
        f.eR[0] = loopOut[1];
        return;
    }
    if (f.steady.loopDelay || std::all_of(f.loopDelay, f.loopDelay + n, [&](float d) { return d == f.loopDelay[0]; }))
    {
        // A steady delay reads one contiguous span per line.
        for (int c = 0; c < 2; ++c)
        {
            const DelayLine& line = c == 0 ? loopL : loopR;
            const float d = c == 0 ? f.loopDelay[0] : f.loopDelay[0] * 1.07f;
            const int whole = static_cast<int>(d);
            const int from = (f.loopStart[c] - whole - 1) & line.mask;
            const float* window = line.buffer.data() + from;
            if (from + n + 3 > line.mask + 1) // around the ring's end
            {
                copyFromRing(line.buffer.data(), line.mask, from, f.window, n + 3);
                window = f.window;
            }
            cubicSpan(window, c == 0 ? f.eL : f.eR, n, d - static_cast<float>(whole));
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
    fixedChain(0, f.eL, n);
    fixedChain(4, f.eR, n);
}

// One channel's four fixed allpasses (from `first`) over a run: in one pass
// where every read reaches back before the run and no span wraps around its
// ring, otherwise one stage after the other.
void VelquinReverb::fixedChain(int first, float* io, int n) noexcept
{
    constexpr int kChain = 4;
    const float* window[kChain];
    float* written[kChain];
    float fraction[kChain];
    bool straight = true;
    for (int i = 0; i < kChain; ++i)
    {
        AllpassStage& s = fbDiffusers[first + i];
        const FixedSpan span = fixedSpanOf(s, kFbDiffMs[first + i], sampleRate, n);
        straight = straight && span.straight;
        window[i] = s.buffer.data() + span.from;
        written[i] = s.buffer.data() + s.writeIndex;
        fraction[i] = span.d - static_cast<float>(span.whole);
    }
    if (! straight)
    {
        for (int i = 0; i < kChain; ++i)
            fixedRun(fbDiffusers[first + i], kFbDiffMs[first + i], io, n);
        return;
    }
    kernels->fixedChain(window, written, fraction, kChain, io, n);
    for (int i = 0; i < kChain; ++i)
    {
        AllpassStage& s = fbDiffusers[first + i];
        s.writeIndex = (s.writeIndex + n) & s.mask;
    }
}

// The feedback's shelves, normalised and blended in by the EQ amount.
void VelquinReverb::equaliseFeedback(int n) noexcept
{
    RunFrame& f = *frame;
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
}

// The trunk, then the branches, fed the feedback pair rotated by 30 degrees;
// f.a in, f.bL and f.bR out. The branches' feedback shares are stored
// kBranchLag samples late: the wavefront reads them by step.
void VelquinReverb::renderTank(int n, const Kernels* waveKernels, int reach) noexcept
{
    using namespace topology;
    constexpr int kSpan = RunFrame::kSpan;
    RunFrame& f = *frame;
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
        return;
    }
    tank.ahead.valid = false; // the stages below write the lines their own way
    for (int j = kTrunkFirst; j <= kTrunkLast; ++j)
        tankRun(j, f.a, n, f);
    for (int k = 0; k < n; ++k)
    {
        f.bL[k] = f.a[k] + gL[k];
        f.bR[k] = f.a[k] + gR[k];
    }
    for (int j = kLeftFirst; j <= kLeftLast; ++j)
        tankRun(j, f.bL, n, f);
    for (int j = kRightFirst; j <= kRightLast; ++j)
        tankRun(j, f.bR, n, f);
}

// The dry blend into the branches' outputs, and the loop signal through the
// drive and the saturation: plain arithmetic first, then the rare samples
// that reach the saturation knee.
void VelquinReverb::blendAndSaturate(int n) noexcept
{
    RunFrame& f = *frame;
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
}

// The run's loop signal into the loop lines; its last sample waits for the
// next run (readLoop writes it).
void VelquinReverb::writeLoop(int n) noexcept
{
    RunFrame& f = *frame;
    const int loopStartL = f.loopStart[0], loopStartR = f.loopStart[1];
    for (int k = 0; k + 1 < n; ++k)
    {
        loopL.buffer[static_cast<size_t>((loopStartL + k + 1) & loopL.mask)] = f.loopL[k];
        loopR.buffer[static_cast<size_t>((loopStartR + k + 1) & loopR.mask)] = f.loopR[k];
    }
    loopL.writeIndex = (loopStartL + n) & loopL.mask;
    loopR.writeIndex = (loopStartR + n) & loopR.mask;
    loopOut[0] = f.loopL[n - 1];
    loopOut[1] = f.loopR[n - 1];
    if (! watch.loud)
        watch.loud = ! allDead(f.loopL, static_cast<size_t>(n)) || ! allDead(f.loopR, static_cast<size_t>(n));
}

// The output shelves, the DC blocker and the mix with the dry input.
void VelquinReverb::mixOutput(float* left, float* right, int n) noexcept
{
    RunFrame& f = *frame;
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
}

} // namespace vq
