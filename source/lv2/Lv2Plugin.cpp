#include "lv2/Lv2Plugin.h"

#include "hosting/BlockBuffer.h"
#include "lv2/Lv2Features.h"
#include "plugin/BoundedReader.h"
#include "plugin/HostLimits.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vorlune::lv2
{
namespace
{
// The length of the parts blocks are rendered in: the host's block length
// option (maximum, else nominal) where it gives one, within the limits.
int maxBlockFrom(const LV2_Options_Option* options, LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr)
        return limits::kDefaultPartFrames;
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    for (const char* key : { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength })
    {
        const LV2_URID wanted = map->map(map->handle, key);
        for (auto* o = options; o->key != 0; ++o)
            if (o->key == wanted && o->type == atomInt && o->size == sizeof(int32_t) && o->value != nullptr)
                if (const int32_t n = *static_cast<const int32_t*>(o->value); n > 0)
                    return limits::partFrames(std::uint64_t(n));
    }
    return limits::kDefaultPartFrames;
}
} // namespace

Plugin* Plugin::create(double sampleRate, const LV2_Feature* const* features)
{
    // A host may pass no feature at all (ecasound, lilv's lv2apply): without
    // a URID map the state interface declines, and the rest plays as usual.
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    if (! limits::servesRate(sampleRate))
        return nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    return new Plugin(sampleRate, map, maxBlockFrom(options, map));
}

Plugin::Plugin(double sampleRate, LV2_URID_Map* map, int maxBlock) : rate(sampleRate)
{
    vorlune.reset(static_cast<VorluneProcessor*>(createPluginFilter()));
    vorlune->watchHostPauses();
    vorlune->setRateAndBufferSizeDetails(sampleRate, maxBlock);
    for (size_t i = 0; i < kParameters; ++i)
    {
        parameters[i] = &vorlune->parameter(parameterPorts[i]);
        // Every host starts a port at its default.
        lastSeen[i] = parameters[i]->plainDefault();
    }
    if (map != nullptr)
    {
        atomSequence = map->map(map->handle, LV2_ATOM__Sequence);
        atomString = map->map(map->handle, LV2_ATOM__String);
        stateKey = map->map(map->handle, (juce::String(VORLUNE_LV2_URI) + stateKeySuffix).toRawUTF8());
    }
    hosting::sizeBlockBuffer(buffer, maxBlock);
    midi.ensureSize(256);
}

void Plugin::connectPort(uint32_t port, void* data) noexcept
{
    switch (port)
    {
        case audioIn1:
        case audioIn2:
            audioIn[port - audioIn1] = static_cast<const float*>(data);
            break;
        case audioOut1:
        case audioOut2:
            audioOut[port - audioOut1] = static_cast<float*>(data);
            break;
        case atomOut:
            atomOutPort = static_cast<LV2_Atom_Sequence*>(data);
            break;
        case latency:
            latencyPort = static_cast<float*>(data);
            break;
        case freeWheeling:
            freeWheelingPort = static_cast<const float*>(data);
            break;
        case enabled:
            enabledPort = static_cast<const float*>(data);
            break;
        default:
            if (port >= firstParameter && port < count)
                parameterPort[port - firstParameter] = static_cast<const float*>(data);
            break;
    }
}

void Plugin::activate()
{
    // A host flushes an instance with deactivate() + activate() (before an
    // export, on a transport reset): it starts again from silence, with the
    // ports as the host set them in force from the first sample.
    takePorts();
    vorlune->prepareToPlay(rate, buffer.getNumSamples());
    vorlune->settleAtNextBlock();
}

void Plugin::deactivate() { vorlune->releaseResources(); }

void Plugin::takePorts() noexcept
{
    // What the host set: the ports that moved since they were last seen and
    // differ from their parameters. During an edit in the editor the host's
    // port follows the editor: what it holds is an echo, older than the
    // parameter.
    VorluneProcessor::HostValues set, standing;
    set.fill(std::numeric_limits<float>::quiet_NaN());
    standing.fill(std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 0; i < kParameters; ++i)
    {
        const float* port = parameterPort[i];
        if (port == nullptr || ! std::isfinite(*port))
            continue;
        standing[i] = *port;
        if (*port == lastSeen[i])
            continue;
        lastSeen[i] = *port;
        if (editingPort[i].load(std::memory_order_relaxed))
            continue;
        if (*port != parameters[i]->plain())
            set[i] = *port;
    }
    const unsigned taken = vorlune->takeHostValues(set, &standing);
    for (size_t i = 0; i < kParameters; ++i)
        if ((taken & (1u << i)) != 0)
            fromHost[i].store(true, std::memory_order_release);
}

void Plugin::run(uint32_t frames) noexcept
{
    takePorts();
    const bool engaged = enabledPort == nullptr || limits::toggledOn(*enabledPort);
    if (const bool offline = freeWheelingPort != nullptr && limits::toggledOn(*freeWheelingPort);
        offline != renderingOffline)
    {
        renderingOffline = offline;
        vorlune->setNonRealtime(offline);
    }
    const auto capacity = uint32_t(buffer.getNumSamples());
    for (uint32_t done = 0; done < frames;)
    {
        const int n = int(std::min(capacity, frames - done));
        // A missing input is silence; a missing right input repeats the left.
        for (int c = 0; c < 2; ++c)
            if (const float* in = audioIn[c] != nullptr ? audioIn[c] : audioIn[0]; in != nullptr)
                buffer.copyFrom(c, 0, in + done, n);
            else
                buffer.clear(c, 0, n);
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, n);
        if (engaged)
            vorlune->processBlock(part, midi);
        else
            vorlune->processBlockBypassed(part, midi);
        for (int c = 0; c < 2; ++c)
            if (audioOut[c] != nullptr)
                std::memcpy(audioOut[c] + done, buffer.getReadPointer(c), size_t(n) * sizeof(float));
        done += uint32_t(n);
    }
    if (latencyPort != nullptr)
        *latencyPort = 0.0f;
    // An empty sequence (without a URID map there is no type to give it).
    if (atomOutPort != nullptr && atomSequence != 0 && atomOutPort->atom.size >= sizeof(LV2_Atom_Sequence_Body))
    {
        atomOutPort->atom.type = atomSequence;
        atomOutPort->atom.size = sizeof(LV2_Atom_Sequence_Body);
        atomOutPort->body.unit = 0;
        atomOutPort->body.pad = 0;
    }
}

void Plugin::deliverHostValues()
{
    const juce::ScopedValueSetter<bool> fromTheHost(delivering, true);
    for (size_t i = 0; i < kParameters; ++i)
        if (fromHost[i].exchange(false, std::memory_order_acquire))
            parameters[i]->sendValueChangedMessageToListeners(parameters[i]->getValue());
}

// The processor's state in JUCE's text form of a memory block, with its
// terminating zero, under the key every earlier version used: sessions and
// presets saved since 0.4 restore unchanged.
LV2_State_Status Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    juce::MemoryBlock block;
    vorlune->getStateInformation(block);
    const auto text = block.toBase64Encoding();
    return store(handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, stateKey, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;
    // A text that does not decode, or a block that is not a state of
    // Vorlune's, changes nothing and is reported.
    juce::MemoryBlock block;
    if (! bounded::fromBase64({ static_cast<const char*>(data), size }, size_t(limits::kMaxStateBytes), block)
        || ! vorlune->restoreState(block.getData(), int(block.getSize())))
        return LV2_STATE_ERR_UNKNOWN;
    return LV2_STATE_SUCCESS;
}
} // namespace vorlune::lv2
