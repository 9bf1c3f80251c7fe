// The straightforward per-sample engine, kept as the oracle that the
// product's engine must match bit for bit: every sample of every stage in
// turn, exactly as the signal path is written down. Not optimised on purpose.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/Glides.h"
#include "dsp/Shelf.h"
#include "dsp/Tables.h"
#include "dsp/VelquinReverb.h"

namespace vq::reference
{

using Params = vq::Params;

class ReferenceReverb
{
public:
    static constexpr float kMaxModMs = vq::kMaxModMs;
    static constexpr auto& kFbDiffMs = vq::kFbDiffMs;

    using DelayLine = vq::DelayLine;
    using AllpassStage = vq::AllpassStage;
    using Biquad = vq::Biquad;
    using Smoother = vq::Smoother;

    // Computes the delay tables. Allocates nothing; buffers stay empty until prepare().
    ReferenceReverb();
    ~ReferenceReverb();

    ReferenceReverb(const ReferenceReverb&) = delete;
    ReferenceReverb& operator=(const ReferenceReverb&) = delete;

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

    // The loop's soft clip: identity below 0.7 in magnitude, then a tanh knee
    // that approaches +-1.
    static float softClip(float x) noexcept;

private:
    float tankStage(AllpassStage& s, float baseMs, int lfo, float x, float modAmp, float inc, float dd) noexcept;
    float fixedStage(AllpassStage& s, float delayMs, float x) noexcept;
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
    AllpassStage trunk[16];
    AllpassStage branchL[8];
    AllpassStage branchR[8];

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
    float lowpassCoeff = 0.03f;
};

} // namespace vq::reference
