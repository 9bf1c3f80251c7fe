// Vorlune as a CLAP plug-in: one instance of VorluneProcessor behind CLAP's
// plug-in interface and the extensions a host expects (audio ports,
// parameters, state, latency, tail, render). The entry point and factory are
// in ClapEntry.cpp.
#pragma once

#include "PluginProcessor.h"
#include "clap/ClapGui.h"

#include <clap/clap.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vorlune::clap
{
// A parameter's CLAP id: stable across versions (it comes from the
// parameter's identifier, not its position).
clap_id idFor(const juce::String& parameterId) noexcept;

class Plugin : private juce::AudioProcessorParameter::Listener
{
public:
    Plugin(const clap_host* host, const clap_plugin_descriptor* descriptor);
    ~Plugin();

    const clap_plugin* raw() noexcept { return &plugin; }
    static Plugin& from(const clap_plugin* p) noexcept { return *static_cast<Plugin*>(p->plugin_data); }

private:
    // Main thread.
    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    const void* extension(const char* id);

    // Audio thread. Whatever the host set while it was not processing is in
    // force from the first sample it processes again, not glided to.
    bool startProcessing()
    {
        processing = true;
        vorlune().settleAtNextBlock();
        return true;
    }
    void stopProcessing() { processing = false; }
    void reset();
    clap_process_status process(const clap_process* process);

    // Parameters (any thread for reads; events on the audio thread, or in
    // flush when the host is not processing).
    uint32_t paramsCount() const noexcept { return uint32_t(parameters.size()); }
    bool paramsInfo(uint32_t index, clap_param_info* info) const;
    bool paramsValue(clap_id id, double* value) const;
    bool paramsValueToText(clap_id id, double value, char* text, uint32_t size) const;
    bool paramsTextToValue(clap_id id, const char* text, double* value) const;
    void paramsFlush(const clap_input_events* in, const clap_output_events* out);
    vorlune::PlainParameter* parameterFor(clap_id id) const noexcept;
    size_t positionOf(clap_id id) const noexcept;
    // Any thread, without a lock: a parameter value event into the values
    // the host sets at one moment (a modulation event goes to the processor
    // at once: it is never a parameter's value); then those values into the
    // parameters (the values the processor reads). The parameters' listeners
    // (the editor) hear of them on the main thread.
    void collectEvent(const clap_event_header* event, VorluneProcessor::HostValues& set) const noexcept;
    void applyValues(const VorluneProcessor::HostValues& set) noexcept;
    // Main thread: tells the listeners of the values the host has set.
    void deliverHostValues();

    // Changes the plug-in makes itself (the editor, OPENING writing the six
    // advanced settings) go to the host as output events: any thread marks
    // them, the audio thread (or a flush) sends them.
    void parameterValueChanged(int index, float value) override;
    void parameterGestureChanged(int index, bool starting) override;
    void sendChanges(const clap_output_events* out) noexcept;
    size_t indexOf(int parameterIndex) const noexcept;

    // Editor (main thread).
    bool guiCreate(const char* api, bool floating);
    void guiDestroy() { gui.reset(); }

    // Input layout (main thread, while deactivated): stereo, or the mono
    // input the processor also takes.
    bool selectLayout(clap_id config);

    // Tail in samples at the current settings (any thread); the host hears
    // when it changes (audio thread).
    uint32_t tailSamples() const noexcept;
    void tellTail() noexcept;

    // State (main thread).
    bool saveState(const clap_ostream* stream, VorluneProcessor::StateScope scope);
    bool loadState(const clap_istream* stream, VorluneProcessor::StateScope scope);
    static VorluneProcessor::StateScope scopeFor(uint32_t context) noexcept;
    bool remoteControlsPage(uint32_t pageIndex, clap_remote_controls_page* page) const noexcept;
    bool loadPreset(uint32_t kind, const char* location, const char* key);

    VorluneProcessor& vorlune() const noexcept { return static_cast<VorluneProcessor&>(*processor); }

    const clap_host* host;
    clap_plugin plugin {};
    hosting::JuceUser juce;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<Gui> gui;
    std::vector<vorlune::PlainParameter*> parameters;
    std::vector<clap_id> ids;
    // The host's thread-check, where it has one. Hosts' answers are not to
    // be relied on (an offline export or a worker pool is "not the audio
    // thread" to some), so it refuses only what would be unsafe on the wrong
    // thread: an editor, whose windows belong to the host's main thread.
    bool onMainThread() const noexcept { return threadCheck == nullptr || threadCheck->is_main_thread(host); }
    const clap_host_thread_check* threadCheck = nullptr;

    static constexpr uint32_t kChanged = 1, kGestureBegan = 2, kGestureEnded = 4;
    std::unique_ptr<std::atomic<uint32_t>[]> pending; // per parameter, the flags above
    std::unique_ptr<std::atomic<bool>[]> fromHost;    // per parameter: set by the host, not yet delivered
    std::atomic<bool> callbackRequested { false };
    const clap_host_params* hostParams = nullptr;
    const clap_host_tail* hostTail = nullptr;
    uint32_t toldTail = 0;
    double rate = 48000.0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool active = false;
    bool monoInput = false;
    std::atomic<bool> processing { false };
};
} // namespace vorlune::clap
