// The built LV2 bundle in a minimal LV2 host of our own (lilv): a host that
// flushes an instance with deactivate() + activate() must get the same
// samples from it as from a fresh run, sample for sample; and the host's
// bypass (the "enabled" port) switches without a click or a stale tail.
#include "support/Bypass.h"
#include "support/Lv2Host.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Runs the (interleaved stereo) input through the instance in blocks,
// appending the output, interleaved, to `rendered`.
void render(vorlune::test::Lv2Host& host, LilvInstance* instance, const std::vector<float>& input,
            std::vector<float>& rendered)
{
    for (size_t start = 0; start < input.size() / 2; start += kBlock)
    {
        for (size_t i = 0; i < size_t(kBlock); ++i)
            for (int c = 0; c < 2; ++c)
                host.input(c)[i] = input[2 * (start + i) + size_t(c)];
        host.run(instance, kBlock);
        for (size_t i = 0; i < size_t(kBlock); ++i)
            for (int c = 0; c < 2; ++c)
                rendered.push_back(host.output(c)[i]);
    }
}
} // namespace

TEST(Lv2Host, FlushedInstanceRendersLikeAFreshOne)
{
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_TRUE(host.found()) << "no plug-in " VORLUNE_LV2_URI " in " VORLUNE_LV2_BUNDLE;
    LilvInstance* instance = host.instantiate();
    ASSERT_NE(instance, nullptr);

    const auto input
        = vorlune::test::noise(2 * (size_t(kRate) / kBlock * kBlock), 11); // about a second, then as much silence
    std::vector<float> first, second;
    lilv_instance_activate(instance);
    render(host, instance, input, first);
    render(host, instance, std::vector<float>(input.size()), first);
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
    render(host, instance, input, second);
    render(host, instance, std::vector<float>(input.size()), second);
    lilv_instance_deactivate(instance);

    ASSERT_EQ(first.size(), second.size());
    size_t differing = 0, firstDifference = first.size();
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != second[i])
            firstDifference = std::min(firstDifference, i), ++differing;
    EXPECT_EQ(differing, 0u) << "first at frame " << firstDifference / 2;
    // And the instance did render a reverb: its tail outlasts the input.
    float tail = 0.0f;
    for (size_t i = input.size(); i < first.size(); ++i)
        tail = std::max(tail, std::abs(first[i]));
    EXPECT_GT(tail, 1e-3f);
}

TEST(Lv2Host, EnabledPortSwitchesWithoutClickOrStaleTail)
{
    using namespace vorlune::test;
    const auto renderWith = [](const BypassScenario& s) {
        Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
        LilvInstance* instance = host.instantiate();
        float* enabled = host.control("enabled");
        EXPECT_NE(instance, nullptr);
        EXPECT_NE(enabled, nullptr);
        if (instance == nullptr || enabled == nullptr)
            return Stereo {};
        lilv_instance_activate(instance);
        auto out = renderSwitched(s, { kBlock }, [&](float* l, float* r, int n, bool bypassed) {
            *enabled = bypassed ? 0.0f : 1.0f;
            std::copy(l, l + n, host.input(0));
            std::copy(r, r + n, host.input(1));
            host.run(instance, n);
            std::copy(host.output(0), host.output(0) + n, l);
            std::copy(host.output(1), host.output(1) + n, r);
        });
        lilv_instance_deactivate(instance);
        return out;
    };

    checkBypass(renderWith, kRate, "lilv LV2");
}

// A flush while the engine sleeps after a dead tail: the instance then
// renders exactly as a fresh one, and a sound after the flush wakes it.
TEST(Lv2Host, FlushWhileAsleepRendersLikeAFreshInstance)
{
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    LilvInstance* used = host.instantiate();
    ASSERT_NE(used, nullptr);
    const size_t second = size_t(kRate) / kBlock * kBlock;
    const auto input = vorlune::test::noise(2 * second, 12); // a second of noise
    std::vector<float> ignored, first, again;
    lilv_instance_activate(used);
    render(host, used, input, ignored);
    render(host, used, std::vector<float>(2 * 60 * second), ignored); // a minute of silence: asleep
    // Asleep: the last second is exact zeros (a tail still rendered would not be).
    EXPECT_TRUE(std::all_of(ignored.end() - long(2 * second), ignored.end(), [](float x) { return x == 0.0f; }));
    lilv_instance_deactivate(used);
    lilv_instance_activate(used);
    render(host, used, std::vector<float>(2 * second), first);
    render(host, used, input, first);
    lilv_instance_deactivate(used);

    LilvInstance* fresh = host.instantiate();
    ASSERT_NE(fresh, nullptr);
    lilv_instance_activate(fresh);
    render(host, fresh, std::vector<float>(2 * second), again);
    render(host, fresh, input, again);
    lilv_instance_deactivate(fresh);
    EXPECT_EQ(first, again);
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.01f);
}
