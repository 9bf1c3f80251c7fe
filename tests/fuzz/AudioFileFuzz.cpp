// libFuzzer target: arbitrary bytes as the audio file `vorlune render`
// reads. Opening it either refuses with the tool's error or gives a reader
// whose rate and length are within reason, and reading it from start to end
// (at most a few seconds' worth here) stays within the memory its length
// asks for: no crash, no allocation a header talked it into.
#include "Cli.h"
#include "InputFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    static const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getChildFile("vorlune-audio-fuzz-" + juce::String(getpid()) + ".wav");
    file.replaceWithData(data, size);
    vorlune::cli::InputFile opened;
    try
    {
        opened = vorlune::cli::openInput(file);
    }
    catch (const vorlune::cli::Error&)
    {
        return 0;
    }
    auto& reader = *opened.reader;
    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 3072000.0) || reader.lengthInSamples < 0)
    {
        std::fprintf(stderr, "fuzz: a reader at %g Hz, %lld frames\n", reader.sampleRate,
                     static_cast<long long>(reader.lengthInSamples));
        std::abort();
    }
    // The render refuses anything but mono and stereo before it reads.
    const int channels = int(reader.numChannels);
    if (channels < 1 || channels > 2)
        return 0;
    juce::AudioBuffer<float> chunk(channels, 4096);
    const auto length = std::min<juce::int64>(reader.lengthInSamples, 4096 * 32);
    for (juce::int64 at = 0; at < length; at += 4096)
        reader.read(&chunk, 0, int(std::min<juce::int64>(4096, length - at)), at, true, true);
    return 0;
}
