// The Vorlune reverb engine: a mono-summed input through a trunk of 16
// modulated allpass stages that splits into two branches of 8, with a long
// feedback loop through fixed diffusers, shelving filters and soft
// saturation, mixed linearly with the dry signal.
//
// Plain C++ on purpose: no framework include, so that the engine can be built,
// tested and benchmarked on its own. Every float operation below is written
// in the order the results depend on; the build disables fast-math and
// floating-point contraction so that the output is reproducible.
#pragma once

#include "dsp/Glides.h"
#include "dsp/Params.h"
#include "dsp/Primitives.h"
#include "dsp/Shelf.h"
#include "dsp/Tables.h"
#include "dsp/TankLanes.h"
#include "dsp/Targets.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace vq
{

class VelquinReverb
{
public:
    static constexpr float kMaxModMs = vq::kMaxModMs;
    static constexpr auto& kFbDiffMs = vq::kFbDiffMs;

    using DelayLine = vq::DelayLine;
    using AllpassStage = vq::AllpassStage;
    using Biquad = vq::Biquad;
    using Smoother = vq::Smoother;

    // Computes the delay tables. Allocates nothing; buffers stay empty until prepare().
    VelquinReverb();
    ~VelquinReverb();

    VelquinReverb(const VelquinReverb&) = delete;
    VelquinReverb& operator=(const VelquinReverb&) = delete;

    // Setup thread, audio stopped: sizes, seeds and clears everything for the
    // rate, derives all targets from the stored record and snaps the smoothers.
    // The only place that allocates.
    void prepare(double hostSampleRate);

    // Audio thread, once per block (also twice inside preparation). Moves
    // targets and coefficients only; before the first prepare() it just
    // stores the record.
    void setParams(const Params& p);

    // Audio thread: renders numSamples stereo frames in place. Before the
    // first prepare() the audio passes through untouched.
    void process(float* left, float* right, int numSamples);

    bool isPrepared() const noexcept { return prepared; }

    // Which vector unit renders the tank. The widest the CPU has is chosen
    // on construction; every choice gives bit-identical output (tests and
    // benchmarks compare them). Setup thread.
    enum class VectorUnit
    {
        baseline,
        avx2,
        avx512
    };
    static bool isAvailable(VectorUnit unit) noexcept;
    void useVectorUnit(VectorUnit unit) noexcept;

    // The loop's soft clip: identity below 0.7 in magnitude, then a tanh knee
    // that approaches +-1.
    static float softClip(float x) noexcept;

private:
    friend struct VelquinReverbAccess; // white-box checks in the tests

    // Longest run of samples rendered stage by stage (see processRun), and
    // the shortest that goes through the tank's wavefront.
    static constexpr int kRun = 256;
    static constexpr int kMinWaveRun = 4;
    static constexpr int kSpan = TankLanes::kSkewSpan;
    static constexpr int kRev = kRun + 2 * kSpan;                           // reversed, padded tracks
    static constexpr int kPadded = kRun + 2 * kSpan + TankLanes::kMaxLanes; // padded tracks by time
    static constexpr int kRows = kRun + kSpan + TankLanes::kMaxLanes;       // wavefront steps, rounded up to blocks

    // Per-sample values of one run: smoother tracks and intermediate signals.
    struct Frame
    {
        float sizeScale[kRun], dryBlend[kRun], spread[kRun], wetMix[kRun], preDelay[kRun], diffusion[kRun],
            feedbackGain[kRun], routing[kRun], loopDelay[kRun], eqAmount[kRun], inputGate[kRun], modDepth[kRun],
            lowDiffusion[kRun];
        float dd[kRun], modAmp[kRun], inc;
        float pre[kRun], eL[kRun], eR[kRun], fbL[kRun], fbR[kRun], bL[kRun], bR[kRun];
        float loopL[kRun], loopR[kRun];
        // The tank's inputs: trunk input, and each branch's feedback share,
        // indexed by wavefront step (zero outside the run).
        float a[kRun + kSpan], gL[kRun + kSpan], gR[kRun + kSpan];
        float revDiffusion[kRev], revDd[kRev];
        float scaleAt[kPadded], spreadAt[kPadded], modAmpAt[kPadded];
        float staging[kRows * TankLanes::kStages], phases[kRows * TankLanes::kStages];
        float window[kRun + 4]; // a fixed diffuser's read span
    };

    int processRun(float* left, float* right, int available) noexcept;
    int tankReach(int n) const noexcept;
    void tankWave(int n, const Kernels& k, int reach) noexcept;
    void tankRun(int lane, float* io, int n, const Frame& f) noexcept;
    void fixedRun(AllpassStage& s, float delayMs, float* io, int n) noexcept;
    void designShelves() noexcept;
    void clearState() noexcept;

    float trunkMs[16] {};
    float branchMs[8] {};
    float spreadMs[8] {};

    Params params;
    float sampleRate = 48000.0f;
    bool prepared = false;

    DelayLine preDelay;
    DelayLine loopL, loopR;
    AllpassStage fbDiffusers[8];
    TankLanes tank; // trunk, left branch, right branch

    float tankShortestMs = 0.0f; // shortest base time of any tank stage

    const Kernels* kernels = nullptr; // of the vector unit in use
    std::uint64_t waveRuns = 0;       // runs rendered through the wavefront (a statistic for the tests)

    float lfoPhase[32] {};
    float lfoRate[32] {};

    ShelfBank shelves;

    float dcIn[2] {};
    float dcOut[2] {};
    float loopOut[2] {};

    float driveGain = 1.0f;
    float invDrive = 1.0f;

    Glides glides;

    float modRateHz = 0.5f;
    float designedFor[4] = { std::numeric_limits<float>::quiet_NaN() }; // the shelves' inputs when last designed
    float lowpassCoeff = 0.03f;

    Frame frame {}; // scratch of the audio thread, held here so that nothing is allocated
};

} // namespace vq
