// The run scratch that engines share: engines that take turns on one thread,
// whatever another engine left in a frame and whether they get a frame of
// the pool or their own spare, render exactly what each renders alone.
#include "dsp/ScratchPool.h"
#include "dsp/VelquinReverb.h"
#include "plugin/Macro.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using vorlune::test::noise;
using vq::VelquinReverb;

struct Voice
{
    float opening, mix;
    unsigned seed;
};
constexpr Voice kVoices[] = { { 10.0f, 0.3f, 1 }, { 60.0f, 0.7f, 2 }, { 100.0f, 1.0f, 3 } };
constexpr int kFrames = 48000, kBlock = 480;

vq::Params record(const Voice& v) { return vorlune::macro::engineParams(v.mix, vorlune::macro::curve(v.opening)); }

std::unique_ptr<VelquinReverb> engine(const Voice& v)
{
    auto e = std::make_unique<VelquinReverb>();
    e->setParams(record(v));
    e->prepare(48000.0);
    return e;
}

// Every frame of the pool, taken at once (and so none left for the engines).
std::vector<vq::RunFrame*> takeAll()
{
    std::vector<vq::RunFrame*> taken;
    while (auto* f = vq::ScratchPool::acquire())
        taken.push_back(f);
    return taken;
}
} // namespace

TEST(ScratchPool, EnginesTakingTurnsRenderAsEachDoesAlone)
{
    std::vector<std::vector<float>> alone, shared;
    for (const Voice& v : kVoices)
    {
        auto e = engine(v);
        auto l = noise(kFrames, v.seed), r = noise(kFrames, v.seed + 10);
        for (int at = 0; at < kFrames; at += kBlock)
            e->process(l.data() + at, r.data() + at, kBlock);
        alone.push_back(l), alone.push_back(r);
    }

    std::vector<std::unique_ptr<VelquinReverb>> engines;
    for (const Voice& v : kVoices)
    {
        engines.push_back(engine(v));
        shared.push_back(noise(kFrames, v.seed)), shared.push_back(noise(kFrames, v.seed + 10));
    }
    ASSERT_GE(vq::ScratchPool::size(), 1);
    // What another engine could leave: other values, finite and of the
    // sizes a run holds (phases, gains, signals).
    const auto garbage = noise(sizeof(vq::RunFrame) / sizeof(float), 77, 1.0f);
    for (int at = 0, block = 0; at < kFrames; at += kBlock, ++block)
    {
        // Every frame filled with other values between turns; in one block of
        // four, every frame held elsewhere, so that the engines use their
        // own spares.
        auto taken = takeAll();
        for (auto* f : taken)
            std::copy(garbage.begin(), garbage.end(), reinterpret_cast<float*>(f));
        const bool hold = block % 4 == 3;
        if (! hold)
            for (auto* f : taken)
                vq::ScratchPool::release(f);
        for (size_t i = 0; i < engines.size(); ++i)
            engines[i]->process(shared[2 * i].data() + at, shared[2 * i + 1].data() + at, kBlock);
        if (hold)
            for (auto* f : taken)
                vq::ScratchPool::release(f);
    }
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(shared[i], alone[i]) << "voice " << i / 2 << " channel " << i % 2;
}

TEST(ScratchPool, GrowsWithPreparedEnginesUpToTheHardwareThreadsAndLendsEachFrameOnce)
{
    std::vector<std::unique_ptr<VelquinReverb>> engines;
    for (int i = 0; i < 4; ++i)
        engines.push_back(engine(kVoices[0]));
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    EXPECT_GE(vq::ScratchPool::size(), std::min(4, threads));
    EXPECT_LE(vq::ScratchPool::size(), std::max(4, threads));

    auto taken = takeAll();
    EXPECT_EQ(int(taken.size()), vq::ScratchPool::size());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()); // each frame once
    for (auto* f : taken)
        vq::ScratchPool::release(f);
    auto* again = vq::ScratchPool::acquire();
    EXPECT_NE(again, nullptr);
    vq::ScratchPool::release(again);
}
