// The VST3 wrapper's hooks around the parameter changes of one process call
// (cmake/patches): they reach the processor's rule for values a host sets
// together. Audio thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorluneProcessor;

namespace vorlune
{
class Vst3HostChanges final : public juce::VST3ClientExtensions
{
public:
    explicit Vst3HostChanges(VorluneProcessor& processorIn) : processor(processorIn) {}
    void hostParameterChangesBegin() override;
    void hostParameterChangesEnd() override;

private:
    VorluneProcessor& processor;
};
} // namespace vorlune
