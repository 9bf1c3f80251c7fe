#include "PluginEditor.h"

namespace
{
const juce::Colour background { 0xff1e1420 };
} // namespace

VorluneEditor::VorluneEditor(VorluneProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    setSize(600, processor.advancedVisible ? 520 : 400);
}

VorluneEditor::~VorluneEditor() = default;

void VorluneEditor::paint(juce::Graphics& g)
{
    g.fillAll(background);
}
