/*
 * Detects a change of one atomic value, counts it, and later turns it into six callback writes.
 * detectChange raises generation, settle copies the count it has written back into applied, and
 * the two being unequal is what marks a move as pending. Calls of beginRestore and endRestore must
 * be paired, since observe and settle count no move until the last restore has ended.
 */
#include "plugin/MacroFollower.h"

#include "plugin/Macro.h"

#include <cmath>
#include <thread>
#include <utility>

namespace vorlune
{
MacroFollower::MacroFollower(const std::atomic<float>& openingValue, std::atomic<float>& lastMacro,
                             std::atomic<int>& macroGeneration, std::atomic<int>& macroApplied,
                             WriteAdvanced writeAdvanced)
    : opening(openingValue), last(lastMacro), generation(macroGeneration), applied(macroApplied),
      write(std::move(writeAdvanced))
{
}

float MacroFollower::detectChange() noexcept
{
    const float v = opening.load();
    // NaN compares unequal even to itself, so without this check it would count as a new move on
    // every call.
    if (! std::isfinite(v))
        return last.load();
    if (v != last.load())
    {
        // last changes before generation, so a thread that sees the new count also reads a value
        // at least as new.
        last.exchange(v);
        generation.fetch_add(1);
    }
    return v;
}

float MacroFollower::observe() noexcept
{
    bookkeepersActive.fetch_add(1);
    float macro = last.load();
    if (restoresInProgress.load() == 0)
        macro = detectChange();
    else if (const float open = opening.load(); std::isfinite(open))
        macro = open;
    bookkeepersActive.fetch_sub(1);
    return macro;
}

void MacroFollower::adopt() noexcept
{
    if (const float open = opening.load(); std::isfinite(open))
        last.store(open);
    // This runs for a non-finite OPENING too: last then keeps its value, but the pending move is
    // still dropped.
    applied.store(generation.load());
}

// Deciding happens under the guard; the writes notify the host outside it.
// A restore that begins while the writes are under way wins: the writer
// stops, puts back the restored value of any parameter it may have
// overwritten, and leaves the counters to the restore.
bool MacroFollower::settle()
{
    if (writerBusy.exchange(true))
        return false;

    bool isPending = false;
    int seenGeneration = 0;
    int restores = 0;
    float macro = 0.0f;
    bookkeepersActive.fetch_add(1);
    if (restoresInProgress.load() == 0)
    {
        detectChange();
        // The count is read before last. A move landing in between is written now and once more
        // later; the other order could mark it applied with the old value.
        seenGeneration = generation.load();
        isPending = seenGeneration != applied.load();
        macro = last.load();
        restores = restoresBegun.load();
    }
    bookkeepersActive.fetch_sub(1);

    bool settled = ! isPending;
    if (isPending)
    {
        const auto values = macro::parameterValues(macro);
        for (int row = 0; row < 6 && restoresBegun.load() == restores; ++row)
            write(row, values[static_cast<size_t>(row)]);

        // Runs only if a restore began during the writes, and repeats if another begins while the
        // values are being put back.
        for (int seen = restores; restoresBegun.load() != seen;)
        {
            seen = restoresBegun.load();
            for (int row = 0; row < 6; ++row)
                write(row, restoredAdvanced[static_cast<size_t>(row)].load());
        }

        bookkeepersActive.fetch_add(1);
        if (restoresInProgress.load() == 0 && restoresBegun.load() == restores)
        {
            // Stores the count seen at the start, not the current one: if 5 was written and 6
            // arrived meanwhile, the move stays pending.
            applied.exchange(seenGeneration);
            settled = true;
        }
        bookkeepersActive.fetch_sub(1);
    }

    writerBusy.store(false);
    return settled;
}

void MacroFollower::beginRestore(const std::function<Values()>& restored)
{
    restoresInProgress.fetch_add(1);
    while (bookkeepersActive.load() != 0)
        std::this_thread::yield();
    const Values values = restored();
    for (size_t row = 0; row < values.size(); ++row)
        restoredAdvanced[row].store(values[row]);
    // Raised only after the values are stored, because a writer that sees the count change reads
    // them at once.
    restoresBegun.fetch_add(1);
}

void MacroFollower::endRestore(float restoredOpening) noexcept
{
    last.exchange(restoredOpening);
    applied.exchange(generation.load());
    // Lowered last, so counting resumes with settled counters. OPENING must hold restoredOpening
    // by now, or the next detectChange counts the difference as a move.
    restoresInProgress.fetch_sub(1);
}
} // namespace vorlune
