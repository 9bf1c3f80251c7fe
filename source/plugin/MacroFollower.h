// How a move of OPENING reaches the six advanced parameters without a lock.
//
// A move is counted (generation) on whichever thread sees OPENING change; the
// audio thread follows the curve while a move is pending, and a writer (the
// timer, a preparation or a save) writes the six values back and marks the
// move applied. A state restore and this bookkeeping must not interleave: a
// block that reads the restored OPENING before the counters are settled but
// counts it as a move only afterwards would leave a move pending, and the
// next write-back would overwrite the restored advanced values with the
// curve.
//
// The bookkeeping threads announce themselves in bookkeepersActive around
// their decisions, then skip the bookkeeping if a restore is in progress. A
// restore first raises restoresInProgress, then waits until no bookkeeper is
// active. All of these are sequentially consistent, so either a bookkeeper
// sees the restore and skips, or the restore sees the bookkeeper and waits
// for it: no count can land after the counters are settled. Nobody calls into
// the host while counted, so a restore never waits on the host; the audio
// thread never waits or locks.
//
// Plain C++: the counters it keeps are the processor's own members, and the
// parameters are written through a callback.
#pragma once

#include <array>
#include <atomic>
#include <functional>

namespace vorlune
{
class MacroFollower
{
public:
    using Values = std::array<float, 6>; // the six advanced parameters, plain values
    // Writes one advanced parameter (a row of the table) to a plain value,
    // notifying the host if it changes. Called outside the guard only.
    using WriteAdvanced = std::function<void(int row, float plainValue)>;

    MacroFollower(const std::atomic<float>& opening, std::atomic<float>& lastMacro, std::atomic<int>& macroGeneration,
                  std::atomic<int>& macroApplied, WriteAdvanced write);

    // Any thread: whether a counted move has not been written back yet.
    bool pending() const noexcept { return generation.load() != applied.load(); }

    // Audio thread and preparation: counts a move of OPENING (unless a
    // restore runs, when OPENING is read without being counted) and returns
    // the OPENING to follow. A non-finite OPENING is not a move.
    float observe() noexcept;

    // Audio thread: OPENING was set together with the six (a host setting
    // all eight at once): its new value is no move, and a move still pending
    // is superseded. A write-back already under way on another thread may
    // still land (it is a few microseconds after a move of OPENING alone).
    void adopt() noexcept;

    // Any thread but the audio thread: writes a pending move into the six
    // parameters and marks it applied. Returns false if the move could not
    // be settled here (another writer is busy, or a restore intervened);
    // nobody ever waits for another writer.
    bool settle();

    // The thread restoring a state. begin: waits (a few atomic operations at
    // most) for the bookkeepers to leave, then publishes what the restore
    // will leave in the six parameters (asked of `restored` once they have
    // left), so that a write-back running meanwhile puts them back. end: the
    // restored OPENING counts as applied.
    void beginRestore(const std::function<Values()>& restored);
    void endRestore(float restoredOpening) noexcept;

private:
    // Counts a move of OPENING; returns its value (the last finite one if not finite).
    float detectChange() noexcept;

    const std::atomic<float>& opening;
    std::atomic<float>& last;
    std::atomic<int>& generation;
    std::atomic<int>& applied;
    WriteAdvanced write;

    std::atomic<int> restoresInProgress { 0 };
    std::atomic<int> bookkeepersActive { 0 };
    // Restores begun so far (a write-back that sees it change knows a restore
    // overlapped it), and the values that restore leaves, published first.
    std::atomic<int> restoresBegun { 0 };
    std::array<std::atomic<float>, 6> restoredAdvanced {};
    std::atomic<bool> writerBusy { false };
};
} // namespace vorlune
