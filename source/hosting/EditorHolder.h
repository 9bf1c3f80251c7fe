// The processor's editor inside a window of a host's (the CLAP's and the
// LV2's editors): the window is the editor's size in pixels, its scale
// applied. Message thread throughout.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vorlune::hosting
{
class EditorHolder : public juce::Component
{
public:
    explicit EditorHolder(juce::AudioProcessor& processorIn) : processor(processorIn) { setOpaque(true); }

    ~EditorHolder() override { deleteEditor(); }

protected:
    // Made once the host's thread is JUCE's message thread.
    void createEditor()
    {
        editor.reset(processor.createEditorIfNeeded());
        if (editor != nullptr)
            addAndMakeVisible(*editor);
    }

    void deleteEditor()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // The window's size in pixels: the editor's, scaled.
    juce::Rectangle<int> physical() const
    {
        return editor != nullptr ? getLocalArea(editor.get(), editor->getLocalBounds()) : getLocalBounds();
    }

    void fitEditor()
    {
        const auto area = physical();
        const juce::ScopedValueSetter<bool> guard(fitting, true);
        setSize(area.getWidth(), area.getHeight());
    }

    // The editor in an area of this many pixels at this scale, within the
    // editor's own limits (its width range, its aspect). An area under two
    // pixels is a host's window not laid out yet, not a size to fit.
    void fitArea(int width, int height, float scale)
    {
        if (editor == nullptr || width < 2 || height < 2)
            return;
        {
            const juce::ScopedValueSetter<bool> guard(fitting, true);
            editor->setBoundsConstrained(
                { juce::roundToInt(float(width) / scale), juce::roundToInt(float(height) / scale) });
        }
        fitEditor();
    }

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // While the holder itself resizes the editor or the window.
    bool fitting = false;
};
} // namespace vorlune::hosting
