// Reading what Vorlune's own readers and JUCE's do not (Microsoft ADPCM and
// GSM 6.10 WAV, compressed AIFF-C, CAF, Wave64, Ogg and the rest) through the
// system's libsndfile, opened at run time: the tool needs it only for such
// files, and runs without it. Any thread (one reader per thread).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace vorlune::cli
{
// The name every reader made here gives as its format name.
inline constexpr const char* kSndfileFormatName = "libsndfile";

struct SndfileOpened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Why there is no reader: libsndfile is not installed, or its own word
    // about the file.
    std::string why;
    bool libraryMissing = false;
};

SndfileOpened openWithSndfile(const juce::File& file);
} // namespace vorlune::cli
