#include "InputFile.h"

#include "Cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace vorlune::cli
{
namespace
{
// The start of the file that is read to judge it and find its data.
constexpr size_t kHeadBytes = 65536;
// A data size that says nothing: what writers streaming to a pipe leave.
constexpr std::uint32_t kUnknownSize = 0xffffffffu;

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A RIFF WAV's format and where its data starts, from the file's first bytes.
struct WavLayout
{
    bool hasFormat = false;
    std::uint16_t encoding = 0; // the format tag, or an extensible file's sub-format
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::int64_t dataStart = -1; // -1: no data chunk among the first bytes
    std::uint32_t declared = 0;  // the data chunk's size as its header gives it
};

std::optional<WavLayout> riffLayout(const std::vector<std::uint8_t>& head)
{
    if (head.size() < 12 || ! tagIs(head.data(), "RIFF") || ! tagIs(head.data() + 8, "WAVE"))
        return std::nullopt;
    WavLayout w;
    for (std::uint64_t at = 12; at + 8 <= head.size();)
    {
        const auto* chunk = head.data() + at;
        const std::uint32_t size = le32(chunk + 4);
        if (tagIs(chunk, "fmt ") && size >= 16 && at + 8 + 16 <= head.size())
        {
            w.hasFormat = true;
            w.encoding = le16(chunk + 8);
            w.channels = le16(chunk + 10);
            w.rate = le32(chunk + 12);
            w.bits = le16(chunk + 22);
            if (w.encoding == 0xfffe && size >= 40 && at + 8 + 26 <= head.size())
                w.encoding = le16(chunk + 8 + 24);
        }
        else if (tagIs(chunk, "data"))
        {
            w.dataStart = std::int64_t(at + 8);
            w.declared = size;
            break;
        }
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    return w;
}

// WAV encodings JUCE's reader refuses, read sample by sample into 32-bit
// float: 64-bit float (values beyond float's range become infinite, which the
// render reads as silence), and the G.711 telephone codes, A-law and mu-law.
class DecodingWavReader : public juce::AudioFormatReader
{
public:
    using Decode = float (*)(const std::uint8_t*);

    DecodingWavReader(juce::InputStream* stream, const WavLayout& w, int sampleBytes, Decode decodeSample)
        : AudioFormatReader(stream, "WAV file"), start(w.dataStart), bytes(sampleBytes), decode(decodeSample)
    {
        sampleRate = w.rate;
        numChannels = w.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = std::int64_t(w.declared) / (std::int64_t(bytes) * w.channels);
    }

    bool readSamples(int* const* dest, int destChannels, int offset, juce::int64 first, int frames) override
    {
        clearSamplesBeyondAvailableLength(dest, destChannels, offset, first, frames, lengthInSamples);
        const int channels = int(numChannels);
        const auto frameBytes = size_t(bytes) * size_t(channels);
        input->setPosition(start + first * std::int64_t(frameBytes));
        while (frames > 0)
        {
            const int n = std::min(frames, kFrames);
            const auto want = size_t(n) * frameBytes;
            const auto got = size_t(std::max(0, input->read(raw, int(want))));
            std::memset(raw + got, 0, want - got);
            for (int c = 0; c < destChannels; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*>(dest[c]) + offset;
                    const auto* in = raw + size_t(std::min(c, channels - 1)) * size_t(bytes);
                    for (int i = 0; i < n; ++i)
                        out[i] = decode(in + size_t(i) * frameBytes);
                }
            offset += n;
            frames -= n;
        }
        return true;
    }

private:
    static constexpr int kFrames = 1024;
    const std::int64_t start;
    const int bytes;
    const Decode decode;
    std::uint8_t raw[kFrames * 8 * 8] {}; // up to eight channels of 8 bytes
};

float decodeFloat64(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b)
        bits = bits << 8 | p[b];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return float(value);
}

// G.711 (ITU-T), as the 16-bit values it stands for, scaled to +-1.
float decodeALaw(const std::uint8_t* p)
{
    const int a = *p ^ 0x55;
    const int exponent = (a >> 4) & 7, mantissa = a & 15;
    const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return float((a & 0x80) != 0 ? magnitude : -magnitude) / 32768.0f;
}

float decodeMuLaw(const std::uint8_t* p)
{
    const int u = ~*p & 0xff;
    const int magnitude = ((((u & 15) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
    return float((u & 0x80) != 0 ? -magnitude : magnitude) / 32768.0f;
}

std::string encodingName(std::uint16_t tag)
{
    switch (tag)
    {
        case 0x0002:
            return "Microsoft ADPCM";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
        case 0x0055:
            return "MPEG audio";
        default:
            break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "format tag 0x%04x", unsigned(tag));
    return text;
}

// Why no reader took the file, from its first bytes.
std::string whyUnread(const std::vector<std::uint8_t>& head, const std::optional<WavLayout>& wav)
{
    if (head.empty())
        return "the file is empty";
    if (wav)
    {
        if (! wav->hasFormat)
            return "a damaged WAV file (no format chunk)";
        if (wav->encoding != 1 && wav->encoding != 3)
            return "a WAV file encoded as " + encodingName(wav->encoding)
                + ", which Vorlune does not read (convert it to PCM or 32-bit float)";
        if (wav->dataStart < 0)
            return "a damaged WAV file (no audio data)";
        return "a damaged WAV file (" + std::to_string(wav->channels) + " channels, " + std::to_string(wav->bits)
            + "-bit samples, " + std::to_string(wav->rate) + " Hz)";
    }
    if (head.size() >= 12 && tagIs(head.data(), "FORM") && tagIs(head.data() + 8, "AIFC"))
    {
        for (size_t at = 12; at + 8 <= head.size();)
        {
            const std::uint32_t size = std::uint32_t(head[at + 4]) << 24 | std::uint32_t(head[at + 5]) << 16
                | std::uint32_t(head[at + 6]) << 8 | head[at + 7];
            if (tagIs(head.data() + at, "COMM") && at + 8 + 22 <= head.size())
                return "an AIFF-C file compressed as '"
                    + std::string(head.begin() + long(at + 26), head.begin() + long(at + 30))
                    + "', which Vorlune does not read";
            at += 8 + size + (size & 1);
        }
        return "a damaged AIFF-C file";
    }
    if (head.size() >= 12 && tagIs(head.data(), "FORM") && tagIs(head.data() + 8, "AIFF"))
        return "a damaged AIFF file";
    if (head.size() >= 4 && (tagIs(head.data(), "RF64") || tagIs(head.data(), "RIFF")))
        return "a damaged WAV file";
    if (head.size() >= 4 && tagIs(head.data(), "fLaC"))
        return "a damaged FLAC file";
    if (head.size() >= 4 && tagIs(head.data(), "OggS"))
        return "an Ogg file; Vorlune reads WAV, AIFF and FLAC";
    if (head.size() >= 3 && (std::memcmp(head.data(), "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)))
        return "an MP3 file; Vorlune reads WAV, AIFF and FLAC";
    return "not a WAV, AIFF or FLAC file";
}
} // namespace

InputFile openInput(const juce::File& in)
{
    const std::string path = in.getFullPathName().toStdString();
    const auto refuse = [&](const std::string& cause) { throw Error("cannot read " + path + ": " + cause); };
    if (in.isDirectory())
        refuse("it is a folder, not an audio file");
    if (! in.exists())
        refuse("no such file");
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        refuse(std::strerror(errno));
    std::vector<std::uint8_t> head(kHeadBytes);
    const auto got = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(size_t(std::max<ssize_t>(0, got)));
    const std::int64_t fileSize = in.getSize();

    const auto wav = riffLayout(head);
    InputFile result;
    const bool plainWav = wav && wav->dataStart >= 0 && wav->channels >= 1 && wav->channels <= 8 && wav->rate > 0;
    if (plainWav && wav->encoding == 3 && wav->bits == 64)
        result.reader = std::make_unique<DecodingWavReader>(new juce::FileInputStream(in), *wav, 8, decodeFloat64);
    else if (plainWav && (wav->encoding == 6 || wav->encoding == 7) && wav->bits == 8)
        result.reader = std::make_unique<DecodingWavReader>(new juce::FileInputStream(in), *wav, 1,
                                                            wav->encoding == 6 ? decodeALaw : decodeMuLaw);
    else
    {
        // By content: every format is tried, whatever the name says.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        result.reader.reset(formats.createReaderFor(std::make_unique<juce::FileInputStream>(in)));
    }
    if (result.reader == nullptr)
        refuse(whyUnread(head, wav));

    // A RIFF WAV's data size is trusted only as far as the file goes.
    auto& reader = *result.reader;
    if (wav && wav->dataStart >= 0 && reader.getFormatName() == "WAV file" && wav->channels > 0)
    {
        const std::int64_t frameBytes = std::int64_t(wav->channels) * std::max<std::int64_t>(1, wav->bits / 8);
        const std::int64_t held = std::max<std::int64_t>(0, fileSize - wav->dataStart) / frameBytes;
        if (wav->declared == 0 || wav->declared == kUnknownSize)
        {
            reader.lengthInSamples = held;
            result.note = "its header gives no data size (as a writer streaming to a pipe leaves it); read to the "
                          "end of the file";
        }
        else if (std::int64_t(wav->declared) / frameBytes > held)
        {
            result.note = "truncated: its header announces " + std::to_string(std::int64_t(wav->declared) / frameBytes)
                + " frames, the file holds " + std::to_string(held) + "; rendered as far as it goes";
            result.truncated = true;
            reader.lengthInSamples = held;
        }
    }
    return result;
}
} // namespace vorlune::cli
