#pragma once

#include "dsp/VelquinReverb.h"
#include "plugin/BypassFade.h"
#include "plugin/HostPause.h"
#include "plugin/Macro.h"
#include "plugin/MacroFollower.h"
#include "plugin/PlainParameter.h"
#include "plugin/Presets.h"
#include "plugin/Vst3HostChanges.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

// One row of the table that drives the six advanced parameters.
struct AdvancedInfo
{
    const char* id;
    const char* name;
    const char* unit; // "%" or "ms"
    float max;
};

class VorluneProcessor final : public juce::AudioProcessor, public juce::Timer
{
public:
    VorluneProcessor();
    ~VorluneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // Audio thread, instead of processBlock while the host bypasses the
    // plug-in (the LV2 "enabled" port, the VST3 wrapper's "Bypass"): fades to
    // the dry signal and cuts the tail, then passes the input through.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    // Audio thread, after a block: whether the engine sleeps after a dead
    // tail (its output stays zero until the input sounds again), so a host
    // may stop calling it until then.
    bool isAsleep() const noexcept { return reverb.isAsleep(); }
    // Audio thread: a host's reset. The reverb's history and the bypass fade
    // start again from silence, at the same rate and settings, allocating
    // nothing.
    void resetHistory() noexcept
    {
        reverb.reset();
        bypass.prepare(preparedRate);
    }
    // Any thread: the next block plays the settings then in force from its
    // first sample instead of gliding to them (a state just loaded, values
    // the host set while it was not processing). Glides stay for changes
    // made while audio runs.
    void settleAtNextBlock() noexcept { settlePending.store(true); }
    // Values a host set at one moment (one scan of LV2's ports, one CLAP
    // flush, the CLAP events at one sample), in the host's order of the
    // eight (vorlune::ids::all), NaN where it set none; `standing`, where a
    // format keeps every value on the host's side (LV2's ports), what the
    // host holds for each. The one rule for every format: each value set is
    // taken (limited to its range); where OPENING moves together with any of
    // the six, the host is setting them together (a snapshot, a preset of
    // its own): the six keep the host's values (its standing ones too)
    // rather than following the curve, and OPENING's new value is no move.
    // Returns which of the eight were taken (bit i for ids::all[i]). Audio
    // thread, or a host's thread while it does not process; no lock.
    using HostValues = std::array<float, 8>;
    unsigned takeHostValues(const HostValues& set, const HostValues* standing = nullptr) noexcept;
    // Whether two normalised values of a parameter are a move, not the float
    // noise of a host's round trip through its own units.
    static bool moves(float normalisedFrom, float normalisedTo) noexcept
    {
        return std::abs(normalisedTo - normalisedFrom) > 1.0e-7f;
    }
    // The same rule where a format applies a host's values one at a time
    // (JUCE's VST3 wrapper, a process call's parameter changes): it brackets
    // those it applies at one moment. Audio thread.
    void beginHostChanges() noexcept;
    void endHostChanges() noexcept;
    // The VST3 wrapper's hooks, which bracket its parameter changes with the
    // two above.
    juce::VST3ClientExtensions* getVST3ClientExtensions() override { return &vst3Changes; }
    // Setup thread, before audio: the instance runs in a real-time host
    // (a plug-in format's wrapper; JUCE's set this on construction), so a
    // long gap between blocks is a pause of the host's. Renders of the
    // tools and tests have no pauses: their samples never depend on the
    // machine's speed.
    void watchHostPauses() noexcept { pausesWatched = true; }
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int) override;
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // What a state holds: a project's, everything (the eight values and the
    // editor's two flags); a preset's, the sound alone (the eight values: a
    // preset leaves the user's safe mode and panel as they are).
    enum class StateScope
    {
        project,
        preset
    };
    // Any thread but the audio thread: getStateInformation, for a scope.
    void saveState(juce::MemoryBlock& destData, StateScope scope);
    // Any thread but the audio thread: setStateInformation, telling whether
    // the block was taken. A block that is not a complete document of
    // Vorlune's changes nothing and gives false. A preset's restore leaves
    // the editor's flags alone, whatever the block holds.
    bool restoreState(const void* data, int sizeInBytes, StateScope scope = StateScope::project);
    // Any thread but the audio thread: a factory preset's eight values, as
    // a preset's state restores them (the six as the preset has them, the
    // editor's flags left alone; heard from the next block's first sample).
    bool loadFactoryPreset(const vorlune::presets::Preset& preset);

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Message thread, every 33 ms while OPENING moves (every 250 ms while
    // nothing does): writes the six advanced parameters after a move of
    // OPENING (see settleMacro).
    void timerCallback() override;
    static constexpr int kBusyTimerMs = 33, kIdleTimerMs = 250;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::PropertiesFile::Options preferenceOptions();
    // Message thread: writes the user's safe-mode choice to the preferences
    // file at once (a failure is ignored; the running instance keeps it).
    static void storeSafeModePreference(bool on);
    // The user's safe-mode choice from the preferences file (off if absent).
    static bool readSafeModePreference();
    static const AdvancedInfo advancedInfo[6];

    // Any thread but the audio thread: writes a pending move of OPENING into
    // the six advanced parameters and marks it applied, as the timer does
    // every 33 ms (and preparation and saving do first). Calls into the host
    // only outside the restore guard. Returns false if the move could not be
    // settled here (another thread is writing it, or a restore intervened).
    bool settleMacro();

    // Any thread: the six advanced parameters in engine units (not clamped).
    AdvancedValues readAdvanced() const;
    // Any thread: the six as the engine hears them for an OPENING value: the
    // curve while a move of OPENING is pending, or at OPENING's modulated
    // value while a host modulates it, else the parameters; each with the
    // host's modulation of it added (limited to its range), in engine units.
    AdvancedValues heardAdvanced(float opening) const noexcept;
    // Audio thread, or a host's thread while it does not process: a host's
    // modulation of one of the eight (host order), in the parameter's units.
    // It is added to the parameter's value as the engine reads it, for as
    // long as it is held (0 ends it), and never written into the parameter,
    // a saved state or the editor; it glides as a host's own change does.
    // A modulation that is not a finite number is ignored.
    void modulate(size_t hostIndex, float amount) noexcept;
    // The eight parameters in the host's order (vorlune::ids::all), and one
    // by its identifier (which must be one of the eight).
    vorlune::PlainParameter& hostParameter(size_t hostIndex) const noexcept { return *hostOrder[hostIndex]; }
    vorlune::PlainParameter& parameter(juce::StringRef id) const;
    // Message thread: sets the six advanced parameters from one OPENING value,
    // notifying the host of each one that changes.
    void writeMacro(float macro);

    juce::AudioProcessorValueTreeState apvts;
    // The two interface flags are atomics: the editor uses them on the message
    // thread while a host may restore state from another thread.
    std::atomic<bool> advancedVisible { false };
    vq::VelquinReverb reverb;
    std::atomic<bool> safeMode { false };
    std::atomic<float> lastMacro { vorlune::macro::kDefaultOpening };
    std::atomic<int> macroGeneration { 0 };
    std::atomic<int> macroApplied { 0 };

private:
    // The eight parameters in the host's order, looked up once (before the
    // follower, which watches OPENING's value).
    std::array<vorlune::PlainParameter*, 8> hostOrder {};
    // The pending/in-step protocol between moves of OPENING, the write-back
    // and restores.
    vorlune::MacroFollower follower;
    // The crossfade between processed and dry when the host switches bypass.
    vorlune::BypassFade bypass;
    // A block after the host paused plays its settings without a glide, as
    // does one after settleAtNextBlock.
    vorlune::HostPause pause;
    bool pausesWatched = false;
    // The rate the engine was last prepared at.
    double preparedRate = 48000.0;
    std::atomic<bool> settlePending { false };
    // Whether a write-back told the host of a change since the timer last
    // looked (a write-back may run on any thread but the audio thread).
    std::atomic<bool> advancedNotified { false };

    // Preparation: one block rendered and forgotten (see the definition).
    void warmUp() noexcept;
    // Audio thread: one block, processed (engaged) or bypassed.
    void render(juce::AudioBuffer<float>& buffer, bool engaged) noexcept;

    // One advanced parameter (row of advancedInfo) to a plain value, notifying
    // the host only if it changes.
    void writeAdvanced(int row, float plainValue);

    // The host's modulation of each of the eight (host order), 0 where none.
    std::array<std::atomic<float>, 8> modulation {};
    // One parameter's value as the engine hears it: with its modulation.
    float heard(size_t hostIndex, float plainValue) const noexcept;
    // Audio thread (and preparation): the engine record from the six values
    // and mix. A value that is not finite (a damaged automation lane) is
    // replaced by the last finite one of the same field.
    vq::Params buildParams(const AdvancedValues& advanced) noexcept;
    // Audio thread only: the last finite inputs of buildParams (mix, then the
    // six of AdvancedValues in order), starting at the defaults.
    std::array<float, 7> lastFiniteInputs {};

    // Whether the parameters that moved in one setting of a host's (bit i for
    // vorlune::ids::all[i]) are OPENING with any of the six.
    static bool setTogether(unsigned moved) noexcept;
    // Audio thread: the eight normalised values when a format's host changes began.
    std::array<float, 8> beforeHostChanges {};
    vorlune::Vst3HostChanges vst3Changes { *this };
    // The plain values, looked up once so that the audio thread never
    // searches parameters by name.
    const std::atomic<float>* openValue = nullptr;
    const std::atomic<float>* mixValue = nullptr;
    const std::atomic<float>* advancedValue[6] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorluneProcessor)
};
