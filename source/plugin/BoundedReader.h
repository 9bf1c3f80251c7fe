// The one reader of JUCE's text and binary forms for everything that comes
// from outside: a host's state block, the LV2 state's text, the app's and
// the plug-in's settings files. JUCE's own readers trust what they read (a
// base64 size, the depth of a document, its attribute counts) and throw,
// overflow the stack or take cubic time on hostile input, so nothing reaches
// them that has not passed these checks first. Every check is linear in the
// input's length and bounded by limits far above what Vorlune writes itself.
// Any thread; no state of its own.
#pragma once

#include "plugin/HostLimits.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vorlune::bounded
{
struct Limits
{
    size_t maxBytes;   // the document's text
    int maxDepth;      // elements inside each other, the root being 1
    int maxAttributes; // on any one element
};

// A state block: Vorlune writes a root and one level of parameters, about
// 400 bytes; anything carried along from another version still fits.
inline constexpr Limits kState { size_t(limits::kMaxStateBytes), 4, 32 };
// A settings file of the app or the plug-in (JUCE's properties in XML, the
// audio device set-up nested in a value).
inline constexpr Limits kSettings { 1024 * 1024, 8, 64 };

// Strictly valid UTF-8 up to its end or its first zero byte (JUCE's decoding
// reads past the end of a lead byte without its continuation bytes).
bool isStrictUtf8(std::string_view text) noexcept;

// Whether the text, up to its first zero byte, is one complete, well-formed
// XML document within the limits: an optional declaration, one root element
// whose tags all close in order, attributes quoted and not repeated, no
// other processing instruction, no document type, nothing but white space
// and comments after the root.
bool isWellFormed(std::string_view text, const Limits& limits) noexcept;

// The document element of a text that passes both checks above, parsed by
// JUCE; null for any other text.
std::unique_ptr<juce::XmlElement> parseXml(std::string_view text, const Limits& limits);

// JUCE's text form of a memory block, "<size>.<characters>" as
// juce::MemoryBlock::toBase64Encoding writes it, decoded as
// juce::MemoryBlock::fromBase64Encoding does, but refused (false, `out`
// unchanged) when the size is not plain decimal digits, exceeds maxBytes or
// is more than the characters present can hold.
bool fromBase64(std::string_view text, size_t maxBytes, juce::MemoryBlock& out);
} // namespace vorlune::bounded
