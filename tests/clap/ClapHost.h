// A small CLAP host of our own for the tests: loads a .clap by path, creates
// the plug-in through its factory and drives it as a host does (activate,
// process blocks with parameter events, state, parameter conversions).
#pragma once

#include <clap/clap.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vorlune::test
{
#ifdef VORLUNE_CLAP_BINARY
// The .clap under test: the build tree's, or a packaged copy named by
// VORLUNE_CLAP_FILE (the package checks run the tests on the stripped
// binary the package holds).
inline std::string clapUnderTest()
{
    const char* packaged = std::getenv("VORLUNE_CLAP_FILE");
    return packaged != nullptr ? packaged : VORLUNE_CLAP_BINARY;
}
#endif

// Opens a CLAP module, fetches its factory and drives plug-ins made from it inside the test
// process. A ClapLibrary comes first and must outlive its instances, because their code lives in
// the loaded module. An activated plug-in then goes to a ClapRunner: the caller fills input(),
// calls run() with an EventList and reads output(). A failed load leaves factory null, so that is
// what to test before creating anything. Activation and start_processing, with their reverses,
// stay with the caller.
class ClapLibrary
{
public:
    explicit ClapLibrary(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle != nullptr)
            entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        if (entry != nullptr && entry->init(path.c_str()))
            factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapLibrary()
    {
        // The entry lies inside the module, so deinit has to run before dlclose unmaps it.
        if (entry != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose(handle);
    }
    // A copy would run deinit and dlclose a second time on the same handle.
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
};

// Parameter events (values and modulations) at sample positions, as a host
// hands them to process().
class EventList
{
public:
    void add(uint32_t time, clap_id id, double value) { push(time, CLAP_EVENT_PARAM_VALUE, id, value); }
    // A modulation of the whole instance (note id -1) unless a voice is named.
    void modulate(uint32_t time, clap_id id, double amount, int32_t noteId = -1)
    {
        push(time, CLAP_EVENT_PARAM_MOD, id, amount).mod.note_id = noteId;
    }
    void clear() { events.clear(); }
    const clap_input_events* input() noexcept { return &in; }

private:
    union Event
    {
        clap_event_header header;
        clap_event_param_value value;
        clap_event_param_mod mod;
    };
    Event& push(uint32_t time, uint16_t type, clap_id id, double number)
    {
        Event e {};
        if (type == CLAP_EVENT_PARAM_MOD)
            e.mod = { { sizeof e.mod, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, id, nullptr, -1, -1, -1, -1, number };
        else
            e.value
                = { { sizeof e.value, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, id, nullptr, -1, -1, -1, -1, number };
        events.push_back(e);
        return events.back();
    }
    std::vector<Event> events;
    clap_input_events in {
        this, [](const clap_input_events* list) { return uint32_t(static_cast<EventList*>(list->ctx)->events.size()); },
        [](const clap_input_events* list, uint32_t i) -> const clap_event_header* {
            return &static_cast<EventList*>(list->ctx)->events[i].header;
        }
    };
};

// A host's description: its data, the extensions it offers and what it does
// when the plug-in asks for a main-thread callback (nothing by default).
inline clap_host hostWith(void* data = nullptr, const void* (*extension)(const clap_host*, const char*) = nullptr,
                          void (*requestCallback)(const clap_host*) = nullptr)
{
    // Filled by position in clap_host's field order; restart and process requests are accepted and
    // ignored.
    return { CLAP_VERSION_INIT,
             data,
             "Vorlune tests",
             "Vorlune",
             "",
             "1",
             extension != nullptr ? extension : +[](const clap_host*, const char*) -> const void* { return nullptr; },
             [](const clap_host*) {},
             [](const clap_host*) {},
             requestCallback != nullptr ? requestCallback : +[](const clap_host*) {} };
}

// A host that offers no extension.
inline const clap_host* testHost()
{
    // Static, because a plug-in keeps the host pointer it was created with for its whole life.
    static const clap_host host = hostWith();
    return &host;
}

// One plug-in, created and initialised, with its parameter and state
// extensions; state saved to and loaded from bytes.
struct Instance
{
    explicit Instance(ClapLibrary& library, const clap_host* host = testHost())
    {
        const auto* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
        plugin = library.factory->create_plugin(library.factory, host, descriptor->id);
        if (plugin != nullptr && ! plugin->init(plugin))
        {
            plugin->destroy(plugin);
            plugin = nullptr;
        }
        if (plugin != nullptr)
        {
            params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
            state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
            stateContext
                = static_cast<const clap_plugin_state_context*>(plugin->get_extension(plugin, CLAP_EXT_STATE_CONTEXT));
        }
    }
    ~Instance()
    {
        if (plugin != nullptr)
            plugin->destroy(plugin);
    }
    // The state, through the plain state extension, or through the
    // state-context one for a context (CLAP_STATE_CONTEXT_FOR_…).
    std::string save(uint32_t context = 0) const
    {
        std::string bytes;
        clap_ostream out { &bytes, [](const clap_ostream* s, const void* data, uint64_t n) -> int64_t {
                              static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), n);
                              return int64_t(n);
                          } };
        const bool saved = context == 0 ? state->save(plugin, &out) : stateContext->save(plugin, &out, context);
        return saved ? bytes : std::string();
    }
    bool load(const std::string& bytes, uint32_t context = 0) const
    {
        struct Reader
        {
            const std::string& bytes;
            size_t at = 0;
        } reader { bytes };
        clap_istream in { &reader, [](const clap_istream* s, void* data, uint64_t n) -> int64_t {
                             auto& r = *static_cast<Reader*>(s->ctx);
                             const auto count = std::min<uint64_t>(n, r.bytes.size() - r.at);
                             std::memcpy(data, r.bytes.data() + r.at, count);
                             r.at += count;
                             return int64_t(count);
                         } };
        return context == 0 ? state->load(plugin, &in) : stateContext->load(plugin, &in, context);
    }

    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_state_context* stateContext = nullptr;
};

// Blocks through an activated plug-in: stereo out, stereo or mono in.
class ClapRunner
{
public:
    // The plug-in is borrowed, not owned. maxFrames should match the activated block size, and
    // run() must not be given more frames than that, since the buffers never grow.
    ClapRunner(const clap_plugin* p, uint32_t maxFramesIn, uint32_t inputChannelsIn = 2)
        : plugin(p), maxFrames(maxFramesIn), inputChannels(inputChannelsIn)
    {
        for (auto& c : in)
            c.assign(maxFrames, 0.0f);
        for (auto& c : out)
            c.assign(maxFrames, 0.0f);
    }

    float* input(int c) { return in[c].data(); }
    // In place, as many hosts run effects: the input is handed over in the
    // output's buffers.
    bool inPlace = false;
    const float* output(int c) const { return out[c].data(); }

    // Events are not cleared here; a caller that reuses the list for the next block clears it
    // first, or the same changes are sent again.
    clap_process_status run(uint32_t frames, EventList& events, const clap_output_events* collect = nullptr)
    {
        float* outPointers[2] = { out[0].data(), out[1].data() };
        // Copying leaves the in buffers untouched by the plug-in's writes, so input() still holds
        // the dry signal afterwards. With mono input only the left output buffer is filled
        // beforehand.
        if (inPlace)
            for (uint32_t c = 0; c < inputChannels; ++c)
                std::copy(in[c].begin(), in[c].begin() + frames, out[c].begin());
        // Both pointers are set even for mono; the channel count in inBuffer tells the plug-in how
        // many to read.
        float* inPointers[2] = { inPlace ? out[0].data() : in[0].data(), inPlace ? out[1].data() : in[1].data() };
        clap_audio_buffer inBuffer { inPointers, nullptr, inputChannels, 0, 0 };
        clap_audio_buffer outBuffer { outPointers, nullptr, 2, 0, 0 };
        // Used when the caller collects nothing: output events are accepted and dropped.
        clap_output_events outEvents { nullptr,
                                       [](const clap_output_events*, const clap_event_header*) { return true; } };
        clap_process process {};
        process.steady_time = steady;
        process.frames_count = frames;
        process.audio_inputs = &inBuffer;
        process.audio_outputs = &outBuffer;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events.input();
        process.out_events = collect != nullptr ? collect : &outEvents;
        // Advances after the block's start time has been stored, so blocks of 64 frames are
        // stamped 0, 64, 128.
        steady += frames;
        return plugin->process(plugin, &process);
    }

private:
    const clap_plugin* plugin;
    uint32_t maxFrames;
    uint32_t inputChannels;
    std::vector<float> in[2], out[2];
    int64_t steady = 0;
};
} // namespace vorlune::test
