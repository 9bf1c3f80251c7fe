// The host's bypass on the processor: switched without a click, nothing of
// the old tail comes back, the same samples whatever the block size, and the
// effect restarts from silence as after a flush.
#include "support/Bypass.h"
#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/Parameters.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace vorlune::test;
constexpr double kRate = 48000.0;

std::unique_ptr<VorluneProcessor> preparedProcessor()
{
    auto p = std::make_unique<VorluneProcessor>();
    p->prepareToPlay(kRate, 4096);
    return p;
}

// One block through the processor, as the plug-in client hands it over.
void runBlock(VorluneProcessor& p, float* left, float* right, int n, bool bypassed)
{
    float* channels[] = { left, right };
    juce::AudioBuffer<float> view(channels, 2, n);
    juce::MidiBuffer midi;
    if (bypassed)
        p.processBlockBypassed(view, midi);
    else
        p.processBlock(view, midi);
}

Stereo render(const BypassScenario& s, const std::vector<int>& blocks)
{
    auto p = preparedProcessor();
    return renderSwitched(s, blocks, [&](float* l, float* r, int n, bool b) { runBlock(*p, l, r, n, b); });
}
} // namespace

TEST(Bypass, SwitchingIsClickFreeAndNothingFrozenComesBack)
{
    checkBypass([](const BypassScenario& s) { return render(s, { 256 }); }, kRate, "processor");

    // Re-enabled in silence, the effect restarted from silence: nothing at all.
    const auto s = burstScenario(kRate);
    const auto out = render(s, { 256 });
    for (size_t i = s.switches.back().at; i < s.input.size(); ++i)
    {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
}

TEST(Bypass, SameAutomationGivesTheSameSamplesAtEveryBlockSize)
{
    // Noise and a sine, switched on and off, once turned around in the
    // middle of a fade (2 ms after bypassing).
    BypassScenario s = sineScenario(kRate);
    const auto burst = noise(frames(0.7, kRate), 5, 0.3f);
    for (size_t i = 0; i < burst.size(); ++i)
        s.input[i] += burst[i];
    s.switches = { { 20000, true }, { 20096, false }, { 50000, true }, { 90001, false }, { 120000, true } };

    const auto reference = render(s, { 1 });
    for (const std::vector<int>& blocks : { std::vector<int> { 64 }, { 4096 }, { 333, 1, 4096, 64, 17 } })
    {
        const auto out = render(s, blocks);
        EXPECT_EQ(out.left, reference.left) << "first block size " << blocks[0];
        EXPECT_EQ(out.right, reference.right) << "first block size " << blocks[0];
    }
    // And the switches did something: the sine alone while bypassed.
    EXPECT_EQ(reference.left[70000], s.input[70000]);
    EXPECT_NE(reference.left[30000], s.input[30000]);
}

TEST(Bypass, ReEnabledEffectStartsAsAFlushedOne)
{
    const auto input = noise(frames(2.0, kRate), 6);
    auto used = preparedProcessor();
    std::vector<float> left = input, right = input;
    runBlock(*used, left.data(), right.data(), 48000, false); // a tail builds up
    left.assign(input.begin(), input.begin() + 4096), right = left;
    runBlock(*used, left.data(), right.data(), 4096, true);
    // While bypassed: OPENING moves and the host flushes; the input still
    // passes untouched.
    setPlain(*used, vorlune::ids::open, 80.0f);
    used->prepareToPlay(kRate, 4096);
    left.assign(input.begin(), input.begin() + 512), right = left;
    runBlock(*used, left.data(), right.data(), 512, true);
    EXPECT_EQ(left, std::vector<float>(input.begin(), input.begin() + 512));
    EXPECT_EQ(right, left);

    // Re-enabled, it renders what a processor prepared now renders, once
    // the fade in has ended.
    auto fresh = preparedProcessor();
    setPlain(*fresh, vorlune::ids::open, 80.0f);
    fresh->prepareToPlay(kRate, 4096);
    auto usedL = input, usedR = input, freshL = input, freshR = input;
    for (size_t at = 0; at < input.size(); at += 500)
    {
        runBlock(*used, usedL.data() + at, usedR.data() + at, 500, false);
        runBlock(*fresh, freshL.data() + at, freshR.data() + at, 500, false);
    }
    const auto fade = frames(0.020, kRate);
    EXPECT_NE(usedL[fade / 2], freshL[fade / 2]); // faded in from the dry signal
    EXPECT_EQ(std::vector<float>(usedL.begin() + long(fade), usedL.end()),
              std::vector<float>(freshL.begin() + long(fade), freshL.end()));
    EXPECT_EQ(std::vector<float>(usedR.begin() + long(fade), usedR.end()),
              std::vector<float>(freshR.begin() + long(fade), freshR.end()));
}
