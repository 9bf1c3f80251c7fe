#include "InputFile.h"

#include "Cli.h"
#include "SndfileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vorlune::cli
{
namespace
{
// The start of the file that is read to judge it and find its data.
constexpr size_t kHeadBytes = 65536;
// The sample rates a file may give: anything outside is a damaged header.
constexpr double kLowestFileRate = 1000.0, kHighestFileRate = 3072000.0;
// A data size that says nothing: what writers streaming to a pipe leave.
constexpr std::uint32_t kUnknownSize = 0xffffffffu;

// WAV format tags.
constexpr std::uint16_t kPcm = 0x0001, kMsAdpcm = 0x0002, kFloat = 0x0003, kALaw = 0x0006, kMuLaw = 0x0007,
                        kImaAdpcm = 0x0011, kExtensible = 0xfffe;

// Puts the value together from single bytes, low byte first, so neither the host's byte order nor
// alignment matters: 34 12 gives 0x1234. The caller must have checked that the bytes are there.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A RIFF WAV's format and where its data starts, from the file's first bytes.
struct WavLayout
{
    bool hasFormat = false;
    std::uint16_t encoding = 0; // the format tag, or an extensible file's sub-format
    std::uint16_t channels = 0, bits = 0;
    std::uint16_t blockAlign = 0, samplesPerBlock = 0; // for block-coded encodings
    std::uint32_t rate = 0;
    std::int64_t dataStart = -1; // -1: no data chunk among the first bytes
    std::uint32_t declared = 0;  // the data chunk's size as its header gives it
    std::int64_t damagedAt = -1; // where the chunks stop being chunks, if they do
    std::string oversized;       // a chunk (not the data) that claims more than the file holds
};

// A chunk's name is four printable ASCII characters.
bool isChunkName(const std::uint8_t* p)
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7f; });
}

std::optional<WavLayout> riffLayout(const std::vector<std::uint8_t>& head, std::int64_t fileSize)
{
    if (head.size() < 12 || ! tagIs(head.data(), "RIFF") || ! tagIs(head.data() + 8, "WAVE"))
        return std::nullopt;
    WavLayout w;
    for (std::uint64_t at = 12; at + 8 <= head.size();)
    {
        const auto* chunk = head.data() + at;
        const std::uint32_t size = le32(chunk + 4);
        if (! isChunkName(chunk))
        {
            w.damagedAt = std::int64_t(at);
            break;
        }
        if (tagIs(chunk, "fmt ") && size >= 16 && at + 8 + 16 <= head.size())
        {
            w.hasFormat = true;
            w.encoding = le16(chunk + 8);
            w.channels = le16(chunk + 10);
            w.rate = le32(chunk + 12);
            w.blockAlign = le16(chunk + 20);
            w.bits = le16(chunk + 22);
            if (size >= 20 && at + 8 + 20 <= head.size())
                w.samplesPerBlock = le16(chunk + 26);
            if (w.encoding == kExtensible && size >= 40 && at + 8 + 26 <= head.size())
                w.encoding = le16(chunk + 8 + 24);
        }
        else if (tagIs(chunk, "data"))
        {
            w.dataStart = std::int64_t(at + 8);
            w.declared = size;
            break;
        }
        if (std::int64_t(at + 8 + size) > fileSize)
        {
            w.oversized = "its '" + std::string(chunk, chunk + 4) + "' chunk claims " + std::to_string(size)
                + " bytes, the file holds " + std::to_string(fileSize);
            break;
        }
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    return w;
}

// The chunks after the data chunk, by their headers read from the file: one
// that claims more than the file holds is named in `w.oversized` (JUCE's
// reader reserves what a chunk claims, before reading it). The data chunk
// itself may run past the end: a cut file, read as far as it goes. After a
// data size of 0 (a streaming writer's: the audio runs to the end of the
// file, and JUCE's reader walks it as chunks too) only the chunks JUCE reads
// into memory count, so that audio is not taken for damage.
void checkChunksAfterData(int fd, std::int64_t fileSize, WavLayout& w)
{
    if (w.dataStart < 0 || ! w.oversized.empty())
        return;
    const auto readIntoMemory = [](const std::uint8_t* name) {
        for (const char* read : { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
            if (tagIs(name, read))
                return true;
        return false;
    };
    std::int64_t at = w.dataStart + std::int64_t(w.declared) + std::int64_t(w.declared & 1u);
    // Every chunk, whatever its name, as JUCE's reader walks them.
    while (at + 8 <= fileSize)
    {
        std::uint8_t header[8];
        if (::pread(fd, header, sizeof header, at) != ssize_t(sizeof header))
            return;
        const std::uint32_t size = le32(header + 4);
        if (at + 8 + std::int64_t(size) > fileSize && (w.declared != 0 || readIntoMemory(header)))
        {
            std::string said = "its ";
            if (isChunkName(header))
                said.append("'").append(header, header + 4).append("'");
            else
                said.append("a");
            said.append(" chunk claims ").append(std::to_string(size)).append(" bytes, the file holds ");
            said.append(std::to_string(fileSize));
            w.oversized = said;
            return;
        }
        at += 8 + std::int64_t(size) + std::int64_t(size & 1u);
    }
}

// WAV encodings JUCE's reader refuses, read sample by sample into 32-bit
// float: 64-bit float (values beyond float's range become infinite, which the
// render reads as silence), and the G.711 telephone codes, A-law and mu-law.
class DecodingWavReader : public juce::AudioFormatReader
{
public:
    using Decode = float (*)(const std::uint8_t*);

    // Needs at least one channel, because the length is divided by the channel count; openInput
    // checks that first. The base class takes ownership of the stream.
    DecodingWavReader(juce::InputStream* stream, const WavLayout& w, int sampleBytes, Decode decodeSample)
        : AudioFormatReader(stream, "WAV file"), start(w.dataStart), bytes(sampleBytes), decode(decodeSample)
    {
        sampleRate = w.rate;
        numChannels = w.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // The division drops an incomplete last frame: 100 bytes of 64-bit stereo are 100 / 16 = 6
        // frames. The value rests on the header alone until openInput compares it with the file.
        lengthInSamples = std::int64_t(w.declared) / (std::int64_t(bytes) * w.channels);
    }

    bool readSamples(int* const* dest, int destChannels, int offset, juce::int64 first, int frames) override
    {
        // Clears what was asked for past the end and lowers frames to match, possibly to zero or
        // below, in which case the loop does not run.
        clearSamplesBeyondAvailableLength(dest, destChannels, offset, first, frames, lengthInSamples);
        const int channels = int(numChannels);
        const auto frameBytes = size_t(bytes) * size_t(channels);
        // Set once per call: the reads in the loop follow one another in the stream.
        input->setPosition(start + first * std::int64_t(frameBytes));
        while (frames > 0)
        {
            const int n = std::min(frames, kFrames);
            const auto want = size_t(n) * frameBytes;
            // A failed read returns a negative count, which would become a huge size_t if it were
            // not raised to 0. The bytes not read are then zeroed, so none are left over from an
            // earlier pass.
            const auto got = size_t(std::max(0, input->read(raw, int(want))));
            std::memset(raw + got, 0, want - got);
            for (int c = 0; c < destChannels; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*>(dest[c]) + offset;
                    // Channels asked for beyond the file's own repeat its last one, so a mono file
                    // fills both sides of a stereo buffer. Null entries mark channels the caller
                    // does not want.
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
    // Holds 1024 frames of 64 bytes, 65536 in all. openInput admits at most eight channels and the
    // widest sample is 8 bytes; raising either limit means enlarging this too.
    std::uint8_t raw[kFrames * 8 * 8] {}; // up to eight channels of 8 bytes
};

float decodeFloat64(const std::uint8_t* p)
{
    // Gathers the bytes from the highest down, then copies the bit pattern into a double, which
    // works on hosts of either byte order.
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
    // A-law is stored with every other bit inverted, which the XOR undoes. Code 0xAA becomes 0xFF:
    // exponent 7, mantissa 15, magnitude (240 + 264) << 6 = 32256, positive, so about 0.984.
    const int a = *p ^ 0x55;
    const int exponent = (a >> 4) & 7, mantissa = a & 15;
    // Exponent 0 is the linear segment, without the implied leading bit (0x100) of the others. The
    // added 8 puts the value mid-step, and the segments join evenly: 248 ends the first, 264
    // starts the second.
    const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return float((a & 0x80) != 0 ? magnitude : -magnitude) / 32768.0f;
}

float decodeMuLaw(const std::uint8_t* p)
{
    // Mu-law is stored with all bits inverted, and here a set sign bit means negative, the reverse
    // of A-law. Code 0x00 becomes 0xFF: (252 << 7) - 132 = 32124, so about -0.980; code 0xFF gives
    // exactly 0.
    const int u = ~*p & 0xff;
    const int magnitude = ((((u & 15) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
    return float((u & 0x80) != 0 ? -magnitude : magnitude) / 32768.0f;
}

// IMA ADPCM WAV (4 bits a sample): blocks of nBlockAlign bytes, each
// starting with a header per channel (the first sample and the step index),
// then groups of 4 bytes per channel in turn, 8 samples each, low nibble
// first. Decoded a block at a time.
class ImaAdpcmWavReader : public juce::AudioFormatReader
{
public:
    // Call only with a layout that fits() accepts: the block size is a divisor here and the frames
    // per block in readSamples.
    ImaAdpcmWavReader(juce::InputStream* stream, const WavLayout& w)
        : AudioFormatReader(stream, "WAV file"), start(w.dataStart), blockBytes(w.blockAlign),
          blockFrames(w.samplesPerBlock), block(size_t(w.blockAlign)), decoded(size_t(w.samplesPerBlock) * w.channels)
    {
        sampleRate = w.rate;
        numChannels = w.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Divides before multiplying, so only whole blocks count: with 256-byte mono blocks of 505
        // frames, 600 bytes give 2 * 505 = 1010 frames.
        lengthInSamples = std::int64_t(w.declared) / blockBytes * blockFrames;
    }

    // Whether the format's numbers describe blocks this reader can decode.
    static bool fits(const WavLayout& w)
    {
        // Past the 4 header bytes per channel there must be at least one group of 4 bytes per
        // channel, and no partial ones. Each byte holds two samples and the header one more: a
        // stereo block of 512 bytes has 504 * 2 / 2 + 1 = 505 frames. The channel count must not
        // be 0, as it divides.
        return w.bits == 4 && w.blockAlign > 4 * w.channels && (w.blockAlign - 4 * w.channels) % (4 * w.channels) == 0
            && w.samplesPerBlock == (w.blockAlign - 4 * w.channels) * 2 / w.channels + 1;
    }

    bool readSamples(int* const* dest, int destChannels, int offset, juce::int64 first, int frames) override
    {
        clearSamplesBeyondAvailableLength(dest, destChannels, offset, first, frames, lengthInSamples);
        const int channels = int(numChannels);
        while (frames > 0)
        {
            const std::int64_t index = first / blockFrames;
            // The last decoded block is kept, so small reads in sequence decode each block once.
            // With 505 frames a block, frame 1200 is in block 2 at offset 190.
            if (index != current)
                decodeBlock(index);
            const int at = int(first - index * blockFrames);
            const int n = std::min(frames, blockFrames - at);
            for (int c = 0; c < destChannels; ++c)
                if (dest[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*>(dest[c]) + offset;
                    const auto* in = decoded.data() + size_t(std::min(c, channels - 1)) * size_t(blockFrames);
                    std::copy(in + at, in + at + n, out);
                }
            offset += n;
            first += n;
            frames -= n;
        }
        return true;
    }

private:
    // Any block can be decoded without the ones before it, because its header restarts both the
    // predictor and the step index. That is what lets readSamples jump to any frame.
    void decodeBlock(std::int64_t index)
    {
        static constexpr int steps[89]
            = { 7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
                31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
                130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
                544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
                2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
                9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };
        // Looked up by the nibble's low three bits, without the sign: small differences shrink the
        // step, large ones grow it.
        static constexpr int indexSteps[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };
        current = index;
        input->setPosition(start + index * blockBytes);
        const auto got = size_t(std::max(0, input->read(block.data(), blockBytes)));
        // A block cut short by the file's end would otherwise be completed with bytes of the block
        // decoded before it.
        std::fill(block.begin() + std::ptrdiff_t(got), block.end(), std::uint8_t(0));
        const int channels = int(numChannels);
        for (int c = 0; c < channels; ++c)
        {
            const auto* header = block.data() + 4 * c;
            // The cast to 16 bits restores the sign: bytes FF FF mean -1, not 65535.
            int predictor = std::int16_t(le16(header));
            // The header byte can hold up to 255, but the step table ends at index 88.
            int step = std::clamp(int(header[2]), 0, 88);
            float* out = decoded.data() + size_t(c) * size_t(blockFrames);
            out[0] = float(predictor) / 32768.0f;
            for (int i = 1; i < blockFrames; ++i)
            {
                // Sample i's nibble: groups of 8 per channel, 4 bytes each.
                const int k = i - 1;
                // Skips the headers, then whole groups of all channels, then the earlier channels'
                // part of this group. In stereo, sample 10 of channel 1 has k = 9: 8 + 8 + 4 + 0 =
                // byte 20, high nibble as k is odd.
                const auto byte = block[size_t(4 * channels + (k / 8) * 4 * channels + 4 * c + (k % 8) / 2)];
                const int nibble = (k % 2 == 0) ? byte & 15 : byte >> 4;
                const int size = steps[step];
                // The low three bits add a whole, a half and a quarter step to a fixed eighth:
                // with size 16, nibble 5 gives 2 + 4 + 16 = 22, and nibble 13 the same downwards.
                int difference = size >> 3;
                if (nibble & 1)
                    difference += size >> 2;
                if (nibble & 2)
                    difference += size >> 1;
                if (nibble & 4)
                    difference += size;
                predictor = std::clamp(predictor + ((nibble & 8) != 0 ? -difference : difference), -32768, 32767);
                // Changed only after this sample has used the old step; the new one applies to the
                // next nibble.
                step = std::clamp(step + indexSteps[nibble & 7], 0, 88);
                out[i] = float(predictor) / 32768.0f;
            }
        }
    }

    const std::int64_t start;
    const int blockBytes, blockFrames;
    // No block has index -1, so the first read always decodes.
    std::int64_t current = -1;
    std::vector<std::uint8_t> block;
    std::vector<float> decoded; // a block, channel after channel
};

std::string encodingName(std::uint16_t tag)
{
    switch (tag)
    {
        case kMsAdpcm:
            return "Microsoft ADPCM";
        case kALaw:
            return "A-law";
        case kMuLaw:
            return "mu-law";
        case kImaAdpcm:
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

// What the file is, from its first bytes, when no reader of ours or JUCE's
// took it: an encoding or format only libsndfile reads, or damage.
struct Unread
{
    std::string what;
    bool encoding = false; // a readable file in an encoding Vorlune's own readers lack
};

Unread whyUnread(const std::vector<std::uint8_t>& head, const std::optional<WavLayout>& wav)
{
    if (head.empty())
        return { "the file is empty" };
    if (wav)
    {
        if (wav->damagedAt >= 0 && (! wav->hasFormat || wav->dataStart < 0))
            return { "a damaged WAV file (no chunk at byte " + std::to_string(wav->damagedAt) + ")" };
        if (! wav->hasFormat)
            return { "a damaged WAV file (no format chunk)" };
        if (wav->encoding != kPcm && wav->encoding != kFloat)
            return { "a WAV file encoded as " + encodingName(wav->encoding), true };
        if (wav->dataStart < 0)
            return { "a damaged WAV file (no audio data)" };
        return { "a damaged WAV file (" + std::to_string(wav->channels) + " channels, " + std::to_string(wav->bits)
                 + "-bit samples, " + std::to_string(wav->rate) + " Hz)" };
    }
    if (head.size() >= 12 && tagIs(head.data(), "FORM") && tagIs(head.data() + 8, "AIFC"))
    {
        for (size_t at = 12; at + 8 <= head.size();)
        {
            const std::uint32_t size = std::uint32_t(head[at + 4]) << 24 | std::uint32_t(head[at + 5]) << 16
                | std::uint32_t(head[at + 6]) << 8 | head[at + 7];
            if (tagIs(head.data() + at, "COMM") && at + 8 + 22 <= head.size())
                return { "an AIFF-C file compressed as '"
                             + std::string(head.begin() + long(at + 26), head.begin() + long(at + 30)) + "'",
                         true };
            at += 8 + size + (size & 1);
        }
        return { "a damaged AIFF-C file" };
    }
    if (head.size() >= 12 && tagIs(head.data(), "FORM") && tagIs(head.data() + 8, "AIFF"))
        return { "a damaged AIFF file" };
    if (head.size() >= 4 && (tagIs(head.data(), "RF64") || tagIs(head.data(), "RIFF")))
        return { "a damaged WAV file" };
    if (head.size() >= 4 && tagIs(head.data(), "fLaC"))
        return { "a damaged FLAC file" };
    if (head.size() >= 4 && tagIs(head.data(), "OggS"))
        return { "an Ogg file", true };
    if (head.size() >= 3 && (std::memcmp(head.data(), "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)))
        return { "an MP3 file", true };
    return { "not a WAV, AIFF or FLAC file" };
}

// The refusal's cause: what the file is, and what libsndfile made of it.
std::string refusal(const Unread& unread, const SndfileOpened& sndfile)
{
    if (! unread.encoding)
    {
        if (sndfile.libraryMissing && unread.what.rfind("not a ", 0) == 0)
            return unread.what + " (other formats are read through libsndfile, which is not installed)";
        return unread.what;
    }
    if (sndfile.libraryMissing)
        return unread.what
            + ", which Vorlune reads through libsndfile: install it (the libsndfile1 package), or convert the "
              "file to PCM or 32-bit float WAV";
    return unread.what + ", which libsndfile could not read either (" + sndfile.why + ")";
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
    head.resize(size_t(std::max<ssize_t>(0, got)));
    const std::int64_t fileSize = in.getSize();

    auto wav = riffLayout(head, fileSize);
    if (wav)
        checkChunksAfterData(fd, fileSize, *wav);
    ::close(fd);
    if (wav && ! wav->oversized.empty())
        refuse("a damaged WAV file (" + wav->oversized + ")");
    InputFile result;
    const bool plainWav = wav && wav->dataStart >= 0 && wav->channels >= 1 && wav->channels <= 8 && wav->rate > 0;
    if (plainWav && wav->encoding == kFloat && wav->bits == 64)
        result.reader = std::make_unique<DecodingWavReader>(new juce::FileInputStream(in), *wav, 8, decodeFloat64);
    else if (plainWav && wav->encoding == kImaAdpcm && ImaAdpcmWavReader::fits(*wav))
        result.reader = std::make_unique<ImaAdpcmWavReader>(new juce::FileInputStream(in), *wav);
    else if (plainWav && (wav->encoding == kALaw || wav->encoding == kMuLaw) && wav->bits == 8)
        result.reader = std::make_unique<DecodingWavReader>(new juce::FileInputStream(in), *wav, 1,
                                                            wav->encoding == kALaw ? decodeALaw : decodeMuLaw);
    else if (wav && wav->damagedAt >= 0 && wav->dataStart < 0)
        refuse(whyUnread(head, wav).what); // JUCE's reader would take it as empty
    else
    {
        // By content: every format is tried, whatever the name says.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        result.reader.reset(formats.createReaderFor(std::make_unique<juce::FileInputStream>(in)));
    }
    if (result.reader == nullptr)
    {
        auto sndfile = openWithSndfile(in);
        if (sndfile.reader == nullptr)
            refuse(refusal(whyUnread(head, wav), sndfile));
        result.reader = std::move(sndfile.reader);
    }

    // No rate any audio file is made at: refused before anything is sized
    // by it.
    auto& reader = *result.reader;
    if (! (reader.sampleRate >= kLowestFileRate && reader.sampleRate <= kHighestFileRate))
        refuse("its header gives a sample rate of " + std::to_string(std::int64_t(reader.sampleRate))
               + " Hz, which no audio file is made at");

    // A RIFF WAV's data size is trusted only as far as the file goes.
    if (wav && wav->dataStart >= 0 && reader.getFormatName() == "WAV file" && wav->channels > 0)
    {
        // Frames in so many bytes of data: whole blocks for a block-coded one.
        const auto framesIn = [&](std::int64_t bytes) {
            if (wav->encoding == kImaAdpcm)
                return bytes / wav->blockAlign * wav->samplesPerBlock;
            return bytes / (std::int64_t(wav->channels) * std::max<std::int64_t>(1, wav->bits / 8));
        };
        const std::int64_t held = framesIn(std::max<std::int64_t>(0, fileSize - wav->dataStart));
        const std::int64_t announced = framesIn(wav->declared);
        if (wav->declared == 0 && held == 0)
            result.note = "it is empty: its header and its data give no audio at all";
        else if (wav->declared == 0 || wav->declared == kUnknownSize)
        {
            reader.lengthInSamples = held;
            result.note = "its header gives no data size (as a writer streaming to a pipe leaves it); read to the "
                          "end of the file";
        }
        else if (announced > held)
        {
            result.note = "truncated: its header announces " + std::to_string(announced) + " frames, the file holds "
                + std::to_string(held) + "; rendered as far as it goes";
            result.truncated = true;
            reader.lengthInSamples = held;
        }
    }
    return result;
}
} // namespace vorlune::cli
