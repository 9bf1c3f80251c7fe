// Vorlune as an LV2 plug-in: one instance of VorluneProcessor behind LV2's
// plug-in interface (ports, state, the enabled and free-wheeling
// designations, the block length from the host's options). The descriptors
// are in Lv2Entry.cpp, the editor in Lv2Ui.h.
//
// The host owns the control ports, and the plug-in never writes its input
// ports. What a host that only has ports hears:
// - a port's value is taken when it moves (it differs from the value last
//   seen on that port and from the parameter), so a state restored by a
//   session or preset keeps its values while the host's ports hold still,
//   and an old session whose ports sit at their defaults keeps its own;
// - OPENING moving alone moves the six advanced settings along its curve,
//   as in every other format (their ports keep what the host last set);
// - OPENING moving in the same block as any of the six is the host setting
//   them together (a snapshot, a preset of its own): all eight ports are
//   taken as they stand, so that block on plays exactly the eight values
//   the host holds, even where the curve had moved a setting away from its
//   port's value.
// Where the editor is open it writes the ports of what it and the curve
// change, so the host's controls stay in step.
#pragma once

#include "PluginProcessor.h"
#include "hosting/JuceRuntime.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace vorlune::lv2
{
class Plugin final
{
public:
    static constexpr size_t kParameters = parameterPorts.size();

    // Host's setup thread. Null features allowed; without urid:map the state
    // interface declines (LV2_STATE_ERR_NO_FEATURE).
    static Plugin* create(double sampleRate, const LV2_Feature* const* features);

    // Audio thread (connectPort also before activation).
    void connectPort(uint32_t port, void* data) noexcept;
    void run(uint32_t frames) noexcept;

    // Setup thread, never during run().
    void activate();
    void deactivate();

    // State (the host's main thread, never during run()).
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    VorluneProcessor& processor() noexcept { return *vorlune; }

    // The editor's side (message thread): the parameter behind a port
    // position, the port's index, and an edit in progress (a gesture), during
    // which the host's echoes of the editor's own writes are not taken.
    vorlune::PlainParameter& parameter(size_t position) const noexcept { return *parameters[position]; }
    static uint32_t portIndex(size_t position) noexcept { return uint32_t(firstParameter + position); }
    void setEditing(size_t position, bool editing) noexcept { editingPort[position].store(editing); }
    // Tells the parameters' listeners (the editor) of the values taken from
    // the ports since the last call; the editor's idle calls it. Nobody else
    // listens: the saved state reads the parameters themselves.
    void deliverHostValues();
    // Whether the listeners are being told of values the host set (which
    // are not to be written back to it).
    bool deliveringHostValues() const noexcept { return delivering; }

private:
    Plugin(double sampleRate, LV2_URID_Map* map, int maxBlock);

    // Audio thread: the ports' values into the parameters (see above).
    void takePorts() noexcept;

    hosting::JuceUser juce;
    std::unique_ptr<VorluneProcessor> vorlune;
    std::array<vorlune::PlainParameter*, kParameters> parameters {};
    std::array<const float*, kParameters> parameterPort {};
    std::array<float, kParameters> lastSeen {};
    std::array<std::atomic<bool>, kParameters> editingPort {};
    std::array<std::atomic<bool>, kParameters> fromHost {};
    bool delivering = false;

    const float* audioIn[2] {};
    float* audioOut[2] {};
    const float* enabledPort = nullptr;
    const float* freeWheelingPort = nullptr;
    float* latencyPort = nullptr;
    LV2_Atom_Sequence* atomOutPort = nullptr;

    LV2_URID atomSequence = 0, atomString = 0, stateKey = 0;
    double rate;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool renderingOffline = false;
};
} // namespace vorlune::lv2
