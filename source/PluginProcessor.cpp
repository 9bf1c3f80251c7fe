#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "plugin/HostLimits.h"
#include "plugin/ParameterIds.h"
#include "plugin/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ids = vorlune::ids;
namespace macro = vorlune::macro;

VorluneProcessor::VorluneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMS", createLayout()), hostOrder([this] {
          std::array<vorlune::PlainParameter*, 8> order {};
          for (size_t i = 0; i < order.size(); ++i)
              order[i] = dynamic_cast<vorlune::PlainParameter*>(apvts.getParameter(ids::all[i]));
          return order;
      }()),
      follower(hostOrder[0]->plainValue(), lastMacro, macroGeneration, macroApplied,
               [this](int row, float plain) { writeAdvanced(row, plain); })
{
    openValue = &parameter(ids::open).plainValue();
    mixValue = &parameter(ids::mix).plainValue();
    for (int row = 0; row < 6; ++row)
        advancedValue[row] = &parameter(advancedInfo[row].id).plainValue();

    const AdvancedValues initial = readAdvanced();
    lastFiniteInputs = { mixValue->load() * 0.01f, initial.size,       initial.diffusion, initial.spread,
                         initial.feedback,         initial.modDepthMs, initial.modRate };

    safeMode = readSafeModePreference();
    if (wrapperType != wrapperType_Undefined)
        watchHostPauses();

    startTimer(kBusyTimerMs);
}

VorluneProcessor::~VorluneProcessor() { stopTimer(); }

const juce::String VorluneProcessor::getName() const { return "Vorlune"; }

vorlune::PlainParameter& VorluneProcessor::parameter(juce::StringRef id) const
{
    for (auto* p : hostOrder)
        if (p->getParameterID() == id)
            return *p;
    jassertfalse;
    return *hostOrder[0];
}

AdvancedValues VorluneProcessor::readAdvanced() const
{
    std::array<float, 6> plain {};
    for (size_t row = 0; row < plain.size(); ++row)
        plain[row] = advancedValue[row]->load();
    return macro::engineUnits(plain);
}

void VorluneProcessor::writeAdvanced(int row, float plainValue)
{
    auto& p = parameter(advancedInfo[row].id);
    const float before = p.getValue();
    // The value itself always lands, so that the six hold the very floats
    // the curve gave while the move was pending; the host is told unless it
    // moved by less than 1e-6 (and a NaN left by a host is rewritten).
    p.setPlain(plainValue);
    if (! (std::abs(before - p.getValue()) <= 1e-6f))
    {
        p.setValueNotifyingHost(p.getValue());
        advancedNotified.store(true);
    }
}

void VorluneProcessor::writeMacro(float macro)
{
    const auto values = macro::parameterValues(macro);
    for (int row = 0; row < 6; ++row)
        writeAdvanced(row, values[static_cast<size_t>(row)]);
}

float VorluneProcessor::heard(size_t hostIndex, float plainValue) const noexcept
{
    const float offset = modulation[hostIndex].load(std::memory_order_relaxed);
    return offset == 0.0f ? plainValue : hostOrder[hostIndex]->limited(plainValue + offset);
}

AdvancedValues VorluneProcessor::heardAdvanced(float opening) const noexcept
{
    // Unmodulated, these are the floats the curve or the six give directly:
    // the curve in engine units is its parameter units scaled as the six are.
    std::array<float, 6> plain {};
    if (modulation[0].load(std::memory_order_relaxed) != 0.0f || follower.pending())
        plain = macro::parameterValues(heard(0, opening));
    else
        for (size_t row = 0; row < plain.size(); ++row)
            plain[row] = advancedValue[row]->load();
    for (size_t row = 0; row < plain.size(); ++row)
        plain[row] = heard(row + 2, plain[row]);
    return macro::engineUnits(plain);
}

void VorluneProcessor::modulate(size_t hostIndex, float amount) noexcept
{
    if (hostIndex < modulation.size() && std::isfinite(amount))
        modulation[hostIndex].store(amount, std::memory_order_relaxed);
}

vq::Params VorluneProcessor::buildParams(const AdvancedValues& advanced) noexcept
{
    const float inputs[7] = { heard(1, mixValue->load()) * 0.01f,
                              advanced.size,
                              advanced.diffusion,
                              advanced.spread,
                              advanced.feedback,
                              advanced.modDepthMs,
                              advanced.modRate };
    for (size_t i = 0; i < lastFiniteInputs.size(); ++i)
        if (std::isfinite(inputs[i]))
            lastFiniteInputs[i] = inputs[i];
    const auto& [mix, size, diffusion, spread, feedback, modDepthMs, modRate] = lastFiniteInputs;

    return macro::engineParams(mix, { size, diffusion, spread, feedback, modDepthMs, modRate });
}

void VorluneProcessor::prepareToPlay(double hostRate, int /*maximumExpectedSamplesPerBlock*/)
{
    // The formats that can refuse a rate Vorlune does not serve refuse it;
    // where a host's set-up cannot be refused, the engine runs at the
    // nearest rate it serves rather than sizing itself to an absurd one.
    const double sampleRate = vorlune::limits::servedRate(hostRate);
    preparedRate = sampleRate;
    // A move of OPENING that the timer has not written yet is written now, so
    // that the engine starts settled on what the user hears rather than
    // gliding there from the old values, whichever of the host and the timer
    // came first. Should another thread be writing it at this moment, the
    // engine starts from the curve, as the next block will.
    settleMacro();
    reverb.setParams(buildParams(heardAdvanced(follower.observe())));
    reverb.prepare(sampleRate);
    warmUp();
    bypass.prepare(sampleRate);
    pause.restart();
}

void VorluneProcessor::warmUp() noexcept
{
    // A block's work done once here, off the audio thread, so that the
    // code and memory it touches are in place before the host's first block
    // (which otherwise costs ten times a steady one); the reset leaves the
    // engine exactly as preparation did.
    constexpr int kFrames = 128;
    float left[kFrames], right[kFrames];
    for (int k = 0; k < kFrames; ++k)
        left[k] = right[k] = (k % 2 == 0 ? 0.25f : -0.25f);
    reverb.process(left, right, kFrames);
    reverb.reset();
}

void VorluneProcessor::releaseResources() {}

void VorluneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { render(buffer, true); }

void VorluneProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render(buffer, false);
}

void VorluneProcessor::render(juce::AudioBuffer<float>& buffer, bool engaged) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (getTotalNumInputChannels() == 1 && numChannels >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    reverb.setParams(buildParams(heardAdvanced(follower.observe())));
    // Both are asked, so that a pending request is not left for a later block.
    const bool offline = isNonRealtime() || ! pausesWatched;
    const bool paused = pause.pausedBefore(offline);
    if (settlePending.exchange(false) || paused)
        reverb.settleControls();

    // Hosts guarantee two channels through the bus layouts; a buffer with
    // fewer passes through rather than being read out of bounds.
    if (numSamples > 0 && numChannels >= 2)
        bypass.process(
            buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples, engaged,
            [this](float* left, float* right, int n) { reverb.process(left, right, n); }, [this] { reverb.reset(); });
    pause.blockDone(offline);
}

bool VorluneProcessor::setTogether(unsigned moved) noexcept
{
    static_assert(ids::all[0] == ids::open && ids::all[1] == ids::mix, "OPENING and MIX lead the host's order");
    constexpr unsigned opening = 1u, theSix = 0xfcu;
    return (moved & opening) != 0 && (moved & theSix) != 0;
}

unsigned VorluneProcessor::takeHostValues(const HostValues& set, const HostValues* standing) noexcept
{
    unsigned moved = 0;
    for (size_t i = 0; i < set.size(); ++i)
        if (std::isfinite(set[i]) && moves(hostOrder[i]->getValue(), hostOrder[i]->convertTo0to1(set[i])))
            moved |= 1u << i;
    const bool together = setTogether(moved);

    unsigned taken = 0;
    for (size_t i = 0; i < set.size(); ++i)
    {
        float value = set[i];
        if (! std::isfinite(value) && together && i != 1 && standing != nullptr)
            value = (*standing)[i];
        if (! std::isfinite(value))
            continue;
        // The listeners (the parameter tree, the editor) learn of it on the
        // message thread, where the format's adapter tells them.
        hostOrder[i]->setPlain(value);
        taken |= 1u << i;
    }
    if (together)
        follower.adopt();
    return taken;
}

void VorluneProcessor::beginHostChanges() noexcept
{
    for (size_t i = 0; i < hostOrder.size(); ++i)
        beforeHostChanges[i] = hostOrder[i]->getValue();
}

void VorluneProcessor::endHostChanges() noexcept
{
    unsigned moved = 0;
    for (size_t i = 0; i < hostOrder.size(); ++i)
        if (moves(beforeHostChanges[i], hostOrder[i]->getValue()))
            moved |= 1u << i;
    if (setTogether(moved))
        follower.adopt();
}

bool VorluneProcessor::settleMacro() { return follower.settle(); }

void VorluneProcessor::timerCallback()
{
    const bool busy = follower.pending();
    settleMacro();
    // The six moved by themselves, not by a user's edit: hosts that redraw
    // their own form of the controls only when told to reread the values
    // (a VST3 host's restart request) are told so.
    if (advancedNotified.exchange(false))
        updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
    // While OPENING moves, the six follow every 33 ms; an instance with
    // nothing to write looks four times a second, so that an idle plug-in
    // leaves the machine idle (the sound never waits for the write-back).
    if (const int interval = busy ? kBusyTimerMs : kIdleTimerMs; getTimerInterval() != interval)
        startTimer(interval);
}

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

void VorluneProcessor::getStateInformation(juce::MemoryBlock& destData) { saveState(destData, StateScope::project); }

void VorluneProcessor::saveState(juce::MemoryBlock& destData, StateScope scope)
{
    // A move of OPENING not yet written back is saved as the six values it
    // gives, so that the project reopens sounding as it does now. Should
    // another thread be writing them at this moment, the saved copy gets
    // them directly, for the OPENING it holds.
    settleMacro();
    auto state = apvts.copyState();
    // The parameters' own plain values: the tree holds their images through
    // the normalised range, a float away.
    for (auto* p : hostOrder)
        state.getChildWithProperty("id", p->getParameterID()).setProperty("value", double(p->plain()), nullptr);
    if (follower.pending())
    {
        float open = state.getChildWithProperty("id", ids::open).getProperty("value", double(lastMacro.load()));
        if (! std::isfinite(open))
            open = lastMacro.load();
        const auto values = macro::parameterValues(open);
        for (int row = 0; row < 6; ++row)
            state.getChildWithProperty("id", advancedInfo[row].id)
                .setProperty("value", double(values[static_cast<size_t>(row)]), nullptr);
    }
    if (scope == StateScope::project)
    {
        state.setProperty("advancedVisible", advancedVisible.load(), nullptr);
        state.setProperty("safeMode", safeMode.load(), nullptr);
    }
    else
    {
        // A preset sets the sound, not the user's safe mode or panel.
        state.removeProperty("advancedVisible", nullptr);
        state.removeProperty("safeMode", nullptr);
    }
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VorluneProcessor::setStateInformation(const void* data, int sizeInBytes) { restoreState(data, sizeInBytes); }

// A restore keeps the macro bookkeeping of the other threads out while it
// runs (see MacroFollower); blocks keep following whatever source they
// followed before it.
bool VorluneProcessor::restoreState(const void* data, int sizeInBytes, StateScope scope)
{
    auto tree = vorlune::state::decode(data, sizeInBytes);
    if (! tree.isValid())
        return false;

    // A document with none of Vorlune's parameters and neither flag (another
    // plug-in's, a damaged one's) has nothing to take: nothing changes.
    const bool anyOurs = tree.hasProperty("advancedVisible") || tree.hasProperty("safeMode")
        || std::any_of(ids::all.begin(), ids::all.end(),
                       [&tree](const char* id) { return tree.getChildWithProperty("id", id).isValid(); });
    if (! anyOurs)
        return false;

    const bool hasAdvanced = tree.getChildWithProperty("id", ids::size).isValid();

    // Every parameter ends with a child holding a finite number: one the
    // block does not have, or whose value is not a finite number (a damaged
    // or hand-edited project, a text that is no number), keeps its current
    // value. A NaN would otherwise pass the range limits and reach the
    // engine. Finite values out of range are limited to the range as the
    // parameter takes them. Where an id repeats (a hand-edited document), the
    // last child holds and the earlier ones go, so that the parameters, the
    // tree JUCE keeps (which reads the first) and what is published below
    // agree, and the next save holds one child per id.
    {
        std::vector<juce::String> seen;
        for (int i = tree.getNumChildren() - 1; i >= 0; --i)
        {
            const auto id = tree.getChild(i).getProperty("id").toString();
            if (apvts.getParameter(id) == nullptr)
                continue;
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
                tree.removeChild(i, nullptr);
            else
                seen.push_back(id);
        }
    }
    for (auto child : tree)
        if (auto* current = apvts.getParameter(child.getProperty("id").toString()))
            if (const auto& value = child.getProperty("value");
                ! (value.isDouble() && std::isfinite(static_cast<double>(value))))
                child.setProperty("value", double(parameter(current->getParameterID()).plain()), nullptr);
    for (const char* id : ids::all)
        if (! tree.getChildWithProperty("id", id).isValid())
        {
            juce::ValueTree child("PARAM");
            child.setProperty("id", id, nullptr);
            child.setProperty("value", double(parameter(id).plain()), nullptr);
            tree.appendChild(child, nullptr);
        }

    // What this restore leaves in the six advanced parameters.
    const auto restoredPlain = [&tree](const char* id) {
        double value = 0.0;
        for (const auto& child : tree)
            if (child.getProperty("id").toString() == id)
                value = child.getProperty("value");
        return static_cast<float>(value);
    };
    follower.beginRestore([&] {
        if (! hasAdvanced)
            return macro::parameterValues(restoredPlain(ids::open));
        vorlune::MacroFollower::Values values {};
        for (size_t row = 0; row < values.size(); ++row)
            values[row] = restoredPlain(advancedInfo[row].id);
        return values;
    });

    // The values land as the document gives them; the tree's replacement
    // then notifies the host with their normalised images, which leave them
    // as they are.
    for (size_t i = 0; i < hostOrder.size(); ++i)
        hostOrder[i]->setPlain(restoredPlain(ids::all[i]));
    apvts.replaceState(tree);

    if (scope == StateScope::project)
    {
        advancedVisible = static_cast<bool>(tree.getProperty("advancedVisible", false));
        if (tree.hasProperty("safeMode"))
            safeMode = static_cast<bool>(tree.getProperty("safeMode"));
    }

    const float v = openValue->load();
    if (! hasAdvanced)
        writeMacro(v);
    follower.endRestore(v);
    // A loaded state is heard from the next block's first sample, whether
    // audio runs or not: it is a jump, not a move.
    settleAtNextBlock();
    return true;
}

bool VorluneProcessor::loadFactoryPreset(const vorlune::presets::Preset& preset)
{
    const auto values = vorlune::presets::values(preset);
    juce::ValueTree tree("PARAMS");
    for (size_t i = 0; i < ids::all.size(); ++i)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", ids::all[i], nullptr);
        child.setProperty("value", double(values[i]), nullptr);
        tree.appendChild(child, nullptr);
    }
    juce::MemoryBlock block;
    if (auto xml = tree.createXml())
        copyXmlToBinary(*xml, block);
    return restoreState(block.getData(), int(block.getSize()), StateScope::preset);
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

void vorlune::Vst3HostChanges::hostParameterChangesBegin() { processor.beginHostChanges(); }
void vorlune::Vst3HostChanges::hostParameterChangesEnd() { processor.endHostChanges(); }
