// Automation storms, hostile input and unusual host behaviour.
#include "PluginProcessor.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct Host
{
    TemporaryHome home;
    VorluneProcessor processor;
    juce::MidiBuffer midi;

    void automateRandomly(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost(unit(rng));
        processor.timerCallback();
    }
    void process(juce::AudioBuffer<float>& b) { processor.processBlock(b, midi); }
};

float maxAbs(const juce::AudioBuffer<float>& b)
{
    return std::max(b.getMagnitude(0, 0, b.getNumSamples()), b.getMagnitude(1, 0, b.getNumSamples()));
}
} // namespace

TEST(Stress, RandomAutomationEveryBlockStaysFiniteAndBounded)
{
    // Input within [-1, 1]. The loop is saturated below 2, the shelves are
    // flat and the feedback gain stays below 1, so the wet signal is the sum
    // of a bounded input and a bounded loop through unit-energy allpasses;
    // the bound asserted here, 16, is several times the worst seen (see the
    // printed figure).
    float worst = 0.0f;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Host host;
        host.processor.prepareToPlay(rate, 256);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, 256);
        for (int block = 0; block < int(rate * 20.0 / 256.0); ++block)
        {
            host.automateRandomly(rng);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, sample(rng));
            host.process(buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << rate << " block " << block;
            worst = std::max(worst, maxAbs(buffer));
        }
    }
    std::printf("largest output sample under random automation: %.3f\n", double(worst));
    EXPECT_LT(worst, 16.0f);
}

TEST(Stress, ParameterJumpsDoNotClick)
{
    // A quiet low sine through the reverb; every 100 ms every parameter jumps
    // to a random value. Right after a jump (5 ms) the output may not move
    // from one sample to the next by more than it did just before the jump
    // (50 ms), give or take a small margin: an unsmoothed control would step
    // at once.
    Host host;
    constexpr double rate = 48000.0;
    constexpr int block = 480, jumpEvery = 10, blocks = 1000;
    host.processor.prepareToPlay(rate, block);
    std::mt19937 rng(3);
    const float amplitude = 0.25f, freq = 110.0f;
    juce::AudioBuffer<float> buffer(2, block);
    std::vector<float> step(size_t(block) * blocks, 0.0f);
    float previous[2] = { 0.0f, 0.0f };
    long n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b % jumpEvery == 0 && b > 0)
            host.automateRandomly(rng);
        for (int i = 0; i < block; ++i)
        {
            const float x
                = amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * freq * float(n + i) / float(rate));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        host.process(buffer);
        for (int i = 0; i < block; ++i, ++n)
            for (int c = 0; c < 2; ++c)
            {
                step[size_t(n)] = std::max(step[size_t(n)], std::abs(buffer.getSample(c, i) - previous[c]));
                previous[c] = buffer.getSample(c, i);
            }
    }
    float worstExcess = 0.0f;
    for (int b = jumpEvery; b < blocks; b += jumpEvery)
    {
        const auto at = step.begin() + long(b) * block;
        const float before = *std::max_element(at - long(rate * 0.05), at);
        const float after = *std::max_element(at, at + long(rate * 0.005));
        worstExcess = std::max(worstExcess, after - 2.0f * before);
    }
    std::printf("largest step right after a jump beyond twice the one before: %.4f\n", double(worstExcess));
    EXPECT_LT(worstExcess, 0.01f);
}

TEST(Stress, HostileInputBlocksAndRecovery)
{
    const struct
    {
        const char* name;
        float value;
    } cases[] = {
        { "NaN", std::nanf("") }, { "+Inf", INFINITY }, { "-Inf", -INFINITY }, { "denormal", 1e-40f }, { "1e30", 1e30f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Host host;
        host.processor.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        const auto fill = [&](bool hostile) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, hostile ? c.value : sample(rng));
        };
        for (int b = 0; b < 20; ++b)
            fill(false), host.process(buffer);
        fill(true);
        host.process(buffer);

        // From the next block on: finite, and back to normal levels within 30 s.
        bool finite = true;
        float last = 0.0f;
        for (int b = 0; b < int(48000.0 * 30.0 / 512.0); ++b)
        {
            fill(false);
            host.process(buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    finite = finite && std::isfinite(buffer.getSample(ch, i));
            last = maxAbs(buffer);
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(last, 4.0f);
        EXPECT_GT(last, 0.01f); // still a working reverb
    }
}

TEST(Stress, SilenceDecaysToNothing)
{
    // At the default OPENING; larger ones ring longer at low frequencies
    // (about 15 dB per 10 s late in the tail at OPENING 70).
    Host host;
    host.processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (int b = 0; b < 100; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, sample(rng));
        host.process(buffer);
    }
    float last = 1.0f;
    for (int b = 0; b < int(48000.0 * 60.0 / 512.0); ++b)
    {
        buffer.clear();
        host.process(buffer);
        last = maxAbs(buffer);
    }
    EXPECT_LT(last, 1e-10f); // -200 dBFS, or exact zero
}

TEST(Stress, UnusualRatesAndHostBehaviour)
{
    Host host;
    juce::AudioBuffer<float> buffer(2, 8192);
    const auto impulseEnergy = [&](double rate, int block) {
        host.processor.prepareToPlay(rate, block);
        buffer.setSize(2, block, false, false, true);
        double energy = 0.0;
        for (int b = 0; b < int(rate / block) + 1; ++b)
        {
            buffer.clear();
            if (b == 0)
                buffer.setSample(0, 0, 1.0f);
            host.process(buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    EXPECT_TRUE(std::isfinite(buffer.getSample(c, i)));
                    energy += double(buffer.getSample(c, i)) * double(buffer.getSample(c, i));
                }
        }
        return energy;
    };
    for (double rate : { 8000.0, 22050.0, 192000.0, 384000.0, 44100.0, 96000.0 }) // the last two in a row
    {
        SCOPED_TRACE(rate);
        EXPECT_GT(impulseEnergy(rate, 512), 0.1);
    }

    // Blocks larger than announced, then after releaseResources.
    host.processor.prepareToPlay(48000.0, 64);
    buffer.setSize(2, 8192, false, false, true);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    host.process(buffer);
    EXPECT_TRUE(std::isfinite(buffer.getMagnitude(0, 0, 8192)));
    host.processor.releaseResources();
    buffer.clear();
    buffer.setSample(1, 0, 1.0f);
    host.process(buffer);
    EXPECT_GT(buffer.getMagnitude(0, 0, 8192), 0.0f);
}
