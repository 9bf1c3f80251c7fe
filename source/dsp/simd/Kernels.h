// The contract between the engine and its vector kernels: what one wavefront
// run of the tank takes, and the kernels each instruction set provides.
#pragma once

#include "dsp/Tank.h"

namespace vq
{
// The per-time inputs of one wavefront run of n samples.
//  By time: scaleAt[t] etc. for t in [-kSkewSpan, n + kSkewSpan + kMaxLanes)
//  (times outside the run repeat the edge value).
//  Reversed: rev[origin - t] is the value at time t, for t in
//  [-kSkewSpan, n + kSkewSpan).
//  By step: trunkIn[s] is the trunk input at time s, branchInL/R[s] the
//  feedback share added to each branch's input at time s - kBranchLag (zero
//  outside).
struct WaveRun
{
    int n = 0;
    int chunk = 0; // steps per chunk, a multiple of the kernel's width
    int origin = 0;
    const float* scaleAt = nullptr;
    const float* spreadAt = nullptr;
    const float* modAmpAt = nullptr;
    // The same three reversed (as the diffusion), where they move over the run.
    const float* scaleRev = nullptr;
    const float* spreadRev = nullptr;
    const float* modAmpRev = nullptr;
    const float* diffusion = nullptr;    // reversed
    const float* lowDiffusion = nullptr; // reversed, the dd term
    const float* trunkIn = nullptr;
    const float* branchInL = nullptr;
    const float* branchInR = nullptr;
    float inc = 0.0f; // LFO phase step per unit rate
    float sampleRate = 48000.0f;
    float lowpassCoeff = 0.0f;
    bool modulated = true;           // some time of the run has modAmp above 1e-6
    bool everyTimeModulated = false; // every time of the run has modAmp above 1e-6
    bool scaleSteady = false;        // the size scale unchanged over the run
    bool spreadSteady = false;       // the spread unchanged over the run
    bool diffusionSteady = false;    // diffusion and lowDiffusion unchanged over the run
    bool modAmpConstant = false;     // modAmp unchanged over the run
    // Size scale and spread unchanged over the run: each stage's rounded base
    // delay is one number for it.
    bool baseConstant() const noexcept { return scaleSteady && spreadSteady; }

    // The caller guarantees that the LFO phases stay in [0, 1) and that
    // modAmp is finite and not negative, so that no delay falls below its
    // base (see VelquinReverb::tankReach).

    float* outL = nullptr; // left branch output, n samples
    float* outR = nullptr; // right branch output, n samples
    // Scratch rows of kStages for the steps of one chunk (rounded up to the
    // kernel's width): the values read and then written, and the LFO phases.
    float* staging = nullptr;
    float* phases = nullptr;
};

// The vector kernels of one instruction set (audio thread).
struct Kernels
{
    int lanes; // vector width
    // Renders one run through all 32 stages. Every read reaches back at
    // least run.chunk + 1 samples, which the caller guarantees.
    void (*tank)(TankLanes& tank, float* lfoPhase, const float* lfoRate, const WaveRun& run) noexcept;
    // Fixed allpasses (coefficient 0.7) in series over n samples of io, in
    // place: `stages` of them, four at a time through each sample. Stage i
    // reads window[i][k .. k + 3] (the points p2 .. pm1 for sample k, all
    // from before the run) and writes written[i][k], which is window[i]
    // itself or lies wholly after window[i][n + 2].
    void (*fixedChain)(const float* const* window, float* const* written, const float* fraction, int stages, float* io,
                       int n) noexcept;
};

// Each built with its own instruction set; constant data only, so that
// nothing of theirs runs before the CPU has been asked.
const Kernels* kernelsBaseline() noexcept;
const Kernels* kernelsAvx2() noexcept;   // nullptr where the build has none
const Kernels* kernelsAvx512() noexcept; // nullptr where the build has none

// Built with baseline flags only (CpuFeatures.cpp).
bool cpuHasAvx2() noexcept;
bool cpuHasAvx512() noexcept;
} // namespace vq
