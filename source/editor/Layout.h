// The editor's one geometry, in design units (600 wide, y down; 400 high, or
// 520 with the advanced panel), scaled uniformly to the window's width.
// Hit testing, repaint areas and painting all read it from here, so a
// control is clicked where it is drawn.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlune::layout
{
inline constexpr float kWidth = 600.0f;
inline constexpr int kPanelHidden = 400; // design height without the advanced panel
inline constexpr int kPanelShown = 520;  // and with it
constexpr int designHeight(bool advancedVisible) noexcept { return advancedVisible ? kPanelShown : kPanelHidden; }
// The window's width range in pixels (scale 0.75 to 2).
inline constexpr int kMinWidth = 450;
inline constexpr int kMaxWidth = 1200;

// The opening picture, its glow, core and star field are centred here; the
// safe-mode dial a little lower.
inline constexpr float kCentreX = 300.0f;
inline constexpr float kCoreY = 201.0f;
inline constexpr float kDialY = 205.0f;
inline const juce::Point<float> kCoreCentre { kCentreX, kCoreY };
inline const juce::Point<float> kDialCentre { kCentreX, kDialY };

// The glow behind the core, which is also the disc that drags OPENING; it
// widens from 46 at OPENING 0 to 70 at 100.
constexpr float glowRadius(float openNorm) noexcept { return 24.0f * openNorm + 46.0f; }
// The black core, inside which the stars twinkle.
constexpr float coreRadius(float openNorm) noexcept { return 49.6f * openNorm + 5.0f; }
// The safe-mode dial's hit disc.
inline constexpr float kDialHitRadius = 142.0f;

// Controls, as (left, top, width, height).
inline const juce::Rectangle<float> openLabel { 100.0f, 379.0f, 188.0f, 18.0f };
inline const juce::Rectangle<float> mixLabel { 308.0f, 379.0f, 110.0f, 18.0f };
inline const juce::Rectangle<float> versionBox { 10.0f, 8.0f, 70.0f, 16.0f };
inline const juce::Rectangle<float> advancedButton { 500.0f, 8.0f, 90.0f, 16.0f };
inline const juce::Rectangle<float> safeButton { 446.0f, 8.0f, 42.0f, 16.0f };
// The maker's link inside the credits card.
inline const juce::Rectangle<float> linkBox { 210.0f, 236.0f, 180.0f, 16.0f };

// The advanced panel below the picture: six columns of 100 units, whose
// drag areas run from y 406 to 490.
inline constexpr float kPanelTop = 400.0f;
inline constexpr float kColumnWidth = 100.0f;
inline constexpr float kColumnTop = 406.0f;
inline constexpr float kColumnBottom = 490.0f;
} // namespace vorlune::layout
