// Opening the file a render reads: its format judged by its content, not its
// name; a WAV header's data size checked against the file; and a refusal that
// names the file and its real cause. Any thread (the caller keeps JUCE's
// format readers' creation to one thread at a time).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace vorlune::cli
{
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // What the header got wrong and how the file is read instead, for the
    // report; empty when nothing was.
    std::string note;
    // The header announces more audio than the file holds: read as far as it
    // goes.
    bool truncated = false;
};

// Throws Error: "cannot read IN: CAUSE".
InputFile openInput(const juce::File& in);
} // namespace vorlune::cli
