// The built LV2 bundle in a minimal LV2 host of our own (lilv): a host that
// flushes an instance with deactivate() + activate() must get the same
// samples from it as from a fresh run, sample for sample.
#include "support/Noise.h"
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

// The host side of urid:map.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                              auto& known = static_cast<UridMap*>(h)->ids;
                              return known.emplace(uri, LV2_URID(known.size() + 1)).first->second;
                          } };
};

struct WorldDeleter
{
    void operator()(LilvWorld* w) const { lilv_world_free(w); }
};

class Lv2Host
{
public:
    Lv2Host()
    {
        LilvNode* bundle = lilv_new_file_uri(world.get(), nullptr, VORLUNE_LV2_BUNDLE "/");
        lilv_world_load_bundle(world.get(), bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world.get(), VORLUNE_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri);
        lilv_node_free(uri);
    }

    const LilvPlugin* plugin = nullptr;

    // Instantiates the plug-in with the features JUCE's wrapper requires and
    // connects every port; returns null if that fails.
    LilvInstance* instantiate()
    {
        options = { { LV2_OPTIONS_INSTANCE, 0, map.feature.map(map.feature.handle, LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t), map.feature.map(map.feature.handle, LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };
        LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
        if (instance == nullptr)
            return nullptr;

        for (uint32_t port = 0; port < lilv_plugin_get_num_ports(plugin); ++port)
        {
            const LilvPort* lilvPort = lilv_plugin_get_port_by_index(plugin, port);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, lilvPort));
            void* data = nullptr;
            if (symbol == "audio_in_1" || symbol == "audio_in_2")
                data = in[symbol == "audio_in_2"].data();
            else if (symbol == "audio_out_1" || symbol == "audio_out_2")
                data = out[symbol == "audio_out_2"].data();
            else if (symbol == "in")
                data = &inputEvents;
            else if (symbol == "out")
                data = outputEvents.data();
            else
            {
                // Control ports (latency out, free-wheeling and enabled in) at their defaults.
                LilvNode* fallback = nullptr;
                lilv_port_get_range(plugin, lilvPort, &fallback, nullptr, nullptr);
                controls[port] = fallback != nullptr ? lilv_node_as_float(fallback) : 0.0f;
                lilv_node_free(fallback);
                data = &controls[port];
            }
            lilv_instance_connect_port(instance, port, data);
        }
        return instance;
    }

    // Runs `frames` frames of the input through the instance, appending the
    // output (left, right interleaved) to `rendered`.
    void render(LilvInstance* instance, const std::vector<float>& input, std::vector<float>& rendered)
    {
        for (size_t start = 0; start < input.size() / 2; start += kBlock)
        {
            for (size_t i = 0; i < size_t(kBlock); ++i)
                for (size_t c = 0; c < 2; ++c)
                    in[c][i] = input[2 * (start + i) + c];
            inputEvents = { { sizeof(LV2_Atom_Sequence_Body), map.feature.map(map.feature.handle, LV2_ATOM__Sequence) },
                            { 0, 0 } };
            auto* outSeq = reinterpret_cast<LV2_Atom_Sequence*>(outputEvents.data());
            outSeq->atom = { uint32_t(outputEvents.size() - sizeof(LV2_Atom)),
                             map.feature.map(map.feature.handle, LV2_ATOM__Chunk) };
            lilv_instance_run(instance, kBlock);
            for (size_t i = 0; i < size_t(kBlock); ++i)
                for (size_t c = 0; c < 2; ++c)
                    rendered.push_back(out[c][i]);
        }
    }

private:
    std::unique_ptr<LilvWorld, WorldDeleter> world { lilv_world_new() };
    UridMap map;
    int32_t maxBlock = kBlock;
    std::vector<LV2_Options_Option> options;
    std::vector<float> in[2] { std::vector<float>(kBlock), std::vector<float>(kBlock) };
    std::vector<float> out[2] { std::vector<float>(kBlock), std::vector<float>(kBlock) };
    LV2_Atom_Sequence inputEvents {};
    std::vector<uint8_t> outputEvents = std::vector<uint8_t>(8192);
    std::map<uint32_t, float> controls;
};

} // namespace

TEST(Lv2Host, FlushedInstanceRendersLikeAFreshOne)
{
    Lv2Host host;
    ASSERT_NE(host.plugin, nullptr) << "no plug-in " VORLUNE_LV2_URI " in " VORLUNE_LV2_BUNDLE;
    LilvInstance* instance = host.instantiate();
    ASSERT_NE(instance, nullptr);

    const auto input
        = vorlune::test::noise(2 * (size_t(kRate) / kBlock * kBlock), 11); // about a second, then as much silence
    std::vector<float> first, second;
    lilv_instance_activate(instance);
    host.render(instance, input, first);
    host.render(instance, std::vector<float>(input.size()), first);
    lilv_instance_deactivate(instance);
    lilv_instance_activate(instance);
    host.render(instance, input, second);
    host.render(instance, std::vector<float>(input.size()), second);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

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
