// Whether the host paused before a block: no block yet since preparation,
// or none for longer than any real-time host leaves between two blocks (a
// stopped transport: many hosts call an effect only while they play). What
// was set during such a pause is what the next block plays from its first
// sample, rather than a glide from the settings before it. Audio thread;
// reading the clock takes no lock and allocates nothing.
#pragma once

#include <chrono>

namespace vorlune
{
class HostPause
{
public:
    // Longer than a real-time host's block (0.5 s is 24,000 frames at
    // 48 kHz), shorter than a user's stop, change and play.
    static constexpr std::chrono::milliseconds kGap { 500 };

    // Preparation (audio stopped): the next block is the first.
    void restart() noexcept { started = false; }

    // At the start of a block. An offline render (and one outside a
    // real-time host) has no pauses, only its first block: its samples do
    // not depend on the machine's speed.
    bool pausedBefore(bool offline) const noexcept { return ! started || (! offline && Clock::now() - lastEnd > kGap); }
    // At the end of a block, with what pausedBefore was given.
    void blockDone(bool offline) noexcept
    {
        if (! offline)
            lastEnd = Clock::now();
        started = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastEnd {};
    bool started = false;
};
} // namespace vorlune
