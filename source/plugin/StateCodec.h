// Reading a saved state block that a host hands back: JUCE's binary wrapping
// of the XML document, checked by the bounded reader before any of it
// reaches JUCE's own readers, which hang, overflow or read out of bounds on
// some damaged blocks. Any thread; no state of its own.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vorlune::state
{
// The document of a block in JUCE's binary wrapping, under the same rules as
// juce::AudioProcessor::getXmlFromBinary (more than 8 bytes, the magic
// number, a positive announced length, no more bytes than are present), and
// a complete, well-formed document within the limits of a state block
// (bounded::kState). Null for anything else.
std::unique_ptr<juce::XmlElement> unwrap(const void* data, int sizeInBytes);

// The number at the start of a text, as juce::String::getDoubleValue reads it
// ("2en" is 2, "inf" and "nan" are read), but locale-free and without its
// integer overflow on long exponents: a number beyond a double's range is
// the largest double of its sign (a number, to be limited to a range) or 0.
// A text with no number at its start ("loud") is NaN, not JUCE's 0.
double readNumber(const juce::String& text);

// A flag's text as juce::var reads a boolean: a non-zero leading integer,
// "true" or "yes".
bool readFlag(const juce::String& text);

// The state tree of a block: unwrapped as above, each of Vorlune's parameter
// values as a number (NaN where the text says so; the caller decides) and the
// two flags as booleans. Anything else in the document is kept as it is. An
// invalid tree when the block cannot be read.
juce::ValueTree decode(const void* data, int sizeInBytes);
} // namespace vorlune::state
