// Every parameter on an LV2 input control port, in the minimal lilv host:
// what the bundle declares to port-only hosts, ports set before activating
// sound as the tool does with the same settings, a moved port is heard from
// the block it moves in, OPENING alone moves the six along its curve, all
// eight set together are heard exactly, and a restored state (an old
// session's too) keeps its values while the ports hold still.
#include "plugin/Macro.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "support/Lv2Host.h"
#include "support/Noise.h"

#include <gtest/gtest.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
const std::string kStateKey = std::string(VORLUNE_LV2_URI) + ":StateString";

// Deterministic 16-bit stereo noise at half scale, interleaved: the
// tests' noise, as whole 16-bit values for a WAV file.
std::vector<std::int16_t> noise(int frames)
{
    std::vector<std::int16_t> samples(size_t(frames) * 2);
    vorlune::test::Noise source(7);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::lround(source() * 32767.0f));
    return samples;
}

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples)
{
    const auto le = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 255));
    };
    const auto bytes = std::uint32_t(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    le(out, 36 + bytes, 4);
    out << "WAVEfmt ";
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, 2, 2);
    le(out, std::uint32_t(kRate), 4);
    le(out, std::uint32_t(kRate) * 4, 4);
    le(out, 4, 2);
    le(out, 16, 2);
    out << "data";
    le(out, bytes, 4);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
}

// The samples of a 32-bit float WAV's data chunk, interleaved.
std::vector<float> readFloatWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file { std::istreambuf_iterator<char>(in), {} };
    for (size_t at = 12; at + 8 <= file.size();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0)
        {
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A folder with the test's noise as in.wav, for the tool to render; gone
// with it.
struct ToolInput
{
    ToolInput(const std::string& name, int frames)
        : work(std::filesystem::temp_directory_path() / ("vorlune-lv2-" + name + "-" + std::to_string(::getpid()))),
          input(noise(frames))
    {
        std::filesystem::create_directories(work);
        writeWav(work / "in.wav", input);
    }
    ~ToolInput() { std::filesystem::remove_all(work); }

    // The tool's render with these options, in the blocks the LV2 renders
    // use, as the samples of its 32-bit float WAV; nothing (and a failure)
    // if the tool failed.
    std::optional<std::vector<float>> render(const std::string& options) const
    {
        const std::string command = std::string("'") + VORLUNE_CLI + "' render '" + (work / "in.wav").string() + "' '"
            + (work / "out.wav").string() + "' " + options + " --block " + std::to_string(kBlock) + " > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
        {
            ADD_FAILURE() << command;
            return std::nullopt;
        }
        return readFloatWav(work / "out.wav");
    }

    const std::filesystem::path work;
    const std::vector<std::int16_t> input;
};

// The input through a fresh instance that setUp has given its settings
// before it is activated, in the blocks the tool uses (the input in blocks of
// kBlock, then tailFrames of silence in blocks of kBlock). betweenBlocks, if
// given, is called before each block with its number.
template <typename SetUp>
std::vector<float> renderThroughLv2(vorlune::test::Lv2Host& host, SetUp setUp, const std::vector<std::int16_t>& input,
                                    int tailFrames, const std::function<void(int)>& betweenBlocks = {})
{
    LilvInstance* instance = host.instantiate();
    if (instance == nullptr || ! setUp(instance))
        return {};
    lilv_instance_activate(instance);
    std::vector<float> rendered;
    const int inputFrames = int(input.size() / 2);
    int blocks = 0;
    const auto run = [&](int start, int n, bool fromInput) {
        if (betweenBlocks)
            betweenBlocks(blocks++);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                host.input(c)[i] = fromInput ? input[size_t(2 * (start + i) + c)] / 32768.0f : 0.0f;
        host.run(instance, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                rendered.push_back(host.output(c)[i]);
    };
    for (int at = 0; at < inputFrames; at += kBlock)
        run(at, std::min(kBlock, inputFrames - at), true);
    for (int at = 0; at < tailFrames; at += kBlock)
        run(at, std::min(kBlock, tailFrames - at), false);
    lilv_instance_deactivate(instance);
    return rendered;
}

// JUCE's text form of a memory block ("size.chars", six bits a character,
// least significant first), decoded: the processor's state inside the LV2's.
std::string decodeJuceBase64(const std::string& text)
{
    static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    std::string bytes(std::stoul(text.substr(0, dot)), '\0');
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size() && text[i] != '\0'; ++i)
    {
        const auto value = table.find(text[i]);
        for (int b = 0; b < 6 && bit / 8 < bytes.size(); ++b, ++bit)
            if ((value >> b) & 1)
                bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

std::string stateString(vorlune::test::Lv2Host& host, LilvInstance* instance)
{
    for (const auto& property : host.saveState(instance))
        if (property.key == host.mapped(kStateKey.c_str()))
            return property.bytes;
    return {};
}
} // namespace

// What a port-only host reads from the bundle: the two ports with the
// parameters' ranges, defaults and units; the six advanced settings stay
// parameters (no ports).
TEST(Lv2ControlPorts, EveryParameterIsAnInputControlPortLikeItsParameter)
{
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_NE(host.instantiate(), nullptr);
    LilvWorld* world = host.lilvWorld();
    const LilvPlugin* plugin = host.lilvPlugin();
    const auto node = [&](const char* uri) { return lilv_new_uri(world, uri); };
    LilvNode* input = node(LV2_CORE__InputPort);
    LilvNode* control = node(LV2_CORE__ControlPort);
    LilvNode* unitPredicate = node("http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* groupPredicate = node("http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* priorityPredicate = node("http://lv2plug.in/ns/ext/port-props#displayPriority");
    LilvNode* shortName = node(LV2_CORE_PREFIX "shortName");
    LilvNode* notOnGui = node("http://lv2plug.in/ns/ext/port-props#notOnGUI");
    const auto one = [&](const LilvPort* port, const LilvNode* predicate) {
        LilvNodes* values = lilv_port_get_value(plugin, port, predicate);
        std::string text = lilv_nodes_size(values) == 1 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
        lilv_nodes_free(values);
        return text;
    };

    // The ports of earlier versions keep their indices; the six follow.
    const char* const symbols[] = { "audio_in_1", "audio_in_2",   "audio_out_1", "audio_out_2", "in",     "out",
                                    "latency",    "freeWheeling", "enabled",     "open",        "mix",    "size",
                                    "diffusion",  "spread",       "feedback",    "modDepth",    "modRate" };
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), std::size(symbols));
    for (uint32_t index = 0; index < std::size(symbols); ++index)
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, index))),
                     symbols[index]);

    // Name, range and unit as the parameters have them; the six start where
    // OPENING's default puts them.
    struct Expected
    {
        const char* name;
        float maximum;
        const char* unit;
    };
    const Expected expected[]
        = { { "Opening", 100, "pc" }, { "Mix", 100, "pc" },     { "Size", 100, "pc" },    { "Diffusion", 100, "pc" },
            { "Spread", 100, "pc" },  { "Feedback", 99, "pc" }, { "Mod Depth", 5, "ms" }, { "Mod Rate", 100, "pc" } };
    const auto curve = vorlune::macro::parameterValues(vorlune::macro::kDefaultOpening);
    const float defaults[]
        = { vorlune::macro::kDefaultOpening, 50, curve[0], curve[1], curve[2], curve[3], curve[4], curve[5] };
    int lastPriority = 1000;
    for (size_t position = 0; position < vorlune::ids::all.size(); ++position)
    {
        const char* id = vorlune::ids::all[position];
        SCOPED_TRACE(id);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, uint32_t(9 + position));
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), id);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), expected[position].name);
        lilv_node_free(name);
        const auto brief = one(port, shortName);
        EXPECT_FALSE(brief.empty());
        EXPECT_LE(brief.size(), 16u);
        LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, &fallback, &minimum, &maximum);
        ASSERT_TRUE(fallback != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_EQ(lilv_node_as_float(fallback), defaults[position]);
        EXPECT_EQ(lilv_node_as_float(minimum), 0.0f);
        EXPECT_EQ(lilv_node_as_float(maximum), expected[position].maximum);
        lilv_node_free(fallback);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        EXPECT_EQ(one(port, unitPredicate),
                  std::string("http://lv2plug.in/ns/extensions/units#") + expected[position].unit);
        // OPENING and MIX first.
        const int priority = std::stoi(one(port, priorityPredicate));
        EXPECT_LT(priority, lastPriority);
        lastPriority = priority;
    }
    // Only audio ports are in port groups: GStreamer takes every port in a
    // group for an audio channel of it.
    LilvNode* audio = node(LV2_CORE__AudioPort);
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        EXPECT_EQ(! one(port, groupPredicate).empty(), lilv_port_is_a(plugin, port, audio)) << symbols[index];
    }
    lilv_node_free(audio);
    // The host's bypass starts engaged even in a host that starts every
    // toggle off (GStreamer): an integer 0..1 defaulting to 1.
    {
        LilvNode* symbol = lilv_new_string(world, "enabled");
        const LilvPort* enabled = lilv_plugin_get_port_by_symbol(plugin, symbol);
        LilvNode* toggled = node(LV2_CORE__toggled);
        LilvNode* integer = node(LV2_CORE__integer);
        EXPECT_FALSE(lilv_port_has_property(plugin, enabled, toggled));
        EXPECT_TRUE(lilv_port_has_property(plugin, enabled, integer));
        LilvNode* fallback = node(LV2_CORE__default);
        EXPECT_EQ(one(enabled, fallback), "1");
        for (LilvNode* n : { symbol, toggled, integer, fallback })
            lilv_node_free(n);
    }
    for (const char* hidden : { "enabled", "freeWheeling", "latency" })
    {
        LilvNode* symbol = lilv_new_string(world, hidden);
        EXPECT_TRUE(lilv_port_has_property(plugin, lilv_plugin_get_port_by_symbol(plugin, symbol), notOnGui)) << hidden;
        lilv_node_free(symbol);
    }

    // Nothing a port-only host cannot use: no parameter set by messages, and
    // no feature required at all (hosts such as ecasound pass none); the URID
    // map, for the state, is optional.
    LilvNode* writable = node(LV2_PATCH__writable);
    LilvNodes* writables = lilv_plugin_get_value(plugin, writable);
    EXPECT_EQ(lilv_nodes_size(writables), 0u);
    lilv_nodes_free(writables);
    lilv_node_free(writable);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    LilvNode* map = node(LV2_URID__map);
    EXPECT_TRUE(lilv_nodes_contains(optional, map));
    lilv_node_free(map);
    lilv_nodes_free(optional);
    for (LilvNode* n : { input, control, unitPredicate, groupPredicate, priorityPredicate, shortName, notOnGui })
        lilv_node_free(n);
}

// Ports that a host sets before activating (jalv -c open=80, a session's
// saved values) are where the sound starts: the same samples as the tool
// renders with the same settings, with no glide from the defaults.
TEST(Lv2ControlPorts, PortsSetBeforeActivatingRenderLikeTheTool)
{
    const ToolInput tool("ports", int(kRate) / 2);
    const auto& input = tool.input;

    struct Case
    {
        float open, mix;
    };
    for (const Case c : { Case { 80.0f, 100.0f }, Case { 0.0f, 30.0f }, Case { 100.0f, 72.5f } })
    {
        SCOPED_TRACE("open " + std::to_string(c.open) + ", mix " + std::to_string(c.mix));
        const auto fromTool
            = tool.render("--set open=" + std::to_string(c.open) + " --set mix=" + std::to_string(c.mix) + " --tail 1");
        ASSERT_TRUE(fromTool);

        vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
        ASSERT_TRUE(host.found());
        const auto fromLv2 = renderThroughLv2(
            host,
            [&](LilvInstance*) {
                *host.control("open") = c.open;
                *host.control("mix") = c.mix;
                return true;
            },
            input, int(kRate));

        ASSERT_EQ(fromLv2.size(), fromTool->size());
        EXPECT_EQ(std::memcmp(fromLv2.data(), fromTool->data(), fromLv2.size() * sizeof(float)), 0);
    }
}

// A host that sets OPENING alone once it has activated (ffmpeg's filter, a
// host starting before its session's values arrive) sounds as the tool, bit
// for bit, whether the six are written back before the sound, in the middle
// of it (the message thread given time to at the fourth block), or not at all.
TEST(Lv2ControlPorts, OpeningAloneSoundsAsTheToolWhereverTheWriteBackLands)
{
    const ToolInput tool("opening", int(kRate) / 4);
    std::vector<float> openings;
    for (float o = 0.0f; o <= 100.0f; o += 12.5f)
        openings.push_back(o);
    for (float o : { 33.333f, 70.26f, 99.99f })
        openings.push_back(o);
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_TRUE(host.found());
    for (const float opening : openings)
    {
        SCOPED_TRACE(opening);
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", double(opening));
        const auto fromTool = tool.render(std::string("--set open=") + text + " --tail 0.25");
        ASSERT_TRUE(fromTool);
        for (const bool waitMidway : { false, true })
        {
            const auto fromLv2 = renderThroughLv2(
                host, [](LilvInstance*) { return true; }, tool.input, int(kRate) / 4,
                [&](int block) {
                    if (block == 0)
                        *host.control("open") = opening;
                    else if (block == 3 && waitMidway)
                        usleep(100000);
                });
            ASSERT_EQ(fromLv2.size(), fromTool->size());
            EXPECT_EQ(std::memcmp(fromLv2.data(), fromTool->data(), fromLv2.size() * sizeof(float)), 0)
                << (waitMidway ? "written back midway" : "written back whenever");
        }
    }
}

// A real-time host keeps running a plug-in through a long pause (mod-host,
// JACK). A port moved during it, after the tail has died, is in force from
// the first sample of the next take: MIX 0 gives the dry take exactly.
TEST(Lv2ControlPorts, APortMovedInAPauseIsHeardFromTheFirstSampleOfTheNextTake)
{
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    LilvInstance* instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    lilv_instance_activate(instance);
    const auto take = noise(int(kRate) / 2);
    const auto play = [&](bool sound) {
        std::vector<float> out;
        for (size_t at = 0; at < take.size() / 2; at += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
                for (int c = 0; c < 2; ++c)
                    host.input(c)[i] = sound ? take[2 * (at + size_t(i)) + size_t(c)] / 32768.0f : 0.0f;
            host.run(instance, kBlock);
            for (int i = 0; i < kBlock; ++i)
                for (int c = 0; c < 2; ++c)
                    out.push_back(host.output(c)[i]);
        }
        return out;
    };
    play(true);
    for (int second = 0; second < 70; ++second)
        play(false), play(false);
    *host.control("mix") = 0.0f;
    const auto second = play(true);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(second[i], take[i] / 32768.0f) << "sample " << i;
    lilv_instance_deactivate(instance);
}

// The factory presets as hosts list and apply them through lilv (Ardour,
// Carla, Qtractor and jalv among them): each under its name, none without
// one, and applied before activating, the same samples as the tool's render
// with --preset. The plug-in is a reverb to the hosts' browsers.
TEST(Lv2ControlPorts, FactoryPresetsAreListedByNameAndSoundAsTheTools)
{
    const ToolInput tool("presets", int(kRate) / 4);
    const auto& input = tool.input;
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_TRUE(host.found());

    LilvWorld* world = host.lilvWorld();
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(host.lilvPlugin(), presetClass);
    std::multiset<std::string> labels;
    LILV_FOREACH(nodes, i, related)
    {
        const LilvNode* preset = lilv_nodes_get(related, i);
        lilv_world_load_resource(world, preset);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        labels.insert(name != nullptr ? lilv_node_as_string(name) : "");
        lilv_node_free(name);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    std::multiset<std::string> names;
    for (const auto& preset : vorlune::presets::factory())
        names.insert(preset.name);
    EXPECT_EQ(labels, names);
    // And the class the hosts' browsers file it under.
    LilvNode* type = lilv_new_uri(world, LILV_NS_RDF "type");
    LilvNode* reverb = lilv_new_uri(world, LV2_CORE__ReverbPlugin);
    EXPECT_TRUE(lilv_world_ask(world, lilv_plugin_get_uri(host.lilvPlugin()), type, reverb));
    lilv_node_free(reverb);
    lilv_node_free(type);

    for (const auto& preset : vorlune::presets::factory())
    {
        SCOPED_TRACE(preset.name);
        const auto slug = vorlune::presets::slug(preset);
        const auto fromTool = tool.render("--preset " + slug + " --tail 0.5");
        ASSERT_TRUE(fromTool);
        const auto fromLv2 = renderThroughLv2(
            host,
            [&](LilvInstance* instance) {
                return host.applyPreset(instance, std::string(VORLUNE_LV2_URI) + "#" + slug);
            },
            input, int(kRate) / 2);
        ASSERT_EQ(fromLv2.size(), fromTool->size());
        EXPECT_EQ(std::memcmp(fromLv2.data(), fromTool->data(), fromLv2.size() * sizeof(float)), 0);
    }
}

// A host that moves a port while playing is heard from that block on: the
// same samples as with the port held, up to the block where it moved, and
// different samples within it.
TEST(Lv2ControlPorts, AMovedPortIsHeardFromTheBlockItMovesIn)
{
    constexpr int kMovesAt = 20;
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_TRUE(host.found());
    const auto input = noise(kBlock * 40);

    for (const char* symbol : { "mix", "open" })
    {
        SCOPED_TRACE(symbol);
        std::vector<float> rendered[2];
        for (int moved = 0; moved < 2; ++moved)
        {
            LilvInstance* instance = host.instantiate();
            ASSERT_NE(instance, nullptr);
            *host.control("open") = 35.0f;
            *host.control("mix") = 50.0f;
            lilv_instance_activate(instance);
            for (int block = 0; block < 40; ++block)
            {
                if (moved == 1 && block == kMovesAt)
                    *host.control(symbol) = 90.0f;
                for (int i = 0; i < kBlock; ++i)
                    for (int c = 0; c < 2; ++c)
                        host.input(c)[i] = input[size_t(2 * (block * kBlock + i) + c)] / 32768.0f;
                host.run(instance, kBlock);
                for (int i = 0; i < kBlock; ++i)
                    for (int c = 0; c < 2; ++c)
                        rendered[moved].push_back(host.output(c)[i]);
            }
            lilv_instance_deactivate(instance);
        }
        const size_t blockStart = size_t(kMovesAt * kBlock * 2), blockEnd = blockStart + size_t(kBlock * 2);
        EXPECT_TRUE(std::equal(rendered[0].begin(), rendered[0].begin() + long(blockStart), rendered[1].begin()));
        EXPECT_FALSE(std::equal(rendered[0].begin() + long(blockStart), rendered[0].begin() + long(blockEnd),
                                rendered[1].begin() + long(blockStart)));
    }
}

// A session or preset restores the state while the host's ports hold their
// values (an old session, saved before the ports existed, holds none: the
// ports sit at their defaults). The state's OPENING and MIX stay until the
// host moves a port; then the moved one wins.
TEST(Lv2ControlPorts, RestoredStateKeepsItsValuesUntilAPortMoves)
{
    std::ifstream file(std::string(VORLUNE_FIXTURES) + "/lv2-state-0.4.4-custom.txt");
    std::string saved { std::istreambuf_iterator<char>(file), {} };
    ASSERT_NE(decodeJuceBase64(saved).find(R"(<PARAM id="open" value="81.0"/>)"), std::string::npos);
    saved.push_back('\0'); // as the plug-in stores it

    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    ASSERT_TRUE(host.found());
    // As a host opens a session: instantiate, restore, activate, run.
    LilvInstance* instance = host.instantiate(); // its ports at their defaults
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(host.restoreState(instance,
                                  { { host.mapped(kStateKey.c_str()), host.mapped(LV2_ATOM__String),
                                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, saved } }));
    lilv_instance_activate(instance);
    for (int block = 0; block < 8; ++block)
        host.run(instance, kBlock);
    EXPECT_EQ(stateString(host, instance), saved);

    *host.control("open") = 20.0f;
    host.run(instance, kBlock);
    const auto moved = decodeJuceBase64(stateString(host, instance));
    EXPECT_NE(moved.find(R"(<PARAM id="open" value="20.0"/>)"), std::string::npos) << moved;
    EXPECT_NE(moved.find(R"(<PARAM id="mix" value="27.00000190734863"/>)"), std::string::npos) << moved;
    lilv_instance_deactivate(instance);
}

namespace
{
// A parameter's value in the processor's state (its XML inside the LV2's).
float savedValue(const std::string& xml, const char* id)
{
    const auto key = std::string("<PARAM id=\"") + id + "\" value=\"";
    const auto at = xml.find(key);
    return at == std::string::npos ? NAN : std::stof(xml.substr(at + key.size()));
}

// Runs the instance (silence) for a little while: the curve's write-back
// into the six parameters runs on the plug-in's own timer meanwhile.
void runAWhile(vorlune::test::Lv2Host& host, LilvInstance* instance)
{
    for (int i = 0; i < 12; ++i)
    {
        host.run(instance, kBlock);
        usleep(20000);
    }
}
} // namespace

// What a host that only has ports hears: OPENING alone moves the six along
// its curve (their ports keep the host's old values), one of the six moved
// takes its value, and OPENING set in the same block as any of the six is
// the host setting all eight: exactly the eight values its ports hold, also
// where the curve had moved a setting away from its port.
TEST(Lv2ControlPorts, APortOnlyHostHearsTheCurveAndExactlyTheEightItSetsTogether)
{
    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    LilvInstance* instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    lilv_instance_activate(instance);
    const auto& advanced = vorlune::ids::advanced;
    const auto saved = [&] { return decodeJuceBase64(stateString(host, instance)); };
    std::array<float, 6> ports {};
    for (size_t i = 0; i < 6; ++i)
        ports[i] = *host.control(advanced[i]);

    *host.control("open") = 80.0f;
    runAWhile(host, instance);
    auto xml = saved();
    const auto curve = vorlune::macro::parameterValues(80.0f);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(savedValue(xml, advanced[i]), curve[i]) << "after OPENING alone: " << advanced[i];
        EXPECT_EQ(*host.control(advanced[i]), ports[i]); // a plug-in never writes its input ports
    }

    *host.control("size") = 20.0f;
    runAWhile(host, instance);
    xml = saved();
    EXPECT_EQ(savedValue(xml, "size"), 20.0f);
    EXPECT_EQ(savedValue(xml, "diffusion"), curve[1]) << "moving one of the six moves only it";

    // A snapshot: OPENING and feedback change, the other five ports are set
    // to what they held (diffusion's is still the default, which the curve
    // had moved away from).
    *host.control("open") = 50.0f;
    *host.control("mix") = 40.0f;
    *host.control("feedback") = 30.0f;
    runAWhile(host, instance);
    xml = saved();
    EXPECT_NEAR(savedValue(xml, "open"), 50.0f, 1e-4f);
    EXPECT_NEAR(savedValue(xml, "mix"), 40.0f, 1e-4f);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(savedValue(xml, advanced[i]), *host.control(advanced[i]))
            << "after all eight together: " << advanced[i];
    lilv_instance_deactivate(instance);
}

// Eight ports set at once before activating (off the curve) sound as the
// tool renders the same eight --set options.
TEST(Lv2ControlPorts, EightPortsSetTogetherRenderLikeTheToolsEightSettings)
{
    const ToolInput tool("eight", int(kRate) / 4);
    const auto& input = tool.input;
    const std::pair<const char*, float> settings[]
        = { { "open", 70.0f },   { "mix", 60.0f },     { "size", 25.0f },    { "diffusion", 40.0f },
            { "spread", 90.0f }, { "feedback", 5.0f }, { "modDepth", 2.5f }, { "modRate", 70.0f } };
    std::string options;
    for (const auto& [id, value] : settings)
        options += "--set " + std::string(id) + "=" + std::to_string(value) + " ";
    const auto fromTool = tool.render(options + " --tail 0.5");
    ASSERT_TRUE(fromTool);

    vorlune::test::Lv2Host host(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, kRate, kBlock);
    const auto fromLv2 = renderThroughLv2(
        host,
        [&](LilvInstance*) {
            for (const auto& [id, value] : settings)
                *host.control(id) = value;
            return true;
        },
        input, int(kRate) / 2);
    ASSERT_EQ(fromLv2.size(), fromTool->size());
    EXPECT_EQ(std::memcmp(fromLv2.data(), fromTool->data(), fromLv2.size() * sizeof(float)), 0);
}
