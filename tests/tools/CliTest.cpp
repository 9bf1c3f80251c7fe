// The vorlune tool, run as a user runs it: files in, files out, exit codes.
#include "PluginProcessor.h"
#include "VorluneBuildSettings.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "support/Noise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

// Runs the tool as a separate process on files written into a temporary folder, then checks its
// exit code, its printed text and the files it leaves. Most tests take the same path: TempDir
// makes the folder, writeWav or a handmade header fills it, run() starts the tool through bash,
// and readWav loads the result for comparison. Two tests also drive a VorluneProcessor in this
// process and demand equal samples. The interruption and memory tests start the tool themselves,
// because they need its process id or its resource usage. TempDir deletes its folder when a test
// ends, so no test depends on another's files.
extern char** environ;

namespace
{
// Built with a sanitizer, whose own memory use and reservations vary.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// The outcome of one run of the tool. An exit code of -1 means that the shell could not be
// started, so a test that expects a mere failure should also check the text.
struct Result
{
    int exitCode;
    juce::String output;
};

// A shell command line, its output and error together.
Result shell(const juce::String& line)
{
    const juce::String command = line + " 2>&1";
    juce::ChildProcess child;
    if (! child.start(juce::StringArray { "/bin/bash", "-c", command }))
        return { -1, "could not start" };
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish(120000);
    return { int(child.getExitCode()), output };
}

Result run(const juce::String& arguments, const juce::String& shellPrefix = {})
{
    return shell(shellPrefix + juce::String(VORLUNE_CLI).quoted() + " " + arguments);
}

// A folder of its own for each test, under a name not yet taken, deleted with all its contents
// when the object goes out of scope, also after a failed ASSERT. path() gives a quoted name for a
// shell command, file() the same place for direct access; mixing them up would put quotes into a
// file name.
struct TempDir
{
    juce::File dir
        = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlune-cli", "", false);
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName().quoted(); }
    juce::File file(const char* name) const { return dir.getChildFile(name); }
};

// One generator fills the channels one after the other, so the left and right channels differ, and
// a mono buffer equals the first channel of a stereo one with the same seed and length. Values lie
// within half of full scale, which leaves integer formats room.
juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed)
{
    vorlune::test::Noise source(seed);
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, source());
    return b;
}

// Returns void because ASSERT_NE needs that; a failed assertion leaves only this helper, and the
// calling test goes on to fail at its own checks.
void writeAudio(juce::AudioFormat& format, int bits, const juce::File& file, const juce::AudioBuffer<float>& audio,
                double rate)
{
    // A FileOutputStream on an existing file continues at its end, so an older file has to go
    // first or the new audio would be appended to it.
    file.deleteFile();
    auto* stream = new juce::FileOutputStream(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, rate, unsigned(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream. Both close when it goes out of scope here, which completes the
    // header, so the file can be read as soon as this function returns.
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// At 32 bits JUCE's WAV writer stores floats, not integers. The exact comparisons below rest on
// this, and so do the tests that put NaN or values beyond full scale into a file.
void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat wav;
    writeAudio(wav, 32, file, audio, rate);
}

// An unreadable or missing file gives a buffer with no channels and no samples and leaves `rate`
// unwritten, so callers check the size before they touch samples.
juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return b;
}
// A WAV header written by hand, for files no writer makes: 48 kHz, the
// format tag, channels and bits given, and `declared` as the data size.
void wavHeader(juce::MemoryOutputStream& out, int tag, int channels, int bits, juce::uint32 declared)
{
    // Whole bytes per frame: 2 channels of 16 bits give 4, and 2 channels of 4 bits give 1. The
    // division drops any remainder, so channels times bits should be a multiple of 8.
    const int frameBytes = channels * bits / 8;
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header and the data. The sum is unsigned and may wrap: a declared size of
    // 0xffffffff gives 35, which is well defined and only ends up in the header.
    out.writeInt(int(36 + declared));
    out.write("WAVEfmt ", 8);
    // Three of these five ints carry two 16-bit fields each, the first in the low half because WAV
    // is little-endian. Tag 1 with 2 channels is 1 | 2 << 16, written as the bytes 01 00 02 00.
    for (int v : { 16, tag | channels << 16, 48000, 48000 * frameBytes, frameBytes | bits << 16 })
        out.writeInt(v);
    out.write("data", 4);
    out.writeInt(int(declared));
}
} // namespace

TEST(Cli, MixZeroReturnsTheInputBitForBit)
{
    TempDir tmp;
    const auto input = noise(2, 30000, 1);
    writeWav(tmp.file("in.wav"), input, 48000.0);
    const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav") + " --set mix=0 --tail 0.25");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double rate = 0.0;
    const auto out = readWav(tmp.file("out.wav"), &rate);
    EXPECT_EQ(rate, 48000.0);
    ASSERT_EQ(out.getNumChannels(), 2);
    // 0.25 s of tail at 48 kHz are 12000 frames after the 30000 of the input. With the mix at 0
    // nothing of the effect may be heard, so the loops below want the input's exact values and
    // then exact zeros.
    ASSERT_EQ(out.getNumSamples(), 30000 + 12000);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ(out.getSample(c, i), input.getSample(c, i)) << c << " " << i;
        for (int i = 30000; i < out.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), 0.0f);
    }
}

TEST(Cli, SamplesThatAreNoAudioAreReadAsSilenceAndCounted)
{
    // A corrupt sample from upstream (one beyond +80 dBFS, or not a number)
    // must not ring in the tail: the render equals that of the same file
    // with those samples at zero, and the report counts them.
    TempDir t;
    auto audio = noise(2, 24000, 31);
    auto clean = audio;
    // The limit of +80 dBFS is a magnitude of 10000. The three samples cover a huge value, a
    // negative one just past the limit (20000 is about +86 dBFS) and NaN, spread over both
    // channels, which gives the count of 3 expected in the report.
    audio.setSample(0, 1000, 1e30f);
    audio.setSample(1, 5000, -2e4f);
    audio.setSample(0, 9000, std::nanf(""));
    for (auto [c, i] : { std::pair { 0, 1000 }, std::pair { 1, 5000 }, std::pair { 0, 9000 } })
        clean.setSample(c, i, 0.0f);
    writeWav(t.file("corrupt.wav"), audio, 48000.0);
    writeWav(t.file("clean.wav"), clean, 48000.0);

    const auto r = run("render " + t.path("corrupt.wav") + " " + t.path("a.wav") + " --tail 2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("3 input samples that are no audio")) << r.output;
    ASSERT_EQ(run("render " + t.path("clean.wav") + " " + t.path("b.wav") + " --tail 2").exitCode, 0);
    const auto a = readWav(t.file("a.wav")), b = readWav(t.file("b.wav"));
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    // Equality is also a check for NaN: a NaN never equals anything, itself included, so one that
    // got into both renders would still fail here.
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(std::equal(a.getReadPointer(c), a.getReadPointer(c) + a.getNumSamples(), b.getReadPointer(c)));
}

TEST(Cli, ReadsAndWritesFlacAndAiff)
{
    TempDir tmp;
    const auto input = noise(2, 9000, 6);
    juce::FlacAudioFormat flac;
    // The 24-bit file rounds the noise, so unlike the float WAV tests this one compares with a
    // tolerance of one 24-bit step, 2^-23, instead of exactly.
    writeAudio(flac, 24, tmp.file("in.flac"), input, 44100.0);
    const auto r = run("render " + tmp.path("in.flac") + " " + tmp.path("out.wav") + " --set mix=0 --tail 0");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    double rate = 0.0;
    const auto out = readWav(tmp.file("out.wav"), &rate);
    EXPECT_EQ(rate, 44100.0);
    ASSERT_EQ(out.getNumSamples(), 9000);
    for (int i = 0; i < 9000; ++i)
        ASSERT_NEAR(out.getSample(0, i), input.getSample(0, i), 1.0f / 8388608.0f) << i; // 24-bit steps

    for (const char* name : { "out.flac", "out.aiff" })
    {
        const auto w = run("render " + tmp.path("in.flac") + " " + tmp.path(name) + " --tail 0.5");
        EXPECT_EQ(w.exitCode, 0) << w.output;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(tmp.file(name)));
        ASSERT_NE(reader, nullptr) << name;
        // The input's 9000 frames and half a second at 44.1 kHz, 22050 frames. Without --rate the
        // output keeps the rate of the input.
        EXPECT_EQ(reader->lengthInSamples, 9000 + 22050) << name;
        EXPECT_EQ(reader->numChannels, 2u);
    }
}

TEST(Cli, MonoInBecomesStereoOut)
{
    // A mono file renders exactly as the same signal on both channels of a
    // stereo file: the processor widens the mono input.
    TempDir tmp;
    const auto mono = noise(1, 24000, 2);
    juce::AudioBuffer<float> both(2, 24000);
    both.copyFrom(0, 0, mono, 0, 0, 24000);
    both.copyFrom(1, 0, mono, 0, 0, 24000);
    writeWav(tmp.file("mono.wav"), mono, 44100.0);
    writeWav(tmp.file("both.wav"), both, 44100.0);
    const auto r = run("render " + tmp.path("mono.wav") + " " + tmp.path("out.wav") + " --set open=60");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("peak")) << r.output;
    ASSERT_EQ(run("render " + tmp.path("both.wav") + " " + tmp.path("ref.wav") + " --set open=60").exitCode, 0);

    const auto out = readWav(tmp.file("out.wav"));
    const auto ref = readWav(tmp.file("ref.wav"));
    ASSERT_EQ(out.getNumChannels(), 2);
    ASSERT_EQ(out.getNumSamples(), ref.getNumSamples());
    EXPECT_GT(out.getNumSamples(), 24000); // the tail follows the input
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), ref.getSample(c, i)) << c << " " << i;
    // Two silent files would also be equal, so this asks for a real tail: the right channel, which
    // the mono input does not have, must still sound above 1e-4 (-80 dBFS) after the input ends.
    EXPECT_GT(out.getMagnitude(1, 24000, out.getNumSamples() - 24000), 1e-4f);
}

TEST(Cli, ClearErrors)
{
    TempDir tmp;
    writeWav(tmp.file("in.wav"), noise(2, 1000, 3), 48000.0);
    writeWav(tmp.file("quad.wav"), noise(4, 1000, 3), 48000.0);
    tmp.file("junk.wav").replaceWithText("not audio at all");
    tmp.file("empty.wav").create();
    tmp.file("folder.wav").createDirectory();
    tmp.file("existing folder").createDirectory();
    // A WAV in an encoding only libsndfile reads (Microsoft ADPCM), with a
    // format chunk too short for it.
    juce::MemoryOutputStream adpcm;
    wavHeader(adpcm, 2, 2, 4, 200);
    adpcm.writeRepeatedByte(0x55, 200);
    tmp.file("adpcm.wav").replaceWithData(adpcm.getData(), adpcm.getDataSize());
    // A WAV whose data chunk's name (at byte 36) was overwritten.
    juce::MemoryOutputStream damaged;
    wavHeader(damaged, 1, 2, 16, 400);
    damaged.writeRepeatedByte(0, 400);
    juce::MemoryBlock bytes = damaged.getMemoryBlock();
    bytes.copyFrom("\0\0\0\0", 36, 4);
    tmp.file("damaged.wav").replaceWithData(bytes.getData(), bytes.getSize());
    const struct
    {
        juce::String args;
        const char* mentions;
    } cases[] = {
        { "render " + tmp.path("missing.wav") + " " + tmp.path("o.wav"), "no such file" },
        { "render " + tmp.path("junk.wav") + " " + tmp.path("o.wav"), "not a WAV" },
        { "render " + tmp.path("empty.wav") + " " + tmp.path("o.wav"), "empty.wav: the file is empty" },
        { "render " + tmp.path("folder.wav") + " " + tmp.path("o.wav"), "folder.wav: it is a folder" },
        { "render " + tmp.path("damaged.wav") + " " + tmp.path("o.wav"),
          "damaged.wav: a damaged WAV file (no chunk at byte 36)" },
        { "render " + tmp.path("adpcm.wav") + " " + tmp.path("o.wav"),
          "adpcm.wav: a WAV file encoded as Microsoft ADPCM, which libsndfile could not read either" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("existing folder"), "existing folder: it is a folder" },
        { "render " + tmp.path("quad.wav") + " " + tmp.path("o.wav"), "4 channels" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.wav") + " --set width=3",
          "open, mix, size, diffusion, spread, feedback, modDepth, modRate" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.wav") + " --set mix=140", "0 to 100 %" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.wav") + " --set feedback=99.5", "0 to 99 %" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.wav") + " --set modDepth=abc", "not a number" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("in.wav"), "same file" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.xyz"), "unknown output format" },
        { "render " + tmp.path("in.wav") + " " + tmp.path("o.wav") + " --block 0", "--block" },
        { "render " + tmp.path("in.wav") + " /nonexistent/dir/o.wav", "no such folder" },
        { "frobnicate", "unknown command" },
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_TRUE(r.output.contains(c.mentions)) << c.args << "\n" << r.output;
        EXPECT_FALSE(tmp.file("o.wav").exists());
    }
    EXPECT_TRUE(tmp.file("existing folder").isDirectory());
    // The input is untouched by the refused in-place render.
    EXPECT_EQ(readWav(tmp.file("in.wav")).getNumSamples(), 1000);

    // An output AIFF cannot hold (an hour of tail at 768 kHz is over 4 GB) is
    // refused before rendering.
    const auto aiff = run("render " + tmp.path("in.wav") + " " + tmp.path("o.aiff") + " --tail 3600 --rate 768000");
    EXPECT_NE(aiff.exitCode, 0);
    EXPECT_TRUE(aiff.output.contains("AIFF's 4 GB limit")) << aiff.output;
    EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, "*.aiff*"), 0);
}

namespace
{
// A 16-bit stereo WAV of `frames` frames whose header gives `declared` as its
// data size, cut after `keep` frames.
void writeWavWithDataSize(const juce::File& file, int frames, juce::uint32 declared, int keep)
{
    // `keep` must not exceed `frames`, since the loop below reads that many frames of this buffer.
    // The declared size is independent of both and only goes into the header, which is how the
    // header comes to disagree with the data.
    const auto audio = noise(2, frames, 12);
    juce::MemoryOutputStream out;
    wavHeader(out, 1, 2, 16, declared);
    for (int i = 0; i < keep; ++i)
        for (int c = 0; c < 2; ++c)
            out.writeShort(short(audio.getSample(c, i) * 32767.0f));
    file.replaceWithData(out.getData(), out.getDataSize());
}
} // namespace

TEST(Cli, AWavHeaderIsTrustedOnlyAsFarAsTheFileGoes)
{
    // Streaming writers leave 0 or 0xFFFFFFFF as the data size; a cut file
    // or a damaged header announces more than there is. The render reads
    // what the file holds, says so, and fails only with --strict.
    TempDir tmp;
    const int frames = 4800;
    // A frame is 4 bytes, so the true data size is 4800 * 4 = 19200. A header of frames * 400
    // announces 1920000 bytes, or 480000 frames, and the cut file declares all 19200 bytes but
    // holds 2400 frames, half of them.
    const struct
    {
        const char* name;
        juce::uint32 declared;
        int keep;
        const char* warning;
        int framesRead;
    } cases[] = {
        { "exact.wav", frames * 4, frames, nullptr, frames },
        { "streamed-ff.wav", 0xffffffffu, frames, "gives no data size", frames },
        { "streamed-0.wav", 0, frames, "gives no data size", frames },
        { "announces-100x.wav", frames * 400, frames, "truncated: its header announces 480000 frames", frames },
        { "cut.wav", frames * 4, frames / 2, "the file holds 2400", frames / 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeWavWithDataSize(tmp.file(c.name), frames, c.declared, c.keep);
        const auto r = run("render " + tmp.path(c.name) + " " + tmp.path("o.wav") + " --tail 0");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // Compares two booleans, so it fails in both directions: on a missing warning for a wrong
        // header and on a needless one for the exact file.
        EXPECT_EQ(r.output.contains("warning"), c.warning != nullptr) << r.output;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(r.output.contains(c.warning)) << r.output;
        }
        EXPECT_EQ(readWav(tmp.file("o.wav")).getNumSamples(), c.framesRead);
    }
    // With --strict a cut file renders what it holds and fails.
    const auto strict = run("render " + tmp.path("cut.wav") + " " + tmp.path("s.wav") + " --tail 0 --strict");
    // --strict changes the exit code, not the audio: the output is still written with the 2400
    // frames the file holds, and the run then ends with exactly 1.
    EXPECT_EQ(strict.exitCode, 1) << strict.output;
    EXPECT_TRUE(strict.output.contains("truncated (--strict)")) << strict.output;
    EXPECT_EQ(readWav(tmp.file("s.wav")).getNumSamples(), frames / 2);
}

TEST(Cli, TheFormatIsJudgedByTheContent)
{
    // A WAV without an extension, a FLAC named .wav, and a 64-bit float WAV
    // (which renders as the same values in 32-bit float do).
    TempDir tmp;
    const auto audio = noise(2, 4800, 13);
    writeWav(tmp.file("float32.wav"), audio, 48000.0);
    tmp.file("float32.wav").copyFileTo(tmp.file("no-extension"));
    juce::FlacAudioFormat flac;
    writeAudio(flac, 24, tmp.file("flac.wav"), audio, 48000.0);
    juce::MemoryOutputStream f64;
    // 4800 frames of 2 channels at 8 bytes each, hence the 16. Every float widens to a double
    // without loss, so a reader that narrows it again gets the very same value.
    wavHeader(f64, 3, 2, 64, 4800 * 16);
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            f64.writeDouble(double(audio.getSample(c, i)));
    tmp.file("float64.wav").replaceWithData(f64.getData(), f64.getDataSize());

    ASSERT_EQ(run("render " + tmp.path("float32.wav") + " " + tmp.path("ref.wav") + " --tail 0.5").exitCode, 0);
    const auto reference = readWav(tmp.file("ref.wav"));
    for (const char* name : { "no-extension", "float64.wav" })
    {
        const auto r = run("render " + tmp.path(name) + " " + tmp.path("o.wav") + " --tail 0.5");
        ASSERT_EQ(r.exitCode, 0) << name << "\n" << r.output;
        const auto got = readWav(tmp.file("o.wav"));
        ASSERT_EQ(got.getNumSamples(), reference.getNumSamples()) << name;
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(got.getReadPointer(c), got.getReadPointer(c) + got.getNumSamples(),
                                   reference.getReadPointer(c)))
                << name;
    }
    // Only the exit code is checked here. The FLAC holds the noise rounded to 24 bits, so its
    // render need not match the reference made from floats.
    const auto r = run("render " + tmp.path("flac.wav") + " " + tmp.path("o.wav") + " --tail 0.5");
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // The G.711 telephone codes: a few codes and the values G.711 gives them,
    // through MIX 0 (the input itself comes out).
    const struct
    {
        int tag;
        std::uint8_t code;
        int value;
    } codes[] = { { 6, 0xd5, 8 }, { 6, 0x55, -8 },    { 6, 0xaa, 32256 },  { 6, 0x2a, -32256 },
                  { 7, 0xff, 0 }, { 7, 0x80, 32124 }, { 7, 0x00, -32124 }, { 7, 0xe7, 260 } };
    for (const auto& c : codes)
    {
        SCOPED_TRACE(juce::String(c.tag) + " " + juce::String(int(c.code)));
        juce::MemoryOutputStream g711;
        wavHeader(g711, c.tag, 1, 8, 64);
        g711.writeRepeatedByte(c.code, 64);
        tmp.file("g711.wav").replaceWithData(g711.getData(), g711.getDataSize());
        const auto g = run("render " + tmp.path("g711.wav") + " " + tmp.path("g.wav") + " --set mix=0 --tail 0");
        ASSERT_EQ(g.exitCode, 0) << g.output;
        // All 64 samples carry the same code, so any index would do. 16-bit values become floats
        // by a division by 32768, a power of two, which is exact: 32256 becomes 0.984375 and
        // multiplies back to 32256, so plain equality holds.
        EXPECT_EQ(readWav(tmp.file("g.wav")).getSample(0, 10) * 32768.0f, float(c.value));
    }

    // IMA ADPCM: one stereo block of 17 frames. The values are what an
    // independent IMA decoder (Python's audioop) gives the same nibbles.
    const std::uint8_t left[8] = { 0x70, 0x77, 0xf7, 0xff, 0x6f, 0x27, 0xc8, 0xac };
    const std::uint8_t right[8] = { 0x70, 0x77, 0x77, 0x77, 0x97, 0xcb, 0xba, 0x9a };
    const int expected[2][17] = {
        { 0, 0, 11, 41, 104, 240, -53, -684, -2041, -4951, 454, 11504, 19400, 17965, 6218, -7996, -17551 },
        { 0, 0, 11, 41, 104, 240, 533, 1164, 2521, 5431, 4185, 1539, -1553, -3631, -6277, -7994, -8930 },
    };
    juce::MemoryOutputStream ima;
    ima.write("RIFF", 4);
    // The size after this field: "WAVE" (4), the format chunk's header and body (8 + 20), the data
    // chunk's header (8) and one block (24). This header is written out because wavHeader makes a
    // 16-byte format chunk, with no room for the frames per block.
    ima.writeInt(4 + 8 + 20 + 8 + 24);
    ima.write("WAVEfmt ", 8);
    ima.writeInt(20);
    // The last three ints give the byte rate, 48000 * 24 / 17 = 67764 rounded down; the block of
    // 24 bytes with 4 bits per sample; and 2 extra bytes holding the 17 frames per block. Those
    // are the one sample in each channel's header and 16 from its 8 bytes of nibbles.
    for (int v : { 0x11 | 2 << 16, 48000, 48000 * 24 / 17, 24 | 4 << 16, 2 | 17 << 16 })
        ima.writeInt(v);
    ima.write("data", 4);
    ima.writeInt(24);
    ima.writeRepeatedByte(0, 8); // each channel's header: first sample 0, step index 0
    // In a stereo IMA block the channels alternate in groups of 4 bytes, 8 samples each: left,
    // right, left, right. Writing all of one channel first would swap parts of the two.
    for (int half = 0; half < 2; ++half)
    {
        ima.write(left + 4 * half, 4);
        ima.write(right + 4 * half, 4);
    }
    tmp.file("ima.wav").replaceWithData(ima.getData(), ima.getDataSize());
    const auto i = run("render " + tmp.path("ima.wav") + " " + tmp.path("i.wav") + " --set mix=0 --tail 0");
    ASSERT_EQ(i.exitCode, 0) << i.output;
    const auto decoded = readWav(tmp.file("i.wav"));
    ASSERT_EQ(decoded.getNumSamples(), 17);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 17; ++k)
            EXPECT_EQ(decoded.getSample(c, k) * 32768.0f, float(expected[c][k])) << c << " " << k;
}

TEST(Cli, OtherEncodingsAreReadThroughLibsndfile)
{
    // Encodings only libsndfile reads, made by sox from the same 16-bit
    // noise. Through MIX 0 the render gives back what the file decodes to,
    // which must equal sox's own decoding of it (sox decodes these with code
    // of its own, not libsndfile's).
    TempDir tmp;
    juce::WavAudioFormat wav;
    writeAudio(wav, 16, tmp.file("pcm.wav"), noise(2, 19200, 16), 48000.0);
    const struct
    {
        const char* name;
        const char* soxOptions;
    } cases[] = {
        { "ms-adpcm.wav", "-e ms-adpcm" },
        { "gsm.wav", "-r 8000 -c 1 -e gsm-full-rate" },
        { "float64.aifc", "-e floating-point -b 64" },
        { "alaw.au", "-e a-law" },
        { "wave64.w64", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::String encoded = tmp.path(c.name);
        const auto sox = shell("{ sox " + tmp.path("pcm.wav") + " " + c.soxOptions + " " + encoded + " && sox "
                               + encoded + " -e floating-point -b 32 " + tmp.path("sox.wav") + "; }");
        ASSERT_EQ(sox.exitCode, 0) << sox.output;
        const auto r = run("render " + encoded + " " + tmp.path("o.wav") + " --set mix=0 --tail 0");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto got = readWav(tmp.file("o.wav"));
        const auto expected = readWav(tmp.file("sox.wav"));
        ASSERT_GT(expected.getNumSamples(), 1000);
        ASSERT_EQ(got.getNumSamples(), expected.getNumSamples());
        EXPECT_GT(got.getMagnitude(0, 0, got.getNumSamples()), 0.1f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_EQ(got.getSample(ch, i), expected.getSample(std::min(ch, expected.getNumChannels() - 1), i))
                    << ch << " " << i;
    }
}

TEST(Cli, AnInterruptedRenderLeavesNothingBehind)
{
    // Ctrl-C, SIGTERM or a closed terminal mid-render, one file or a batch:
    // no partial file stays, and the existing output is as it was.
    TempDir tmp;
    writeWav(tmp.file("a.wav"), noise(2, 4800, 5), 48000.0);
    writeWav(tmp.file("b.wav"), noise(2, 4800, 6), 48000.0);
    tmp.file("out.wav").replaceWithText("precious earlier render");
    tmp.file("batch").createDirectory();
    const auto cli = juce::String(VORLUNE_CLI).quoted();
    // Slow enough to be caught mid-way: blocks of one sample, a long tail.
    const juce::String slow = " --tail 600 --block 1";
    // Six runs in one folder, each signal once for a single file and once for a batch. `folder` is
    // where that run's partial file is expected, and so where the script looks for it.
    for (const char* signal : { "INT", "TERM", "HUP" })
        for (const auto& [args, folder] :
             { std::pair { "render " + tmp.path("a.wav") + " " + tmp.path("out.wav") + slow, tmp.dir },
               std::pair { "render " + tmp.path("a.wav") + " " + tmp.path("b.wav") + " --out-dir " + tmp.path("batch")
                               + " --jobs 2" + slow,
                           tmp.file("batch") } })
        {
            SCOPED_TRACE(juce::String(signal) + " " + args);
            // The script starts the tool in the background, looks for a file with "partial" in its
            // name for up to 200 * 0.05 = 10 s, then sends the signal and prints the exit status.
            // The wait makes sure that writing has begun. A non-interactive bash starts background
            // commands with SIGINT ignored, so the INT case stops the tool only if it sets a
            // handler of its own.
            const juce::String script = cli + " " + args + " 2>/dev/null & p=$!; for i in $(seq 200); do ls -a "
                + folder.getFullPathName().quoted() + " | grep -q partial && break; sleep 0.05; done; kill -" + signal
                + " $p; wait $p; echo exit=$?";
            juce::ChildProcess child;
            ASSERT_TRUE(child.start(juce::StringArray { "/bin/bash", "-c", script }));
            const auto output = child.readAllProcessOutput();
            child.waitForProcessToFinish(60000);
            EXPECT_FALSE(output.contains("exit=0")) << output; // it was stopped, not finished
            // The search does not descend into subfolders, so the batch folder needs its own
            // check. Hidden files are included, because findFiles leaves them out only when asked
            // to.
            EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, "*partial*"), 0);
            EXPECT_EQ(tmp.file("batch").getNumberOfChildFiles(juce::File::findFiles, "*partial*"), 0);
            EXPECT_EQ(tmp.file("out.wav").loadFileAsString(), "precious earlier render");
        }
}

TEST(Cli, NothingIsDegradedSilently)
{
    // A tail the cap cuts while it still sounds, and samples a 24-bit file
    // clips, are said; a tail that ends by itself and a float WAV are not.
    TempDir tmp;
    auto loud = noise(2, 4800, 14);
    // Noise within 0.5 becomes noise within 2.0, twice full scale. A 24-bit FLAC or AIFF has to
    // clip that, while a float WAV stores it as it is, which is why only the first two expect a
    // warning.
    loud.applyGain(4.0f);
    writeWav(tmp.file("loud.wav"), loud, 48000.0);
    writeWav(tmp.file("quiet.wav"), noise(2, 4800, 15), 48000.0);
    const juce::String longTail = " --set size=100 --set feedback=99";
    const struct
    {
        juce::String args;
        const char* warning;
    } cases[] = {
        { "render " + tmp.path("quiet.wav") + " " + tmp.path("o.wav") + longTail + " --tail-max 2",
          "the tail was cut at 2 s while still at" },
        { "render " + tmp.path("quiet.wav") + " " + tmp.path("o.wav"), nullptr },
        { "render " + tmp.path("loud.wav") + " " + tmp.path("o.flac") + " --tail 0.5", "clipped to fit 24-bit" },
        { "render " + tmp.path("loud.wav") + " " + tmp.path("o.aiff") + " --tail 0.5", "clipped to fit 24-bit" },
        { "render " + tmp.path("loud.wav") + " " + tmp.path("o.wav") + " --tail 0.5", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        // A warning alone does not fail a run: every case here must exit with 0, whether it warns
        // or not.
        EXPECT_EQ(r.exitCode, 0) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.contains("warning"), c.warning != nullptr) << c.args << "\n" << r.output;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(r.output.contains(c.warning)) << c.args << "\n" << r.output;
        }
    }
}

TEST(Cli, AFailedWriteLeavesTheExistingOutputIntact)
{
    TempDir tmp;
    // The render needs at least 96000 frames * 8 bytes = 768000 bytes, far beyond the limit set
    // below. This input is written by the test process itself, which the limit in the child's
    // shell does not touch. The trap makes the tool ignore SIGXFSZ, so a write past the limit
    // returns an error it can report instead of killing it.
    writeWav(tmp.file("in.wav"), noise(2, 96000, 4), 48000.0);
    tmp.file("out.wav").replaceWithText("precious earlier render");
    // The file-size limit makes every write past 64 KiB fail.
    const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav"), "trap '' XFSZ; ulimit -f 64; ");
    // The old text must survive a failure that comes in the middle of the write, not before it, so
    // the output cannot have been opened for overwriting at its final name.
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("nothing was changed")) << r.output;
    EXPECT_EQ(tmp.file("out.wav").loadFileAsString(), "precious earlier render");
    EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, "*partial*"), 0);
}

namespace
{
// Prepares the processor at 48 kHz and renders the audio in place, in the
// tool's default blocks of 512.
void renderAsTheTool(VorluneProcessor& p, juce::AudioBuffer<float>& audio)
{
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(512, audio.getNumSamples() - start));
        p.processBlock(block, midi);
    }
}
} // namespace

TEST(Cli, RenderStartsSettledAtTheRequestedValues)
{
    TempDir tmp;
    auto input = noise(2, 20000, 5);
    writeWav(tmp.file("in.wav"), input, 48000.0);
    const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav")
                       + " --set open=100 --set size=40 --set mix=70 --tail 0.1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto out = readWav(tmp.file("out.wav"));

    // The same in-process: the eight parameters set and the macro written
    // before preparation, size overridden after OPENING.
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor p;
    const auto set = [&p](const char* id, float v) {
        auto* parameter = p.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(v));
    };
    set("open", 100.0f);
    p.lastMacro = 100.0f; // OPENING's move already written back: nothing pending
    const auto curve = vorlune::macro::parameterValues(100.0f);
    for (int i = 0; i < 6; ++i)
        set(VorluneProcessor::advancedInfo[i].id, curve[size_t(i)]);
    set("size", 40.0f);
    set("mix", 70.0f);
    ASSERT_EQ(p.macroGeneration.load(), p.macroApplied.load());
    renderAsTheTool(p, input);
    ASSERT_GE(out.getNumSamples(), 20000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(out.getSample(c, i), input.getSample(c, i)) << c << " " << i;

    // The order of the --sets does not matter (OPENING is applied first, as
    // a host restores it), and a value may carry the unit the tool prints.
    const auto again = run("render " + tmp.path("in.wav") + " " + tmp.path("again.wav")
                           + " --set size=40 --set mix=70% --set open=100 --tail 0.1");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(tmp.file("again.wav").hasIdenticalContentTo(tmp.file("out.wav")));
}

TEST(Cli, AFactoryPresetSoundsAsAHostSettingItsEightValues)
{
    // --preset NAME equals a processor whose eight parameters a host set at
    // once, with nothing left for the macro to do; the name is found however
    // it is cased or dashed, and info lists every preset.
    TempDir tmp;
    const int frames = 9600;
    auto input = noise(2, frames, 21);
    writeWav(tmp.file("in.wav"), input, 48000.0);
    const auto info = run("info");
    // "Default" first, and it is the sound of a fresh instance, bit for bit.
    EXPECT_LT(info.output.indexOf("Default"), info.output.indexOf("Slap Echoes")) << info.output;
    ASSERT_EQ(run("render " + tmp.path("in.wav") + " " + tmp.path("plain.wav") + " --tail 0.5").exitCode, 0);
    ASSERT_EQ(
        run("render " + tmp.path("in.wav") + " " + tmp.path("default.wav") + " --tail 0.5 --preset Default").exitCode,
        0);
    EXPECT_TRUE(tmp.file("plain.wav").hasIdenticalContentTo(tmp.file("default.wav")));
    juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& preset : vorlune::presets::factory())
    {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(info.output.contains(preset.name)) << info.output;
        const auto name = juce::String(preset.name).replaceCharacter(' ', '-').toLowerCase();
        const auto r
            = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav") + " --preset " + name + " --tail 0");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto out = readWav(tmp.file("out.wav"));

        VorluneProcessor p;
        const auto values = vorlune::presets::values(preset);
        for (size_t i = 0; i < values.size(); ++i)
            p.hostParameter(i).setPlainNotifyingHost(values[i]);
        // What the host set: no OPENING move pending.
        p.lastMacro = p.parameter(vorlune::ids::open).plain();
        ASSERT_EQ(p.macroGeneration.load(), p.macroApplied.load());
        auto expected = input;
        renderAsTheTool(p, expected);
        ASSERT_EQ(out.getNumSamples(), frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out.getSample(c, i), expected.getSample(c, i)) << c << " " << i;
    }

    // A --set after the preset changes it as a host's later move would: a new
    // OPENING takes the six with it, MIX stays the preset's.
    ASSERT_EQ(run("render " + tmp.path("in.wav") + " " + tmp.path("moved.wav")
                  + " --preset 'Deep Space' --set open=20 --tail 0")
                  .exitCode,
              0);
    ASSERT_EQ(run("render " + tmp.path("in.wav") + " " + tmp.path("set.wav") + " --set open=20 --set mix=45 --tail 0")
                  .exitCode,
              0);
    EXPECT_TRUE(tmp.file("moved.wav").hasIdenticalContentTo(tmp.file("set.wav")));

    const auto unknown = run("render " + tmp.path("in.wav") + " " + tmp.path("u.wav") + " --preset Cave");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.output.contains("unknown preset 'Cave'; the presets: Default, Slap Echoes, Close Room"))
        << unknown.output;
    EXPECT_FALSE(tmp.file("u.wav").exists());
}

TEST(Cli, TheManualAndTheHelpListTheSameOptions)
{
    // Every option the tool's help names is in its manual page and the other
    // way round, and help works after any command.
    const auto options = [](const juce::String& text) {
        // Collects each option once and sorts the list, so neither repetition nor the order of the
        // two texts matters. The search goes on 2 characters after each find, so the single hyphen
        // inside a name such as --tail-max is not taken for a new option.
        juce::StringArray found;
        for (int at = text.indexOf("--"); at >= 0; at = text.indexOf(at + 2, "--"))
        {
            // The name ends at the first character that is neither a lower-case letter nor a
            // hyphen: "--block 1" gives --block. A bare "--" has length 2 and is dropped below,
            // and a new option with a digit or capital in its name would be cut short here.
            const auto name = text.substring(at).initialSectionContainingOnly("-abcdefghijklmnopqrstuvwxyz");
            if (name.length() > 2)
                found.addIfNotAlreadyThere(name);
        }
        found.sort(false);
        return found;
    };
    const auto help = run("--help");
    ASSERT_EQ(help.exitCode, 0);
    // The tool's part of the page: its files section names the installer's options.
    const auto manual = juce::File(VORLUNE_MAN_PAGE)
                            .loadFileAsString()
                            .upToFirstOccurrenceOf(".SH FILES", false, false)
                            .replace("\\-", "-");
    // The manual's escaped hyphens were turned into plain ones first, since "\-\-tail" holds no
    // "--" to find. Comparing joined strings makes a failure print both lists.
    EXPECT_EQ(options(help.output).joinIntoString(" "), options(manual).joinIntoString(" "));
    for (const char* command : { "render", "info", "snapshot", "demo" })
    {
        const auto r = run(juce::String(command) + " --help");
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_EQ(r.output, help.output) << command;
    }
}

TEST(Cli, InfoAndSnapshot)
{
    // A home with the LV2 installed and the VST3 not: info lists what is there.
    TempDir tmp;
    ASSERT_TRUE(tmp.file("home").getChildFile(".lv2/Vorlune.lv2").createDirectory());
    // The assignment before the command changes HOME for the tool alone; this process keeps its
    // own.
    const auto info = run("info", "HOME=" + tmp.path("home") + " ");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // Kept in a variable because the loop below holds a raw pointer into its text, which a
    // temporary would not keep alive.
    const auto nameAndVersion = juce::String("Vorlune ") + vorlune::build::version;
    for (const char* s :
         { nameAndVersion.toRawUTF8(), "LV2", "VST3", "modDepth", "0 to 5 ms", "0 to 99 %", "home/.lv2/Vorlune.lv2" })
        EXPECT_TRUE(info.output.contains(s)) << s << "\n" << info.output;
    // VST3 must still be named as a format, as the list above asks, but a path in a folder that
    // does not exist may not be shown as an installed copy.
    EXPECT_FALSE(info.output.contains("home/.vst3")) << info.output;

    const auto r = run("snapshot " + tmp.path("shot.png") + " --width 900 --advanced --set open=80");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto image = juce::ImageFileFormat::loadFrom(tmp.file("shot.png"));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 900);
    EXPECT_EQ(image.getHeight(), 780);
    EXPECT_NE(run("snapshot " + tmp.path("x.png") + " --hover sideways").exitCode, 0);
}

// The render streams (read, convert the rate, process, write, block by block)
// and gives exactly what converting and processing the whole file at once
// gives.
TEST(Cli, StreamingRenderEqualsTheWholeFileRender)
{
    TempDir tmp;
    const auto input = noise(2, 50000, 7);
    writeWav(tmp.file("in.wav"), input, 44100.0);
    for (const double rate : { 0.0, 48000.0, 32000.0 })
    {
        const juce::String rateOption = rate > 0.0 ? " --rate " + juce::String(rate) : juce::String();
        const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav")
                           + " --set open=70 --block 300 --tail 0.3" + rateOption);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        double outRate = 0.0;
        const auto out = readWav(tmp.file("out.wav"), &outRate);
        EXPECT_EQ(outRate, rate > 0.0 ? rate : 44100.0);

        // The whole file at once: one pass of the rate converter over the
        // input and 256 samples of silence, to the end of what the converter
        // holds back, then the processor.
        juce::AudioBuffer<float> whole(2, out.getNumSamples());
        whole.clear();
        int converted = input.getNumSamples();
        if (rate > 0.0)
        {
            const double ratio = 44100.0 / rate;
            converted = int(
                std::ceil((input.getNumSamples() + double(juce::WindowedSincInterpolator::getBaseLatency())) / ratio));
            for (int c = 0; c < 2; ++c)
            {
                std::vector<float> padded(size_t(input.getNumSamples() + 256), 0.0f);
                std::copy(input.getReadPointer(c), input.getReadPointer(c) + input.getNumSamples(), padded.begin());
                juce::WindowedSincInterpolator interpolator;
                interpolator.process(ratio, padded.data(), whole.getWritePointer(c), converted);
            }
        }
        else
            for (int c = 0; c < 2; ++c)
                whole.copyFrom(c, 0, input, c, 0, converted);
        ASSERT_EQ(out.getNumSamples(), converted + int(0.3 * outRate)) << rate;

        juce::ScopedJuceInitialiser_GUI juce;
        VorluneProcessor p;
        auto* open = p.apvts.getParameter("open");
        open->setValueNotifyingHost(open->convertTo0to1(70.0f));
        p.settleMacro();
        p.prepareToPlay(outRate, 4096);
        juce::MidiBuffer midi;
        for (int start = 0; start < whole.getNumSamples(); start += 4096)
        {
            juce::AudioBuffer<float> block(whole.getArrayOfWritePointers(), 2, start,
                                           std::min(4096, whole.getNumSamples() - start));
            p.processBlock(block, midi);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < whole.getNumSamples(); ++i)
                ASSERT_EQ(out.getSample(c, i), whole.getSample(c, i)) << rate << " " << c << " " << i;
    }
}

// The tool's peak memory does not grow with the input's length.
TEST(Cli, MemoryStaysFlatForLongInputs)
{
    if (kUnderSanitizer)
        GTEST_SKIP() << "the sanitizers' own memory use varies";
    TempDir tmp;
    juce::WavAudioFormat wav;
    const auto peakKb = [&](int minutes) {
        const auto name = "in-" + juce::String(minutes) + ".wav";
        const auto file = tmp.dir.getChildFile(name);
        {
            file.deleteFile();
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(new juce::FileOutputStream(file), 8000.0, 1, 16, {}, 0));
            vorlune::test::Noise source(9);
            juce::AudioBuffer<float> minute(1, 8000 * 60);
            for (int m = 0; m < minutes; ++m)
            {
                for (int i = 0; i < minute.getNumSamples(); ++i)
                    minute.setSample(0, i, source());
                writer->writeFromAudioSampleBuffer(minute, 0, minute.getNumSamples());
            }
        }
        // The finished child's peak resident memory, from the kernel's accounting.
        const std::string cli = VORLUNE_CLI, in = file.getFullPathName().toStdString(),
                          out = tmp.file("out.wav").getFullPathName().toStdString();
        const char* argv[] = { cli.c_str(), "render", in.c_str(), out.c_str(), "--tail", "0", nullptr };
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, cli.c_str(), &quiet, nullptr, const_cast<char* const*>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        rusage usage {};
        int status = 0;
        EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << minutes << " minutes";
        return static_cast<long>(usage.ru_maxrss);
    };
    const auto shortRun = peakKb(1);
    const auto longRun = peakKb(20); // whole, its samples alone would take 37 MB as floats
    EXPECT_GT(shortRun, 0);
    EXPECT_LT(longRun - shortRun, 8 * 1024) << shortRun << " kB for 1 minute, " << longRun << " kB for 20";
}

// Many files into a folder: each failure on its own line, the others
// rendered, a non-zero exit, and nothing partial left of a failed file.
TEST(Cli, BatchReportsEachFailedFileAndFinishesTheRest)
{
    TempDir tmp;
    writeWav(tmp.file("short.wav"), noise(2, 2000, 1), 48000.0);
    // Its output needs 40000 * 8 = 320000 bytes, over the limit of 131072. The short file's 16000
    // and the mono file's 24000 bytes as stereo fit, so one setting makes exactly one of the three
    // readable files fail.
    writeWav(tmp.file("long.wav"), noise(2, 40000, 2), 48000.0);
    writeWav(tmp.file("mono.wav"), noise(1, 3000, 3), 48000.0);
    tmp.file("junk.wav").replaceWithText("not audio at all");
    // Writes past 128 KiB fail: long.wav's output cannot be written.
    const auto r = run("render " + tmp.path("short.wav") + " " + tmp.path("junk.wav") + " " + tmp.path("long.wav") + " "
                           + tmp.path("missing.wav") + " " + tmp.path("mono.wav") + " --out-dir " + tmp.path("wet")
                           + " --jobs 2 --tail 0",
                       "trap '' XFSZ; ulimit -f 128; ");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // Two jobs run at once, so the order of the messages is open: each expected line is looked for
    // among all of them, but must start with the tool's prefix and the file's name.
    const auto lines = juce::StringArray::fromLines(r.output.trim());
    for (const char* failed : { "junk.wav: cannot read", "long.wav: cannot write", "missing.wav: cannot read" })
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const juce::String& l) { return l.startsWith("vorlune render: " + juce::String(failed)); }))
            << failed << "\n"
            << r.output;
    EXPECT_TRUE(r.output.contains("3 of 5 files failed")) << r.output;

    const auto wet = tmp.dir.getChildFile("wet");
    EXPECT_EQ(readWav(wet.getChildFile("short.wav")).getNumSamples(), 2000);
    EXPECT_EQ(readWav(wet.getChildFile("mono.wav")).getNumSamples(), 3000);
    EXPECT_EQ(readWav(wet.getChildFile("mono.wav")).getNumChannels(), 2);
    for (const char* absent : { "long.wav", "junk.wav", "missing.wav" })
        EXPECT_FALSE(wet.getChildFile(absent).exists()) << absent;
    // The tool has created this folder itself, so the two good renders must be all that is visible
    // in it. The next check covers hidden leftovers too, which this count passes over.
    EXPECT_EQ(wet.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ(wet.getNumberOfChildFiles(juce::File::findFiles, "*partial*"), 0);
}

// A write that fails (here: the file size limit a shell sets, as a full
// disk or a quota does), the last flush's included, is an error: no OUT is
// left, an old one stays as it was, and nothing half-written lies beside it.
TEST(Cli, AFailedWriteIsAnErrorAndChangesNothing)
{
    TempDir tmp;
    writeWav(tmp.file("in.wav"), noise(2, 48000, 3), 48000.0);
    const auto full = run("render " + tmp.path("in.wav") + " " + tmp.path("full.wav") + " --tail 0.5");
    ASSERT_EQ(full.exitCode, 0) << full.output;
    const auto size = tmp.file("full.wav").getSize();
    tmp.file("old.wav").replaceWithText("an earlier render");
    // In 1 KiB blocks: at the end of the data (the last flush fails), and
    // early on.
    for (const auto limit : { size / 1024 - 1, juce::int64(64) })
    {
        SCOPED_TRACE(limit);
        const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("old.wav") + " --tail 0.5",
                           "trap '' XFSZ; ulimit -f " + juce::String(limit) + "; ");
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.output.contains("cannot write")) << r.output;
        EXPECT_EQ(tmp.file("old.wav").loadFileAsString(), "an earlier render");
        EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 3);
        EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, ".*partial*"), 0);
    }
}

// Headers beyond reason are refused by name before anything is sized by
// them; a file with no audio is called empty.
TEST(Cli, HeadersBeyondReasonAreRefusedByName)
{
    TempDir tmp;
    // A 16-bit stereo WAV; a chunk after its data, claiming `after` bytes, if given.
    const auto header
        = [](juce::uint32 rate, juce::uint32 formatSize, const char* chunkAfter = nullptr, juce::uint32 after = 0) {
              juce::MemoryOutputStream out;
              out.write("RIFF", 4);
              out.writeInt(36 + 16000 + (chunkAfter != nullptr ? 12 : 0));
              out.write("WAVEfmt ", 8);
              for (juce::uint32 v : { formatSize, 1u | 2u << 16, rate, rate * 4, 4u | 16u << 16 })
                  out.writeInt(int(v));
              out.write("data", 4);
              out.writeInt(16000);
              out.writeRepeatedByte(0, 16000);
              if (chunkAfter != nullptr)
              {
                  out.write(chunkAfter, 4);
                  out.writeInt(int(after));
                  out.writeInt(1);
              }
              return out.getMemoryBlock();
          };
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* says;
    } cases[] = {
        { "2ghz.wav", header(2000000000u, 16), "sample rate of 2000000000 Hz" },
        { "1hz.wav", header(1u, 16), "sample rate of 1 Hz" },
        { "fmt4gb.wav", header(48000u, 0xfffffff0u), "'fmt ' chunk claims 4294967280 bytes" },
        // After the audio (found by the audio-file fuzzer: JUCE's reader
        // reserved the 815 MB the cue list claimed).
        { "cue815mb.wav", header(48000u, 16, "cue ", 815005697u), "'cue ' chunk claims 815005697 bytes" },
        { "smpl4gb.wav", header(48000u, 16, "smpl", 0xfffffff0u), "'smpl' chunk claims 4294967280 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tmp.file(c.name).replaceWithData(c.bytes.getData(), c.bytes.getSize());
        // Within 4 GB of address space, should the header still size anything
        // (AddressSanitizer's own reservations need more).
        const juce::String limit = kUnderSanitizer ? "" : "ulimit -v 4000000; ";
        const auto r = run("render " + tmp.path(c.name) + " " + tmp.path("o.wav"), limit);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_FALSE(tmp.file("o.wav").exists());
        EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, ".*partial*"), 0);
    }
    // At a rate a file may have but Vorlune does not render at: --rate.
    tmp.file("4k.wav").replaceWithData(header(4000u, 16).getData(), header(4000u, 16).getSize());
    const auto slow = run("render " + tmp.path("4k.wav") + " " + tmp.path("o.wav"));
    EXPECT_EQ(slow.exitCode, 1) << slow.output;
    EXPECT_TRUE(slow.output.contains("--rate")) << slow.output;
    EXPECT_EQ(run("render " + tmp.path("4k.wav") + " " + tmp.path("o.wav") + " --rate 48000 --tail 0").exitCode, 0);

    writeWav(tmp.file("empty.wav"), juce::AudioBuffer<float>(2, 0), 48000.0);
    const auto empty = run("render " + tmp.path("empty.wav") + " " + tmp.path("e.wav"));
    EXPECT_EQ(empty.exitCode, 0) << empty.output;
    EXPECT_TRUE(empty.output.contains("it is empty")) << empty.output;
    EXPECT_FALSE(empty.output.contains("no data size")) << empty.output;
}

// Converting the rate keeps every input sample: a click on the last one
// rings on in the output.
TEST(Cli, ConvertingTheRateKeepsTheLastSample)
{
    TempDir tmp;
    juce::AudioBuffer<float> click(2, 4800);
    click.clear();
    click.setSample(0, 4799, 1.0f);
    click.setSample(1, 4799, 1.0f);
    writeWav(tmp.file("click.wav"), click, 48000.0);
    for (const char* rate : { "96000", "44100", "48000" })
    {
        SCOPED_TRACE(rate);
        const auto r
            = run("render " + tmp.path("click.wav") + " " + tmp.path("o.wav") + " --set mix=0 --tail 0 --rate " + rate);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto out = readWav(tmp.file("o.wav"));
        EXPECT_GT(out.getMagnitude(0, out.getNumSamples()), 0.5f);
    }
}
