#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's custom-painted editor.
class VorluneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VorluneEditor(VorluneProcessor&);
    ~VorluneEditor() override;

    void paint(juce::Graphics&) override;

private:
    VorluneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorluneEditor)
};
