// The tank's wavefront renderer, written once for any vector width: each
// instantiation file includes it and takes WaveKernel<Lanes>::kernels for its
// own instruction set. Everything here has internal linkage, so the copies
// built with different flags never mix, and holds constant data only.
//
// All 32 stages advance at every step, each on its own time (see
// topology::skew), so the serial chain from the first trunk stage to the
// last branch stage becomes a pipeline across vector lanes. Every lane does
// exactly the float operations of the one-stage-at-a-time render, in the
// same order and on the same operands, so the results are bit-identical.
#include "dsp/Interpolation.h"
#include "dsp/LfoShape.h"
#include "dsp/RunFrame.h"
#include "dsp/StageClock.h"
#include "dsp/simd/Kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vq
{
namespace
{
template <int Lanes>
struct Vec;
template <>
struct Vec<4>
{
    typedef float f __attribute__((vector_size(4 * sizeof(float))));
    typedef int i __attribute__((vector_size(4 * sizeof(int))));
};
template <>
struct Vec<8>
{
    typedef float f __attribute__((vector_size(8 * sizeof(float))));
    typedef int i __attribute__((vector_size(8 * sizeof(int))));
};
template <>
struct Vec<16>
{
    typedef float f __attribute__((vector_size(16 * sizeof(float))));
    typedef int i __attribute__((vector_size(16 * sizeof(int))));
};

// Each lane's skew (see topology::skew).
constexpr struct Skews
{
    int of[topology::kStages];
    constexpr Skews() : of {}
    {
        for (int j = 0; j < topology::kStages; ++j)
            of[j] = topology::skew(j);
    }
} kSkews;

template <int W>
struct WaveKernel
{
    using vf = typename Vec<W>::f;
    using vi = typename Vec<W>::i;
    static constexpr int K = topology::kStages;
    static constexpr int G = K / W; // groups of lanes
    static_assert(K % W == 0 && W <= topology::kMaxLanes);
    // With 16 lanes the second group holds both branches, whose lanes share
    // times (their skews are equal lane by lane).
    static constexpr bool kBranchesShareAGroup = W == 2 * topology::kBranchStages;
    // Calls body(l) for every lane l of a group. Four lanes are unrolled, so
    // that each lane's skew and line are constants, and always inlined (left
    // to itself the compiler calls the writes' four lanes as functions,
    // which doubled their cost); the wider units loop (many copies of a
    // lane's work crowd their registers: the writes lose by it).
    template <typename Body>
    [[gnu::always_inline]] static void forEachLane(Body&& body) noexcept
    {
        if constexpr (W <= 4)
        {
            [&]<int... L>(std::integer_sequence<int, L...>) __attribute__((always_inline)) { (body(L), ...); }
            (std::make_integer_sequence<int, W>());
        }
        else
            for (int l = 0; l < W; ++l)
                body(l);
    }

    static vf load(const float* p) noexcept
    {
        vf v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static vi loadInt(const int* p) noexcept
    {
        vi v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static void store(float* p, vf v) noexcept { std::memcpy(p, &v, sizeof v); }

    // Stores the lanes of v where keep is set; the others stay as they are.
    // All W places of p lie inside the line.
    static void storeWhere(float* p, vf v, vi keep) noexcept
    {
#if defined(__AVX512F__)
        if constexpr (W == 16)
        {
            const __mmask16 set = _mm512_cmpneq_epi32_mask(reinterpret_cast<__m512i>(keep), _mm512_setzero_si512());
            _mm512_mask_storeu_ps(p, set, reinterpret_cast<__m512>(v));
            return;
        }
#endif
        // Elsewhere the lanes left out are loaded and stored back unchanged
        // (one bit select): NEON has no masked store, SSE2's bypasses the
        // cache, and AVX2's costs more than these three operations (a quarter
        // of the writes at 64-frame blocks on AMD's Zen 3).
        store(p, select(keep, v, load(p)));
    }

    // Which lanes' times lie inside a run of n.
    static vi insideRun(vi time, int n) noexcept { return (time >= 0) & (time < n); }

    // 0, 1, ..., W - 1.
    static vi iota() noexcept
    {
        vi v {};
        for (int i = 0; i < W; ++i)
            v[i] = i;
        return v;
    }

    // Which of the W consecutive times from t0 lie inside a run of n.
    static vi timesInside(int t0, int n) noexcept { return insideRun(splatInt(t0) + iota(), n); }

    // Every lane x. (Subtracting +0 leaves any x as it is, -0 included, so
    // this is a plain broadcast; adding +0 would turn -0 into +0.)
    static vf splat(float x) noexcept { return x - vf {}; }
    static vi splatInt(int x) noexcept { return vi {} + x; }

    // a where m is set, b elsewhere; m is a lane mask (a comparison's), so the
    // compiler gives the unit's blend instruction where it has one.
    static vf select(vi m, vf a, vf b) noexcept { return m ? a : b; }

    static vf absolute(vf x) noexcept { return reinterpret_cast<vf>(reinterpret_cast<vi>(x) & 0x7fffffff); }

    // Each group's first and largest skew.
    static constexpr struct GroupSkews
    {
        int first[G], last[G];
        constexpr GroupSkews() : first {}, last {}
        {
            for (int g = 0; g < G; ++g)
            {
                first[g] = kSkews.of[g * W];
                for (int l = 0; l < W; ++l)
                    last[g] = kSkews.of[g * W + l] > last[g] ? kSkews.of[g * W + l] : last[g];
            }
        }
    } kGroupSkews {};
    static int groupSkew(int g) noexcept { return kGroupSkews.first[g]; }
    static int groupLastSkew(int g) noexcept { return kGroupSkews.last[g]; }
    // Whether some lane of group g has its time inside the run at step s, or
    // at some step of the block of W steps from s0. A group with none only
    // fills or drains the pipeline: its work would be masked away, so it is
    // skipped (what it would leave reaches only lanes that are masked too).
    static bool groupActive(int g, int s, int n) noexcept { return s >= groupSkew(g) && s < n + groupLastSkew(g); }
    // The steps [c0, c1) of a run of n, split where the pipeline is full:
    // [c0, fill) fills it (some lane's time lies before the run), and where
    // inside1 < inside2, [inside1, inside2) has every lane's time inside the
    // run and [inside2, c1) drains it; otherwise [fill, c1) drains it.
    struct Spans
    {
        int fill, inside1, inside2;
    };
    static Spans spansOf(int c0, int c1, int n) noexcept
    {
        const int inside1 = c0 > topology::kSkewSpan ? c0 : topology::kSkewSpan;
        const int inside2 = c1 < n ? c1 : n;
        return { c1 < inside1 ? c1 : inside1, inside1, inside2 };
    }
    // Goes through the steps [c0, c1) in order: edge(s) for each step where
    // some lane's time lies outside a run of n (filling or draining the
    // pipeline), inside(s1, s2) once for the steps between, where every
    // lane's time lies inside it.
    template <typename Edge, typename Inside>
    static void splitSteps(int c0, int c1, int n, Edge&& edge, Inside&& inside) noexcept
    {
        const Spans spans = spansOf(c0, c1, n);
        int s = c0;
        for (; s < spans.fill; ++s)
            edge(s);
        if (spans.inside1 < spans.inside2)
        {
            inside(spans.inside1, spans.inside2);
            s = spans.inside2;
        }
        for (; s < c1; ++s)
            edge(s);
    }
    // Whether every lane of group g has its time inside the run at step s, or
    // at every step of the block of W steps from s0.
    static bool groupInside(int g, int s, int n) noexcept { return s >= groupLastSkew(g) && s < n + groupSkew(g); }
    static bool groupInsideBlock(int g, int s0, int n) noexcept
    {
        return s0 >= groupLastSkew(g) && s0 + W <= n + groupSkew(g);
    }
    static bool groupActiveInBlock(int g, int s0, int n) noexcept
    {
        return s0 + W > groupSkew(g) && s0 < n + groupLastSkew(g);
    }

    // A per-time value for every lane of group g at step s (rev is reversed,
    // see WaveRun).
    static vf loadTimes(const float* rev, const WaveRun& run, int g, int s) noexcept
    {
        const float* p = rev + run.origin - s + groupSkew(g);
        if constexpr (kBranchesShareAGroup)
            if (g == 1)
            {
                typename Vec<W / 2>::f half;
                std::memcpy(&half, p, sizeof half);
                return __builtin_shufflevector(half, half, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
            }
        return load(p);
    }

    // std::max(2.0f, x): 2 unless 2 < x (so NaN gives 2).
    static vf atLeastTwo(vf x) noexcept { return select(splat(2.0f) < x, x, splat(2.0f)); }

    // Truncation toward zero, exactly: whole values, infinities and NaN stay
    // as they are.
    static vf truncated(vf x) noexcept
    {
#if defined(__AVX512F__)
        if constexpr (W == 16)
            return reinterpret_cast<vf>(_mm512_mask_roundscale_ps(reinterpret_cast<__m512>(x), 0xffff,
                                                                  reinterpret_cast<__m512>(x),
                                                                  _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
#endif
#if defined(__AVX__)
        if constexpr (W == 8)
            return reinterpret_cast<vf>(
                _mm256_round_ps(reinterpret_cast<__m256>(x), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
#endif
#if defined(__SSE4_1__)
        if constexpr (W == 4)
            return reinterpret_cast<vf>(
                _mm_round_ps(reinterpret_cast<__m128>(x), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
#endif
#if defined(__ARM_NEON)
        if constexpr (W == 4)
            return reinterpret_cast<vf>(vrndq_f32(reinterpret_cast<float32x4_t>(x)));
#endif
        // From 2^23 on (and NaN) the value is already whole.
        const vf whole = __builtin_convertvector(__builtin_convertvector(x, vi), vf);
        return select(absolute(x) < splat(8388608.0f), whole, x);
    }

    // A stage's rounded base delay from its unrounded one: std::max(2.0f,
    // roundf(x)), exactly. roundf's half-way cases go away from zero; below
    // zero (and at NaN) the floor of two has taken over, so the fraction
    // above the truncation decides alone.
    static vf roundedBase(vf x) noexcept
    {
        const vf whole = truncated(x);
        return atLeastTwo(select(x - whole >= splat(0.5f), whole + 1.0f, whole));
    }

    // Whether every lane of v holds the same value: one comparison with the
    // first lane, and a test of its mask.
    static bool allEqual(vi v) noexcept
    {
        const vi same = v == splatInt(v[0]);
#if defined(__AVX512F__)
        if constexpr (W == 16)
            return _mm512_cmpeq_epi32_mask(reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(splatInt(v[0])))
                == 0xffff;
#endif
#if defined(__AVX__)
        if constexpr (W == 8)
            return _mm256_movemask_ps(reinterpret_cast<__m256>(same)) == 0xff;
#endif
#if defined(__SSE2__)
        if constexpr (W == 4)
            return _mm_movemask_ps(reinterpret_cast<__m128>(same)) == 0xf;
#endif
#if defined(__ARM_NEON)
        if constexpr (W == 4)
            return vminvq_u32(reinterpret_cast<uint32x4_t>(same)) != 0;
#endif
        bool all = true;
        for (int i = 0; i < W; ++i)
            all = all && same[i] != 0;
        return all;
    }

    // Transposes W rows of W lanes in place. Eight lanes take the three
    // rounds whose every shuffle is one AVX instruction (pairs within
    // 128-bit halves, then the halves); four and sixteen a perfect-shuffle
    // network.
    static void transpose(vf* rows) noexcept
    {
        if constexpr (W == 8)
        {
            vf a[8], b[8];
            for (int i = 0; i < 8; i += 2)
            {
                a[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                a[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int i = 0; i < 8; i += 4)
                for (int k = 0; k < 2; ++k)
                {
                    b[i + k] = __builtin_shufflevector(a[i + k], a[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                    b[i + k + 2] = __builtin_shufflevector(a[i + k], a[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
                }
            // b[0], b[2], b[1], b[3] hold columns 0|4, 1|5, 2|6, 3|7 of rows
            // 0..3 (one column in each half); b[4 ..] the same of rows 4..7.
            for (int c = 0; c < 4; ++c)
            {
                const int q = c == 0 ? 0 : (c == 1 ? 2 : (c == 2 ? 1 : 3));
                rows[c] = __builtin_shufflevector(b[q], b[q + 4], 0, 1, 2, 3, 8, 9, 10, 11);
                rows[c + 4] = __builtin_shufflevector(b[q], b[q + 4], 4, 5, 6, 7, 12, 13, 14, 15);
            }
        }
        else
            for (int round = 1; round < W; round *= 2)
            {
                vf out[W];
                for (int i = 0; i < W / 2; ++i)
                {
                    if constexpr (W == 16)
                    {
                        out[2 * i] = __builtin_shufflevector(rows[i], rows[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                             21, 6, 22, 7, 23);
                        out[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                                 28, 13, 29, 14, 30, 15, 31);
                    }
                    else
                    {
                        out[2 * i] = __builtin_shufflevector(rows[i], rows[i + 2], 0, 4, 1, 5);
                        out[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 2], 2, 6, 3, 7);
                    }
                }
                for (int i = 0; i < W; ++i)
                    rows[i] = out[i];
            }
    }

    // {x, v[0], ..., v[W-2]}: the lanes move one stage down the pipeline.
    static vf shiftIn(vf v, float x) noexcept
    {
        if constexpr (W == 16)
            return __builtin_shufflevector(v, splat(x), 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        else if constexpr (W == 8)
            return __builtin_shufflevector(splat(x), v, 0, 8, 9, 10, 11, 12, 13, 14);
        else
            return shiftAcross(splat(x), v);
    }

    // Each lane's time at step s, for group g.
    static vi laneTimes(int g, int s) noexcept { return splatInt(s) - loadInt(kSkews.of + g * W); }

    static vi activeLanes(int g, int s, int n) noexcept { return insideRun(laneTimes(g, s), n); }

    // The LFOs: every lane's phase for its time at step s, into the given row;
    // step[g] is group g's phase step. Masked steps (filling and draining the
    // pipeline) keep the phases of lanes whose time has not begun; past the
    // run's end a lane's phase goes on in `ahead` (for the reads made ahead)
    // while `phases` keeps the one at the run's last sample. Group g is
    // stepped over [begin[g], end[g]).
    static void phaseEdgeStep(vf* phases, vf* ahead, const vf* step, const WaveRun& run, const int* begin,
                              const int* end, int s, float* row) noexcept
    {
        for (int g = 0; g < G; ++g)
        {
            if (s < begin[g] || s >= end[g])
                continue;
            vf phase = ahead[g] + step[g];
            phase = select(phase >= splat(1.0f), phase - 1.0f, phase);
            if (! groupInside(g, s, run.n))
            {
                const vi time = laneTimes(g, s);
                ahead[g] = select(time >= 0, phase, ahead[g]);
                phases[g] = select(insideRun(time, run.n), phase, phases[g]);
            }
            else
                ahead[g] = phases[g] = phase;
            store(row + g * W, ahead[g]);
        }
    }

    // The LFOs over the steps [s1, s2) of the chunk from c0, where every
    // lane's time lies inside the run (see phaseEdgeStep): the phases stay in
    // registers from step to step.
    static void phaseInsideSteps(vf* phases, vf* ahead, const vf* step, const int* begin, float* rows, int c0, int s1,
                                 int s2) noexcept
    {
        vf at[G], last[G];
        for (int g = 0; g < G; ++g)
        {
            at[g] = ahead[g];
            last[g] = phases[g];
        }
        for (int s = s1; s < s2; ++s)
            for (int g = 0; g < G; ++g)
            {
                if (s < begin[g])
                    continue;
                vf phase = at[g] + step[g];
                phase = select(phase >= splat(1.0f), phase - 1.0f, phase);
                at[g] = last[g] = phase;
                store(rows + (s - c0) * K + g * W, phase);
            }
        for (int g = 0; g < G; ++g)
        {
            ahead[g] = at[g];
            phases[g] = last[g];
        }
    }

    // Each lane's LFO shape at its phase (see LfoShape.h).
    static vf swing(vf phase) noexcept
    {
        return lfoShape(phase, [](vf x) { return absolute(x); });
    }

    // Whether every lane of m is set.
    static bool allSet(vi m) noexcept { return allEqual(m) && m[0] != 0; }

    // The interpolated reads of a block whose every lane l reads contiguous
    // points, from slot first[l] of its line on (one load per point for all
    // W steps), into r by lane. Always inlined: the compiler called it, with
    // its operands through memory.
    template <typename Slots>
    [[gnu::always_inline]] static void straightReads(const TankLanes& tank, int j0, const Slots& first,
                                                     const vf* fraction, vf* r) noexcept
    {
        [&]<int... L>(std::integer_sequence<int, L...>) __attribute__((always_inline))
        {
            ((r[L] = blendedRead(load(tank.line(j0 + L) + first[L]), load(tank.line(j0 + L) + first[L] + 1),
                                 load(tank.line(j0 + L) + first[L] + 2), load(tank.line(j0 + L) + first[L] + 3),
                                 fraction[L])),
             ...);
        }
        (std::make_integer_sequence<int, W>());
    }

    // A group's values as W rows by lane (from lane j0 on), transposed into
    // the steps' rows.
    static void storeBySteps(vf* byLane, float* stepRows, int j0) noexcept
    {
        transpose(byLane);
        for (int i = 0; i < W; ++i)
            store(stepRows + i * K + j0, byLane[i]);
    }

    // One lane's reads over W steps from contiguous points at p.
    static vf straightRead(const float* p, vf fraction) noexcept
    {
        return blendedRead(load(p), load(p + 1), load(p + 2), load(p + 3), fraction);
    }

    // One lane's reads over W steps where its whole delay moves: where it
    // takes two values (a step of the base or of the swing across a whole
    // sample), the points of each, contiguous, and each step's chosen;
    // otherwise each step's points on their own.
    [[gnu::noinline]] static vf movingRead(const TankLanes& tank, int j, const int* wrap, int s0, vi whole,
                                           vf fraction) noexcept
    {
        const float* const b = tank.line(j);
        const int firstWhole = whole[0], lastWhole = whole[W - 1];
        const int first = (wrap[j] + s0 - firstWhole - 2) & tank.mask[j];
        const int second = (wrap[j] + s0 - lastWhole - 2) & tank.mask[j];
        const vi atFirst = whole == splatInt(firstWhole);
        vf p2, p1, p0, pm1;
        if (allSet(atFirst | (whole == splatInt(lastWhole))) && first + W - 1 <= tank.mask[j]
            && second + W - 1 <= tank.mask[j])
        {
            p2 = select(atFirst, load(b + first), load(b + second));
            p1 = select(atFirst, load(b + first + 1), load(b + second + 1));
            p0 = select(atFirst, load(b + first + 2), load(b + second + 2));
            pm1 = select(atFirst, load(b + first + 3), load(b + second + 3));
        }
        else
            for (int i = 0; i < W; ++i)
            {
                const int at = (wrap[j] + s0 + i - whole[i] - 2) & tank.mask[j];
                p2[i] = b[at];
                p1[i] = b[at + 1];
                p0[i] = b[at + 2];
                pm1[i] = b[at + 3];
            }
        return blendedRead(p2, p1, p0, pm1, fraction);
    }

    // Which of the size scale and the spread move over a run.
    enum class Moving
    {
        neither,
        scale,
        spread,
        both
    };

    // The reads, for the block of W steps from s0, by rows: the delays are
    // computed step by step, one row of the group's lanes at a time, as the
    // LFO phases come; then each lane's first slot, and whether its delay
    // stays put over the block, are a few operations on rows instead of per
    // lane, and only the fractions are transposed into the lanes' rows. While
    // a lane's whole delay stays put, its four points for consecutive steps
    // are consecutive slots: four contiguous loads. Where the size scale and
    // the spread move, each row's rounded base delays come from the reversed
    // tracks (loadTimes) as the diffusion's do; where the modulation swing
    // moves, so does it. A block where some lane's delay moves (a few in a
    // thousand when steady, more while a move of the size sweeps the bases)
    // is read by movingReads. Every lane reads all W steps: in the blocks a
    // run reads (see render), each lane's times lie between W steps before
    // the run and the end of the reads made ahead, and the few before the run
    // are never used. A delay is at least its base, which is at least two
    // (see WaveRun): the floor of two the per-sample order applies never
    // bites here.
    template <Moving Base, bool AmpSteady>
    static void readBlockRows(const TankLanes& tank, const float* bases, const int* wrap, const WaveRun& run, int g,
                              int s0, const float* phaseRows, float* valueRows) noexcept
    {
        const int j0 = g * W;
        const vf from = load(tank.fromMs + j0), to = load(tank.toMs + j0);
        const vi fixedTime = to == from;
        constexpr bool BaseSteady = Base == Moving::neither;
        const vf steadyBase = BaseSteady ? load(bases + j0) : vf {};
        const vf steadyAmp = splat(run.modAmpAt[0]);
        // Where only one of the size scale and the spread moves, the other's
        // term is one vector for the block.
        const vf steadyTime = select(fixedTime, from, from + (to - from) * run.spreadAt[0]);
        const vf steadyScale = splat(run.scaleAt[0]);
        // Each row's delays from its bases, baseOf(i); the bases come first,
        // in loops of their own where they move (in one with the rest, the
        // compiler keeps the rows' values in memory).
        vf fraction[W];
        vi wholes[W];
        vi whole0 {}, same = splatInt(-1);
        const auto rows = [&](auto baseOf) __attribute__((always_inline))
        {
            for (int i = 0; i < W; ++i)
            {
                const int s = s0 + i;
                const vf modAmp = AmpSteady ? steadyAmp : loadTimes(run.modAmpRev, run, g, s);
                const vf swung = swing(load(phaseRows + i * K + j0));
                const vf factor = run.everyTimeModulated ? swung : select(modAmp <= splat(1e-6f), splat(1.0f), swung);
                const vf d = baseOf(i) + factor * modAmp;
                const vi whole = wholes[i] = __builtin_convertvector(d, vi);
                fraction[i] = d - __builtin_convertvector(whole, vf);
                if (i == 0)
                    whole0 = whole;
                else
                    same &= whole == whole0;
            }
        };
        // Each row's bases where they move.
        const auto baseAt = [&](int i) {
            const int s = s0 + i;
            vf t = steadyTime, scale = steadyScale;
            if constexpr (Base != Moving::scale)
                t = select(fixedTime, from, from + (to - from) * loadTimes(run.spreadRev, run, g, s));
            if constexpr (Base != Moving::spread)
                scale = loadTimes(run.scaleRev, run, g, s);
            return roundedBase(t * scale * 0.001f * run.sampleRate);
        };
        vf baseRows[W];
        if constexpr (BaseSteady)
            rows([&](int) { return steadyBase; });
        else if constexpr (Base == Moving::scale || Base == Moving::spread)
        {
            // A glide's track is monotone (see Smoother.h), and so is a
            // lane's base along its times where only one of the two moves:
            // where it is the same at the block's first and last step, it
            // holds between them, as it does where nothing moves.
            const vf firstBase = baseAt(0), lastBase = baseAt(W - 1);
            if (allSet(firstBase == lastBase))
                rows([&](int) { return firstBase; });
            else
            {
                baseRows[0] = firstBase;
                baseRows[W - 1] = lastBase;
                for (int i = 1; i < W - 1; ++i)
                    baseRows[i] = baseAt(i);
                rows([&](int i) { return baseRows[i]; });
            }
        }
        else
        {
            for (int i = 0; i < W; ++i)
                baseRows[i] = baseAt(i);
            rows([&](int i) { return baseRows[i]; });
        }
        // Step s0 + i reads p2 .. pm1 at slots wrap + s0 + i - whole - 2 .. + 3.
        const vi mask = loadInt(tank.mask + j0);
        const vi first = (loadInt(wrap + j0) + s0 - whole0 - 2) & mask;
        transpose(fraction);
        const vi straight = same & (first + (W - 1) <= mask);
        if (! allSet(straight))
        {
            movingReads(tank, j0, wrap, s0, first, straight, wholes, fraction, valueRows);
            return;
        }
        vf r[W];
        straightReads(tank, j0, first, fraction, r);
        storeBySteps(r, valueRows, j0);
    }

    // The reads of a block where some lane's delay moves (or its span runs
    // past its ring's end), from the delays by rows (wholes) and the
    // fractions by lane; first: each lane's first slot at the block's first
    // delay; straight: the lanes whose whole delay stays put with their span
    // inside the ring. Where every lane's whole delay takes at most two
    // values, the first's and the last's, with both spans inside the ring (a
    // step of the base or the swing across a sample: nearly always), every
    // lane reads both spans and picks each step's points from the one its
    // delay takes there; otherwise each lane not straight reads by its delays
    // step by step.
    [[gnu::noinline]] static void movingReads(const TankLanes& tank, int j0, const int* wrap, int s0, vi first,
                                              vi straight, const vi* wholes, const vf* fraction,
                                              float* valueRows) noexcept
    {
        const vi mask = loadInt(tank.mask + j0);
        const vi second = (loadInt(wrap + j0) + s0 - wholes[W - 1] - 2) & mask;
        vi twoSpans = (first + (W - 1) <= mask) & (second + (W - 1) <= mask);
        vf atFirst[W];
        for (int i = 0; i < W; ++i)
        {
            const vi isFirst = wholes[i] == wholes[0];
            twoSpans &= isFirst | (wholes[i] == wholes[W - 1]);
            atFirst[i] = reinterpret_cast<vf>(isFirst);
        }
        vf r[W];
        if (allSet(twoSpans))
        {
            transpose(atFirst); // by lane, over the steps
            [&]<int... L>(std::integer_sequence<int, L...>) __attribute__((always_inline))
            {
                ((r[L] =
                      [&](const float* b, vi at) __attribute__((always_inline)) {
                          const float *p = b + first[L], *q = b + second[L];
                          return blendedRead(select(at, load(p), load(q)), select(at, load(p + 1), load(q + 1)),
                                             select(at, load(p + 2), load(q + 2)), select(at, load(p + 3), load(q + 3)),
                                             fraction[L]);
                      }(tank.line(j0 + L), reinterpret_cast<vi>(atFirst[L]))),
                 ...);
            }
            (std::make_integer_sequence<int, W>());
        }
        else
        {
            forEachLane([&](int l) {
                if (straight[l] != 0)
                {
                    r[l] = straightRead(tank.line(j0 + l) + first[l], fraction[l]);
                    return;
                }
                vi whole;
                for (int i = 0; i < W; ++i)
                    whole[i] = wholes[i][l];
                r[l] = movingRead(tank, j0 + l, wrap, s0, whole, fraction[l]);
            });
        }
        storeBySteps(r, valueRows, j0);
    }

    struct Filters
    {
        vf lowRead[G], lowWritten[G], out[G];
    };

    // {a[W-1], b[0], ..., b[W-2]}: b's lanes one stage down, its first lane
    // taking a's last. Register shuffles only: the recurrences' chain from
    // one step to the next never goes through memory.
    static vf shiftAcross(vf a, vf b) noexcept
    {
        if constexpr (W == 16)
            return __builtin_shufflevector(a, b, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
        else if constexpr (W == 8)
            return __builtin_shufflevector(a, b, 7, 8, 9, 10, 11, 12, 13, 14);
        else
        {
#if defined(__SSE2__)
            // {a[3], a[3], b[0], b[0]}, then its first and third lane with
            // b[1] and b[2]: two shuffles (SSE2 has no lane-wise align, and
            // the compiler makes six of the plain form).
            const vf t = __builtin_shufflevector(a, b, 3, 3, 4, 4);
            return __builtin_shufflevector(t, b, 0, 2, 5, 6);
#else
            return __builtin_shufflevector(a, b, 3, 4, 5, 6);
#endif
        }
    }

    // The group of both branches: the left head takes the last lane of
    // left, the right head that of right, the rest one stage down.
    static vf shiftAcrossBranches(vf v, vf left, vf right) noexcept
    {
        const vf heads
            = __builtin_shufflevector(left, right, 15, 31, 15, 31, 15, 31, 15, 31, 15, 31, 15, 31, 15, 31, 15, 31);
        return __builtin_shufflevector(v, heads, 16, 0, 1, 2, 3, 4, 5, 6, 17, 8, 9, 10, 11, 12, 13, 14);
    }

    // Every group's first lane is fed by the last lane of the group below
    // it, or (a branch's head) by the trunk's last lane.
    static constexpr bool feedersAreLastLanes()
    {
        for (int g = 1; g < G; ++g)
            if (topology::feeder(g * W) % W != W - 1 || (topology::feeder(g * W) / W >= g))
                return false;
        return true;
    }
    static_assert(feedersAreLastLanes());

    // The input of group g's lanes at step s: each lane takes its feeder's
    // output of the previous step; the trunk's head takes the run's input and
    // each branch's head adds its feedback share.
    static vf groupInput(const vf* out, const WaveRun& run, int g, int s) noexcept
    {
        using namespace topology;
        const int j0 = g * W;
        const vf previous = out[g];
        if (j0 == kTrunkFirst)
            return shiftIn(previous, run.trunkIn[s]);
        const vf fed = out[feeder(j0) / W];
        if constexpr (kBranchesShareAGroup)
            return shiftAcrossBranches(previous, fed + splat(run.branchInL[s]), fed + splat(run.branchInR[s]));
        else
        {
            if (j0 == kLeftFirst)
                return shiftAcross(fed + splat(run.branchInL[s]), previous);
            if (j0 == kRightFirst)
                return shiftAcross(fed + splat(run.branchInR[s]), previous);
            return shiftAcross(fed, previous);
        }
    }

    // One group's allpass at one step: from its input, the value read and the
    // filters' last values, the value to write, the filters' new values and
    // the output.
    struct Allpass
    {
        vf w, lowRead, lowWritten, out;
    };
    static Allpass allpass(vf in, vf r, vf dc, vf dd, float lp, vf lowRead, vf lowWritten) noexcept
    {
        Allpass a;
        a.lowRead = lowRead + lp * (r - lowRead);
        a.w = in + dc * r + dd * a.lowRead;
        a.lowWritten = lowWritten + lp * (a.w - lowWritten);
        a.out = r - dc * a.w - dd * a.lowWritten;
        return a;
    }

    // The diffusion coefficients of group g's lanes at step s. With
    // SteadyDiffusion (both unchanged over the run) they are the edge values.
    template <bool SteadyDiffusion>
    static std::pair<vf, vf> coefficients(const WaveRun& run, int g, int s) noexcept
    {
        if constexpr (SteadyDiffusion)
            return { splat(run.diffusion[0]), splat(run.lowDiffusion[0]) };
        else
            return { loadTimes(run.diffusion, run, g, s), loadTimes(run.lowDiffusion, run, g, s) };
    }

    // The recurrences over the steps [s1, s2) of the chunk from c0, where
    // some lane's time lies outside the run (filling or draining the
    // pipeline): groups with none inside are skipped, and lanes outside keep
    // their filters; the filters stay in registers from step to step, as
    // inside. Takes the values read from the staging rows and leaves the
    // values to write there.
    template <bool SteadyDiffusion>
    static void filterEdgeSteps(Filters& st, const WaveRun& shared, int c0, int s1, int s2) noexcept
    {
        const WaveRun run = shared;
        const std::pair<vf, vf> steady = SteadyDiffusion ? coefficients<true>(run, 0, 0) : std::pair<vf, vf> {};
        vf out[G], lowRead[G], lowWritten[G];
        for (int g = 0; g < G; ++g)
        {
            out[g] = st.out[g];
            lowRead[g] = st.lowRead[g];
            lowWritten[g] = st.lowWritten[g];
        }
        for (int s = s1; s < s2; ++s)
        {
            float* const row = run.staging + (s - c0) * K;
            // Every group takes its input from the previous step's outputs
            // of the groups below it.
            vf next[G];
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g)
            {
                next[g] = out[g];
                if (! groupActive(g, s, run.n))
                    continue;
                const auto [dc, dd] = SteadyDiffusion ? steady : coefficients<false>(run, g, s);
                const Allpass a = allpass(groupInput(out, run, g, s), load(row + g * W), dc, dd, run.lowpassCoeff,
                                          lowRead[g], lowWritten[g]);
                store(row + g * W, a.w);
                next[g] = a.out;
                if (groupInside(g, s, run.n))
                {
                    lowRead[g] = a.lowRead;
                    lowWritten[g] = a.lowWritten;
                }
                else
                {
                    const vi active = activeLanes(g, s, run.n);
                    lowRead[g] = select(active, a.lowRead, lowRead[g]);
                    lowWritten[g] = select(active, a.lowWritten, lowWritten[g]);
                }
            }
            for (int g = 0; g < G; ++g)
                out[g] = next[g];
            const int t = s - topology::kSkewSpan;
            if (t >= 0 && t < run.n)
            {
                run.outL[t] = out[topology::kLeftLast / W][topology::kLeftLast % W];
                run.outR[t] = out[topology::kRightLast / W][topology::kRightLast % W];
            }
        }
        for (int g = 0; g < G; ++g)
        {
            st.out[g] = out[g];
            st.lowRead[g] = lowRead[g];
            st.lowWritten[g] = lowWritten[g];
        }
    }

    // The recurrences over the steps [s1, s2) of the chunk from c0, where
    // every lane's time lies inside the run: the filters stay in registers
    // from step to step.
    template <bool SteadyDiffusion>
    static void filterInsideSteps(Filters& st, const WaveRun& shared, int c0, int s1, int s2) noexcept
    {
        // A copy of the run's fields and of steady coefficients, which no
        // store of the loop can reach, so that none is read again each step.
        const WaveRun run = shared;
        const std::pair<vf, vf> steady = SteadyDiffusion ? coefficients<true>(run, 0, 0) : std::pair<vf, vf> {};
        vf out[G], lowRead[G], lowWritten[G];
        for (int g = 0; g < G; ++g)
        {
            out[g] = st.out[g];
            lowRead[g] = st.lowRead[g];
            lowWritten[g] = st.lowWritten[g];
        }
        for (int s = s1; s < s2; ++s)
        {
            float* const row = run.staging + (s - c0) * K;
            vf next[G];
            // Unrolled, so that each group's state has registers of its own
            // (left to itself, the compiler loops over eight groups of four
            // lanes through memory).
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g)
            {
                const auto [dc, dd] = SteadyDiffusion ? steady : coefficients<false>(run, g, s);
                const Allpass a = allpass(groupInput(out, run, g, s), load(row + g * W), dc, dd, run.lowpassCoeff,
                                          lowRead[g], lowWritten[g]);
                store(row + g * W, a.w);
                lowRead[g] = a.lowRead;
                lowWritten[g] = a.lowWritten;
                next[g] = a.out;
            }
            for (int g = 0; g < G; ++g)
                out[g] = next[g];
            const int t = s - topology::kSkewSpan;
            run.outL[t] = out[topology::kLeftLast / W][topology::kLeftLast % W];
            run.outR[t] = out[topology::kRightLast / W][topology::kRightLast % W];
        }
        for (int g = 0; g < G; ++g)
        {
            st.out[g] = out[g];
            st.lowRead[g] = lowRead[g];
            st.lowWritten[g] = lowWritten[g];
        }
    }

    // The recurrences over the steps [c0, c1) of the chunk from c0.
    template <bool SteadyDiffusion>
    static void filterSteps(Filters& st, const WaveRun& run, int c0, int c1) noexcept
    {
        // As splitSteps goes, the edge steps in their spans.
        const Spans spans = spansOf(c0, c1, run.n);
        filterEdgeSteps<SteadyDiffusion>(st, run, c0, c0, spans.fill);
        if (spans.inside1 < spans.inside2)
        {
            filterInsideSteps<SteadyDiffusion>(st, run, c0, spans.inside1, spans.inside2);
            filterEdgeSteps<SteadyDiffusion>(st, run, c0, spans.inside2, c1);
        }
        else
            filterEdgeSteps<SteadyDiffusion>(st, run, c0, spans.fill, c1);
    }

    // The values written in a chunk go into the lines once the chunk is done:
    // no read of the chunk reaches them. Each block of W rows of group g is
    // transposed, so that each lane's W values, for consecutive times, are
    // stored in one go where they all lie inside the run.
    template <bool Edge>
    static void writeBlock(TankLanes& tank, const WaveRun& run, int g, int s0, const float* valueRows) noexcept
    {
        const int j0 = g * W;
        vf rows[W];
        for (int i = 0; i < W; ++i)
            rows[i] = load(valueRows + i * K + j0);
        transpose(rows);
        forEachLane([&](int l) __attribute__((always_inline)) {
            const int j = j0 + l, m = tank.mask[j];
            const int t0 = s0 - topology::skew(j); // the lane's time at step s0
            if (Edge && (t0 + W <= 0 || t0 >= run.n))
                return;
            float* const b = tank.line(j);
            const int slot = (tank.writeIndex[j] + t0) & m;
            // Where some of the lane's times lie outside the run, only the
            // others are written.
            const bool whole = ! Edge || (t0 >= 0 && t0 + W <= run.n);
            if (slot + W <= m + 1)
            {
                if (whole)
                    store(b + slot, rows[l]);
                else
                    storeWhere(b + slot, rows[l], timesInside(t0, run.n));
                if (slot < TankLanes::kGuard)
                    tank.refreshGuard(j);
            }
            else // around the ring's end
            {
                const vi keep = timesInside(t0, run.n);
                for (int i = 0; i < W; ++i)
                    if (keep[i] != 0)
                        b[(slot + i) & m] = rows[l][i];
                tank.refreshGuard(j);
            }
        });
    }

    // Whether the reads made ahead by the last run are the ones this run
    // would make for its first block of steps in each group: same width,
    // same lines, and the controls it assumed, bit for bit, over every time
    // those blocks hold.
    static bool aheadHolds(const TankLanes& tank, const WaveRun& run) noexcept
    {
        const WaveAhead& a = tank.ahead;
        if (! (a.valid && a.lanes == W && a.writeIndex == tank.writeIndex[0]
               && std::bit_cast<std::uint32_t>(a.inc) == std::bit_cast<std::uint32_t>(run.inc)))
            return false;
        const vi scale = reinterpret_cast<vi>(load(run.scaleAt));
        const vi spread = reinterpret_cast<vi>(load(run.spreadAt));
        const vi modAmp = reinterpret_cast<vi>(load(run.modAmpAt));
        return allEqual(scale) && allEqual(spread) && allEqual(modAmp) && scale[0] == std::bit_cast<int>(a.scale)
            && spread[0] == std::bit_cast<int>(a.spread) && modAmp[0] == std::bit_cast<int>(a.modAmp);
    }

    // The reads of the next run's first block of each group lie in the steps
    // [n + skew, n + skew + W) of this one: kept from the staging rows of the
    // chunk [c0, c1) once its reads are made. (The LFO phases at the block's
    // end are kept after the run.)
    static void keepAhead(WaveAhead& a, const WaveRun& run, int c0, int c1) noexcept
    {
        for (int g = 0; g < G; ++g)
        {
            const int first = run.n + groupSkew(g);
            for (int s = first > c0 ? first : c0; s < c1 && s < first + W; ++s)
                store(a.rows + (s - first) * K + g * W, load(run.staging + (s - c0) * K + g * W));
        }
    }

    // The run goes in chunks of run.chunk steps (a multiple of W): the LFOs,
    // the reads, the recurrences, then the values written. Every read reaches
    // back further than a chunk is long (the caller guarantees it), so it only
    // sees values of earlier chunks or runs. Long chunks keep each pass
    // streaming; short ones let the smallest rooms through.
    //
    // The reads go one block of W steps past the pipeline's end in every
    // group (see WaveAhead); where the last run's reads ahead hold, each
    // group's first block is taken from them instead of read.
    static void render(TankLanes& tank, float* lfoPhase, const float* lfoRate, const WaveRun& run) noexcept
    {
        const int n = run.n, steps = n + topology::kSkewSpan;

        // Each group reads from its first block (the one taken from the reads
        // ahead, when they hold, left out) to the end of the block ahead. The
        // LFO phases at that block's end are taken too, unless the run ends
        // inside the block: then the phases at its last sample are stepped to.
        const bool fromAhead = aheadHolds(tank, run), phasesAhead = fromAhead && n >= W;
        tank.ahead.valid = false;
        int readBegin[G], phaseBegin[G], readEnd[G], readSteps = steps;
        for (int g = 0; g < G; ++g)
        {
            readBegin[g] = groupSkew(g) + (fromAhead ? W : 0);
            phaseBegin[g] = groupSkew(g) + (phasesAhead ? W : 0);
            readEnd[g] = n + groupSkew(g) + W;
            readSteps = readEnd[g] > readSteps ? readEnd[g] : readSteps;
        }
        static_assert((RunFrame::kRun + kGroupSkews.first[G - 1] + W + W - 1) / W * W <= RunFrame::kRows,
                      "the staging rows hold the reads ahead of the longest run");

        // Lane j at step s reads around slot writeIndex + s - skew(j).
        int wrap[K];
        for (int j = 0; j < K; ++j)
            wrap[j] = tank.writeIndex[j] - topology::skew(j);

        // With size and spread steady, each stage's rounded base delay is one
        // number for the whole run.
        float bases[K];
        if (run.baseConstant())
            for (int g = 0; g < G; ++g)
            {
                const vf from = load(tank.fromMs + g * W), to = load(tank.toMs + g * W);
                const vf t = select(to == from, from, from + (to - from) * run.spreadAt[0]);
                store(bases + g * W, roundedBase(t * run.scaleAt[0] * 0.001f * run.sampleRate));
            }

        vf phases[G], ahead[G], lfoStep[G];
        Filters st;
        for (int g = 0; g < G; ++g)
        {
            lfoStep[g] = load(lfoRate + g * W) * run.inc;
            phases[g] = ahead[g] = load((phasesAhead ? tank.ahead.phase : lfoPhase) + g * W);
            st.lowRead[g] = load(tank.lowRead + g * W);
            st.lowWritten[g] = load(tank.lowWritten + g * W);
            st.out[g] = splat(0.0f);
        }
        // The reads of the run, by the controls that hold over it.
        using Reads = void (*)(const TankLanes&, const float*, const int*, const WaveRun&, int, int, const float*,
                               float*) noexcept;
        const auto pick = [&run]<Moving Base>() -> Reads {
            return run.modAmpConstant ? &readBlockRows<Base, true> : &readBlockRows<Base, false>;
        };
        const Reads reads = run.baseConstant() ? pick.template operator()<Moving::neither>()
            : run.spreadSteady                 ? pick.template operator()<Moving::scale>()
            : run.scaleSteady                  ? pick.template operator()<Moving::spread>()
                                               : pick.template operator()<Moving::both>();

        for (int c0 = 0; c0 < readSteps; c0 += run.chunk)
        {
            const int c1 = c0 + run.chunk < readSteps ? c0 + run.chunk : readSteps;
            VQ_TANK_PART(0,
                         splitSteps(
                             c0, c1, n,
                             [&](int s) {
                                 phaseEdgeStep(phases, ahead, lfoStep, run, phaseBegin, readEnd, s,
                                               run.phases + (s - c0) * K);
                             },
                             [&](int s1, int s2) {
                                 phaseInsideSteps(phases, ahead, lfoStep, phaseBegin, run.phases, c0, s1, s2);
                             }));
            VQ_TANK_PART(
                1, for (int s0 = c0; s0 < c1; s0 += W) {
                    for (int g = 0; g < G; ++g)
                    {
                        const float* const phaseRows = run.phases + (s0 - c0) * K;
                        float* const valueRows = run.staging + (s0 - c0) * K;
                        if (fromAhead && s0 == groupSkew(g))
                        {
                            for (int i = 0; i < W; ++i)
                                store(valueRows + i * K + g * W, load(tank.ahead.rows + i * K + g * W));
                            continue;
                        }
                        if (! (s0 >= readBegin[g] && s0 < readEnd[g]))
                            continue;
                        reads(tank, bases, wrap, run, g, s0, phaseRows, valueRows);
                    }
                });
            keepAhead(tank.ahead, run, c0, c1);
            if (c0 >= steps)
                continue;
            const int f1 = c1 < steps ? c1 : steps;
            VQ_TANK_PART(2, if (run.diffusionSteady) filterSteps<true>(st, run, c0, f1);
                         else filterSteps<false>(st, run, c0, f1));
            VQ_TANK_PART(
                3, for (int s0 = c0; s0 < f1; s0 += W) {
                    for (int g = 0; g < G; ++g)
                        if (groupInsideBlock(g, s0, n))
                            writeBlock<false>(tank, run, g, s0, run.staging + (s0 - c0) * K);
                        else if (groupActiveInBlock(g, s0, n))
                            writeBlock<true>(tank, run, g, s0, run.staging + (s0 - c0) * K);
                });
        }

        for (int g = 0; g < G; ++g)
        {
            store(lfoPhase + g * W, phases[g]);
            store(tank.lowRead + g * W, st.lowRead[g]);
            store(tank.lowWritten + g * W, st.lowWritten[g]);
        }
        for (int j = 0; j < K; ++j)
            tank.writeIndex[j] = (tank.writeIndex[j] + n) & tank.mask[j];

        WaveAhead& a = tank.ahead;
        for (int g = 0; g < G; ++g)
            store(a.phase + g * W, ahead[g]);
        a.valid = true;
        a.lanes = W;
        a.writeIndex = tank.writeIndex[0];
        a.inc = run.inc;
        a.scale = run.scaleAt[n - 1];
        a.spread = run.spreadAt[n - 1];
        a.modAmp = run.modAmpAt[n - 1];
    }

    // Stages allpasses in series, each sample through all of them.
    template <int Stages>
    static void chainOf(const float* const* window, float* const* written, const float* fraction, float* io,
                        int n) noexcept
    {
        vf f[Stages];
        for (int i = 0; i < Stages; ++i)
            f[i] = splat(fraction[i]);
        int k = 0;
        for (; k + W <= n; k += W)
        {
            vf x = load(io + k);
            for (int i = 0; i < Stages; ++i)
            {
                const float* const p = window[i] + k;
                const vf r = blendedRead(load(p), load(p + 1), load(p + 2), load(p + 3), f[i]);
                const vf w = x + 0.7f * r;
                store(written[i] + k, w);
                x = r - 0.7f * w;
            }
            store(io + k, x);
        }
        for (; k < n; ++k)
        {
            float x = io[k];
            for (int i = 0; i < Stages; ++i)
            {
                const float* const p = window[i] + k;
                const float r = blendedRead(p[0], p[1], p[2], p[3], fraction[i]);
                const float w = x + 0.7f * r;
                written[i][k] = w;
                x = r - 0.7f * w;
            }
            io[k] = x;
        }
    }

    static void fixedChain(const float* const* window, float* const* written, const float* fraction, int stages,
                           float* io, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= stages; i += 4)
            chainOf<4>(window + i, written + i, fraction + i, io, n);
        for (; i < stages; ++i)
            chainOf<1>(window + i, written + i, fraction + i, io, n);
    }

    static constexpr Kernels kernels { W, &render, &fixedChain };
};
} // namespace
} // namespace vq
