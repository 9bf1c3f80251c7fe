#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// What lies under a point of the editor. The numbers are fixed.
enum class TargetKind
{
    none = 0,
    centre = 1,
    openLabel = 2,
    mixLabel = 3,
    versionBox = 4,
    safeButton = 5,
    advancedButton = 6,
    advancedColumn = 7,
};

struct Target
{
    TargetKind kind = TargetKind::none;
    int index = -1; // column 0..5 for advancedColumn, else -1

    bool operator==(const Target& other) const noexcept { return kind == other.kind && index == other.index; }
    bool operator!=(const Target& other) const noexcept { return ! (*this == other); }
};

// The plug-in's user interface: one custom-painted surface, no child widgets.
// Everything is laid out in a design space 600 units wide (400 high, or 520
// with the advanced panel) and scaled uniformly to the window's width.
// All of it runs on the message thread.
class VorluneEditor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    struct Star
    {
        float x, y;   // centre, design units
        float radius; // design units
        float phase;  // twinkle offset, seconds (0..2.4)
        juce::Colour colour;
    };

    explicit VorluneEditor(VorluneProcessor&);
    ~VorluneEditor() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void timerCallback() override;

    // The target under a point given in component pixels.
    Target findTarget(juce::Point<float> position) const;

    // Read-outs of the interaction state, for tests and tools.
    float getOpenNorm() const noexcept { return openNorm; }
    float getMixNorm() const noexcept { return mixNorm; }
    Target getHoverTarget() const noexcept { return hoverTarget; }
    Target getPressedTarget() const noexcept { return pressedTarget; }
    bool isCreditsVisible() const noexcept { return creditsVisible; }
    bool isLinkHovered() const noexcept { return linkHovered; }
    const std::vector<Star>& getStars() const noexcept { return stars; }

    // For snapshots: shows a given hover/press/overlay state and freezes the
    // animation clock at a given number of seconds.
    void presentForSnapshot(Target hover, Target pressed, bool showCredits, bool hoverLink, double clockSeconds);

    // Sees every repaint the editor asks for (tests).
    std::function<void(juce::Rectangle<int>)> repaintProbe;
    // Opens the maker's page; the default launches the system's browser.
    std::function<void(const juce::URL&)> linkOpener = [](const juce::URL& url) { url.launchInDefaultBrowser(); };

    // The core's repaint square for the current width and OPENING, clipped to the bounds.
    juce::Rectangle<int> coreRepaintArea() const;

private:
    float scale() const noexcept; // pixels per design unit
    void requestRepaint(juce::Rectangle<int> area);
    void repaintAll();
    // The attachment a draggable target drives; nullptr for the others.
    juce::ParameterAttachment* attachmentFor(Target t) noexcept;
    // A parameter's default in its own units (a double-click's value).
    float defaultValueOf(const char* id) const;
    // Limits, aspect and size for the current panel state; keepWidth on a
    // toggle, 600 wide at construction.
    void applySizeRules(bool keepWidth);
    void setCursorFor(TargetKind kind);

    VorluneProcessor& processorRef;
    juce::ParameterAttachment openAttachment;
    juce::ParameterAttachment mixAttachment;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> advancedAttachments;
    std::array<juce::RangedAudioParameter*, 6> advancedParams {};
    std::array<float, 6> advancedValues {};
    float openNorm = 0.35f;
    float mixNorm = 0.5f;
    Target pressedTarget;
    Target hoverTarget;
    float lastDragY = 0.0f;
    float advancedDragNorm = 0.0f;
    bool creditsVisible = false;
    bool linkHovered = false;
    bool paintedSafeMode = false;
    std::vector<Star> stars;
    juce::Image backdropImage; // the opening picture's still part at the current size
    double startTimeMs = 0.0;
    std::optional<double> frozenClockSeconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VorluneEditor)
};
