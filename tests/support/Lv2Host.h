// A minimal LV2 host of our own (lilv): loads a plug-in by URI, instantiates
// it with the features a typical host gives (urid:map, options with a
// bounded block length), connects the first two audio inputs and outputs,
// empty atom sequences and every control port at its default, and runs
// blocks. Plain C++; used by the flush and bypass tests and the LV2 benchmark.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlune::test
{
class Lv2Host
{
public:
    // bundle: a bundle folder to load, or empty for the system's plug-ins.
    Lv2Host(const std::string& bundle, const std::string& pluginUri, double sampleRate, int maxBlockLength)
        : rate(sampleRate), maxBlock(maxBlockLength)
    {
        if (bundle.empty())
            lilv_world_load_all(world.get());
        else
        {
            LilvNode* node = lilv_new_file_uri(world.get(), nullptr, (bundle + "/").c_str());
            lilv_world_load_bundle(world.get(), node);
            lilv_node_free(node);
        }
        LilvNode* uri = lilv_new_uri(world.get(), pluginUri.c_str());
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri);
        lilv_node_free(uri);
        for (auto& channel : in)
            channel.assign(size_t(maxBlock), 0.0f);
        for (auto& channel : out)
            channel.assign(size_t(maxBlock), 0.0f);
    }

    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;
    ~Lv2Host()
    {
        for (auto* instance : instances)
            lilv_instance_free(instance);
    }

    bool found() const noexcept { return plugin != nullptr; }
    // For tests that read the plug-in's description.
    LilvWorld* lilvWorld() const noexcept { return world.get(); }
    const LilvPlugin* lilvPlugin() const noexcept { return plugin; }

    // A new instance with every port connected; null if that fails. The host
    // frees it.
    LilvInstance* instantiate()
    {
        if (plugin == nullptr)
            return nullptr;
        options = { { LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urid(LV2_ATOM__Int),
                      &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature workerFeature { LV2_WORKER__schedule, &worker };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, &workerFeature, nullptr };
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
        if (instance == nullptr)
            return nullptr;
        instances.push_back(instance);
        // Work is done at once, on the calling thread (a host for measuring
        // and tests, not for live use), for the instance made last.
        workerInstance = instance;
        workInterface = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

        LilvNode* audio = lilv_new_uri(world.get(), LV2_CORE__AudioPort);
        LilvNode* atom = lilv_new_uri(world.get(), LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world.get(), LV2_CORE__InputPort);
        int audioIn = 0, audioOut = 0;
        for (uint32_t port = 0; port < lilv_plugin_get_num_ports(plugin); ++port)
        {
            const LilvPort* p = lilv_plugin_get_port_by_index(plugin, port);
            const bool isInput = lilv_port_is_a(plugin, p, input);
            void* data = nullptr;
            if (lilv_port_is_a(plugin, p, audio))
                data = isInput ? (audioIn < 2 ? in[audioIn++].data() : spareBuffer())
                               : (audioOut < 2 ? out[audioOut++].data() : spareBuffer());
            else if (lilv_port_is_a(plugin, p, atom))
                data = isInput ? static_cast<void*>(&inputEvents) : static_cast<void*>(outputEvents.data());
            else
            {
                LilvNode* fallback = nullptr;
                lilv_port_get_range(plugin, p, &fallback, nullptr, nullptr);
                controls[port] = fallback != nullptr ? lilv_node_as_float(fallback) : 0.0f;
                lilv_node_free(fallback);
                data = &controls[port];
            }
            lilv_instance_connect_port(instance, port, data);
        }
        lilv_node_free(audio);
        lilv_node_free(atom);
        lilv_node_free(input);
        return instance;
    }

    // The value of the control port with this symbol, read by every instance
    // at each run; null if the plug-in has no such port.
    float* control(const char* symbol)
    {
        if (plugin == nullptr)
            return nullptr;
        LilvNode* name = lilv_new_string(world.get(), symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
        lilv_node_free(name);
        if (port == nullptr)
            return nullptr;
        const auto found = controls.find(lilv_port_get_index(plugin, port));
        return found != controls.end() ? &found->second : nullptr;
    }

    // One property of a plug-in's state, as its state interface stores it.
    struct StateProperty
    {
        LV2_URID key = 0, type = 0;
        uint32_t flags = 0;
        std::string bytes;
        bool operator==(const StateProperty&) const = default;
    };

    // What the instance's state interface saves now.
    std::vector<StateProperty> saveState(LilvInstance* instance)
    {
        std::vector<StateProperty> saved;
        const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                              uint32_t flags) -> LV2_State_Status {
            static_cast<std::vector<StateProperty>*>(handle)->push_back(
                { key, type, flags, std::string(static_cast<const char*>(value), size) });
            return LV2_STATE_SUCCESS;
        };
        if (const auto* state = stateInterface(instance))
            state->save(lilv_instance_get_handle(instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                        noFeatures);
        return saved;
    }

    // A preset of the loaded bundle, applied as lilv applies it for hosts:
    // the plug-in's state through its state interface, then the preset's
    // port values. False when the world has no such preset.
    bool applyPreset(LilvInstance* instance, const std::string& presetUri)
    {
        LilvNode* uri = lilv_new_uri(world.get(), presetUri.c_str());
        lilv_world_load_resource(world.get(), uri);
        LilvState* state = lilv_state_new_from_world(world.get(), &map, uri);
        lilv_node_free(uri);
        if (state == nullptr)
            return false;
        const auto setPort = [](const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
            auto& host = *static_cast<Lv2Host*>(self);
            if (float* port = host.control(symbol);
                port != nullptr && size == sizeof(float) && type == host.urid(LV2_ATOM__Float))
                std::memcpy(port, value, sizeof(float));
        };
        lilv_state_restore(state, instance, setPort, this, 0, nullptr);
        lilv_state_free(state);
        return true;
    }

    // Restores properties through the instance's state interface, as a host
    // does when it opens a session or loads a preset (ports untouched).
    bool restoreState(LilvInstance* instance, const std::vector<StateProperty>& properties)
    {
        const auto retrieve
            = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            for (const auto& property : *static_cast<const std::vector<StateProperty>*>(handle))
                if (property.key == key)
                {
                    *size = property.bytes.size();
                    *type = property.type;
                    *flags = property.flags;
                    return property.bytes.data();
                }
            return nullptr;
        };
        const auto* state = stateInterface(instance);
        return state != nullptr
            && state->restore(lilv_instance_get_handle(instance), retrieve,
                              const_cast<std::vector<StateProperty>*>(&properties), 0, noFeatures)
            == LV2_STATE_SUCCESS;
    }

    // This host's URID for a URI, and its map (for an editor it opens).
    LV2_URID mapped(const char* uri) { return urid(uri); }
    LV2_URID_Map* uridMap() noexcept { return &map; }

    // The audio buffers of the two channels (maxBlock frames each).
    float* input(int channel) noexcept { return in[channel].data(); }
    const float* output(int channel) const noexcept { return out[channel].data(); }

    // One block of n frames (n <= maxBlock) from input() into output(). Like
    // a real host, it maps nothing here (the URIDs are mapped once).
    void run(LilvInstance* instance, int n)
    {
        inputEvents = { { sizeof(LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
        auto* outSeq = reinterpret_cast<LV2_Atom_Sequence*>(outputEvents.data());
        outSeq->atom = { uint32_t(outputEvents.size() - sizeof(LV2_Atom)), chunkType };
        lilv_instance_run(instance, uint32_t(n));
    }

private:
    struct WorldDeleter
    {
        void operator()(LilvWorld* w) const { lilv_world_free(w); }
    };

    // The host side of urid:map.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& known = *static_cast<std::map<std::string, LV2_URID>*>(handle);
        return known.emplace(uri, LV2_URID(known.size() + 1)).first->second;
    }
    LV2_URID urid(const char* uri) { return mapUri(&uris, uri); }

    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto& host = *static_cast<Lv2Host*>(handle);
        if (host.workInterface == nullptr || host.workInterface->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        const auto respond = [](LV2_Worker_Respond_Handle h, uint32_t n, const void* d) -> LV2_Worker_Status {
            auto& self = *static_cast<Lv2Host*>(h);
            if (self.workInterface->work_response != nullptr)
                return self.workInterface->work_response(lilv_instance_get_handle(self.workerInstance), n, d);
            return LV2_WORKER_SUCCESS;
        };
        return host.workInterface->work(lilv_instance_get_handle(host.workerInstance), respond, &host, size, data);
    }

    static const LV2_State_Interface* stateInterface(LilvInstance* instance)
    {
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    // A buffer of its own for an audio port beyond the first two.
    float* spareBuffer()
    {
        extra.emplace_back(size_t(maxBlock), 0.0f);
        return extra.back().data();
    }

    std::unique_ptr<LilvWorld, WorldDeleter> world { lilv_world_new() };
    const LilvPlugin* plugin = nullptr;
    double rate;
    int32_t maxBlock;
    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map map { &uris, &Lv2Host::mapUri };
    const LV2_URID sequenceType = urid(LV2_ATOM__Sequence), chunkType = urid(LV2_ATOM__Chunk);
    std::vector<LV2_Options_Option> options;
    std::vector<float> in[2], out[2];
    std::vector<std::vector<float>> extra;
    LV2_Atom_Sequence inputEvents {};
    std::vector<uint8_t> outputEvents = std::vector<uint8_t>(8192);
    std::map<uint32_t, float> controls;
    std::vector<LilvInstance*> instances;
    static constexpr const LV2_Feature* noFeatures[] = { nullptr };
    LV2_Worker_Schedule worker { this, &Lv2Host::scheduleWork };
    LilvInstance* workerInstance = nullptr;
    const LV2_Worker_Interface* workInterface = nullptr;
};
} // namespace vorlune::test
