// The editor's colours, ARGB. The editor, the tool's pictures and the tests
// that look at pixels all take them from here.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlune::palette
{
inline const juce::Colour background { 0xff1e1420 };
inline const juce::Colour panelBack { 0xff261a29 };
inline const juce::Colour title { 0xfff4a3b7 };
inline const juce::Colour crease { 0xffb8566f };
inline const juce::Colour fold { 0xffc45f7b };
inline const juce::Colour wrinkle { 0xff9c3550 };
inline const juce::Colour dimText { 0xff8a6a80 };
inline const juce::Colour hoverText { 0xffc9a0b8 };
inline const juce::Colour mauve { 0xffd4b3e6 };
inline const juce::Colour track { 0xff3a2838 };
inline const juce::Colour brightText { 0xfff4d6e0 };
// The credits card.
inline const juce::Colour card { 0xff2a1c2d };
} // namespace vorlune::palette
