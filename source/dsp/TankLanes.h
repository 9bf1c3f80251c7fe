// The 32 modulated allpass stages of the reverb's tank, stored side by side
// so that they can be rendered as vector lanes: lanes 0-15 are the trunk in
// signal order, 16-23 the left branch and 24-31 the right branch. Lane j is
// driven by LFO j.
#pragma once

#include <vector>

namespace vq
{

struct TankLanes
{
    static constexpr int kStages = 32;
    // Every line is followed by copies of its first kGuard samples, so that
    // the four interpolation points around any position are contiguous.
    static constexpr int kGuard = 3;

    std::vector<float> arena; // all lines back to back
    int offset[kStages] {};   // start of each line in the arena
    int mask[kStages] {};     // line length - 1 (lengths are powers of two)
    int writeIndex[kStages] {};
    float lowRead[kStages] {};    // 200 Hz one-pole following the value read
    float lowWritten[kStages] {}; // 200 Hz one-pole following the value written
    // Base time in ms at no spread and at full spread (equal except for the
    // right branch, which the spread pulls shorter).
    float fromMs[kStages] {};
    float toMs[kStages] {};

    float* line(int j) noexcept { return arena.data() + offset[j]; }
    const float* line(int j) const noexcept { return arena.data() + offset[j]; }
    int length(int j) const noexcept { return mask[j] + 1; }

    // Keeps the copies after the end of line j current (after writes near its start).
    void refreshGuard(int j) noexcept
    {
        float* b = line(j);
        for (int i = 0; i < kGuard; ++i)
            b[mask[j] + 1 + i] = b[i];
    }

    // Lane j renders time s - skew(j) at step s of the wavefront: each trunk
    // stage one sample behind the one before it, and the two branches side by
    // side behind the trunk's last stage.
    static constexpr int skew(int j) noexcept { return j < 24 ? j : j - 8; }
    static constexpr int kSkewSpan = 23; // largest skew
    static constexpr int kMaxLanes = 16; // widest vector unit
};

// The per-time inputs of one wavefront run of n samples.
//  By time: scaleAt[t] etc. for t in [-kSkewSpan, n + kSkewSpan + 16) (times
//  outside the run repeat the edge value).
//  Reversed: rev[origin - t] is the value at time t, for t in
//  [-kSkewSpan, n + kSkewSpan).
//  By step: trunkIn[s] is the trunk input at time s, branchInL/R[s] the
//  feedback share added to each branch's input at time s - 16 (zero outside).
struct WaveRun
{
    int n = 0;
    int chunk = 0; // steps per chunk, a multiple of the kernel's width
    int origin = 0;
    const float* scaleAt = nullptr;
    const float* spreadAt = nullptr;
    const float* modAmpAt = nullptr;
    const float* diffusion = nullptr;    // reversed
    const float* lowDiffusion = nullptr; // reversed, the dd term
    const float* trunkIn = nullptr;
    const float* branchInL = nullptr;
    const float* branchInR = nullptr;
    float inc = 0.0f; // LFO phase step per unit rate
    float sampleRate = 48000.0f;
    float lowpassCoeff = 0.0f;
    bool modulated = true;     // some time of the run has modAmp above 1e-6
    bool baseConstant = false; // size scale and spread unchanged over the run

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
    // One fixed allpass (coefficient 0.7) over n samples of io, in place.
    // window[k .. k + 3] are the points p2 .. pm1 read for sample k, all from
    // before the run; window[k] receives the value written for sample k.
    void (*fixedSpan)(float* window, float* io, int n, float fraction) noexcept;
};

const Kernels* kernelsBaseline() noexcept;
const Kernels* kernelsAvx2() noexcept;   // nullptr where the build has none
const Kernels* kernelsAvx512() noexcept; // nullptr where the build has none
bool cpuHasAvx2() noexcept;
bool cpuHasAvx512() noexcept;

} // namespace vq
