// What the engine and its per-sample reference hold alike: the record and
// the rate, the lines outside the tank, the LFOs, the shelves, the smoothed
// controls and the loop's drive, and how a record and a rate set them. Each
// renders through them its own way.
#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Glides.h"
#include "dsp/Params.h"
#include "dsp/Shelf.h"
#include "dsp/Tables.h"
#include "dsp/TailWatch.h"
#include "dsp/Topology.h"

#include <cstdint>
#include <limits>

namespace vq
{
struct EngineState
{
    // Computes the delay tables, once. Allocates nothing.
    EngineState() noexcept;

    // Setup thread: sizes and clears the lines outside the tank for the rate,
    // seeds the LFOs and sets the glides' time constants. Returns every
    // line's size, the tank's included. Allocates.
    LineSizes prepareLines(double hostSampleRate);
    // Any thread that owns the engine: the LFOs back to their seeds and the
    // lines outside the tank to their first slot, as sizing leaves them.
    void rewind() noexcept;
    // Setup thread, after prepareLines: marks the state prepared, derives
    // every target from the stored record and snaps the glides to them.
    void settle() noexcept;
    // Audio thread: stores the record; once prepared and while awake, moves
    // targets, drive and (when their inputs change) the shelves' coefficients.
    void applyParams(const Params& p) noexcept;
    // The lines outside the tank, the shelves and the DC blocker to zero.
    void clearShared() noexcept;
    // Whether every value held outside the tank (lines, shelves, DC blocker,
    // the loop's last samples) lies below the tail's dead level.
    bool sharedDead() const noexcept;

    const DelayTables tables;

    Params params;
    float sampleRate = 48000.0f;
    bool prepared = false;

    DelayLine preDelay;
    DelayLine loopL, loopR;
    AllpassStage fbDiffusers[8];

    float lfoPhase[topology::kStages] {};
    float lfoRate[topology::kStages] {};

    ShelfBank shelves;

    float dcIn[2] {};
    float dcOut[2] {};
    float loopOut[2] {};

    float driveGain = 1.0f;
    float invDrive = 1.0f;

    Glides glides;
    TailWatch watch; // when the tail has died (see TailWatch.h)

    // The record and rate the targets, the drive, the LFO rate and the
    // shelves were last derived from.
    struct DerivedFrom
    {
        static constexpr int kWords = 17; // the record's 15 numbers, its two switches, the rate
        std::uint32_t bits[kWords] {};
        bool valid = false;
        static void bitsOf(const Params& p, float rate, std::uint32_t* out) noexcept;
        bool matches(const Params& p, float rate) const noexcept;
        void store(const Params& p, float rate) noexcept;
    } derivedFrom;

    float modRateHz = 0.5f;
    float designedFor[4] = { std::numeric_limits<float>::quiet_NaN() }; // the shelves' inputs when last designed
    float lowpassCoeff = 0.03f;
};
} // namespace vq
