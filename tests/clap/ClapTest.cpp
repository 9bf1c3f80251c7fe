// The built Vorlune.clap in our own CLAP host: scanning, parameters and
// their texts, state, and the samples against the tool's.
#include "clap/ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace
{
using vorlune::test::ClapLibrary;
using vorlune::test::ClapRunner;
using vorlune::test::clapUnderTest;
using vorlune::test::EventList;
using vorlune::test::Instance;

clap_id fnv(const char* text)
{
    std::uint32_t hash = 2166136261u;
    for (; *text != 0; ++text)
        hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
    return hash;
}

} // namespace

TEST(ClapScan, EntryFactoryAndDescriptor)
{
    for (int round = 0; round < 2; ++round)
    {
        ClapLibrary library(clapUnderTest());
        ASSERT_NE(library.factory, nullptr) << dlerror();
        ASSERT_EQ(library.factory->get_plugin_count(library.factory), 1u);
        const auto* d = library.factory->get_plugin_descriptor(library.factory, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, "Vorlune");
        EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
        bool effect = false, reverb = false;
        for (auto* f = d->features; *f != nullptr; ++f)
        {
            effect |= std::strcmp(*f, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) == 0;
            reverb |= std::strcmp(*f, CLAP_PLUGIN_FEATURE_REVERB) == 0;
        }
        EXPECT_TRUE(effect && reverb);
        EXPECT_EQ(library.factory->create_plugin(library.factory, vorlune::test::testHost(), "no.such.plugin"),
                  nullptr);
    }
}

TEST(ClapParams, IdsRangesAndTexts)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    ASSERT_NE(instance.params, nullptr);
    ASSERT_EQ(instance.params->count(instance.plugin), 8u);
    clap_param_info info {};
    ASSERT_TRUE(instance.params->get_info(instance.plugin, 0, &info));
    EXPECT_EQ(info.id, fnv("open"));
    EXPECT_STREQ(info.name, "Opening");
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 100.0);
    EXPECT_EQ(info.default_value, 35.0);
    for (uint32_t i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(instance.params->get_info(instance.plugin, i, &info));
        for (const double f : { 0.0, 0.25, 0.5, 1.0 })
        {
            const double v = info.min_value + f * (info.max_value - info.min_value);
            char text[64];
            ASSERT_TRUE(instance.params->value_to_text(instance.plugin, info.id, v, text, sizeof text));
            double back = -1.0;
            ASSERT_TRUE(instance.params->text_to_value(instance.plugin, info.id, text, &back)) << text;
            char again[64];
            ASSERT_TRUE(instance.params->value_to_text(instance.plugin, info.id, back, again, sizeof again));
            EXPECT_STREQ(text, again) << info.name;
        }
    }
    char text[64];
    ASSERT_TRUE(instance.params->value_to_text(instance.plugin, fnv("mix"), 27.0, text, sizeof text));
    EXPECT_STREQ(text, "27 %");
    double value = 0.0;
    EXPECT_FALSE(instance.params->text_to_value(instance.plugin, fnv("mix"), "loud", &value));
    EXPECT_FALSE(instance.params->get_value(instance.plugin, 12345u, &value));
}

TEST(ClapState, SavedBytesLoadBackToTheSameBytesAndOldStatesLoad)
{
    ClapLibrary library(clapUnderTest());
    Instance a(library), b(library);
    ASSERT_NE(a.state, nullptr);
    std::ifstream file(std::string(VORLUNE_FIXTURES) + "/state-0.4.4-custom.bin", std::ios::binary);
    const std::string fixture { std::istreambuf_iterator<char>(file), {} };
    ASSERT_TRUE(a.load(fixture));
    double open = 0.0;
    ASSERT_TRUE(a.params->get_value(a.plugin, fnv("open"), &open));
    EXPECT_EQ(open, 81.0);
    const auto saved = a.save();
    ASSERT_TRUE(b.load(saved));
    EXPECT_EQ(b.save(), saved);
}

// A host's preset holds the sound alone: saved for a preset, the state has
// the eight values but not the editor's safe mode and panel, and loaded as a
// preset it leaves them as they are; a project (and a duplicate) holds and
// restores everything, as the plain state does.
TEST(ClapState, APresetHoldsTheSoundAProjectEverything)
{
    ClapLibrary library(clapUnderTest());
    Instance a(library), b(library);
    ASSERT_NE(a.stateContext, nullptr);
    std::ifstream file(std::string(VORLUNE_FIXTURES) + "/state-0.4.4-custom.bin", std::ios::binary);
    const std::string fixture { std::istreambuf_iterator<char>(file), {} };
    ASSERT_NE(fixture.find("advancedVisible=\"1\" safeMode=\"1\""), std::string::npos);
    ASSERT_TRUE(a.load(fixture, CLAP_STATE_CONTEXT_FOR_PROJECT));

    const auto project = a.save(CLAP_STATE_CONTEXT_FOR_PROJECT);
    EXPECT_EQ(project, a.save());
    EXPECT_EQ(a.save(CLAP_STATE_CONTEXT_FOR_DUPLICATE), project);
    EXPECT_NE(project.find("advancedVisible=\"1\""), std::string::npos);
    const auto preset = a.save(CLAP_STATE_CONTEXT_FOR_PRESET);
    EXPECT_EQ(preset.find("advancedVisible"), std::string::npos);
    EXPECT_EQ(preset.find("safeMode"), std::string::npos);
    EXPECT_NE(preset.find(R"(<PARAM id="open" value="81.0"/>)"), std::string::npos);

    // b's panel and safe mode as a project set them; a preset of other
    // values (a fresh instance's, flags and all) changes the sound alone.
    ASSERT_TRUE(b.load(project));
    Instance fresh(library);
    ASSERT_TRUE(b.load(fresh.save(), CLAP_STATE_CONTEXT_FOR_PRESET));
    double open = 0.0;
    ASSERT_TRUE(b.params->get_value(b.plugin, fnv("open"), &open));
    EXPECT_EQ(open, 35.0);
    const auto after = b.save();
    EXPECT_NE(after.find("advancedVisible=\"1\""), std::string::npos);
    EXPECT_NE(after.find("safeMode=\"1\""), std::string::npos);
    // Loaded as a project, the fresh state closes the panel, as the plain state does.
    ASSERT_TRUE(b.load(fresh.save(), CLAP_STATE_CONTEXT_FOR_PROJECT));
    EXPECT_NE(b.save().find("advancedVisible=\"0\""), std::string::npos);
}

// One page of remote controls: the eight, in the host's order.
TEST(ClapParams, OneRemoteControlsPageOfTheEight)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    const auto* remote = static_cast<const clap_plugin_remote_controls*>(
        instance.plugin->get_extension(instance.plugin, CLAP_EXT_REMOTE_CONTROLS));
    ASSERT_NE(remote, nullptr);
    ASSERT_EQ(remote->count(instance.plugin), 1u);
    clap_remote_controls_page page {};
    ASSERT_TRUE(remote->get(instance.plugin, 0, &page));
    EXPECT_STREQ(page.page_name, "Vorlune");
    EXPECT_FALSE(page.is_for_preset);
    const char* const hostOrder[] = { "open", "mix", "size", "diffusion", "spread", "feedback", "modDepth", "modRate" };
    static_assert(std::size(hostOrder) == CLAP_REMOTE_CONTROLS_COUNT);
    for (size_t i = 0; i < CLAP_REMOTE_CONTROLS_COUNT; ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, uint32_t(i), &info));
        EXPECT_EQ(page.param_ids[i], info.id) << i;
        EXPECT_EQ(page.param_ids[i], fnv(hostOrder[i])) << i;
    }
    EXPECT_FALSE(remote->get(instance.plugin, 1, &page));
}

namespace
{
// Deterministic 16-bit noise for `frames` frames, then silence to three
// times that length: written as a WAV for the tool, and kept as floats
// (interleaved) for the plug-in.
struct Signal
{
    double rate;
    uint32_t channels, frames;
    std::vector<float> samples;
};

Signal writeNoise(const std::filesystem::path& wav, double rate, uint32_t channels)
{
    Signal signal { rate, channels, uint32_t(rate / 2), {} };
    std::vector<std::int16_t> noise(signal.frames * channels);
    std::uint32_t seed = 7;
    for (auto& s : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(static_cast<std::int16_t>(seed >> 18) / 2);
    }
    for (const auto s : noise)
        signal.samples.push_back(s / 32768.0f);
    std::ofstream out(wav, std::ios::binary);
    const auto le = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 255));
    };
    const auto bytes = std::uint32_t(noise.size() * 2);
    const auto hz = std::uint32_t(rate);
    out << "RIFF";
    le(36 + bytes, 4);
    out << "WAVEfmt ";
    le(16, 4), le(1, 2), le(channels, 2), le(hz, 4), le(hz * channels * 2, 4), le(channels * 2, 2), le(16, 2);
    out << "data";
    le(bytes, 4);
    out.write(reinterpret_cast<const char*>(noise.data()), std::streamsize(bytes));
    return signal;
}

// The tool's render of `in` at OPENING 80 and MIX 100 (interleaved stereo
// floats: its input and a tail of twice the input's length).
std::vector<float> toolRender(const std::filesystem::path& in, uint32_t block, double tailSeconds,
                              const std::string& settings = "--set open=80 --set mix=100")
{
    const auto out = in.parent_path() / "out.wav";
    char command[2048];
    std::snprintf(command, sizeof command, "'%s' render '%s' '%s' %s --block %u --tail %g >/dev/null 2>&1", VORLUNE_CLI,
                  in.c_str(), out.c_str(), settings.c_str(), block, tailSeconds);
    if (std::system(command) != 0)
        return {};
    std::ifstream wav(out, std::ios::binary);
    const std::string file { std::istreambuf_iterator<char>(wav), {} };
    const auto data = file.find("data");
    if (data == std::string::npos)
        return {};
    std::vector<float> samples((file.size() - data - 8) / 4);
    std::memcpy(samples.data(), file.data() + data + 8, samples.size() * 4);
    return samples;
}

// An event a render makes at one frame, at its time inside the block.
using EventAt = std::function<void(EventList&, uint32_t time)>;
void mixTo20(EventList& events, uint32_t time) { events.add(time, fnv("mix"), 20.0); }

// An instance as it stands (its settings made already) over the signal, in
// blocks of `block` frames, as long as the tool's render with a tail of
// twice the signal's length; `event` (MIX moved to 20 unless another is
// given) at frame `eventAt`, inside whatever block holds it. A host with a
// pool of audio threads calls each block from another thread.
std::vector<float> renderAsSet(const Instance& instance, const Signal& signal, uint32_t block,
                               uint32_t eventAt = UINT32_MAX, bool inPlace = false, bool threadPerBlock = false,
                               const EventAt& event = mixTo20)
{
    if (! instance.plugin->activate(instance.plugin, signal.rate, 1, block))
        return {};
    instance.plugin->start_processing(instance.plugin);
    ClapRunner runner(instance.plugin, block, signal.channels);
    runner.inPlace = inPlace;
    EventList events;
    std::vector<float> rendered;
    const uint32_t total = 3 * signal.frames;
    for (uint32_t done = 0; done < total; done += block)
    {
        const uint32_t n = std::min<uint32_t>(block, total - done);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < signal.channels; ++c)
                runner.input(int(c))[i]
                    = done + i < signal.frames ? signal.samples[signal.channels * (done + i) + c] : 0.0f;
        events.clear();
        if (eventAt >= done && eventAt < done + n)
            event(events, eventAt - done);
        if (threadPerBlock)
            std::thread([&] { runner.run(n, events); }).join();
        else
            runner.run(n, events);
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                rendered.push_back(runner.output(c)[i]);
    }
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    return rendered;
}

// The same with OPENING 80 and MIX 100 given before activation.
std::vector<float> renderWith(const Instance& instance, const Signal& signal, uint32_t block,
                              uint32_t eventAt = UINT32_MAX, bool inPlace = false, bool threadPerBlock = false,
                              const EventAt& event = mixTo20)
{
    EventList events;
    events.add(0, fnv("open"), 80.0);
    events.add(0, fnv("mix"), 100.0);
    instance.params->flush(instance.plugin, events.input(), nullptr);
    return renderAsSet(instance, signal, block, eventAt, inPlace, threadPerBlock, event);
}

// The same through a new instance (with the mono-input layout for a mono
// signal).
std::vector<float> clapRender(ClapLibrary& library, const Signal& signal, uint32_t block, uint32_t eventAt = UINT32_MAX,
                              bool inPlace = false)
{
    Instance instance(library);
    if (signal.channels == 1)
    {
        const auto* config = static_cast<const clap_plugin_audio_ports_config*>(
            instance.plugin->get_extension(instance.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
        if (config == nullptr || ! config->select(instance.plugin, 1))
            return {};
    }
    return renderWith(instance, signal, block, eventAt, inPlace);
}

struct WorkDirectory
{
    WorkDirectory() { std::filesystem::create_directories(path); }
    ~WorkDirectory() { std::filesystem::remove_all(path); }
    const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("vorlune-clap-" + std::to_string(::getpid()));
};
} // namespace

namespace
{
// What a host's preset browser gathers from the discovery factory.
struct Crawl
{
    struct Location
    {
        uint32_t flags, kind;
        bool hasPath;
    };
    struct Found
    {
        std::string name, key, pluginId, tag;
        uint32_t flags = 0;
    };
    std::vector<Location> locations;
    std::vector<Found> presets;
};

Crawl crawlPresets(const clap_plugin_entry& entry)
{
    Crawl crawl;
    const auto* factory
        = static_cast<const clap_preset_discovery_factory*>(entry.get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (factory == nullptr || factory->count(factory) != 1)
        return crawl;
    const auto* descriptor = factory->get_descriptor(factory, 0);
    clap_preset_discovery_indexer indexer {
        CLAP_VERSION_INIT,
        "Vorlune tests",
        "Vorlune",
        "",
        "1",
        &crawl,
        [](const clap_preset_discovery_indexer*, const clap_preset_discovery_filetype*) { return true; },
        [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_location* l) {
            static_cast<Crawl*>(i->indexer_data)->locations.push_back({ l->flags, l->kind, l->location != nullptr });
            return true;
        },
        [](const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) { return true; },
        [](const clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; }
    };
    const auto* provider = factory->create(factory, &indexer, descriptor->id);
    if (provider == nullptr || ! provider->init(provider))
        return crawl;
    clap_preset_discovery_metadata_receiver receiver {};
    receiver.receiver_data = &crawl;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver*, int32_t, const char*) {};
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver* r, const char* name, const char* key) {
        static_cast<Crawl*>(r->receiver_data)->presets.push_back({ name, key, {}, {} });
        return true;
    };
    receiver.add_plugin_id = [](const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id) {
        static_cast<Crawl*>(r->receiver_data)->presets.back().pluginId = std::string(id->abi) + ":" + id->id;
    };
    receiver.set_flags = [](const clap_preset_discovery_metadata_receiver* r, uint32_t flags) {
        static_cast<Crawl*>(r->receiver_data)->presets.back().flags = flags;
    };
    receiver.add_feature = [](const clap_preset_discovery_metadata_receiver* r, const char* tag) {
        static_cast<Crawl*>(r->receiver_data)->presets.back().tag = tag;
    };
    for (const auto& l : crawl.locations)
        if (! provider->get_metadata(provider, l.kind, nullptr, &receiver))
            crawl.presets.clear();
    provider->destroy(provider);
    return crawl;
}
} // namespace

// A host's preset browser finds the factory presets through the discovery
// factory, without making an instance: one location inside the plug-in,
// factory content, each preset with its name, a load key, the plug-in's id
// and its bank as a tag. Loaded by its key (the host told it was loaded),
// each sounds as `vorlune render --preset`.
TEST(ClapPresets, TheBrowserFindsEachAndEachLoadsAsTheToolsPreset)
{
    ClapLibrary library(clapUnderTest());
    ASSERT_NE(library.entry, nullptr);
    const auto crawl = crawlPresets(*library.entry);
    ASSERT_EQ(crawl.locations.size(), 1u);
    EXPECT_EQ(crawl.locations[0].kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    EXPECT_EQ(crawl.locations[0].flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    EXPECT_FALSE(crawl.locations[0].hasPath);
    ASSERT_EQ(crawl.presets.size(), 9u);
    EXPECT_EQ(crawl.presets[0].name, "Default");
    EXPECT_EQ(crawl.presets[7].name, "Deep Space");
    EXPECT_EQ(crawl.presets[7].tag, "Spaces");

    struct Told
    {
        std::vector<std::string> loaded, failed;
    } told;
    static const clap_host_preset_load hostLoad {
        [](const clap_host* h, uint32_t, const char*, const char* key, int32_t, const char*) {
            static_cast<Told*>(h->host_data)->failed.push_back(key != nullptr ? key : "");
        },
        [](const clap_host* h, uint32_t, const char*, const char* key) {
            static_cast<Told*>(h->host_data)->loaded.push_back(key);
        },
    };
    const clap_host host = vorlune::test::hostWith(&told, [](const clap_host*, const char* id) -> const void* {
        return std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 ? &hostLoad : nullptr;
    });

    WorkDirectory work;
    const auto signal = writeNoise(work.path / "in.wav", 48000.0, 2);
    for (const auto& found : crawl.presets)
    {
        SCOPED_TRACE(found.name);
        EXPECT_EQ(found.pluginId, "clap:audio.vorlune.Vorlune");
        EXPECT_EQ(found.flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
        EXPECT_FALSE(found.tag.empty());
        Instance instance(library, &host);
        const auto* load = static_cast<const clap_plugin_preset_load*>(
            instance.plugin->get_extension(instance.plugin, CLAP_EXT_PRESET_LOAD));
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(
            load->from_location(instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, found.key.c_str()));
        EXPECT_EQ(told.loaded.back(), found.key);
        const auto fromTool = toolRender(work.path / "in.wav", 512, 1.0, "--preset " + found.key);
        const auto fromClap = renderAsSet(instance, signal, 512);
        ASSERT_EQ(fromClap.size(), fromTool.size());
        EXPECT_EQ(std::memcmp(fromClap.data(), fromTool.data(), fromClap.size() * 4), 0);
    }
    Instance instance(library, &host);
    const auto* load = static_cast<const clap_plugin_preset_load*>(
        instance.plugin->get_extension(instance.plugin, CLAP_EXT_PRESET_LOAD));
    EXPECT_FALSE(load->from_location(instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such"));
    EXPECT_FALSE(load->from_location(instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/x", "default"));
    EXPECT_EQ(told.failed.size(), 2u);
}

// Settings given before activation sound as the tool renders them, sample
// for sample, at every rate and block size a host uses, and in place.
TEST(ClapProcess, SamplesLikeTheToolAtEveryRateAndBlock)
{
    ClapLibrary library(clapUnderTest());
    WorkDirectory work;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto signal = writeNoise(work.path / "in.wav", rate, 2);
        for (const uint32_t block : { 1u, 64u, 4096u })
        {
            const auto fromTool = toolRender(work.path / "in.wav", block, 1.0);
            const auto fromClap = clapRender(library, signal, block);
            ASSERT_EQ(fromClap.size(), fromTool.size()) << rate << " Hz, block " << block;
            EXPECT_EQ(std::memcmp(fromClap.data(), fromTool.data(), fromClap.size() * 4), 0)
                << rate << " Hz, block " << block;
            if (block == 64)
            {
                EXPECT_EQ(clapRender(library, signal, block, UINT32_MAX, true), fromClap) << "in place, " << rate;
            }
        }
    }
}

// An instance activated again, at another rate and block size, sounds as a
// new one: nothing of the earlier run is left in it.
TEST(ClapProcess, ReactivatedAtAnotherRateSoundsAsNew)
{
    ClapLibrary library(clapUnderTest());
    WorkDirectory work;
    const auto at44 = writeNoise(work.path / "in44.wav", 44100.0, 2);
    const auto at96 = writeNoise(work.path / "in96.wav", 96000.0, 2);
    Instance instance(library);
    const auto first = renderWith(instance, at44, 64, 3000);
    const auto second = renderWith(instance, at96, 4096);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(second, clapRender(library, at96, 4096));
    EXPECT_EQ(renderWith(instance, at44, 64, 3000), first);
}

// The mono-input layout (audio-ports-config): chosen while deactivated, it
// changes the input port the host sees and sounds as the tool renders a
// mono file.
TEST(ClapProcess, MonoInputLayout)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    const auto* config = static_cast<const clap_plugin_audio_ports_config*>(
        instance.plugin->get_extension(instance.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
    const auto* ports = static_cast<const clap_plugin_audio_ports*>(
        instance.plugin->get_extension(instance.plugin, CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE(config, nullptr);
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(config->count(instance.plugin), 2u);
    clap_audio_ports_config info {};
    ASSERT_TRUE(config->get(instance.plugin, 1, &info));
    EXPECT_EQ(info.main_input_channel_count, 1u);
    EXPECT_EQ(info.main_output_channel_count, 2u);
    EXPECT_FALSE(config->get(instance.plugin, 2, &info));

    const auto inputChannels = [&] {
        clap_audio_port_info port {};
        return ports->get(instance.plugin, 0, true, &port) ? port.channel_count : 0u;
    };
    EXPECT_EQ(inputChannels(), 2u);
    ASSERT_TRUE(config->select(instance.plugin, 1));
    EXPECT_EQ(inputChannels(), 1u);
    EXPECT_FALSE(config->select(instance.plugin, 7));
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 512));
    EXPECT_FALSE(config->select(instance.plugin, 0)) << "a layout is chosen only while deactivated";
    instance.plugin->deactivate(instance.plugin);
    ASSERT_TRUE(config->select(instance.plugin, 0));
    EXPECT_EQ(inputChannels(), 2u);

    WorkDirectory work;
    const auto signal = writeNoise(work.path / "in.wav", 48000.0, 1);
    const auto fromTool = toolRender(work.path / "in.wav", 512, 1.0);
    const auto fromClap = clapRender(library, signal, 512);
    ASSERT_EQ(fromClap.size(), fromTool.size());
    EXPECT_EQ(std::memcmp(fromClap.data(), fromTool.data(), fromClap.size() * 4), 0);
}

// A parameter event in the middle of a block is heard from its sample, as
// if the block had been split there.
TEST(ClapProcess, EventsApplyAtTheirSample)
{
    ClapLibrary library(clapUnderTest());
    WorkDirectory work;
    const auto signal = writeNoise(work.path / "in.wav", 48000.0, 2);
    const auto plain = clapRender(library, signal, 256);
    const auto moved = clapRender(library, signal, 256, 1000);
    ASSERT_EQ(plain.size(), moved.size());
    ASSERT_GT(plain.size(), 2000u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 2000, moved.begin()));
    EXPECT_NE(plain[2000], moved[2000]);
    // The same change at the same sample through blocks that end there.
    EXPECT_EQ(clapRender(library, signal, 1000, 1000), moved);
}

// A host's modulation is heard as the parameter's value plus the offset
// (limited to its range), from its sample on, as a host's own change of the
// value would be; it is never written: the parameters, the six under a
// modulated OPENING and the saved state keep their values, and the sound
// returns to them when the modulation goes back to 0.
TEST(ClapParams, ModulationIsHeardAndNeverWritten)
{
    ClapLibrary library(clapUnderTest());
    WorkDirectory work;
    const auto signal = writeNoise(work.path / "in.wav", 48000.0, 2);
    const auto path = work.path / "in.wav";
    Instance instance(library);
    for (uint32_t i = 0; i < 8; ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE(instance.params->get_info(instance.plugin, i, &info));
        EXPECT_NE(info.flags & CLAP_PARAM_IS_MODULATABLE, 0u) << info.name;
    }
    const auto flush = [&](const std::initializer_list<std::pair<const char*, double>>& mods) {
        EventList events;
        for (const auto& [id, amount] : mods)
            events.modulate(0, fnv(id), amount);
        instance.params->flush(instance.plugin, events.input(), nullptr);
    };
    const auto values = [&] {
        std::vector<double> all;
        for (const char* id : { "open", "mix", "size", "diffusion", "spread", "feedback", "modDepth", "modRate" })
        {
            double v = -1.0;
            instance.params->get_value(instance.plugin, fnv(id), &v);
            all.push_back(v);
        }
        return all;
    };
    {
        EventList events;
        events.add(0, fnv("open"), 50.0);
        events.add(0, fnv("mix"), 70.0);
        instance.params->flush(instance.plugin, events.input(), nullptr);
    }
    const auto own = toolRender(path, 512, 1.0, "--set open=50 --set mix=70");
    ASSERT_EQ(renderAsSet(instance, signal, 512), own);
    const auto state = instance.save();
    const auto held = values();

    // OPENING 50 + 30 and MIX 70 + 40 (limited to 100): the tool's OPENING 80
    // and MIX 100. Not a number, and one voice's modulation, are ignored.
    flush({ { "open", 30.0 }, { "mix", 40.0 }, { "size", std::nan("") } });
    {
        EventList events;
        events.modulate(0, fnv("feedback"), 50.0, 3);
        instance.params->flush(instance.plugin, events.input(), nullptr);
    }
    EXPECT_EQ(renderAsSet(instance, signal, 512), toolRender(path, 512, 1.0));
    EXPECT_EQ(values(), held);
    EXPECT_EQ(instance.save(), state);
    // One of the six on top of a modulated OPENING: from the curve there.
    flush({ { "size", 50.0 } });
    EXPECT_EQ(renderAsSet(instance, signal, 512),
              toolRender(path, 512, 1.0, "--set open=80 --set mix=100 --set size=100"));
    EXPECT_EQ(values(), held);
    flush({ { "open", 0.0 }, { "mix", 0.0 }, { "size", 0.0 } });
    EXPECT_EQ(renderAsSet(instance, signal, 512), own);
    EXPECT_EQ(instance.save(), state);

    // Inside a block, a modulation sounds as the value it sums to set at the
    // same sample (OPENING 80 and MIX 100 set before), glide and all.
    const struct
    {
        const char* id;
        double value, amount;
    } moves[] = { { "mix", 20.0, -80.0 }, { "open", 50.0, -30.0 }, { "size", 100.0, 50.0 } };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.id);
        Instance set(library), modulated(library);
        const auto byValue = renderWith(set, signal, 256, 1000, false, false,
                                        [&](EventList& e, uint32_t t) { e.add(t, fnv(move.id), move.value); });
        const auto byModulation = renderWith(modulated, signal, 256, 1000, false, false, [&](EventList& e, uint32_t t) {
            e.modulate(t, fnv(move.id), move.amount);
        });
        ASSERT_FALSE(byValue.empty());
        EXPECT_EQ(byModulation, byValue);
        EXPECT_NE(byValue, toolRender(path, 256, 1.0));
    }
}

// After the input falls silent and the tail has died away, process() says
// the plug-in sleeps; a host that keeps calling gets exact zeros, and the
// first sounding block wakes it (it says continue, and sounds).
TEST(ClapProcess, SleepsAfterADeadTailAndWakesOnSound)
{
    constexpr uint32_t kBlock = 512;
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    EventList events;
    events.add(0, fnv("open"), 0.0);
    events.add(0, fnv("size"), 0.0);
    events.add(0, fnv("feedback"), 0.0);
    instance.params->flush(instance.plugin, events.input(), nullptr);
    events.clear();
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, kBlock));
    ASSERT_TRUE(instance.plugin->start_processing(instance.plugin));
    ClapRunner runner(instance.plugin, kBlock);
    std::uint32_t seed = 3;
    const auto fill = [&](bool sound) {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kBlock; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                runner.input(c)[i]
                    = sound ? static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) * 0x1p-24f : 0.0f;
            }
    };
    for (int b = 0; b < 20; ++b)
    {
        fill(true);
        EXPECT_EQ(runner.run(kBlock, events), CLAP_PROCESS_CONTINUE);
    }
    int silentBlocks = 0;
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    for (; silentBlocks < 48000 * 30 / int(kBlock) && status != CLAP_PROCESS_SLEEP; ++silentBlocks)
    {
        fill(false);
        status = runner.run(kBlock, events);
    }
    ASSERT_EQ(status, CLAP_PROCESS_SLEEP) << "after " << silentBlocks << " silent blocks";
    std::printf("asleep after %.2f s of silence\n", silentBlocks * double(kBlock) / 48000.0);
    const auto* tail
        = static_cast<const clap_plugin_tail*>(instance.plugin->get_extension(instance.plugin, CLAP_EXT_TAIL));
    ASSERT_NE(tail, nullptr);
    EXPECT_GE(tail->get(instance.plugin), uint32_t(silentBlocks) * kBlock) << "the told tail ends before the sound";
    fill(false);
    EXPECT_EQ(runner.run(kBlock, events), CLAP_PROCESS_SLEEP);
    for (uint32_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(runner.output(0)[i], 0.0f);
    fill(true);
    EXPECT_EQ(runner.run(kBlock, events), CLAP_PROCESS_CONTINUE);
    EXPECT_NE(runner.output(0)[0], 0.0f);
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
}

// The editor in a window of the host's, with the host's loop driving JUCE's
// (the display connection's fds and a timer), while audio runs on its own
// thread: scaled by 2, resized by the host within the editor's rules, and
// closed leaving no fd or timer registered.
namespace
{
struct LoopHost
{
    std::set<int> fds;
    std::map<clap_id, uint32_t> timers;
    clap_id nextTimer = 1;
    int resizeRequests = 0;

    clap_host_timer_support timerSupport {
        [](const clap_host* h, uint32_t period, clap_id* id) {
            auto& self = *static_cast<LoopHost*>(h->host_data);
            *id = self.nextTimer++;
            self.timers[*id] = period;
            return true;
        },
        [](const clap_host* h, clap_id id) { return static_cast<LoopHost*>(h->host_data)->timers.erase(id) == 1; },
    };
    clap_host_posix_fd_support fdSupport {
        [](const clap_host* h, int fd, clap_posix_fd_flags_t) {
            return static_cast<LoopHost*>(h->host_data)->fds.insert(fd).second;
        },
        [](const clap_host*, int, clap_posix_fd_flags_t) { return true; },
        [](const clap_host* h, int fd) { return static_cast<LoopHost*>(h->host_data)->fds.erase(fd) == 1; },
    };
    clap_host_gui gui {
        [](const clap_host*) {},
        [](const clap_host* h, uint32_t, uint32_t) {
            ++static_cast<LoopHost*>(h->host_data)->resizeRequests;
            return true;
        },
        [](const clap_host*) { return false; },
        [](const clap_host*) { return false; },
        [](const clap_host*, bool) {},
    };
    clap_host host = vorlune::test::hostWith(this, [](const clap_host* h, const char* id) -> const void* {
        auto& self = *static_cast<LoopHost*>(h->host_data);
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &self.timerSupport;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &self.fdSupport;
        if (std::strcmp(id, CLAP_EXT_GUI) == 0)
            return &self.gui;
        return nullptr;
    });

    // The host's loop for a while: fds ready to read, then the timers.
    void spin(const clap_plugin* plugin, double seconds)
    {
        const auto* timerExt
            = static_cast<const clap_plugin_timer_support*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto* fdExt = static_cast<const clap_plugin_posix_fd_support*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            std::vector<pollfd> polled;
            for (const int fd : fds)
                polled.push_back({ fd, POLLIN, 0 });
            ::poll(polled.data(), polled.size(), 10);
            for (const auto& p : polled)
                if ((p.revents & POLLIN) != 0)
                    fdExt->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
            for (const auto& [id, period] : std::map<clap_id, uint32_t>(timers))
                timerExt->on_timer(plugin, id);
        }
    }
};
} // namespace

namespace
{
// The one window an editor puts in the host's window (0 if not one), and
// that window's attributes.
std::pair<Window, XWindowAttributes> editorWindowIn(Display* display, Window parent)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    std::pair<Window, XWindowAttributes> found { 0, {} };
    if (count == 1)
    {
        found.first = children[0];
        XGetWindowAttributes(display, children[0], &found.second);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}
} // namespace

TEST(ClapGui, OpensScalesResizesAndClosesWhileAudioRuns)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    // As every toolkit a host is built on does: X errors are reported, not
    // fatal (JUCE leaves that to the host inside a plug-in).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2000, 1500, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    ClapLibrary library(clapUnderTest());
    LoopHost loop;
    const auto* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    const clap_plugin* plugin = library.factory->create_plugin(library.factory, &loop.host, descriptor->id);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    std::atomic<bool> running { true };
    std::thread audio([&] {
        plugin->start_processing(plugin);
        ClapRunner runner(plugin, 256);
        EventList none;
        while (running)
        {
            runner.input(0)[0] = 0.5f;
            runner.run(256, none);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        plugin->stop_processing(plugin);
    });

    const auto* gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(loop.fds.empty());
    EXPECT_EQ(loop.timers.size(), 1u);
    ASSERT_TRUE(gui->set_scale(plugin, 2.0));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 800u);
    clap_window window { CLAP_WINDOW_API_X11, {} };
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    ASSERT_TRUE(gui->show(plugin));
    loop.spin(plugin, 0.5);

    const auto childSize = [&] {
        const auto [child, attributes] = editorWindowIn(display, parent);
        return child != 0 ? std::make_pair(unsigned(attributes.width), unsigned(attributes.height))
                          : std::make_pair(0u, 0u);
    };
    EXPECT_EQ(childSize(), std::make_pair(1200u, 800u));

    // The host asks for a size the editor's rules do not allow; it gets the
    // nearest one (the aspect kept, at most 2400 pixels wide at scale 2).
    uint32_t askW = 3000, askH = 900;
    ASSERT_TRUE(gui->adjust_size(plugin, &askW, &askH));
    EXPECT_EQ(askW * 400, askH * 600) << askW << " x " << askH;
    EXPECT_LE(askW, 2400u);
    ASSERT_TRUE(gui->set_size(plugin, askW, askH));
    loop.spin(plugin, 0.3);
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(askW, askH));
    EXPECT_EQ(childSize(), std::make_pair(askW, askH));

    ASSERT_TRUE(gui->hide(plugin));
    gui->destroy(plugin);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    running = false;
    audio.join();
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

namespace
{
// An instance of a host with its own loop, its editor in a window of the
// host's, as a real host keeps several (side by side: a covered window's
// pixels cannot be read back).
struct EditorHost
{
    EditorHost(ClapLibrary& library, Display* displayIn, int y = 0, unsigned width = 620, unsigned height = 420)
        : display(displayIn)
    {
        const auto* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
        plugin = library.factory->create_plugin(library.factory, &loop.host, descriptor->id);
        if (plugin != nullptr && plugin->init(plugin))
            gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, y, width, height, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    ~EditorHost()
    {
        close();
        if (plugin != nullptr)
            plugin->destroy(plugin);
        XDestroyWindow(display, parent);
        XSync(display, False);
    }
    bool open()
    {
        clap_window window { CLAP_WINDOW_API_X11, {} };
        window.x11 = parent;
        opened = gui != nullptr && gui->create(plugin, CLAP_WINDOW_API_X11, false) && gui->set_parent(plugin, &window)
            && gui->show(plugin);
        return opened;
    }
    void close()
    {
        if (opened)
            gui->destroy(plugin);
        opened = false;
    }
    // The share of the editor window's pixels in the editor's background
    // colour: near 0 while nothing has been drawn.
    double painted() const
    {
        const auto [child, attributes] = editorWindowIn(display, parent);
        if (child == 0)
            return 0.0;
        XImage* image = XGetImage(display, child, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0.0;
        long background = 0;
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2)
                background += (XGetPixel(image, x, y) & 0xffffff) == 0x1e1420;
        XDestroyImage(image);
        return double(background) / (double(attributes.width / 2) * double(attributes.height / 2));
    }

    Display* display;
    LoopHost loop;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_gui* gui = nullptr;
    Window parent = 0;
    bool opened = false;
};

// The host's loop for every open editor at once, for a while.
void spin(std::initializer_list<EditorHost*> hosts, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        for (auto* h : hosts)
            if (h->opened)
                h->loop.spin(h->plugin, 0.01);
}
} // namespace

// A real host's lifecycle around editors: a probe instance created and
// destroyed before the one it keeps (as Qtractor does on every session
// load), an editor closed and opened again, two editors at once, one
// instance destroyed while another's editor stays open, and the last
// instance gone while the host still holds the module. Each editor paints
// every time, soon after it is shown.
TEST(ClapGui, PaintsEveryTimeWhateverTheHostCreatesAndDestroys)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    constexpr double kPaint = 0.4; // seconds of the host's loop
    constexpr double kShare = 0.2; // of the editor in its background colour
    {
        ClapLibrary library(clapUnderTest());
        {
            EditorHost probe(library, display);
            ASSERT_NE(probe.gui, nullptr);
        }
        auto first = std::make_unique<EditorHost>(library, display);
        ASSERT_TRUE(first->open());
        spin({ first.get() }, kPaint);
        EXPECT_GT(first->painted(), kShare) << "after a probe";
        first->close();
        ASSERT_TRUE(first->open());
        spin({ first.get() }, kPaint);
        EXPECT_GT(first->painted(), kShare) << "opened again";

        EditorHost second(library, display, 420, 960, 604);
        ASSERT_TRUE(second.open());
        spin({ first.get(), &second }, kPaint);
        EXPECT_GT(first->painted(), kShare) << "beside a second editor";
        EXPECT_GT(second.painted(), kShare) << "the second editor";

        first.reset();
        uint32_t w = 900, h = 600;
        ASSERT_TRUE(second.gui->adjust_size(second.plugin, &w, &h));
        ASSERT_TRUE(second.gui->set_size(second.plugin, w, h));
        spin({ &second }, kPaint);
        EXPECT_GT(second.painted(), kShare) << "resized after the other instance went";
        second.close();
    }
    {
        // The host keeps the module (its init) while no instance lives.
        ClapLibrary library(clapUnderTest());
        std::make_unique<EditorHost>(library, display).reset();
        EditorHost again(library, display);
        ASSERT_TRUE(again.open());
        spin({ &again }, kPaint);
        EXPECT_GT(again.painted(), kShare) << "after the last instance went";
    }
    XCloseDisplay(display);
}

// JUCE's own message loop (the processor's timer writes the six settings
// after a move of OPENING) keeps running after a probe instance is
// destroyed, for a host that drives no loop of its own.
TEST(ClapLifecycle, TimersRunAfterAProbe)
{
    ClapLibrary library(clapUnderTest());
    {
        Instance probe(library);
        ASSERT_NE(probe.plugin, nullptr);
    }
    Instance instance(library);
    double before = 0.0, size = 0.0;
    ASSERT_TRUE(instance.params->get_value(instance.plugin, fnv("size"), &before));
    EventList events;
    events.add(0, fnv("open"), 100.0);
    instance.params->flush(instance.plugin, events.input(), nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        instance.params->get_value(instance.plugin, fnv("size"), &size);
    } while (size == before && std::chrono::steady_clock::now() < end);
    EXPECT_NE(size, before) << "the six settings were never written: no timer ran";
}

// What the plug-in changes itself reaches the host as output events: after
// the host moves OPENING (not sent back), the six settings that OPENING
// writes come out of the next flush with their new values.
// The tail follows the settings, and the host hears when it changes.
TEST(ClapProcess, TailFollowsTheSettings)
{
    ClapLibrary library(clapUnderTest());
    static std::atomic<int> changes { 0 };
    static const clap_host_tail hostTail { [](const clap_host*) { ++changes; } };
    const clap_host host = vorlune::test::hostWith(nullptr, [](const clap_host*, const char* id) -> const void* {
        return std::strcmp(id, CLAP_EXT_TAIL) == 0 ? &hostTail : nullptr;
    });
    Instance instance(library, &host);
    const auto* tail
        = static_cast<const clap_plugin_tail*>(instance.plugin->get_extension(instance.plugin, CLAP_EXT_TAIL));
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 256));
    ASSERT_TRUE(instance.plugin->start_processing(instance.plugin));
    ClapRunner runner(instance.plugin, 256);
    EventList events;
    runner.run(256, events);
    const uint32_t atDefaults = tail->get(instance.plugin);
    EXPECT_EQ(changes.load(), 0);
    // The defaults ring for about 40 s (the engine's own sleep test measures it).
    EXPECT_GT(atDefaults, 30u * 48000u);
    EXPECT_LT(atDefaults, 120u * 48000u);

    events.add(0, fnv("size"), 100.0);
    events.add(100, fnv("feedback"), 99.0);
    runner.run(256, events);
    EXPECT_EQ(changes.load(), 1);
    EXPECT_GT(tail->get(instance.plugin), 40u * atDefaults);
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
}

// The host's values are taken on the audio thread without telling the
// parameters' listeners there (that takes locks); the listeners hear of them
// when the host calls back on the main thread, and a state saved before
// that already holds what the host set.
TEST(ClapParams, HostValuesReachTheSavedState)
{
    ClapLibrary library(clapUnderTest());
    static std::atomic<int> callbacks { 0 };
    const clap_host host = vorlune::test::hostWith(nullptr, nullptr, [](const clap_host*) { ++callbacks; });
    Instance instance(library, &host);
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 256));
    ASSERT_TRUE(instance.plugin->start_processing(instance.plugin));
    ClapRunner runner(instance.plugin, 256);
    const auto savedMix = [&] {
        Instance other(library);
        double mix = -1.0;
        return other.load(instance.save()) && other.params->get_value(other.plugin, fnv("mix"), &mix) ? mix : -1.0;
    };
    EventList events;
    events.add(10, fnv("mix"), 60.0);
    events.add(20, fnv("size"), 12.0);
    runner.run(256, events);
    EXPECT_EQ(callbacks.load(), 1);
    EXPECT_NEAR(savedMix(), 60.0, 1e-4);

    // One request stands until the host calls back.
    events.clear();
    events.add(0, fnv("mix"), 65.0);
    runner.run(256, events);
    EXPECT_EQ(callbacks.load(), 1);
    instance.plugin->on_main_thread(instance.plugin);
    events.clear();
    events.add(0, fnv("mix"), 70.0);
    runner.run(256, events);
    EXPECT_EQ(callbacks.load(), 2);
    EXPECT_NEAR(savedMix(), 70.0, 1e-4);
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    double size = 0.0;
    ASSERT_TRUE(instance.params->get_value(instance.plugin, fnv("size"), &size));
    EXPECT_NEAR(size, 12.0, 1e-4);
}

TEST(ClapParams, ChangesThePluginMakesReachTheHost)
{
    ClapLibrary library(clapUnderTest());
    Instance instance(library);
    struct Collected
    {
        std::map<clap_id, double> values;
        clap_output_events list { this, [](const clap_output_events* l, const clap_event_header* e) {
                                     if (e->type == CLAP_EVENT_PARAM_VALUE)
                                     {
                                         const auto* v = reinterpret_cast<const clap_event_param_value*>(e);
                                         static_cast<Collected*>(l->ctx)->values[v->param_id] = v->value;
                                     }
                                     return true;
                                 } };
    } out;
    const char* const six[] = { "size", "diffusion", "spread", "feedback", "modDepth", "modRate" };
    std::map<clap_id, double> before;
    for (const char* id : six)
        ASSERT_TRUE(instance.params->get_value(instance.plugin, fnv(id), &before[fnv(id)]));
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, 48000.0, 1, 256));
    ASSERT_TRUE(instance.plugin->start_processing(instance.plugin));
    ClapRunner runner(instance.plugin, 256);
    EventList events;
    events.add(10, fnv("open"), 80.0);
    runner.run(256, events, &out.list);
    EXPECT_EQ(out.values.count(fnv("open")), 0u);

    events.clear();
    // The six are written together on the message thread; a block may come
    // in the middle of that, so a few more follow.
    for (int tries = 0, after = 0; tries < 50 && after < 5; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runner.run(256, events, &out.list);
        after += out.values.count(fnv("size")) != 0 ? 1 : 0;
    }
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    int moved = 0;
    for (const char* id : six)
    {
        SCOPED_TRACE(id);
        double now = 0.0;
        ASSERT_TRUE(instance.params->get_value(instance.plugin, fnv(id), &now));
        if (now == before[fnv(id)]) // OPENING's curve can leave one where it was
            continue;
        ++moved;
        ASSERT_EQ(out.values.count(fnv(id)), 1u);
        EXPECT_EQ(out.values[fnv(id)], now);
    }
    EXPECT_GE(moved, 4);
    EXPECT_EQ(out.values.count(fnv("open")), 0u);
}

// Hosts whose thread-check is wrong or whose audio runs on a pool: a host
// that calls no thread its audio thread (as some do for an offline export)
// and moves process() to another thread every block gets the same samples
// as one that processes on one thread; only an editor is refused off the
// main thread, and state is saved and loaded from any thread.
TEST(ClapThreads, RendersWhateverThreadCallsAndRefusesOnlyTheUnsafe)
{
    struct CheckingHost
    {
        std::thread::id main = std::this_thread::get_id();
        clap_host_thread_check check {
            [](const clap_host* h) {
                return std::this_thread::get_id() == static_cast<CheckingHost*>(h->host_data)->main;
            },
            [](const clap_host*) { return false; },
        };
        clap_host host = vorlune::test::hostWith(this, [](const clap_host* h, const char* id) -> const void* {
            return std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0 ? &static_cast<CheckingHost*>(h->host_data)->check
                                                               : nullptr;
        });
    } checking;

    ClapLibrary library(clapUnderTest());
    WorkDirectory work;
    const auto signal = writeNoise(work.path / "in.wav", 48000.0, 2);
    const auto oneThread = clapRender(library, signal, 256, 3000);

    Instance instance(library, &checking.host);
    ASSERT_NE(instance.plugin, nullptr);
    const auto* gui
        = static_cast<const clap_plugin_gui*>(instance.plugin->get_extension(instance.plugin, CLAP_EXT_GUI));
    std::string saved;
    std::thread([&] {
        EXPECT_FALSE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false)) << "an editor off the main thread";
        saved = instance.save();
        EXPECT_TRUE(instance.load(saved));
    }).join();
    EXPECT_FALSE(saved.empty());

    // Every block on a thread of its own, none of them "audio" to the host.
    const auto pooled = renderWith(instance, signal, 256, 3000, false, true);
    ASSERT_FALSE(pooled.empty());
    EXPECT_EQ(pooled, oneThread);
}

// What the host sets while it is not processing is in force from the first
// sample it processes again, without a glide from the earlier settings:
// values flushed while stopped, a state loaded while active, and (as hosts
// that stop calling an effect with the transport do) a value sent with the
// first block after a pause. MIX 0 makes it exact: the output is then the
// input, sample for sample. A change while audio runs still glides.
TEST(ClapProcess, ValuesSetWhileStoppedAreInForceFromTheFirstSample)
{
    constexpr uint32_t kBlock = 256;
    ClapLibrary library(clapUnderTest());
    std::string mixZero;
    {
        Instance source(library);
        EventList events;
        events.add(0, fnv("mix"), 0.0);
        source.params->flush(source.plugin, events.input(), nullptr);
        mixZero = source.save();
    }
    ASSERT_FALSE(mixZero.empty());

    enum class Way
    {
        flushWhileStopped,
        stateWhileActive,
        stateBetweenBlocks,
        eventAfterAPause,
        eventWhilePlaying,
    };
    const auto firstBlockIsDry = [&](Way way) {
        Instance instance(library);
        instance.plugin->activate(instance.plugin, 48000.0, 1, kBlock);
        instance.plugin->start_processing(instance.plugin);
        ClapRunner runner(instance.plugin, kBlock);
        EventList events;
        std::uint32_t seed = 11;
        const auto fill = [&] {
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kBlock; ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    runner.input(c)[i]
                        = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) * 0x1p-24f;
                }
        };
        for (int b = 0; b < 40; ++b) // MIX 50, a tail building up
        {
            fill();
            runner.run(kBlock, events);
        }
        switch (way)
        {
            case Way::flushWhileStopped:
                instance.plugin->stop_processing(instance.plugin);
                events.add(0, fnv("mix"), 0.0);
                instance.params->flush(instance.plugin, events.input(), nullptr);
                events.clear();
                instance.plugin->start_processing(instance.plugin);
                break;
            case Way::stateWhileActive:
                instance.plugin->stop_processing(instance.plugin);
                instance.load(mixZero);
                instance.plugin->start_processing(instance.plugin);
                break;
            case Way::stateBetweenBlocks:
                instance.load(mixZero);
                break;
            case Way::eventAfterAPause:
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                events.add(0, fnv("mix"), 0.0);
                break;
            case Way::eventWhilePlaying:
                events.add(0, fnv("mix"), 0.0);
                break;
        }
        fill();
        runner.run(kBlock, events);
        instance.plugin->stop_processing(instance.plugin);
        instance.plugin->deactivate(instance.plugin);
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kBlock; ++i)
                if (runner.output(c)[i] != runner.input(c)[i])
                    return false;
        return true;
    };
    EXPECT_TRUE(firstBlockIsDry(Way::flushWhileStopped));
    EXPECT_TRUE(firstBlockIsDry(Way::stateWhileActive));
    EXPECT_TRUE(firstBlockIsDry(Way::stateBetweenBlocks));
    EXPECT_TRUE(firstBlockIsDry(Way::eventAfterAPause));
    EXPECT_FALSE(firstBlockIsDry(Way::eventWhilePlaying)) << "a change while audio runs glides";
}

// A host's reset() starts the sound again from silence: after it, the same
// input gives the same samples as a fresh instance's.
TEST(ClapProcess, ResetRendersLikeAFreshInstance)
{
    constexpr uint32_t kBlock = 256;
    ClapLibrary library(clapUnderTest());
    const auto render = [&](bool playFirst) {
        Instance instance(library);
        instance.plugin->activate(instance.plugin, 48000.0, 1, kBlock);
        instance.plugin->start_processing(instance.plugin);
        ClapRunner runner(instance.plugin, kBlock);
        EventList none;
        std::uint32_t seed = 11;
        const auto block = [&] {
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kBlock; ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    runner.input(c)[i]
                        = static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) * 0x1p-25f;
                }
            runner.run(kBlock, none);
        };
        if (playFirst)
        {
            for (int b = 0; b < 100; ++b)
                block();
            instance.plugin->reset(instance.plugin);
        }
        seed = 99;
        std::vector<float> out;
        for (int b = 0; b < 100; ++b)
        {
            block();
            out.insert(out.end(), runner.output(0), runner.output(0) + kBlock);
        }
        instance.plugin->stop_processing(instance.plugin);
        instance.plugin->deactivate(instance.plugin);
        return out;
    };
    const auto fresh = render(false), afterReset = render(true);
    EXPECT_EQ(fresh, afterReset);
}

// Sixteen instances, created and run one after another per block as a
// session does: each gives the samples one instance alone gives.
TEST(ClapProcess, SixteenInstancesEachSoundAsOneAlone)
{
    constexpr uint32_t kBlock = 128;
    ClapLibrary library(clapUnderTest());
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::unique_ptr<ClapRunner>> runners;
    for (int i = 0; i < 17; ++i)
    {
        instances.push_back(std::make_unique<Instance>(library));
        ASSERT_NE(instances.back()->plugin, nullptr);
        const auto* p = instances.back()->plugin;
        ASSERT_TRUE(p->activate(p, 48000.0, 1, kBlock));
        ASSERT_TRUE(p->start_processing(p));
        runners.push_back(std::make_unique<ClapRunner>(p, kBlock));
    }
    EventList none;
    std::uint32_t seed = 5;
    std::vector<float> alone, last;
    for (int b = 0; b < 200; ++b)
    {
        std::vector<float> input(2 * kBlock);
        for (auto& x : input)
        {
            seed = seed * 1664525u + 1013904223u;
            x = b < 100 ? static_cast<float>(static_cast<std::int32_t>(seed >> 8) - (1 << 23)) * 0x1p-25f : 0.0f;
        }
        // Instance 0 runs on its own first; the other sixteen after it.
        for (size_t i = 0; i < runners.size(); ++i)
        {
            for (int c = 0; c < 2; ++c)
                std::copy_n(input.begin() + c * int(kBlock), kBlock, runners[i]->input(c));
            runners[i]->run(kBlock, none);
        }
        alone.insert(alone.end(), runners[0]->output(0), runners[0]->output(0) + kBlock);
        last.insert(last.end(), runners.back()->output(0), runners.back()->output(0) + kBlock);
        for (size_t i = 1; i < runners.size(); ++i)
            ASSERT_EQ(std::memcmp(runners[i]->output(0), runners[0]->output(0), kBlock * sizeof(float)), 0) << i;
    }
    EXPECT_EQ(alone, last);
    for (auto& instance : instances)
    {
        instance->plugin->stop_processing(instance->plugin);
        instance->plugin->deactivate(instance->plugin);
    }
}
