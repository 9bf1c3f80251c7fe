// Audio, automation, state and timer threads at once: run under
// ThreadSanitizer, any data race fails.
#include "PluginProcessor.h"
#include "support/BusyHost.h"
#include "support/Noise.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST(Concurrency, AudioAlongsideAutomationStateAndTimer)
{
    // Declared before the processor and the host, so it is destroyed after both.
    TemporaryHome home;
    VorluneProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    BusyHost host(processor);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // A plain bool is enough: only the audio thread touches it until join(), which orders its
    // writes before the read below.
    bool finite = true;
    std::thread audio([&] {
        for (int block = 0; block < 1500; ++block)
        {
            // Gives 0 to 512 samples: empty blocks are included, and none exceeds the 512 prepared
            // above. A draw of 1025 gives 512, one of 1026 gives 0.
            const int n = int(rng() % 513u);
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample(c, i, sample(rng));
            processor.processBlock(view, midi);
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(view.getSample(0, i)) && std::isfinite(view.getSample(1, i));
        }
    });
    audio.join();
    host.finish();
    EXPECT_TRUE(finite);
    // Without these two counts the test could pass with no restore or tick having happened at all.
    EXPECT_GT(host.restores.load(), 0);
    EXPECT_GT(host.ticks.load(), 0);
}

// A host's pool of audio threads: instances processed on several threads at
// once share the engines' run scratch; each renders what it renders alone.
TEST(Concurrency, InstancesOnSeveralThreadsAtOnce)
{
    TemporaryHome home;
    constexpr int kInstances = 6, kThreads = 3, kBlock = 256, kBlocks = 120;
    const auto input = [](int instance) { return vorlune::test::noise(size_t(kBlock * kBlocks), unsigned(instance)); };
    // Works in place: the block's input is overwritten by its output, so each block must be
    // rendered exactly once per instance, in ascending order.
    const auto render = [&](VorluneProcessor& p, std::vector<float>& left, std::vector<float>& right, int block) {
        float* channels[] = { left.data() + block * kBlock, right.data() + block * kBlock };
        juce::AudioBuffer<float> view(channels, 2, kBlock);
        juce::MidiBuffer midi;
        p.processBlock(view, midi);
    };

    std::vector<std::unique_ptr<VorluneProcessor>> alone, pooled;
    std::vector<std::vector<float>> aloneOut, pooledOut;
    for (int i = 0; i < kInstances; ++i)
        for (auto* set : { &alone, &pooled })
        {
            set->push_back(std::make_unique<VorluneProcessor>());
            // A different setting per instance, 0, 1/6 up to 5/6, so that state leaking between
            // instances can show up in the samples.
            set->back()->apvts.getParameter("open")->setValueNotifyingHost(float(i) / kInstances);
            set->back()->prepareToPlay(48000.0, kBlock);
        }
    for (int i = 0; i < kInstances; ++i)
    {
        // Left goes to index 2i and right to 2i + 1, with seeds i and i + 100 so that no two
        // channels share a seed.
        aloneOut.push_back(input(i)), aloneOut.push_back(input(i + 100));
        pooledOut.push_back(input(i)), pooledOut.push_back(input(i + 100));
        for (int b = 0; b < kBlocks; ++b)
            render(*alone[size_t(i)], aloneOut[size_t(2 * i)], aloneOut[size_t(2 * i + 1)], b);
    }

    // Each block: every thread takes instances from a shared counter, as a
    // host's worker pool does, until all have run; then the next block.
    std::atomic<int> next { 0 }, finished { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int b = 0; b < kBlocks; ++b)
            {
                // The counter is never reset: block b owns tickets 6b to 6b + 5, so block 2 ends
                // at 18 and ticket 12 is instance 0.
                const int end = (b + 1) * kInstances;
                for (int taken = next.load();;)
                {
                    // A failed exchange reloads taken, so the bound is checked again before each
                    // retry. A plain fetch_add could run past end and use up tickets of the next
                    // block.
                    while (taken < end && ! next.compare_exchange_weak(taken, taken + 1))
                    {
                    }
                    if (taken >= end)
                        break;
                    const auto i = size_t(taken - b * kInstances);
                    render(*pooled[i], pooledOut[2 * i], pooledOut[2 * i + 1], b);
                    taken = next.load();
                }
                finished.fetch_add(1);
                // Also cumulative: 3 after block 0, 6 after block 1. Waiting here keeps two
                // threads from processing one instance at once. The test is "less than" because a
                // faster thread may already have counted its next block.
                while (finished.load() < (b + 1) * kThreads) // every thread done with block b
                    std::this_thread::yield();
            }
        });
    for (auto& w : workers)
        w.join();
    // Exact equality, with no tolerance.
    for (size_t i = 0; i < aloneOut.size(); ++i)
        EXPECT_EQ(pooledOut[i], aloneOut[i]) << "instance " << i / 2 << " channel " << i % 2;
}
