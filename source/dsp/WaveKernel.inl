// The tank's wavefront renderer, written once for any vector width. Each
// including source file defines VQ_LANES (4, 8 or 16) and compiles it for its
// own instruction set; everything here has internal linkage so that the
// copies never mix.
//
// All 32 stages advance at every step, each on its own time (see
// TankLanes::skew), so the serial chain from the first trunk stage to the
// last branch stage becomes a pipeline across vector lanes. Every lane does
// exactly the float operations of the one-stage-at-a-time render, in the
// same order and on the same operands, so the results are bit-identical.
#include <cstring>
#include <type_traits>

namespace vq
{
namespace
{
constexpr int W = VQ_LANES;
constexpr int G = TankLanes::kStages / W; // groups of lanes

typedef float vf __attribute__((vector_size(W * sizeof(float))));
typedef int vi __attribute__((vector_size(W * sizeof(int))));
typedef float v4 __attribute__((vector_size(4 * sizeof(float))));

inline vf load(const float* p) noexcept
{
    vf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline vi loadInt(const int* p) noexcept
{
    vi v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, vf v) noexcept { std::memcpy(p, &v, sizeof v); }

inline vf splat(float x) noexcept { return vf {} + x; }
inline vi splatInt(int x) noexcept { return vi {} + x; }

inline vf select(vi m, vf a, vf b) noexcept
{
    return reinterpret_cast<vf>((m & reinterpret_cast<vi>(a)) | (~m & reinterpret_cast<vi>(b)));
}

inline vf absolute(vf x) noexcept { return reinterpret_cast<vf>(reinterpret_cast<vi>(x) & 0x7fffffff); }

// Each lane's skew (see TankLanes::skew).
constexpr struct Skews
{
    int of[TankLanes::kStages];
    constexpr Skews() : of {}
    {
        for (int j = 0; j < TankLanes::kStages; ++j)
            of[j] = TankLanes::skew(j);
    }
} kSkews;

constexpr int groupSkew(int g) noexcept { return kSkews.of[g * W]; }
constexpr int groupLastSkew(int g) noexcept
{
    int last = 0;
    for (int l = 0; l < W; ++l)
        last = kSkews.of[g * W + l] > last ? kSkews.of[g * W + l] : last;
    return last;
}
// With 16 lanes one group holds both branches, whose lanes share times.
constexpr bool holdsBothBranches(int g) noexcept { return W == 16 && g == 1; }

// A per-time value for every lane of group g at step s (rev is reversed,
// see WaveRun).
inline vf loadTimes(const float* rev, const WaveRun& run, int g, int s) noexcept
{
    const float* p = rev + run.origin - s + groupSkew(g);
#if VQ_LANES == 16
    if (holdsBothBranches(g))
    {
        typedef float v8 __attribute__((vector_size(8 * sizeof(float))));
        v8 half;
        std::memcpy(&half, p, sizeof half);
        return __builtin_shufflevector(half, half, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    }
#endif
    return load(p);
}

// std::max(2.0f, x): 2 unless 2 < x (so NaN gives 2).
inline vf atLeastTwo(vf x) noexcept { return select(splat(2.0f) < x, x, splat(2.0f)); }

// roundf, exactly: half-way cases away from zero. Below 2^23 the fraction
// a - trunc(a) is exact; from 2^23 on (and NaN) the value is already whole.
inline vf roundHalfAway(vf x) noexcept
{
    const vf a = absolute(x);
    const vf whole = __builtin_convertvector(__builtin_convertvector(a, vi), vf);
    const vf up = select((a - whole) >= splat(0.5f), whole + 1.0f, whole);
    const vf r = select(a < splat(8388608.0f), up, a);
    return reinterpret_cast<vf>(reinterpret_cast<vi>(r) | (reinterpret_cast<vi>(x) & int(0x80000000u)));
}

// The four points around each lane's read position: q[l] holds p2, p1, p0,
// pm1 of lane l (contiguous thanks to the guard copies); transposed here.
inline void gatherTaps(const float* arena, vi at, vf& p2, vf& p1, vf& p0, vf& pm1) noexcept
{
    // Through memory: scalar loads of the slots are cheaper than extracting
    // each lane from the vector.
    alignas(sizeof(vi)) unsigned slot[W];
    std::memcpy(slot, &at, sizeof slot);
    __asm__ volatile("" : : "m"(slot));
    v4 q[W];
    for (int l = 0; l < W; ++l)
        std::memcpy(&q[l], arena + slot[l], sizeof(v4));
#if VQ_LANES == 8
    const vf a0 = __builtin_shufflevector(q[0], q[4], 0, 1, 2, 3, 4, 5, 6, 7);
    const vf a1 = __builtin_shufflevector(q[1], q[5], 0, 1, 2, 3, 4, 5, 6, 7);
    const vf a2 = __builtin_shufflevector(q[2], q[6], 0, 1, 2, 3, 4, 5, 6, 7);
    const vf a3 = __builtin_shufflevector(q[3], q[7], 0, 1, 2, 3, 4, 5, 6, 7);
    const vf t0 = __builtin_shufflevector(a0, a1, 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t1 = __builtin_shufflevector(a2, a3, 0, 8, 1, 9, 4, 12, 5, 13);
    const vf t2 = __builtin_shufflevector(a0, a1, 2, 10, 3, 11, 6, 14, 7, 15);
    const vf t3 = __builtin_shufflevector(a2, a3, 2, 10, 3, 11, 6, 14, 7, 15);
    p2 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    p1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    p0 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    pm1 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
#elif VQ_LANES == 16
    typedef float v8 __attribute__((vector_size(8 * sizeof(float))));
    vf a[4];
    for (int i = 0; i < 4; ++i)
    {
        const v8 lo = __builtin_shufflevector(q[i], q[i + 4], 0, 1, 2, 3, 4, 5, 6, 7);
        const v8 hi = __builtin_shufflevector(q[i + 8], q[i + 12], 0, 1, 2, 3, 4, 5, 6, 7);
        a[i] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    const vf t0 = __builtin_shufflevector(a[0], a[1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    const vf t1 = __builtin_shufflevector(a[2], a[3], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    const vf t2 = __builtin_shufflevector(a[0], a[1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
    const vf t3 = __builtin_shufflevector(a[2], a[3], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
    p2 = __builtin_shufflevector(t0, t1, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    p1 = __builtin_shufflevector(t0, t1, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
    p0 = __builtin_shufflevector(t2, t3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    pm1 = __builtin_shufflevector(t2, t3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
#elif VQ_LANES == 4
    const vf t0 = __builtin_shufflevector(q[0], q[1], 0, 4, 1, 5);
    const vf t1 = __builtin_shufflevector(q[2], q[3], 0, 4, 1, 5);
    const vf t2 = __builtin_shufflevector(q[0], q[1], 2, 6, 3, 7);
    const vf t3 = __builtin_shufflevector(q[2], q[3], 2, 6, 3, 7);
    p2 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    p1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    p0 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    pm1 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
#else
#error "VQ_LANES must be 4, 8 or 16"
#endif
}

// {x, v[0], ..., v[W-2]}: the lanes move one stage down the pipeline. With
// 16 lanes the group of both branches takes x into lane 0 and y into lane 8.
inline vf shiftIn(vf v, float x) noexcept
{
#if VQ_LANES == 16
    return __builtin_shufflevector(v, splat(x), 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
#elif VQ_LANES == 8
    return __builtin_shufflevector(splat(x), v, 0, 8, 9, 10, 11, 12, 13, 14);
#else
    return __builtin_shufflevector(splat(x), v, 0, 4, 5, 6);
#endif
}

#if VQ_LANES == 16
inline vf shiftIn(vf v, float x, float y) noexcept
{
    vf heads = splat(x);
    heads[1] = y;
    return __builtin_shufflevector(v, heads, 16, 0, 1, 2, 3, 4, 5, 6, 17, 8, 9, 10, 11, 12, 13, 14);
}
#endif

// Whether lane group g has any lane whose time s - skew lies in the run.
inline bool groupActive(int g, int s, int n) noexcept
{
    return s - groupSkew(g) >= 0 && s - groupLastSkew(g) < n;
}

inline vi activeLanes(int g, int s, int n) noexcept
{
    const vi time = splatInt(s) - loadInt(kSkews.of + g * W);
    return (time >= 0) & (time < n);
}

// Pass 1, the reads: every lane's LFO, delay and interpolated read for its
// time at step s, into staging row s. Nothing here depends on the previous
// step but the LFO phase, so steps overlap freely in the CPU. Masked steps
// (filling and draining the pipeline) advance only the lanes whose time is
// inside the run.
template <bool Masked>
inline void readStep(vf* phases, vf* bases, const TankLanes& tank, const float* rate, const int* wrap,
                     const WaveRun& run, int s) noexcept
{
    const float* const arena = tank.arena.data();
    for (int g = 0; g < G; ++g)
    {
        if (Masked && ! groupActive(g, s, run.n))
            continue;
        const int j0 = g * W;
        const vf modAmp = loadTimes(run.modAmp, run, g, s);

        vf phase = phases[g] + load(rate + j0) * run.inc;
        phase = select(phase >= splat(1.0f), phase - 1.0f, phase);
        phases[g] = Masked ? select(activeLanes(g, s, run.n), phase, phases[g]) : phase;

        vf factor = splat(1.0f);
        if (run.modulated)
        {
            const vf u = 1.0f - 2.0f * phase;
            const vf y = 4.0f * u * (1.0f - absolute(u));
            factor = select(modAmp <= splat(1e-6f), factor, 1.0f + y + 0.225f * (y * absolute(y) - y));
        }

        if (! run.baseConstant || s == groupSkew(g))
        {
            const vf from = load(tank.fromMs + j0), to = load(tank.toMs + j0);
            const vf t = select(to == from, from, from + (to - from) * loadTimes(run.spread, run, g, s));
            bases[g] = atLeastTwo(roundHalfAway(t * loadTimes(run.scale, run, g, s) * 0.001f * run.sampleRate));
        }
        const vf d = atLeastTwo(bases[g] + factor * modAmp);
        const vi whole = __builtin_convertvector(d, vi);
        const vf f = d - __builtin_convertvector(whole, vf);
        const vi at = ((loadInt(wrap + j0) + s - whole - 2) & loadInt(tank.mask + j0)) + loadInt(tank.offset + j0);

        vf p2, p1, p0, pm1;
        gatherTaps(arena, at, p2, p1, p0, pm1);
        const vf linear = p0 + (p1 - p0) * f;
        const vf cubic = ((((p2 - pm1) * 0.5f + (p0 - p1) * 1.5f) * f + (pm1 - 2.5f * p0 + 2.0f * p1 - 0.5f * p2)) * f
                          + (p1 - pm1) * 0.5f) * f
                         + p0;
        store(run.staging + s * TankLanes::kStages + j0, 0.55f * linear + 0.45f * cubic);
    }
}

struct Filters
{
    vf lowRead[G], lowWritten[G], out[G];
};

// Pass 2, the allpass recurrences at step s: takes the values read from
// staging row s and leaves the values to write there.
template <bool Masked>
inline void filterStep(Filters& st, const WaveRun& run, int s) noexcept
{
    const float lp = run.lowpassCoeff;
    float* const row = run.staging + s * TankLanes::kStages;
    // Highest group first: every group takes its input from the previous
    // step's outputs of the groups below it.
    for (int g = G - 1; g >= 0; --g)
    {
        const int j0 = g * W;
        vf in;
        if (g == 0)
            in = shiftIn(st.out[g], run.trunkIn[s]);
#if VQ_LANES == 16
        else if (holdsBothBranches(g))
            in = shiftIn(st.out[g], st.out[0][15] + run.branchInL[s], st.out[0][15] + run.branchInR[s]);
#endif
        else if (j0 == 16)
            in = shiftIn(st.out[g], st.out[15 / W][15 % W] + run.branchInL[s]);
        else if (j0 == 24)
            in = shiftIn(st.out[g], st.out[15 / W][15 % W] + run.branchInR[s]);
        else
            in = shiftIn(st.out[g], st.out[g - 1][W - 1]);

        const vf r = load(row + j0);
        const vf dc = loadTimes(run.diffusion, run, g, s);
        const vf dd = loadTimes(run.lowDiffusion, run, g, s);
        const vf lowRead = st.lowRead[g] + lp * (r - st.lowRead[g]);
        const vf w = in + dc * r + dd * lowRead;
        const vf lowWritten = st.lowWritten[g] + lp * (w - st.lowWritten[g]);
        st.out[g] = r - dc * w - dd * lowWritten;
        store(row + j0, w);

        if (Masked)
        {
            const vi active = activeLanes(g, s, run.n);
            st.lowRead[g] = select(active, lowRead, st.lowRead[g]);
            st.lowWritten[g] = select(active, lowWritten, st.lowWritten[g]);
        }
        else
        {
            st.lowRead[g] = lowRead;
            st.lowWritten[g] = lowWritten;
        }
    }
    const int t = s - TankLanes::kSkewSpan;
    if (t >= 0 && t < run.n)
    {
        run.outL[t] = st.out[23 / W][23 % W];
        run.outR[t] = st.out[31 / W][31 % W];
    }
}

// Steps 0 .. n + kSkewSpan - 1: masked while the pipeline fills and drains.
template <typename Step>
inline void everyStep(int n, Step&& step) noexcept
{
    const int steps = n + TankLanes::kSkewSpan;
    int s = 0;
    for (; s < steps && (s < TankLanes::kSkewSpan || s >= n); ++s)
        step(s, std::true_type {});
    for (; s < n; ++s)
        step(s, std::false_type {});
    for (; s < steps; ++s)
        step(s, std::true_type {});
}

// Transposes W rows of W lanes in place (a perfect-shuffle network).
inline void transpose(vf* rows) noexcept
{
    for (int round = 1; round < W; round *= 2)
    {
        vf out[W];
        for (int i = 0; i < W / 2; ++i)
        {
#if VQ_LANES == 16
            out[2 * i] = __builtin_shufflevector(rows[i], rows[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            out[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
#elif VQ_LANES == 8
            out[2 * i] = __builtin_shufflevector(rows[i], rows[i + 4], 0, 8, 1, 9, 2, 10, 3, 11);
            out[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 4], 4, 12, 5, 13, 6, 14, 7, 15);
#else
            out[2 * i] = __builtin_shufflevector(rows[i], rows[i + 2], 0, 4, 1, 5);
            out[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 2], 2, 6, 3, 7);
#endif
        }
        for (int i = 0; i < W; ++i)
            rows[i] = out[i];
    }
}

// The values written go into the lines only after the run: no read of the
// run reaches them. Lane j's value for time t sits in staging row
// t + skew(j). Where a whole group is inside the run for W steps, the W x W
// block is transposed and each lane's W values are stored in one go.
inline void writeBack(TankLanes& tank, const WaveRun& run) noexcept
{
    constexpr int K = TankLanes::kStages;
    const int n = run.n;
    for (int g = 0; g < G; ++g)
    {
        const int j0 = g * W;
        const int from = groupLastSkew(g), to = n + groupSkew(g); // steps where every lane is inside the run
        int blockEnd = from;
        for (; blockEnd + W <= to; blockEnd += W)
        {
            vf rows[W];
            for (int i = 0; i < W; ++i)
                rows[i] = load(run.staging + (blockEnd + i) * K + j0);
            transpose(rows);
            for (int l = 0; l < W; ++l)
            {
                const int j = j0 + l, m = tank.mask[j];
                const int slot = (tank.writeIndex[j] + blockEnd - TankLanes::skew(j)) & m;
                float* const b = tank.line(j);
                if (slot + W <= m + 1)
                    store(b + slot, rows[l]);
                else
                    for (int i = 0; i < W; ++i)
                        b[(slot + i) & m] = rows[l][i];
            }
        }
        // The rest of each lane's times, one by one.
        for (int l = 0; l < W; ++l)
        {
            const int j = j0 + l, m = tank.mask[j], p = tank.writeIndex[j], skew = TankLanes::skew(j);
            float* const b = tank.line(j);
            const auto put = [&](int t) { b[(p + t) & m] = run.staging[(t + skew) * K + j]; };
            for (int t = 0; t < from - skew; ++t)
                put(t);
            for (int t = blockEnd - skew; t < n; ++t)
                put(t);
            tank.refreshGuard(j);
            tank.writeIndex[j] = (p + n) & m;
        }
    }
}

void render(TankLanes& tank, float* lfoPhase, const float* lfoRate, const WaveRun& run) noexcept
{
    constexpr int K = TankLanes::kStages;
    const int n = run.n;

    // Lane j at step s reads around slot writeIndex + s - skew(j).
    int wrap[K];
    for (int j = 0; j < K; ++j)
        wrap[j] = tank.writeIndex[j] - TankLanes::skew(j);
    vf phases[G], bases[G];
    for (int g = 0; g < G; ++g)
    {
        phases[g] = load(lfoPhase + g * W);
        bases[g] = splat(2.0f);
    }
    everyStep(n, [&](int s, auto masked) {
        readStep<decltype(masked)::value>(phases, bases, tank, lfoRate, wrap, run, s);
    });
    for (int g = 0; g < G; ++g)
        store(lfoPhase + g * W, phases[g]);

    Filters st;
    for (int g = 0; g < G; ++g)
    {
        st.lowRead[g] = load(tank.lowRead + g * W);
        st.lowWritten[g] = load(tank.lowWritten + g * W);
        st.out[g] = splat(0.0f);
    }
    everyStep(n, [&](int s, auto masked) { filterStep<decltype(masked)::value>(st, run, s); });
    for (int g = 0; g < G; ++g)
    {
        store(tank.lowRead + g * W, st.lowRead[g]);
        store(tank.lowWritten + g * W, st.lowWritten[g]);
    }

    writeBack(tank, run);
}

void fixedSpan(float* window, float* io, int n, float fraction) noexcept
{
    const vf f = splat(fraction);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const vf p2 = load(window + k), p1 = load(window + k + 1), p0 = load(window + k + 2), pm1 = load(window + k + 3);
        const vf linear = p0 + (p1 - p0) * f;
        const vf cubic = ((((p2 - pm1) * 0.5f + (p0 - p1) * 1.5f) * f + (pm1 - 2.5f * p0 + 2.0f * p1 - 0.5f * p2)) * f
                          + (p1 - pm1) * 0.5f) * f
                         + p0;
        const vf r = 0.55f * linear + 0.45f * cubic;
        const vf w = load(io + k) + 0.7f * r;
        store(io + k, r - 0.7f * w);
        store(window + k, w);
    }
    for (; k < n; ++k)
    {
        const float p2 = window[k], p1 = window[k + 1], p0 = window[k + 2], pm1 = window[k + 3], fr = fraction;
        const float linear = p0 + (p1 - p0) * fr;
        const float cubic = ((((p2 - pm1) * 0.5f + (p0 - p1) * 1.5f) * fr + (pm1 - 2.5f * p0 + 2.0f * p1 - 0.5f * p2)) * fr
                             + (p1 - pm1) * 0.5f) * fr
                            + p0;
        const float r = 0.55f * linear + 0.45f * cubic;
        const float w = io[k] + 0.7f * r;
        io[k] = r - 0.7f * w;
        window[k] = w;
    }
}

constexpr Kernels kKernels { &render, &fixedSpan };
} // namespace
} // namespace vq
