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

#include "dsp/DelayLine.h"
#include "dsp/EngineState.h"
#include "dsp/Glides.h"
#include "dsp/Params.h"
#include "dsp/RunFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/Shelf.h"
#include "dsp/Smoother.h"
#include "dsp/Tank.h"
#include "dsp/Targets.h"
#include "dsp/Topology.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace vq
{
struct Kernels;

class VelquinReverb : private EngineState
{
public:
    static constexpr float kMaxModMs = vq::kMaxModMs;
    static constexpr float kInputCeiling = vq::kInputCeiling;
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
    // rate, derives all targets from the stored record and snaps the smoothers,
    // and joins the process's shared run scratch. The only place that allocates.
    void prepare(double hostSampleRate);

    // Audio thread allowed: back to exactly the state prepare() leaves for
    // the same rate and the stored record (lines and filters cleared, LFOs
    // reseeded, glides snapped), without allocating. Does nothing before the
    // first prepare().
    void reset() noexcept;

    // Audio thread, once per block (also twice inside preparation). Moves
    // targets and coefficients only; before the first prepare() it just
    // stores the record.
    void setParams(const Params& p);

    // Audio thread: every smoothed control at its target at once, the
    // history kept, so that settings made while the host was not running
    // are heard from the next sample instead of being glided to. Before
    // preparation and while asleep there is nothing to settle (preparing
    // and waking settle anyway).
    void settleControls() noexcept;

    // Audio thread: renders numSamples stereo frames in place. Before the
    // first prepare() the audio passes through untouched. Once the input has
    // been silent long enough for the tail to die, the engine sleeps (see
    // TailWatch.h) and costs next to nothing until the input sounds again.
    void process(float* left, float* right, int numSamples);

    bool isPrepared() const noexcept { return EngineState::prepared; }
    // Whether the engine is asleep after a dead tail (any thread that owns it).
    bool isAsleep() const noexcept { return watch.asleep; }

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

    // One run of up to RunFrame::kRun samples, stage by stage (audio thread).
    int processRun(float* left, float* right, int available) noexcept;
    int glideControls(int available) noexcept;
    void deriveControls(int n) noexcept;
    const Kernels* waveKernelsFor(int n, int reach) const noexcept;
    void inputAndPreDelay(const float* left, const float* right, int n) noexcept;
    void readLoop(int n) noexcept;
    void equaliseFeedback(int n) noexcept;
    void renderTank(int n, const Kernels* waveKernels, int reach) noexcept;
    void blendAndSaturate(int n) noexcept;
    void writeLoop(int n) noexcept;
    void mixOutput(float* left, float* right, int n) noexcept;

    int tankReach(int n) const noexcept;
    void prefetchTank(int n) const noexcept;
    void tankWave(int n, const Kernels& k, int reach) noexcept;
    void tankRun(int lane, float* io, int n, const RunFrame& f) noexcept;
    void fixedRun(AllpassStage& s, float delayMs, float* io, int n) noexcept;
    void fixedChain(int first, float* io, int n) noexcept;
    void clearState() noexcept;
    void restart() noexcept;
    // The tail's sleep (see TailWatch.h): outputs zeros while the input
    // stays silent and returns how many samples that was; wakes as a freshly
    // prepared engine; the check at the end of each period.
    int sleepThrough(float* left, float* right, int n) noexcept;
    void wake() noexcept;
    void checkTail() noexcept;

    TankLanes tank;
    float tankShortestMs = 0.0f; // shortest base time of any tank stage

    // The diffusion coefficient the low-frequency term's power was last
    // taken of, and that power.
    struct
    {
        float coeff = std::numeric_limits<float>::quiet_NaN();
        float power = 0.0f;
    } ddFor;

    const Kernels* kernels = nullptr; // of the vector unit in use
    std::uint64_t waveRuns = 0;       // runs rendered through the wavefront (a statistic for the tests)

    // The audio thread's scratch: shared with the process's other engines
    // (see ScratchPool), taken for each process() call and given back after.
    ScratchShare scratch;
    RunFrame* frame = nullptr; // while process() runs
};

} // namespace vq
