#include "dsp/ScratchPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace vq
{
namespace
{
// One frame and its flag, each on its own cache lines, so that threads
// taking neighbouring frames do not contend.
struct alignas(64) Slot
{
    std::atomic<bool> taken { false };
    FramePtr frame;
};

struct Pool
{
    Slot slots[ScratchPool::kCapacity];
    std::atomic<int> published { 0 }; // slots [0, published) hold a frame
    std::mutex growth;                // setup threads only
    int engines = 0;                  // prepared engines alive (under growth)
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

// Under the pool's growth lock (setup threads only).
void growTo(Pool& p, int count)
{
    const int wanted = std::min(count, ScratchPool::kCapacity);
    for (int i = p.published.load(std::memory_order_relaxed); i < wanted; ++i)
    {
        p.slots[i].frame = zeroedFrame();
        p.published.store(i + 1, std::memory_order_release);
    }
}

int hardwareThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
} // namespace

// A run may read parts of its frame that it has not written (the wavefront's
// lanes outside the run, whose results it discards): they must hold finite
// values, as zeros and every run's own values are. calloc's pages come from
// the system already zeroed and stay untouched until a run writes them.
FramePtr zeroedFrame()
{
    auto* frame = static_cast<RunFrame*>(std::calloc(1, sizeof(RunFrame)));
    if (frame == nullptr)
        throw std::bad_alloc();
    return FramePtr(frame);
}

RunFrame* ScratchPool::acquire() noexcept
{
    Pool& p = pool();
    const int n = p.published.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
    {
        Slot& slot = p.slots[i];
        if (! slot.taken.load(std::memory_order_relaxed) && ! slot.taken.exchange(true, std::memory_order_acquire))
            return slot.frame.get();
    }
    return nullptr;
}

void ScratchPool::release(RunFrame* frame) noexcept
{
    Pool& p = pool();
    const int n = p.published.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (p.slots[i].frame.get() == frame)
        {
            p.slots[i].taken.store(false, std::memory_order_release);
            return;
        }
}

int ScratchPool::size() noexcept { return pool().published.load(std::memory_order_acquire); }

ScratchShare::~ScratchShare()
{
    if (! counted)
        return;
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.growth);
    --p.engines;
}

void ScratchShare::join()
{
    if (spare == nullptr)
        spare = zeroedFrame();
    Pool& p = pool();
    const std::lock_guard<std::mutex> lock(p.growth);
    if (! counted)
        ++p.engines, counted = true;
    growTo(p, std::min(p.engines, hardwareThreads()));
}

ScratchShare::Lease::Lease(ScratchShare& share) noexcept
    : pooled(ScratchPool::acquire()), held(pooled != nullptr ? pooled : share.spare.get())
{
}

ScratchShare::Lease::~Lease()
{
    if (pooled != nullptr)
        ScratchPool::release(pooled);
}
} // namespace vq
