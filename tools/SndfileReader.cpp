/*
 * Decodes audio files through libsndfile, whose functions are looked up at run time instead of
 * linked. openWithSndfile takes the function table from library(), opens the file, turns down
 * unusable stream values and hands the open handle to a SndfileReader. The reader pulls
 * interleaved floats in blocks and spreads them over the caller's channel buffers. Readers share
 * the table, but each has its own handle, position and scratch buffer.
 */
#include "SndfileReader.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <type_traits>
#include <vector>

namespace vorlune::cli
{
namespace
{
// libsndfile's interface as its header declares it; fixed for its soname 1.
using sf_count_t = std::int64_t;
// sf_open writes through a pointer to this struct, so field order and types must match the
// library's; a swapped pair would still compile.
struct SndfileInfo
{
    sf_count_t frames;
    int samplerate, channels, format, sections, seekable;
};
struct SNDFILE;
constexpr int kModeRead = 0x10;

struct Sndfile
{
    SNDFILE* (*open)(const char*, int, SndfileInfo*) = nullptr;
    int (*close)(SNDFILE*) = nullptr;
    sf_count_t (*readFloat)(SNDFILE*, float*, sf_count_t) = nullptr;
    sf_count_t (*seek)(SNDFILE*, sf_count_t, int) = nullptr;
    const char* (*error)(SNDFILE*) = nullptr;

    // One unresolved function is enough for the whole library to count as missing.
    bool loaded() const { return open && close && readFloat && seek && error; }
};

// Loaded at the first file that needs it, and kept.
const Sndfile& library()
{
    // The first result stays for the life of the process, a failed load included: there is no
    // second attempt.
    static const Sndfile sndfile = [] {
        Sndfile s;
        void* handle = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return s;
        const auto find = [handle](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        };
        find(s.open, "sf_open");
        find(s.close, "sf_close");
        find(s.readFloat, "sf_readf_float");
        find(s.seek, "sf_seek");
        find(s.error, "sf_strerror");
        return s;
    }();
    return sndfile;
}

class SndfileReader : public juce::AudioFormatReader
{
public:
    // Takes over the handle and closes it on destruction. Needs at least one channel, which
    // openWithSndfile checks first.
    SndfileReader(SNDFILE* file, const SndfileInfo& info)
        : AudioFormatReader(nullptr, kSndfileFormatName), sf(library()), handle(file),
          interleaved(size_t(kFrames) * size_t(info.channels))
    {
        sampleRate = info.samplerate;
        numChannels = unsigned(info.channels);
        bitsPerSample = 32;
        // Makes JUCE treat the int buffers passed to readSamples as floats, hence the cast there.
        usesFloatingPointData = true;
        lengthInSamples = info.frames;
    }

    ~SndfileReader() override { sf.close(handle); }

    bool readSamples(int* const* dest, int destChannels, int offset, juce::int64 first, int frames) override
    {
        // Also shortens frames: with 1000 in the file, 300 asked from 900 become 100. Past the end
        // it goes negative, which the next test catches.
        clearSamplesBeyondAvailableLength(dest, destChannels, offset, first, frames, lengthInSamples);
        if (frames <= 0)
            return true;
        if (first != position)
        {
            if (sf.seek(handle, first, SEEK_SET) < 0)
                return false;
            position = first;
        }
        const int channels = int(numChannels);
        while (frames > 0)
        {
            const int want = std::min(frames, kFrames);
            // An error count becomes 0. After 1000 of 4096 frames, position moves by 1000 only, so
            // a following call at 4096 seeks again.
            const auto got = int(std::max<sf_count_t>(0, sf.readFloat(handle, interleaved.data(), want)));
            // What a damaged file no longer holds is silence.
            std::fill(interleaved.begin() + std::ptrdiff_t(got) * channels,
                      interleaved.begin() + std::ptrdiff_t(want) * channels, 0.0f);
            for (int c = 0; c < destChannels; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*>(dest[c]) + offset;
                    // Surplus outputs repeat the file's last channel: a mono file fills both sides
                    // of a stereo buffer.
                    const int from = std::min(c, channels - 1);
                    for (int i = 0; i < want; ++i)
                        out[i] = interleaved[size_t(i * channels + from)];
                }
            position += got;
            offset += want;
            frames -= want;
        }
        return true;
    }

private:
    static constexpr int kFrames = 4096;
    const Sndfile& sf;
    SNDFILE* const handle;
    std::int64_t position = 0;
    std::vector<float> interleaved;
};
} // namespace

SndfileOpened openWithSndfile(const juce::File& file)
{
    SndfileOpened result;
    const auto& sf = library();
    if (! sf.loaded())
    {
        result.libraryMissing = true;
        result.why = "libsndfile is not installed";
        return result;
    }
    SndfileInfo info {};
    SNDFILE* handle = sf.open(file.getFullPathName().toRawUTF8(), kModeRead, &info);
    if (handle == nullptr)
    {
        // No handle exists after a failed open; null asks for the error of that open.
        result.why = sf.error(nullptr);
        return result;
    }
    if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0)
    {
        result.why
            = "it gives " + std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) + " Hz";
        sf.close(handle);
        return result;
    }
    result.reader = std::make_unique<SndfileReader>(handle, info);
    return result;
}
} // namespace vorlune::cli
