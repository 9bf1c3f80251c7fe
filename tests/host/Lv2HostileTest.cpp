// What a careless or hostile LV2 host hands the plug-in, through its C
// interface directly (dlopen, no lilv in between): state texts that do not
// decode or are no state of Vorlune's, sample rates it cannot serve, toggles
// between 0 and 1. Each is refused with an honest status and nothing
// changed, or taken as the LV2 core defines it.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "support/UridMap.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// Port indices of the bundle: audio in 0, 1; out 2, 3; then the controls.
constexpr uint32_t kEnabled = 8;
// The eight parameters take ports 9 to 16, in the order open, mix, size, diffusion, spread,
// feedback, modDepth, modRate. The controls arrays below follow that order, so controls[1] is MIX
// on port 10.
constexpr uint32_t kFirstParameter = 9;

using Urids = vorlune::test::UridMap;

// Keeps the binary loaded for one test. The descriptor points into the library, so each test
// declares its Module before its instances: they are then destroyed first, while the code they
// call is still mapped.
class Module
{
public:
    Module() : handle(dlopen(VORLUNE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL))
    {
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        // A failed dlopen or a missing symbol leaves descriptor null, which the tests assert on
        // before using it. Index 0 asks for the binary's first plug-in.
        if (auto entry = reinterpret_cast<Entry>(handle != nullptr ? dlsym(handle, "lv2_descriptor") : nullptr))
            descriptor = entry(0);
    }
    ~Module()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    void* handle;
    const LV2_Descriptor* descriptor = nullptr;
};

// One activated instance with the buffers and port values it is connected to. The plug-in holds
// pointers to these members, so the object must stay where it is while the handle lives; a test
// changes a setting by writing the member before the next run().
struct Instance
{
    Instance(const LV2_Descriptor* d, Urids& urids, double rate = 48000.0) : descriptor(d), map(urids.map)
    {
        const LV2_Feature* features[] = { &urids.feature, nullptr };
        handle = d->instantiate(d, rate, VORLUNE_LV2_BUNDLE, features);
        // A refused rate ends here with handle null: no port is connected, and the destructor has
        // nothing to release. Tests check handle before they call run(), save() or restore().
        if (handle == nullptr)
            return;
        state = static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
        for (uint32_t c = 0; c < 2; ++c)
        {
            d->connect_port(handle, c, in[c].data());
            d->connect_port(handle, 2 + c, out[c].data());
        }
        d->connect_port(handle, kEnabled, &enabled);
        for (uint32_t i = 0; i < 8; ++i)
            d->connect_port(handle, kFirstParameter + i, &controls[i]);
        d->activate(handle);
    }
    ~Instance()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }

    std::string save()
    {
        // Cleared first, so a save that stores nothing gives an empty text and not the one from
        // the call before.
        saved.clear();
        // LV2 takes a plain function pointer here, so the lambda cannot capture; the instance
        // travels as the handle instead. Key, type and flags are ignored, so saved holds the last
        // property stored.
        const auto store = [](LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            static_cast<Instance*>(h)->saved.assign(static_cast<const char*>(value), size);
            return LV2_STATE_SUCCESS;
        };
        state->save(handle, store, this, 0, nullptr);
        return saved;
    }
    LV2_State_Status restore(const std::string& text)
    {
        // Held in a member because retrieve hands out a pointer into it, which has to stay valid
        // after the callback has returned. The same text answers whatever key is asked for.
        restoring = text;
        const auto retrieve = [](LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) {
            auto& self = *static_cast<Instance*>(h);
            *size = self.restoring.size();
            *type = self.map.map(self.map.handle, LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return static_cast<const void*>(self.restoring.data());
        };
        return state->restore(handle, retrieve, this, 0, nullptr);
    }
    // At most 256 frames, the length of the buffers.
    void run(uint32_t frames = 256) { descriptor->run(handle, frames); }

    const LV2_Descriptor* descriptor;
    LV2_URID_Map& map;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    std::vector<float> in[2] { std::vector<float>(256), std::vector<float>(256) };
    std::vector<float> out[2] { std::vector<float>(256), std::vector<float>(256) };
    float enabled = 1.0f;
    float controls[8] = { 35.0f, 50.0f, 53.2f, 86.55784f, 67.5f, 11.20875f, 0.6f, 15.000001f };
    std::string saved, restoring;
};

// A state text in the form the plug-in writes: JUCE's base64 of a block.
std::string textOf(const std::string& document)
{
    // The block is the four characters, the document's length as four bytes (lowest first), the
    // document and a closing null that the length does not count. A document of "<P" gives 2, 0,
    // 0, 0 for the length and 4 + 4 + 2 + 1 = 11 bytes in all.
    std::string block("VC2!", 4);
    const auto n = uint32_t(document.size());
    for (int i = 0; i < 4; ++i)
        block.push_back(char((n >> (8 * i)) & 255));
    block += document;
    block.push_back('\0');
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string(block.size()) + ".";
    const size_t bits = block.size() * 8;
    // Six bits a character, lowest first, running across byte borders. 'V' is 0x56: its low six
    // bits are 22, table[22] = 'V'. Its top two bits (1) and the low four of 'C' (3, shifted by
    // two) make 13, 'M'. So the characters start "VM".
    for (size_t at = 0; at < bits; at += 6)
    {
        int value = 0;
        // The second bound fills the last character with zero bits: 11 bytes are 88 bits, so the
        // 15th character carries only four.
        for (int b = 0; b < 6 && at + size_t(b) < bits; ++b)
            value |= ((static_cast<unsigned char>(block[(at + size_t(b)) / 8]) >> ((at + size_t(b)) % 8)) & 1) << b;
        text.push_back(table[value]);
    }
    return text;
}
} // namespace

TEST(Lv2Hostile, StateTextsThatAreNoStateAreRefusedWithNothingChanged)
{
    Module module;
    ASSERT_NE(module.descriptor, nullptr);
    Urids urids;
    Instance instance(module.descriptor, urids);
    ASSERT_NE(instance.handle, nullptr);
    // Away from the values the instance starts with, so a refused restore that fell back to those
    // would show in the next save().
    const float set[8] = { 70.0f, 40.0f, 12.0f, 34.0f, 56.0f, 78.0f, 2.5f, 61.0f };
    std::copy(std::begin(set), std::end(set), instance.controls);
    instance.run();
    const std::string good = instance.save();
    ASSERT_FALSE(good.empty());
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // The first five are wrong in the outer text: 4294967295 is 2^32 - 1, with four characters
    // (three bytes) behind it. The last three are wrapped properly by textOf, so only the XML
    // inside can get them refused.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "three bytes", "-1." },
        { "a 4 GB size", "4294967295.AAAA" },
        { "a 2 GB size", "2000000000." },
        { "no dot", "AAAA" },
        { "empty", "" },
        { "cut after the declaration", textOf(declaration + "<P") },
        { "cut after the root's attributes", textOf(declaration + "<PARAMS advancedVisible=\"1\">") },
        { "another plug-in's document", textOf(declaration + "<FOO><BAR id=\"gain\" value=\"1\"/></FOO>") },
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(instance.restore(c.text), LV2_STATE_SUCCESS) << c.name;
        EXPECT_EQ(instance.save(), good) << c.name;
    }
    // The test's own text form is the plug-in's: a good document is taken.
    EXPECT_EQ(instance.restore(textOf(declaration + "<PARAMS><PARAM id=\"mix\" value=\"10\"/></PARAMS>")),
              LV2_STATE_SUCCESS);
    // MIX was 40 and is now 10. No block runs between these calls, so the ports, still at the old
    // values, play no part.
    EXPECT_NE(instance.save(), good);
    EXPECT_EQ(instance.restore(good), LV2_STATE_SUCCESS);
    EXPECT_EQ(instance.save(), good);
}

TEST(Lv2Hostile, RatesOutsideTheRangeAreRefused)
{
    Module module;
    ASSERT_NE(module.descriptor, nullptr);
    Urids urids;
    // 7999 and 768001 lie one hertz outside the limits accepted below. NaN compares false with
    // everything, so a check for "too low or too high" alone would let it through.
    for (double rate : { 0.0, -48000.0, 0.1, 1e-300, 7999.0, 768001.0, 1e9, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN() })
    {
        Instance instance(module.descriptor, urids, rate);
        EXPECT_EQ(instance.handle, nullptr) << rate;
    }
    for (double rate : { 8000.0, 44100.0, 768000.0 })
    {
        Instance instance(module.descriptor, urids, rate);
        ASSERT_NE(instance.handle, nullptr) << rate;
        instance.in[0][0] = 1.0f;
        instance.run();
        for (int c = 0; c < 2; ++c)
            for (float s : instance.out[c])
                ASSERT_TRUE(std::isfinite(s)) << rate;
    }
}

TEST(Lv2Hostile, TheEnabledToggleIsOnAboveZero)
{
    Module module;
    ASSERT_NE(module.descriptor, nullptr);
    Urids urids;
    // A fresh instance for each value, so no earlier tail or switch leaks in and the outputs can
    // be compared exactly. The toggle is set after activation but before the first block.
    const auto render = [&](float enabled) {
        Instance instance(module.descriptor, urids);
        instance.controls[1] = 100.0f; // all wet: a bypassed block is the input itself
        instance.enabled = enabled;
        std::vector<float> out;
        for (int block = 0; block < 8; ++block)
        {
            instance.in[0][0] = block == 0 ? 1.0f : 0.0f;
            instance.run();
            out.insert(out.end(), instance.out[0].begin(), instance.out[0].end());
        }
        return out;
    };
    const auto on = render(1.0f);
    // Rounding to the nearest integer would turn 0.01 off; only a test against zero keeps it on.
    // NaN is not above zero, so below it counts as off.
    EXPECT_EQ(render(0.5f), on);
    EXPECT_EQ(render(0.01f), on);
    const auto off = render(0.0f);
    // Without this the comparisons would also hold for a plug-in that ignored the port.
    EXPECT_NE(off, on);
    EXPECT_EQ(render(-1.0f), off);
    EXPECT_EQ(render(std::numeric_limits<float>::quiet_NaN()), off);
}

// A host that passes no feature at all (ecasound, lilv's lv2apply): Vorlune
// runs, renders what it renders with a URID map, and its state interface
// declines.
TEST(Lv2Hostile, RunsWithoutAnyFeature)
{
    Module module;
    ASSERT_NE(module.descriptor, nullptr);
    // Calls the descriptor directly, since Instance always passes the URID map.
    const auto render = [&](const LV2_Feature* const* features) {
        LV2_Handle h = module.descriptor->instantiate(module.descriptor, 48000.0, VORLUNE_LV2_BUNDLE, features);
        EXPECT_NE(h, nullptr);
        std::vector<float> in(256), outL(256), outR(256), all;
        // EXPECT_NE does not stop the lambda, and ASSERT_NE cannot be used where a value is
        // returned; hence the early return.
        if (h == nullptr)
            return all;
        float controls[8] = { 35.0f, 50.0f, 53.2f, 86.55784f, 67.5f, 11.20875f, 0.6f, 15.000001f };
        module.descriptor->connect_port(h, 0, in.data());
        module.descriptor->connect_port(h, 1, in.data());
        module.descriptor->connect_port(h, 2, outL.data());
        module.descriptor->connect_port(h, 3, outR.data());
        for (uint32_t i = 0; i < 8; ++i)
            module.descriptor->connect_port(h, kFirstParameter + i, &controls[i]);
        module.descriptor->activate(h);
        for (int block = 0; block < 8; ++block)
        {
            in[0] = block == 0 ? 1.0f : 0.0f;
            module.descriptor->run(h, 256);
            all.insert(all.end(), outL.begin(), outL.end());
            all.insert(all.end(), outR.begin(), outR.end());
        }
        const auto* state
            = static_cast<const LV2_State_Interface*>(module.descriptor->extension_data(LV2_STATE__interface));
        if (features == nullptr || features[0] == nullptr)
        {
            // This store would report success, so the error expected below has to come from the
            // plug-in itself.
            const auto store
                = [](LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) { return LV2_STATE_SUCCESS; };
            EXPECT_EQ(state->save(h, store, nullptr, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
        }
        module.descriptor->deactivate(h);
        module.descriptor->cleanup(h);
        return all;
    };
    Urids urids;
    const LV2_Feature* withMap[] = { &urids.feature, nullptr };
    const LV2_Feature* none[] = { nullptr };
    const auto reference = render(withMap);
    // Two ways to pass nothing: no list at all, and a list holding only its terminator.
    EXPECT_EQ(render(nullptr), reference);
    EXPECT_EQ(render(none), reference);
}
