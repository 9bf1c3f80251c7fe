// The editor's painted areas, one function each, drawing in design units
// (the caller scales). Message thread.
#pragma once

#include "PluginEditor.h"

#include <array>
#include <vector>

namespace vorlune::painters
{
// What a paint shows: the editor's state at the moment of painting.
struct View
{
    float openNorm = 0.0f; // OPENING, 0..1
    float mixNorm = 0.0f;  // MIX, 0..1
    Target hover, pressed;
    bool advancedVisible = false;
    bool safeMode = false;
    bool linkHovered = false;
    std::array<float, 6> advancedValues {}; // plain values
    std::array<float, 6> advancedFill {};   // the same, normalised, for the bars
    const std::vector<VorluneEditor::Star>* stars = nullptr;
    float seconds = 0.0f; // the animation clock
};

// The still part of the opening picture: the two lobes, their highlights,
// creases and folds (the editor keeps it in an image).
void backdrop(juce::Graphics& g);
// The moving part over it: glow, arms, core and its twinkling stars.
void openingVisual(juce::Graphics& g, const View& view);
// In safe mode, a still dial in its place.
void safeDial(juce::Graphics& g, const View& view);
// Title, version, ADVANCED and SAFE buttons, the two labels and, when shown,
// the advanced panel.
void controls(juce::Graphics& g, const View& view);
// The credits card over everything.
void credits(juce::Graphics& g, const View& view);
} // namespace vorlune::painters
