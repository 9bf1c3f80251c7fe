// Run scratch shared by every engine in the process.
//
// A run's scratch (RunFrame, about 210 KB) holds nothing from one run to the
// next, yet it is the largest thing a run touches. Held by each engine, a
// session of many instances would cycle all their copies through the cache
// on every block; shared, the instances that one audio thread runs one after
// another all use the same, still-cached frame.
//
// A frame is never used by two threads at once: a thread takes one with an
// atomic exchange on its flag (no waiting, no lock, no allocation) and gives
// it back after its block. The frames are made on setup threads only, as
// engines are prepared: as many as there are engines, up to the number of
// hardware threads (the most that can run at the same moment). Should more
// threads than that process at once, an engine that finds every frame taken
// uses a frame of its own, allocated in preparation. Frames are allocated
// zeroed by the system (calloc), so that one never used costs address space,
// not memory. Plain C++.
#pragma once

#include "dsp/RunFrame.h"

#include <cstdlib>
#include <memory>

namespace vq
{
// Frees a frame made by calloc.
struct FrameDeleter
{
    void operator()(RunFrame* frame) const noexcept { std::free(frame); }
};
using FramePtr = std::unique_ptr<RunFrame, FrameDeleter>;
// Setup thread: a zeroed frame. Allocates.
FramePtr zeroedFrame();

class ScratchPool
{
public:
    // Most frames the pool ever holds.
    static constexpr int kCapacity = 64;

    // Audio thread: a frame that no other thread holds, or null when every
    // frame is taken. Never waits, locks or allocates.
    static RunFrame* acquire() noexcept;
    // Audio thread: gives back a frame from acquire().
    static void release(RunFrame* frame) noexcept;

    // Any thread: how many frames exist (for tests and benchmarks).
    static int size() noexcept;
};

// An engine's membership of the pool: counts prepared engines, so that the
// pool grows with them. Setup thread (construction, join, destruction).
class ScratchShare
{
public:
    ScratchShare() = default;
    ScratchShare(const ScratchShare&) = delete;
    ScratchShare& operator=(const ScratchShare&) = delete;
    ~ScratchShare();

    // Setup thread, in preparation: counts this engine once and grows the
    // pool to the engines' number (up to the hardware threads), and makes
    // this engine's own spare frame. Allocates.
    void join();

    // Audio thread: the scratch for one block, taken from the pool or else
    // the spare, and given back when the Lease ends.
    class Lease
    {
    public:
        explicit Lease(ScratchShare& share) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        RunFrame& frame() const noexcept { return *held; }

    private:
        RunFrame* pooled;
        RunFrame* held;
    };

private:
    bool counted = false;
    FramePtr spare;
};
} // namespace vq
