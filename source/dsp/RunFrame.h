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
    static constexpr int kRows = kRun + kSpan + topology::kMaxLanes;       // wavefront steps, rounded up to blocks

    // The smoothed controls, per sample.
    float sizeScale[kRun], dryBlend[kRun], spread[kRun], wetMix[kRun], preDelay[kRun], diffusion[kRun],
        feedbackGain[kRun], routing[kRun], loopDelay[kRun], eqAmount[kRun], inputGate[kRun], modDepth[kRun],
        lowDiffusion[kRun];
    // Derived per sample: the allpasses' low-frequency term and the
    // modulation swing; the LFO phase step.
    float dd[kRun], modAmp[kRun], inc;
    // Signals: pre-delayed input, loop reads after the fixed diffusers,
    // equalised feedback, branch outputs, saturated loop signal.
    float pre[kRun], eL[kRun], eR[kRun], fbL[kRun], fbR[kRun], bL[kRun], bR[kRun];
    float loopL[kRun], loopR[kRun];
    int loopStart[2]; // the loop lines' write positions at the run's start
    // The tank's inputs: trunk input, and each branch's feedback share,
    // indexed by wavefront step (zero outside the run).
    float a[kRun + kSpan], gL[kRun + kSpan], gR[kRun + kSpan];
    float revDiffusion[kRev], revDd[kRev];
    float scaleAt[kPadded], spreadAt[kPadded], modAmpAt[kPadded];
    float staging[kRows * topology::kStages], phases[kRows * topology::kStages];
    float window[kRun + 4]; // a fixed diffuser's read span
};
} // namespace vq
