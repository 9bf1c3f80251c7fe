#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "plugin/ParameterIds.h"
#include "plugin/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace ids = vorlune::ids;
namespace macro = vorlune::macro;

VorluneProcessor::VorluneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMS", createLayout())
{
    openValue = apvts.getRawParameterValue(ids::open);
    mixValue = apvts.getRawParameterValue(ids::mix);
    for (int row = 0; row < 6; ++row)
        advancedValue[row] = apvts.getRawParameterValue(advancedInfo[row].id);

    const AdvancedValues initial = readAdvanced();
    lastFiniteInputs = { mixValue->load() * 0.01f, initial.size,       initial.diffusion, initial.spread,
                         initial.feedback,         initial.modDepthMs, initial.modRate };

    safeMode = readSafeModePreference();

    startTimer(33);
}

VorluneProcessor::~VorluneProcessor() { stopTimer(); }

const juce::String VorluneProcessor::getName() const { return "Vorlune"; }

AdvancedValues VorluneProcessor::readAdvanced() const
{
    AdvancedValues v;
    v.size = advancedValue[0]->load() * 0.01f;
    v.diffusion = advancedValue[1]->load() * 0.01f * 0.85f;
    v.spread = advancedValue[2]->load() * 0.01f;
    v.feedback = advancedValue[3]->load() * 0.01f;
    v.modDepthMs = advancedValue[4]->load();
    v.modRate = advancedValue[5]->load() * 0.01f;
    return v;
}

void VorluneProcessor::writeAdvanced(int row, float plainValue)
{
    auto* parameter = apvts.getParameter(advancedInfo[row].id);
    const float normalised = parameter->convertTo0to1(plainValue);
    // Written unless already within 1e-6; a NaN left by a host is rewritten.
    if (! (std::abs(parameter->getValue() - normalised) <= 1e-6f))
        parameter->setValueNotifyingHost(normalised);
}

void VorluneProcessor::writeMacro(float macro)
{
    const auto values = macro::parameterValues(macro);
    for (int row = 0; row < 6; ++row)
        writeAdvanced(row, values[static_cast<size_t>(row)]);
}

AdvancedValues VorluneProcessor::engineAdvanced(float macro) const noexcept
{
    return macroPending() ? macro::curve(macro) : readAdvanced();
}

vq::Params VorluneProcessor::buildParams(const AdvancedValues& advanced) noexcept
{
    const float inputs[7] = { mixValue->load() * 0.01f, advanced.size,       advanced.diffusion, advanced.spread,
                              advanced.feedback,        advanced.modDepthMs, advanced.modRate };
    for (size_t i = 0; i < lastFiniteInputs.size(); ++i)
        if (std::isfinite(inputs[i]))
            lastFiniteInputs[i] = inputs[i];
    const auto& [mix, size, diffusion, spread, feedback, modDepthMs, modRate] = lastFiniteInputs;

    return macro::engineParams(mix, { size, diffusion, spread, feedback, modDepthMs, modRate });
}

float VorluneProcessor::observeMacro() noexcept
{
    bookkeepersActive.fetch_add(1);
    float macro = lastMacro.load();
    if (restoresInProgress.load() == 0)
        macro = detectMacroChange();
    else if (const float open = openValue->load(); std::isfinite(open))
        macro = open;
    bookkeepersActive.fetch_sub(1);
    return macro;
}

float VorluneProcessor::detectMacroChange() noexcept
{
    const float v = openValue->load();
    if (! std::isfinite(v))
        return lastMacro.load();
    if (v != lastMacro.load())
    {
        lastMacro.exchange(v);
        macroGeneration.fetch_add(1);
    }
    return v;
}

void VorluneProcessor::prepareToPlay(double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    // A move of OPENING that the timer has not written yet is written now, so
    // that the engine starts settled on what the user hears rather than
    // gliding there from the old values, whichever of the host and the timer
    // came first. Should another thread be writing it at this moment, the
    // engine starts from the curve, as the next block will.
    settleMacro();
    reverb.setParams(buildParams(engineAdvanced(observeMacro())));
    reverb.prepare(sampleRate);
}

void VorluneProcessor::releaseResources() {}

void VorluneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    reverb.setParams(buildParams(engineAdvanced(observeMacro())));

    // Hosts guarantee two channels through the bus layouts; a buffer with
    // fewer passes through rather than being read out of bounds.
    if (numSamples > 0 && numChannels >= 2)
        reverb.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
}

// The timer, a preparation and a save may each find a move pending and
// write it back. Deciding happens under the restore guard (no call into the
// host there, so a restore that waits on the guard never waits on the host);
// the writes notify the host outside it. A restore that begins while the
// writes are under way wins: the writer stops, puts back the restored value
// of any parameter it may have overwritten, and leaves the counters to the
// restore.
bool VorluneProcessor::settleMacro()
{
    if (macroWriterBusy.exchange(true))
        return false;

    bool pending = false;
    int generation = 0;
    int restores = 0;
    float macro = 0.0f;
    bookkeepersActive.fetch_add(1);
    if (restoresInProgress.load() == 0)
    {
        detectMacroChange();
        generation = macroGeneration.load();
        pending = generation != macroApplied.load();
        macro = lastMacro.load();
        restores = restoresBegun.load();
    }
    bookkeepersActive.fetch_sub(1);

    bool settled = ! pending;
    if (pending)
    {
        const auto values = macro::parameterValues(macro);
        for (int row = 0; row < 6 && restoresBegun.load() == restores; ++row)
            writeAdvanced(row, values[static_cast<size_t>(row)]);

        for (int seen = restores; restoresBegun.load() != seen;)
        {
            seen = restoresBegun.load();
            for (int row = 0; row < 6; ++row)
                writeAdvanced(row, restoredAdvanced[static_cast<size_t>(row)].load());
        }

        bookkeepersActive.fetch_add(1);
        if (restoresInProgress.load() == 0 && restoresBegun.load() == restores)
        {
            macroApplied.exchange(generation);
            settled = true;
        }
        bookkeepersActive.fetch_sub(1);
    }

    macroWriterBusy.store(false);
    return settled;
}

void VorluneProcessor::timerCallback() { settleMacro(); }

double VorluneProcessor::getTailLengthSeconds() const { return 60.0; }
bool VorluneProcessor::acceptsMidi() const { return false; }
bool VorluneProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VorluneProcessor::createEditor() { return new VorluneEditor(*this); }

bool VorluneProcessor::hasEditor() const { return true; }

int VorluneProcessor::getNumPrograms() { return 1; }
int VorluneProcessor::getCurrentProgram() { return 0; }
void VorluneProcessor::setCurrentProgram(int) {}
const juce::String VorluneProcessor::getProgramName(int) { return {}; }
void VorluneProcessor::changeProgramName(int, const juce::String&) {}

void VorluneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // A move of OPENING not yet written back is saved as the six values it
    // gives, so that the project reopens sounding as it does now. Should
    // another thread be writing them at this moment, the saved copy gets
    // them directly, for the OPENING it holds.
    settleMacro();
    auto state = apvts.copyState();
    if (macroPending())
    {
        float open = state.getChildWithProperty("id", ids::open).getProperty("value", double(lastMacro.load()));
        if (! std::isfinite(open))
            open = lastMacro.load();
        const auto values = macro::parameterValues(open);
        for (int row = 0; row < 6; ++row)
            state.getChildWithProperty("id", advancedInfo[row].id)
                .setProperty("value", double(values[static_cast<size_t>(row)]), nullptr);
    }
    state.setProperty("advancedVisible", advancedVisible.load(), nullptr);
    state.setProperty("safeMode", safeMode.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

// Restoring the state and the macro bookkeeping of the audio thread and the
// timer must not interleave: a block that reads the restored OPENING before
// the counters are settled (step 9) but counts it as a move only afterwards
// would leave a move pending, and the next timer tick would overwrite the
// restored advanced values with the macro curve.
//
// The bookkeeping threads announce themselves in bookkeepersActive around
// their change detection (and the timer around its write-back), then skip the
// bookkeeping if a restore is in progress. A restore first raises
// restoresInProgress, then waits until no bookkeeper is active. All of these
// are sequentially consistent, so either a bookkeeper sees the restore and
// skips, or the restore sees the bookkeeper and waits for it: no count can
// land after the counters are settled. Only the restoring thread ever waits,
// for a few atomic operations at most; the audio thread never waits or
// locks. While a restore runs, blocks keep following whatever source they
// followed before it.
void VorluneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto tree = vorlune::state::decode(data, sizeInBytes);
    if (! tree.isValid())
        return;

    const bool hasAdvanced = tree.getChildWithProperty("id", ids::size).isValid();

    // A value that is not a number (a damaged or hand-edited project) would
    // pass the range limits as NaN and reach the engine: such a parameter
    // keeps its current value instead. Infinities are limited to the range
    // as usual.
    for (auto child : tree)
        if (auto* parameter = apvts.getParameter(child.getProperty("id").toString()))
            if (child.hasProperty("value") && std::isnan(static_cast<double>(child.getProperty("value"))))
                child.setProperty("value", double(parameter->convertFrom0to1(parameter->getValue())), nullptr);

    restoresInProgress.fetch_add(1);
    while (bookkeepersActive.load() != 0)
        std::this_thread::yield();

    // What this restore leaves in the six advanced parameters, published
    // before the count of restores moves: a write-back of the macro running on
    // another thread puts these back if it may have overwritten them.
    const auto restoredPlain = [this, &tree](const char* id) {
        auto* parameter = apvts.getParameter(id);
        const auto child = tree.getChildWithProperty("id", id);
        if (! child.isValid())
            return parameter->convertFrom0to1(parameter->getValue());
        return static_cast<float>(
            child.getProperty("value", double(parameter->convertFrom0to1(parameter->getDefaultValue()))));
    };
    const auto curve = macro::parameterValues(restoredPlain(ids::open));
    for (size_t row = 0; row < 6; ++row)
        restoredAdvanced[row].store(hasAdvanced ? restoredPlain(advancedInfo[row].id) : curve[row]);
    restoresBegun.fetch_add(1);

    apvts.replaceState(tree);

    advancedVisible = static_cast<bool>(tree.getProperty("advancedVisible", false));
    if (tree.hasProperty("safeMode"))
        safeMode = static_cast<bool>(tree.getProperty("safeMode"));

    const float v = openValue->load();
    if (! hasAdvanced)
        writeMacro(v);
    lastMacro.exchange(v);
    macroApplied.exchange(macroGeneration.load());

    restoresInProgress.fetch_sub(1);
}

bool VorluneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

// The entry point JUCE's plug-in client calls to create an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VorluneProcessor(); }
