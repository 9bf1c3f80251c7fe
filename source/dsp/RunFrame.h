// The engine's scratch for one run of samples: the smoothed controls' tracks,
// the intermediate signals between stages, and the tank's padded inputs. Held
// inside the engine, so that the audio thread allocates nothing.
#pragma once

#include "dsp/Topology.h"

namespace vq
{
struct RunFrame
{
    // Longest run of samples rendered stage by stage, and the shortest that
    // goes through the tank's wavefront.
    static constexpr int kRun = 512;
    static constexpr int kMinWaveRun = 4;
    static constexpr int kSpan = topology::kSkewSpan;
    static constexpr int kRev = kRun + 2 * kSpan;                          // reversed, padded tracks
    static constexpr int kPadded = kRun + 2 * kSpan + topology::kMaxLanes; // padded tracks by time
    static constexpr int kRows = kRun + kSpan + topology::kMaxLanes; // wavefront steps and the reads ahead, in blocks

    // The smoothed controls, per sample (the size scale and the spread live
    // in the tank's padded tracks below).
    float dryBlend[kRun], wetMix[kRun], preDelay[kRun], diffusion[kRun], feedbackGain[kRun], routing[kRun],
        loopDelay[kRun], eqAmount[kRun], inputGate[kRun], modDepth[kRun], lowDiffusion[kRun];
    // Derived per sample: the allpasses' low-frequency term (the modulation
    // swing lives in the padded tracks too); the LFO phase step.
    float dd[kRun], inc;
    // Signals: pre-delayed input, loop reads after the fixed diffusers,
    // equalised feedback, branch outputs, saturated loop signal.
    float pre[kRun], eL[kRun], eR[kRun], fbL[kRun], fbR[kRun], bL[kRun], bR[kRun];
    float loopL[kRun], loopR[kRun];
    int loopStart[2]; // the loop lines' write positions at the run's start
    // The tank's inputs: trunk input, and each branch's feedback share,
    // indexed by wavefront step (zero outside the run).
    float a[kRun + kSpan], gL[kRun + kSpan], gR[kRun + kSpan];
    float revDiffusion[kRev], revDd[kRev];
    // The size scale, the spread and the modulation swing, reversed the same
    // way, where they move over the run.
    float revScale[kRev], revSpread[kRev], revModAmp[kRev];
    // The size scale, the spread and the modulation swing by time: the run's
    // samples from kSpan on, written there in place, with room before and
    // after for the times the tank's wavefront reads outside the run.
    float scaleAt[kPadded], spreadAt[kPadded], modAmpAt[kPadded];
    float* sizeScale() noexcept { return scaleAt + kSpan; }
    float* spread() noexcept { return spreadAt + kSpan; }
    float* modAmp() noexcept { return modAmpAt + kSpan; }
    const float* sizeScale() const noexcept { return scaleAt + kSpan; }
    const float* spread() const noexcept { return spreadAt + kSpan; }
    const float* modAmp() const noexcept { return modAmpAt + kSpan; }
    // Which tracks hold one value over the whole run: the glided ones known
    // from their glides (a smoother settled before the run writes one
    // value), the derived ones from what they are derived of (the
    // low-frequency term from the diffusion and the low diffusion, the
    // modulation swing from the size scale and the modulation depth).
    struct
    {
        bool sizeScale, spread, diffusion, lowDiffusion, modDepth, loopDelay; // glided
        bool dd, modAmp;                                                      // derived
    } steady;
    float staging[kRows * topology::kStages], phases[kRows * topology::kStages];
    float window[kRun + 4]; // a fixed diffuser's read span
};
} // namespace vq
