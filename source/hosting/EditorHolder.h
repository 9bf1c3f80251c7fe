// The processor's editor inside a window of a host's (the CLAP's and the
// LV2's editors): the window is the editor's size in pixels, its scale
// applied; the editor closes should the X server go away. Message thread
// throughout.
#pragma once

#include "hosting/DisplayGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vorlune::hosting
{
class EditorHolder : public juce::Component, private juce::Timer
{
public:
    explicit EditorHolder(juce::AudioProcessor& processorIn) : processor(processorIn) { setOpaque(true); }

    ~EditorHolder() override { deleteEditor(); }

    // Whether the editor was closed because the X server went away.
    bool closedForLostDisplay() const noexcept { return displayWasLost; }

protected:
    // Made once the host's thread is JUCE's message thread.
    void createEditor()
    {
        guardDisplay();
        editor.reset(processor.createEditorIfNeeded());
        if (editor != nullptr)
            addAndMakeVisible(*editor);
        startTimer(100);
    }

    // The editor has been closed for a lost display: a format tells its host.
    virtual void displayLostClosedEditor() {}

    void deleteEditor()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void timerCallback() override
    {
        if (! displayLost())
            return;
        stopTimer();
        displayWasLost = true;
        deleteEditor();
        displayLostClosedEditor();
    }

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
    bool displayWasLost = false;
    // While the holder itself resizes the editor or the window.
    bool fitting = false;
};
} // namespace vorlune::hosting
