// The straightforward per-sample engine, kept as the oracle that the
// product's engine must match bit for bit: every sample of every stage in
// turn, exactly as the signal path is written down. Not optimised on purpose.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/EngineState.h"
#include "dsp/Params.h"
#include "dsp/Topology.h"

namespace vq::reference
{

using Params = vq::Params;

class ReferenceReverb : private EngineState
{
public:
    // The engine's interface and threads, without its vector units.
    ReferenceReverb();
    ~ReferenceReverb();
    ReferenceReverb(const ReferenceReverb&) = delete;
    ReferenceReverb& operator=(const ReferenceReverb&) = delete;

    void prepare(double hostSampleRate);
    void setParams(const Params& p);
    void process(float* left, float* right, int numSamples);
    bool isPrepared() const noexcept { return EngineState::prepared; }
    bool isAsleep() const noexcept { return watch.asleep; }

private:
    float tankStage(AllpassStage& s, float baseMs, int lfo, float x, float modAmp, float inc, float dd) noexcept;
    float fixedStage(AllpassStage& s, float delayMs, float x) noexcept;
    void clearState() noexcept;
    // The tail's sleep, sample by sample (see TailWatch.h).
    void wake() noexcept;
    void checkTail() noexcept;

    AllpassStage trunk[topology::kTrunkStages];
    AllpassStage branchL[topology::kBranchStages];
    AllpassStage branchR[topology::kBranchStages];
};

} // namespace vq::reference
