#include "clap/ClapPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "PluginProcessor.h"
#include "hosting/BlockBuffer.h"
#include "hosting/Guarded.h"
#include "plugin/HostLimits.h"
#include "plugin/TailLength.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vorlune::clap
{
clap_id idFor(const juce::String& parameterId) noexcept
{
    // FNV-1a of the identifier's UTF-8 bytes: the same id in every version
    // and on every machine, whatever order the parameters are in.
    std::uint32_t hash = 2166136261u;
    // The cast matters for bytes above 127: where char is signed they would be sign-extended and
    // change the hash.
    for (const char* c = parameterId.toRawUTF8(); *c != 0; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    // The invalid id is the largest 32-bit value, so a hash of 0xFFFFFFFF becomes 0xFFFFFFFE.
    return hash == CLAP_INVALID_ID ? hash - 1 : hash;
}

namespace
{
// No value set yet, for each of the eight.
VorluneProcessor::HostValues unset() noexcept
{
    VorluneProcessor::HostValues set;
    set.fill(std::numeric_limits<float>::quiet_NaN());
    return set;
}

// The method is a template argument, so the lambdas in the extension tables need no captures and
// still convert to plain C function pointers.
template <auto Method, typename... Args>
auto call(const clap_plugin* p, Args... args)
{
    return (Plugin::from(p).*Method)(args...);
}

void copyText(char* destination, uint32_t size, const juce::String& text)
{
    if (size == 0)
        return;
    const auto utf8 = text.toStdString();
    // Counted in bytes, with one kept for the terminator: a size of 8 takes at most 7 bytes of
    // text.
    const auto n = std::min<size_t>(utf8.size(), size - 1);
    std::memcpy(destination, utf8.data(), n);
    destination[n] = 0;
}
} // namespace

Plugin::Plugin(const clap_host* hostIn, const clap_plugin_descriptor* descriptor) : host(hostIn)
{
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [](const clap_plugin* p) { return hosting::guarded(false, [p] { return Plugin::from(p).init(); }); };
    plugin.destroy = [](const clap_plugin* p) { hosting::guarded([p] { delete &Plugin::from(p); }); };
    plugin.activate = [](const clap_plugin* p, double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
        return hosting::guarded(false, [&] { return Plugin::from(p).activate(sampleRate, minFrames, maxFrames); });
    };
    plugin.deactivate = [](const clap_plugin* p) { hosting::guarded([p] { Plugin::from(p).deactivate(); }); };
    plugin.start_processing = [](const clap_plugin* p) { return Plugin::from(p).startProcessing(); };
    plugin.stop_processing = [](const clap_plugin* p) { Plugin::from(p).stopProcessing(); };
    plugin.reset = [](const clap_plugin* p) { Plugin::from(p).reset(); };
    plugin.process = [](const clap_plugin* p, const clap_process* process) { return Plugin::from(p).process(process); };
    plugin.get_extension = [](const clap_plugin* p, const char* id) { return Plugin::from(p).extension(id); };
    plugin.on_main_thread = [](const clap_plugin* p) { Plugin::from(p).deliverHostValues(); };
}

Plugin::~Plugin()
{
    // The order matters: the editor refers to the processor, and the parameters belong to it, so
    // both the editor and the listener registrations go before the processor does.
    gui.reset();
    for (auto* parameter : parameters)
        parameter->removeListener(this);
    processor.reset();
}

// The host's own values reach the parameters' listeners with this set, so
// that they are not sent back.
static thread_local bool applyingHostEvent = false;

// JUCE numbers all of the processor's parameters, while the vectors hold just the ranged ones, so
// the two positions may differ. The vector's size means not found.
size_t Plugin::indexOf(int parameterIndex) const noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i]->getParameterIndex() == parameterIndex)
            return i;
    return parameters.size();
}

// Records only that the parameter changed. The value itself is read in sendChanges(), so ten moves
// between two sends become one event carrying the latest value.
void Plugin::parameterValueChanged(int index, float)
{
    if (applyingHostEvent)
        return;
    if (const auto i = indexOf(index); i < parameters.size())
    {
        pending[i].fetch_or(kChanged, std::memory_order_release);
        // Outside processing the host collects them through a flush.
        if (hostParams != nullptr && ! processing.load(std::memory_order_relaxed))
            hostParams->request_flush(host);
    }
}

void Plugin::parameterGestureChanged(int index, bool starting)
{
    // The bits add up until the next send, so a short click can leave its beginning, its value and
    // its end together in one pass.
    if (const auto i = indexOf(index); i < parameters.size())
        pending[i].fetch_or(starting ? kGestureBegan : kGestureEnded, std::memory_order_release);
}

void Plugin::sendChanges(const clap_output_events* out) noexcept
{
    if (out == nullptr)
        return;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const uint32_t flags = pending[i].exchange(0, std::memory_order_acquire);
        if (flags == 0)
            continue;
        const auto gesture = [&](uint16_t type) {
            clap_event_param_gesture e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            e.param_id = ids[i];
            out->try_push(out, &e.header);
        };
        if ((flags & kGestureBegan) != 0)
            gesture(CLAP_EVENT_PARAM_GESTURE_BEGIN);
        if ((flags & kChanged) != 0)
        {
            clap_event_param_value e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = ids[i];
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = double(parameters[i]->plain());
            out->try_push(out, &e.header);
        }
        if ((flags & kGestureEnded) != 0)
            gesture(CLAP_EVENT_PARAM_GESTURE_END);
    }
}

bool Plugin::guiCreate(const char* api, bool floating)
{
    // An X11 window embedded in the host's must be made on the host's main
    // thread: on another, the two toolkits would race over the display.
    if (! onMainThread() || ! Gui::supports(api, floating) || gui != nullptr)
        return false;
    gui = std::make_unique<Gui>(*processor, host);
    return true;
}

bool Plugin::init()
{
    threadCheck = static_cast<const clap_host_thread_check*>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
    processor.reset(createPluginFilter());
    if (processor == nullptr)
        return false;
    vorlune().watchHostPauses();
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<vorlune::PlainParameter*>(parameter))
        {
            parameters.push_back(ranged);
            ids.push_back(idFor(ranged->getParameterID()));
        }
    // The host's order is the processor's (vorlune::ids::all).
    if (parameters.size() != std::tuple_size_v<VorluneProcessor::HostValues>)
        return false;
    pending = std::make_unique<std::atomic<uint32_t>[]>(parameters.size());
    fromHost = std::make_unique<std::atomic<bool>[]>(parameters.size());
    for (auto* parameter : parameters)
        parameter->addListener(this);
    hostParams = static_cast<const clap_host_params*>(host->get_extension(host, CLAP_EXT_PARAMS));
    hostTail = static_cast<const clap_host_tail*>(host->get_extension(host, CLAP_EXT_TAIL));
    return true;
}

bool Plugin::activate(double sampleRate, uint32_t /*minFrames*/, uint32_t maxFrames)
{
    // Activating again while active would resize what process() is using.
    // A rate Vorlune does not serve is refused; any block length is taken,
    // rendered in parts of at most limits::kMaxPartFrames.
    if (active || ! limits::servesRate(sampleRate))
        return false;
    const int block = limits::partFrames(maxFrames);
    processor->setRateAndBufferSizeDetails(sampleRate, block);
    processor->prepareToPlay(sampleRate, block);
    hosting::sizeBlockBuffer(buffer, block);
    rate = sampleRate;
    toldTail = tailSamples();
    midi.ensureSize(256);
    active = true;
    return true;
}

void Plugin::deactivate()
{
    // A second call does nothing, so resources are released once for each activation.
    if (! active)
        return;
    processor->releaseResources();
    active = false;
}

void Plugin::reset()
{
    // As a host's flush in the other formats: the instance starts again
    // from silence at the same rate (on the audio thread: nothing allocated).
    vorlune().resetHistory();
}

// Gives the number of ids when the id is unknown, which equals the number of parameters; callers
// test for it with a comparison against parameters.size().
size_t Plugin::positionOf(clap_id id) const noexcept
{
    return size_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

vorlune::PlainParameter* Plugin::parameterFor(clap_id id) const noexcept
{
    const auto i = positionOf(id);
    return i < parameters.size() ? parameters[i] : nullptr;
}

void Plugin::collectEvent(const clap_event_header* event, VorluneProcessor::HostValues& set) const noexcept
{
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    if (event->type == CLAP_EVENT_PARAM_VALUE)
    {
        const auto* value = reinterpret_cast<const clap_event_param_value*>(event);
        // A value that is not a number is ignored, as on the other formats'
        // ports; one out of range is limited to it by the parameter.
        if (const auto i = positionOf(value->param_id); i < set.size() && std::isfinite(value->value))
            set[i] = static_cast<float>(value->value);
    }
    else if (event->type == CLAP_EVENT_PARAM_MOD)
    {
        // A modulation of the whole instance (not of one voice: Vorlune has
        // none), in the parameter's units, from this sample on.
        const auto* mod = reinterpret_cast<const clap_event_param_mod*>(event);
        if (const auto i = positionOf(mod->param_id); i < set.size() && mod->note_id == -1)
            vorlune().modulate(i, static_cast<float>(mod->amount));
    }
}

void Plugin::applyValues(const VorluneProcessor::HostValues& set) noexcept
{
    // Notifying the parameters' listeners here would take their locks on
    // the audio thread: the values change at once, the listeners and the
    // saved state's tree follow on the main thread.
    const unsigned taken = vorlune().takeHostValues(set);
    if (taken == 0)
        return;
    for (size_t i = 0; i < parameters.size(); ++i)
        if ((taken & (1u << i)) != 0)
            fromHost[i].store(true, std::memory_order_release);
    if (! callbackRequested.exchange(true))
        host->request_callback(host);
}

void Plugin::deliverHostValues()
{
    // Cleared before the scan: an event that arrives while it runs asks for another callback.
    // Clearing afterwards could wipe out that request and leave its value undelivered.
    callbackRequested = false;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (fromHost[i].exchange(false, std::memory_order_acquire))
        {
            // parameterValueChanged() returns early while this is set. It is per thread, so a
            // change made on another thread at the same moment is still sent to the host.
            const juce::ScopedValueSetter<bool> fromTheHost(applyingHostEvent, true);
            // Sends the value held now, so several host events since the last delivery reach the
            // listeners once, with the latest.
            parameters[i]->sendValueChangedMessageToListeners(parameters[i]->getValue());
        }
}

clap_process_status Plugin::process(const clap_process* process)
{
    // Whatever thread the host calls from, the block is rendered: hosts'
    // thread-checks are not to be relied on here (an offline export runs on
    // a thread some call "not audio", worker pools move between threads).
    // Refused only what cannot be done safely: a call before activation
    // (nothing is prepared) or without an output to write.
    if (! active || process->audio_outputs_count < 1 || process->audio_outputs[0].channel_count < 1)
        return CLAP_PROCESS_ERROR;
    const uint32_t frames = process->frames_count;
    const auto& out = process->audio_outputs[0];
    const clap_audio_buffer* in = process->audio_inputs_count > 0 && process->audio_inputs[0].channel_count > 0
        ? &process->audio_inputs[0]
        : nullptr;
    const clap_input_events* events = process->in_events;
    const uint32_t eventCount = events != nullptr ? events->size(events) : 0;
    // A host that hands over more frames than it activated with gets them
    // all, in parts that fit the buffer.
    const auto capacity = static_cast<uint32_t>(buffer.getNumSamples());

    // Parameter changes apply at their sample: the block is split there.
    // The changes at one sample are set together (see takeHostValues).
    uint32_t done = 0, next = 0;
    while (done < frames || next < eventCount)
    {
        uint32_t until = std::min(frames, done + capacity);
        auto set = unset();
        while (next < eventCount)
        {
            const auto* event = events->get(events, next);
            if (event->time > done && event->time < frames)
            {
                until = std::min(until, event->time);
                break;
            }
            collectEvent(event, set);
            ++next;
        }
        applyValues(set);
        if (done >= frames)
            break;
        const int n = static_cast<int>(until - done);
        // A mono input feeds both channels.
        for (int c = 0; c < 2; ++c)
            if (in != nullptr)
                buffer.copyFrom(c, 0, in->data32[std::min<uint32_t>(uint32_t(c), in->channel_count - 1)] + done, n);
            else
                buffer.clear(c, 0, n);
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, n);
        processor->processBlock(part, midi);
        for (uint32_t c = 0; c < out.channel_count; ++c)
            std::memcpy(out.data32[c] + done, buffer.getReadPointer(int(std::min<uint32_t>(c, 1))),
                        size_t(n) * sizeof(float));
        done = until;
    }
    sendChanges(process->out_events);
    tellTail();
    // Asleep after a dead tail: the host may stop calling until it has
    // input or events again; the engine wakes on the first sounding sample.
    return vorlune().isAsleep() ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

bool Plugin::paramsInfo(uint32_t index, clap_param_info* info) const
{
    if (index >= parameters.size())
        return false;
    const auto* parameter = parameters[index];
    *info = {};
    info->id = ids[index];
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    copyText(info->name, sizeof info->name, parameter->getName(CLAP_NAME_SIZE));
    copyText(info->module, sizeof info->module, {});
    const auto& range = parameter->getNormalisableRange();
    info->min_value = double(range.start);
    info->max_value = double(range.end);
    info->default_value = double(parameter->plainDefault());
    return true;
}

bool Plugin::paramsValue(clap_id id, double* value) const
{
    const auto* parameter = parameterFor(id);
    if (parameter == nullptr)
        return false;
    *value = double(parameter->plain());
    return true;
}

bool Plugin::paramsValueToText(clap_id id, double value, char* text, uint32_t size) const
{
    const auto* parameter = parameterFor(id);
    if (parameter == nullptr)
        return false;
    // At most 64 characters from the parameter, then its label: a text of 250 with the label ms is
    // shown as 250 ms.
    auto shown = parameter->getText(parameter->convertTo0to1(static_cast<float>(value)), 64);
    if (parameter->getLabel().isNotEmpty())
        shown << " " << parameter->getLabel();
    copyText(text, size, shown);
    return true;
}

bool Plugin::paramsTextToValue(clap_id id, const char* text, double* value) const
{
    const auto* parameter = parameterFor(id);
    if (parameter == nullptr || text == nullptr)
        return false;
    auto typed = juce::String::fromUTF8(text).trim();
    if (parameter->getLabel().isNotEmpty())
        typed = typed.trimCharactersAtEnd(parameter->getLabel()).trim();
    if (! typed.containsAnyOf("0123456789"))
        return false;
    *value = double(parameter->plainForText(typed));
    return true;
}

void Plugin::paramsFlush(const clap_input_events* in, const clap_output_events* out)
{
    // A flush's values are set together.
    auto set = unset();
    if (in != nullptr)
        for (uint32_t i = 0, n = in->size(in); i < n; ++i)
            collectEvent(in->get(in, i), set);
    applyValues(set);
    // Outside processing a flush runs on the main thread, and what it set is
    // in force from the first sample of the next process, not glided to.
    if (! processing.load(std::memory_order_relaxed))
        vorlune().settleAtNextBlock();
    if (! active)
        deliverHostValues();
    sendChanges(out);
}

uint32_t Plugin::tailSamples() const noexcept
{
    const double samples = vorlune::tailSeconds(vorlune().heardAdvanced(vorlune().lastMacro.load())) * rate;
    return samples < double(INT32_MAX) ? uint32_t(samples) : uint32_t(INT32_MAX);
}

void Plugin::tellTail() noexcept
{
    const auto now = tailSamples();
    // Runs after each processed block, so the host hears of a new length once and not block after
    // block.
    if (now != toldTail && hostTail != nullptr)
        hostTail->changed(host);
    toldTail = now;
}

bool Plugin::selectLayout(clap_id config)
{
    // The layout changes the buffers process() uses: only while deactivated.
    if (active || config > 1)
        return false;
    const bool mono = config == 1;
    auto layout = processor->getBusesLayout();
    // Only the input differs between the two layouts; the output bus keeps its present channels.
    layout.inputBuses.getReference(0) = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! processor->setBusesLayout(layout))
        return false;
    // Set only after the processor accepted the layout, so the port description the host reads
    // keeps matching the processor.
    monoInput = mono;
    return true;
}

bool Plugin::saveState(const clap_ostream* stream, VorluneProcessor::StateScope scope)
{
    juce::MemoryBlock block;
    vorlune().saveState(block, scope);
    const auto* data = static_cast<const char*>(block.getData());
    for (size_t written = 0; written < block.getSize();)
    {
        const auto n = stream->write(stream, data + written, block.getSize() - written);
        if (n <= 0 || uint64_t(n) > block.getSize() - written)
            return false;
        written += size_t(n);
    }
    return true;
}

// A stream that fails, claims more than it was asked for or runs past the
// largest state Vorlune reads, and a block that is not a state of Vorlune's,
// change nothing and are refused.
bool Plugin::loadState(const clap_istream* stream, VorluneProcessor::StateScope scope)
{
    juce::MemoryBlock block;
    char chunk[4096];
    for (;;)
    {
        const auto n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0 || n > int64_t(sizeof chunk) || block.getSize() + size_t(n) > size_t(limits::kMaxStateBytes))
            return false;
        if (n == 0)
            break;
        block.append(chunk, size_t(n));
    }
    return vorlune().restoreState(block.getData(), static_cast<int>(block.getSize()), scope);
}

// A host's preset (saved and loaded as one) holds the sound alone; a project
// and a duplicated instance hold everything, as the plain state does.
VorluneProcessor::StateScope Plugin::scopeFor(uint32_t context) noexcept
{
    return context == CLAP_STATE_CONTEXT_FOR_PRESET ? VorluneProcessor::StateScope::preset
                                                    : VorluneProcessor::StateScope::project;
}

// Main thread: a factory preset by the load key its discovery gave, applied
// as its state (the eight values; the editor's flags left alone); the host
// is told it was loaded, or why not.
bool Plugin::loadPreset(uint32_t kind, const char* location, const char* key)
{
    const auto* hostLoad = static_cast<const clap_host_preset_load*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD));
    if (hostLoad == nullptr)
        hostLoad = static_cast<const clap_host_preset_load*>(host->get_extension(host, CLAP_EXT_PRESET_LOAD_COMPAT));
    const auto* preset = kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location == nullptr && key != nullptr
        ? presets::find(key)
        : nullptr;
    if (preset == nullptr || ! vorlune().loadFactoryPreset(*preset))
    {
        if (hostLoad != nullptr && hostLoad->on_error != nullptr)
            hostLoad->on_error(host, kind, location, key, 0, "Vorlune has no such factory preset");
        return false;
    }
    if (hostLoad != nullptr && hostLoad->loaded != nullptr)
        hostLoad->loaded(host, kind, location, key);
    return true;
}

// One page of the eight, in the host's order, for a host's hardware knobs.
bool Plugin::remoteControlsPage(uint32_t pageIndex, clap_remote_controls_page* page) const noexcept
{
    if (pageIndex != 0 || page == nullptr)
        return false;
    *page = {};
    copyText(page->section_name, sizeof page->section_name, "Vorlune");
    copyText(page->page_name, sizeof page->page_name, "Vorlune");
    page->page_id = 0;
    static_assert(std::tuple_size_v<VorluneProcessor::HostValues> == CLAP_REMOTE_CONTROLS_COUNT,
                  "the eight parameters fill one page");
    for (size_t i = 0; i < ids.size() && i < CLAP_REMOTE_CONTROLS_COUNT; ++i)
        page->param_ids[i] = ids[i];
    page->is_for_preset = false;
    return true;
}

const void* Plugin::extension(const char* id)
{
    static const clap_plugin_audio_ports audioPorts {
        [](const clap_plugin*, bool) -> uint32_t { return 1; },
        [](const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info) {
            if (index != 0)
                return false;
            const bool mono = isInput && Plugin::from(p).monoInput;
            *info = {};
            info->id = isInput ? 0 : 1;
            copyText(info->name, sizeof info->name, isInput ? "Main In" : "Main Out");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = mono ? 1 : 2;
            info->port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            info->in_place_pair = CLAP_INVALID_ID;
            return true;
        },
    };
    // The two input layouts, by id: 0 stereo in and out, 1 mono in.
    static const clap_plugin_audio_ports_config audioPortsConfig {
        [](const clap_plugin*) -> uint32_t { return 2; },
        [](const clap_plugin*, uint32_t index, clap_audio_ports_config* config) {
            if (index > 1)
                return false;
            const bool mono = index == 1;
            *config = {};
            config->id = index;
            copyText(config->name, sizeof config->name, mono ? "Mono in, stereo out" : "Stereo");
            config->input_port_count = 1;
            config->output_port_count = 1;
            config->has_main_input = true;
            config->main_input_channel_count = mono ? 1 : 2;
            config->main_input_port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            config->has_main_output = true;
            config->main_output_channel_count = 2;
            config->main_output_port_type = CLAP_PORT_STEREO;
            return true;
        },
        [](const clap_plugin* p, clap_id config) { return Plugin::from(p).selectLayout(config); },
    };
    static const clap_plugin_params params {
        [](const clap_plugin* p) { return call<&Plugin::paramsCount>(p); },
        [](const clap_plugin* p, uint32_t index, clap_param_info* info) {
            return call<&Plugin::paramsInfo>(p, index, info);
        },
        [](const clap_plugin* p, clap_id param, double* value) { return call<&Plugin::paramsValue>(p, param, value); },
        [](const clap_plugin* p, clap_id param, double value, char* text, uint32_t size) {
            return call<&Plugin::paramsValueToText>(p, param, value, text, size);
        },
        [](const clap_plugin* p, clap_id param, const char* text, double* value) {
            return call<&Plugin::paramsTextToValue>(p, param, text, value);
        },
        [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
            call<&Plugin::paramsFlush>(p, in, out);
        },
    };
    static const clap_plugin_state state {
        [](const clap_plugin* p, const clap_ostream* stream) {
            return hosting::guarded(
                false, [&] { return call<&Plugin::saveState>(p, stream, VorluneProcessor::StateScope::project); });
        },
        [](const clap_plugin* p, const clap_istream* stream) {
            return hosting::guarded(
                false, [&] { return call<&Plugin::loadState>(p, stream, VorluneProcessor::StateScope::project); });
        },
    };
    static const clap_plugin_state_context stateContext {
        [](const clap_plugin* p, const clap_ostream* stream, uint32_t context) {
            return hosting::guarded(false, [&] { return call<&Plugin::saveState>(p, stream, scopeFor(context)); });
        },
        [](const clap_plugin* p, const clap_istream* stream, uint32_t context) {
            return hosting::guarded(false, [&] { return call<&Plugin::loadState>(p, stream, scopeFor(context)); });
        },
    };
    static const clap_plugin_preset_load presetLoad {
        [](const clap_plugin* p, uint32_t kind, const char* location, const char* key) {
            return hosting::guarded(false, [&] { return call<&Plugin::loadPreset>(p, kind, location, key); });
        },
    };
    static const clap_plugin_remote_controls remoteControls {
        [](const clap_plugin*) -> uint32_t { return 1; },
        [](const clap_plugin* p, uint32_t pageIndex, clap_remote_controls_page* page) {
            return Plugin::from(p).remoteControlsPage(pageIndex, page);
        },
    };
    static const clap_plugin_latency latency { [](const clap_plugin*) -> uint32_t { return 0; } };
    static const clap_plugin_tail tail { [](const clap_plugin* p) { return Plugin::from(p).tailSamples(); } };
    static const clap_plugin_render render {
        [](const clap_plugin*) { return false; },
        [](const clap_plugin* p, clap_plugin_render_mode mode) {
            Plugin::from(p).processor->setNonRealtime(mode == CLAP_RENDER_OFFLINE);
            return true;
        },
    };

    static const clap_plugin_gui guiExtension {
        [](const clap_plugin*, const char* api, bool floating) { return Gui::supports(api, floating); },
        [](const clap_plugin*, const char** api, bool* floating) {
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [](const clap_plugin* p, const char* api, bool floating) {
            return hosting::guarded(false, [&] { return Plugin::from(p).guiCreate(api, floating); });
        },
        [](const clap_plugin* p) { Plugin::from(p).guiDestroy(); },
        [](const clap_plugin* p, double scale) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->setScale(scale);
        },
        [](const clap_plugin* p, uint32_t* w, uint32_t* h) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->getSize(w, h);
        },
        [](const clap_plugin*) { return true; },
        [](const clap_plugin* p, clap_gui_resize_hints* hints) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->resizeHints(hints);
        },
        [](const clap_plugin* p, uint32_t* w, uint32_t* h) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->adjustSize(w, h);
        },
        [](const clap_plugin* p, uint32_t w, uint32_t h) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->setSize(w, h);
        },
        [](const clap_plugin* p, const clap_window* window) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->setParent(window);
        },
        [](const clap_plugin*, const clap_window*) { return false; },
        [](const clap_plugin*, const char*) {},
        [](const clap_plugin* p) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->show();
        },
        [](const clap_plugin* p) {
            auto* g = Plugin::from(p).gui.get();
            return g != nullptr && g->hide();
        },
    };
    static const clap_plugin_timer_support timerSupport { [](const clap_plugin* p, clap_id timer) {
        if (auto* g = Plugin::from(p).gui.get())
            g->onTimer(timer);
    } };
    static const clap_plugin_posix_fd_support fdSupport { [](const clap_plugin* p, int fd, clap_posix_fd_flags_t) {
        if (auto* g = Plugin::from(p).gui.get())
            g->onFd(fd);
    } };

    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &guiExtension;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fdSupport;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return &audioPortsConfig;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp(id, CLAP_EXT_STATE_CONTEXT) == 0)
        return &stateContext;
    if (std::strcmp(id, CLAP_EXT_REMOTE_CONTROLS) == 0)
        return &remoteControls;
    if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &presetLoad;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0)
        return &tail;
    if (std::strcmp(id, CLAP_EXT_RENDER) == 0)
        return &render;
    return nullptr;
}
} // namespace vorlune::clap
