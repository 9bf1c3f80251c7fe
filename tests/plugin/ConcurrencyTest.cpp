// Audio, automation, state and timer threads at once: run under
// ThreadSanitizer, any data race fails.
#include "PluginProcessor.h"
#include "support/BusyHost.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

TEST(Concurrency, AudioAlongsideAutomationStateAndTimer)
{
    TemporaryHome home;
    VorluneProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    BusyHost host(processor);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    bool finite = true;
    std::thread audio([&] {
        for (int block = 0; block < 1500; ++block)
        {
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
    EXPECT_GT(host.restores.load(), 0);
    EXPECT_GT(host.ticks.load(), 0);
}
