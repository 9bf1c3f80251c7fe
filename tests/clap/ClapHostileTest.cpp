// What a careless or hostile CLAP host hands the plug-in: values that are
// no number, rates and block lengths it cannot serve, streams that lie about
// what they read, states that are not Vorlune's. Each is refused or ignored
// with the instance's values as they were, and the instance keeps working.
#include "clap/ClapHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using vorlune::test::ClapLibrary;
using vorlune::test::ClapRunner;
using vorlune::test::clapUnderTest;
using vorlune::test::EventList;
using vorlune::test::Instance;

std::vector<double> values(const Instance& instance)
{
    std::vector<double> v;
    for (uint32_t i = 0, n = instance.params->count(instance.plugin); i < n; ++i)
    {
        clap_param_info info {};
        double value = std::numeric_limits<double>::quiet_NaN();
        instance.params->get_info(instance.plugin, i, &info);
        instance.params->get_value(instance.plugin, info.id, &value);
        v.push_back(value);
    }
    return v;
}

clap_id idAt(const Instance& instance, uint32_t index)
{
    clap_param_info info {};
    instance.params->get_info(instance.plugin, index, &info);
    return info.id;
}

// Sets every parameter to a value of its own through a flush, as a host does
// while stopped.
void setAll(const Instance& instance, const std::vector<double>& to)
{
    EventList events;
    for (uint32_t i = 0; i < to.size(); ++i)
        events.add(0, idAt(instance, i), to[i]);
    clap_output_events out { nullptr, [](const clap_output_events*, const clap_event_header*) { return true; } };
    instance.params->flush(instance.plugin, events.input(), &out);
}

// A stream that hands out `bytes` but claims to have read `extra` more than
// it was asked for.
bool loadLying(const Instance& instance, const std::string& bytes, int64_t extra)
{
    struct Reader
    {
        const std::string& bytes;
        int64_t extra;
        size_t at = 0;
    } reader { bytes, extra };
    clap_istream in { &reader, [](const clap_istream* s, void* data, uint64_t n) -> int64_t {
                         auto& r = *static_cast<Reader*>(s->ctx);
                         const auto count = std::min<uint64_t>(n, r.bytes.size() - r.at);
                         std::memcpy(data, r.bytes.data() + r.at, count);
                         r.at += count;
                         return count == 0 ? 0 : int64_t(n) + r.extra;
                     } };
    return instance.state->load(instance.plugin, &in);
}

std::string wrapped(const std::string& text)
{
    std::string block("VC2!", 4);
    const auto n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i)
        block.push_back(char((n >> (8 * i)) & 255));
    return block + text + std::string(1, '\0');
}

const std::vector<double> kSet = { 70.0, 40.0, 12.0, 34.0, 56.0, 78.0, 2.5, 61.0 };
} // namespace

TEST(ClapHostile, ValuesThatAreNoNumberAreIgnoredAndOutOfRangeLimited)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    setAll(instance, kSet);
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        setAll(instance, std::vector<double>(kSet.size(), bad));
        EXPECT_EQ(values(instance), kSet) << bad;
    }
    // In process too, at a sample inside the block.
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 256));
    ClapRunner runner(instance.plugin, 256);
    EventList events;
    for (uint32_t i = 0; i < kSet.size(); ++i)
        events.add(17, idAt(instance, i), std::numeric_limits<double>::quiet_NaN());
    runner.run(256, events);
    EXPECT_EQ(values(instance), kSet);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(runner.output(c)[i]));
    // The saved state holds numbers that reopen as they were.
    Instance reopened(library);
    ASSERT_TRUE(reopened.load(instance.save()));
    EXPECT_EQ(values(reopened), kSet);
    instance.plugin->deactivate(instance.plugin);

    setAll(instance, { 1e9, -5.0, 1e30, -1e30, 200.0, 100.0, 9.0, -1.0 });
    EXPECT_EQ(values(instance), (std::vector<double> { 100.0, 0.0, 100.0, 0.0, 100.0, 99.0, 5.0, 0.0 }));
}

TEST(ClapHostile, RatesOutsideTheRangeAreRefusedAndAnyBlockLengthServed)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    for (double rate : { 0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), -48000.0, 0.1, 7999.0, 768001.0, 1e9 })
        EXPECT_FALSE(instance.plugin->activate(instance.plugin, rate, 1, 256)) << rate;
    for (double rate : { 8000.0, 768000.0 })
    {
        ASSERT_TRUE(instance.plugin->activate(instance.plugin, rate, 1, 64)) << rate;
        instance.plugin->deactivate(instance.plugin);
    }
    // A maximum of 2^32 - 1 frames (a narrowing cast would make it -1), and
    // a block far longer than any part, rendered as a short one would be.
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, std::numeric_limits<uint32_t>::max()));
    const uint32_t frames = 20000;
    ClapRunner runner(instance.plugin, frames);
    runner.input(0)[0] = 1.0f;
    EventList none;
    EXPECT_NE(runner.run(frames, none), CLAP_PROCESS_ERROR);
    std::vector<float> longBlock(runner.output(0), runner.output(0) + frames);
    instance.plugin->deactivate(instance.plugin);

    Instance other(library);
    ASSERT_TRUE(other.plugin->activate(other.plugin, 48000.0, 1, 512));
    ClapRunner shortRunner(other.plugin, 512);
    std::vector<float> parts;
    for (uint32_t done = 0; done < frames; done += 500)
    {
        shortRunner.input(0)[0] = done == 0 ? 1.0f : 0.0f;
        shortRunner.run(500, none);
        parts.insert(parts.end(), shortRunner.output(0), shortRunner.output(0) + 500);
    }
    EXPECT_EQ(parts, longBlock);
    other.plugin->deactivate(other.plugin);
}

TEST(ClapHostile, StatesThatAreNotVorlunesAreRefusedWithNothingChanged)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    setAll(instance, kSet);
    const std::string good = instance.save();
    ASSERT_FALSE(good.empty());
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    std::string deep = declaration + "<PARAMS>";
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "three bytes", "-1." },
        { "cut after the declaration", wrapped(declaration + "<P") },
        { "cut after the root's attributes", wrapped(declaration + "<PARAMS advancedVisible=\"1\">") },
        { "nested 50,000 deep", wrapped(deep) },
        { "another plug-in's", wrapped(declaration + "<FOO><BAR id=\"gain\" value=\"1\"/></FOO>") },
        { "over the largest state", good + std::string(70000, ' ') },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(instance.load(c.bytes)) << c.name;
        EXPECT_EQ(values(instance), kSet) << c.name;
    }
    // A stream that claims more than it was asked for, on a good state.
    EXPECT_FALSE(loadLying(instance, good, 1));
    EXPECT_FALSE(loadLying(instance, good, 100000));
    EXPECT_EQ(values(instance), kSet);
    // The good one still loads, into a fresh instance.
    Instance fresh(library);
    EXPECT_TRUE(fresh.load(good));
    EXPECT_EQ(values(fresh), kSet);
}

TEST(ClapHostile, OpeningSetWithAnyOfTheSixKeepsTheHostsValues)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 256));
    ClapRunner runner(instance.plugin, 256);
    const auto afterTheWriteBack = [&] {
        // Long enough for the write-back of a move of OPENING to run, from
        // an idle instance (whose timer looks four times a second).
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return values(instance);
    };

    // In one flush, and as events at one sample of a block.
    const auto expectValues = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4) << i;
    };
    setAll(instance, kSet);
    expectValues(afterTheWriteBack(), kSet);
    const std::vector<double> other = { 20.0, 60.0, 90.0, 10.0, 30.0, 50.0, 1.5, 80.0 };
    EventList events;
    for (uint32_t i = 0; i < other.size(); ++i)
        events.add(100, idAt(instance, i), other[i]);
    runner.run(256, events);
    expectValues(afterTheWriteBack(), other);

    // OPENING with one of the six: that one as set, the other five kept.
    events.clear();
    events.add(3, idAt(instance, 0), 55.0);
    events.add(3, idAt(instance, 3), 44.0);
    runner.run(256, events);
    auto expected = other;
    expected[0] = 55.0;
    expected[3] = 44.0;
    expectValues(afterTheWriteBack(), expected);

    // OPENING alone moves the six along its curve.
    events.clear();
    events.add(0, idAt(instance, 0), 90.0);
    runner.run(256, events);
    const auto moved = afterTheWriteBack();
    EXPECT_EQ(moved[0], 90.0);
    EXPECT_NEAR(moved[5], 0.81 * 91.5, 1e-3); // feedback at 0.9 on the curve: c * c * 91.5
    instance.plugin->deactivate(instance.plugin);
}
