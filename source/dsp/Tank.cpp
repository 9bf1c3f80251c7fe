/*
 * Lays out, resets and inspects the storage of the tank's lanes; the rendering works on the same
 * arrays. size() must run before line() points at usable memory. Each change to the lines or their
 * positions here also drops the reads made ahead, which would otherwise describe old contents.
 */
#include "dsp/Tank.h"

#include "dsp/DelayLine.h"
#include "dsp/TailWatch.h"

#include <algorithm>
#include <cstddef>

namespace vq
{
void TankLanes::setTimes(const DelayTables& tables) noexcept
{
    using namespace topology;
    // Equal end points make the trunk's times independent of the spread.
    for (int j = 0; j < kTrunkStages; ++j)
        fromMs[kTrunkFirst + j] = toMs[kTrunkFirst + j] = tables.trunkMs[j];
    for (int j = 0; j < kBranchStages; ++j)
    {
        fromMs[kLeftFirst + j] = toMs[kLeftFirst + j] = tables.branchMs[j];
        fromMs[kRightFirst + j] = tables.branchMs[j];
        toMs[kRightFirst + j] = tables.spreadMs[j];
    }
}

float TankLanes::shortestMs() const noexcept
{
    return std::min(*std::min_element(std::begin(fromMs), std::end(fromMs)),
                    *std::min_element(std::begin(toMs), std::end(toMs)));
}

void TankLanes::size(const int (&required)[kStages])
{
    // Each line starts on a multiple of the widest vector.
    constexpr int kAlign = topology::kMaxLanes;
    int arenaSize = 0;
    for (int j = 0; j < kStages; ++j)
    {
        const int length = powerOfTwoAtLeast(required[j]);
        offset[j] = arenaSize;
        mask[j] = length - 1;
        writeIndex[j] = 0;
        // The guard samples are counted before rounding up, so writing them cannot reach the next
        // line.
        arenaSize += (length + kGuard + kAlign - 1) / kAlign * kAlign;
    }
    arena.assign(static_cast<std::size_t>(arenaSize), 0.0f);
    ahead.valid = false;
}

void TankLanes::clear() noexcept
{
    // Zeroing the whole arena keeps the guard copies equal to the line starts.
    std::fill(arena.begin(), arena.end(), 0.0f);
    std::fill(std::begin(lowRead), std::end(lowRead), 0.0f);
    std::fill(std::begin(lowWritten), std::end(lowWritten), 0.0f);
    ahead.valid = false;
}

void TankLanes::rewind() noexcept
{
    std::fill(std::begin(writeIndex), std::end(writeIndex), 0);
    ahead.valid = false;
}

bool TankLanes::dead() const noexcept
{
    // A single NaN makes this false.
    return allDead(arena.data(), arena.size()) && allDead(lowRead, kStages) && allDead(lowWritten, kStages);
}
} // namespace vq
