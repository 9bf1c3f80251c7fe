// The vorlune tool, run as a user runs it: files in, files out, exit codes.
#include "PluginProcessor.h"
#include "VorluneBuildSettings.h"
#include "support/Noise.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

Result run(const juce::String& arguments, const juce::String& shellPrefix = {})
{
    const juce::String command = shellPrefix + juce::String(VORLUNE_CLI).quoted() + " " + arguments + " 2>&1";
    juce::ChildProcess child;
    if (! child.start(juce::StringArray { "/bin/bash", "-c", command }))
        return { -1, "could not start" };
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish(120000);
    return { int(child.getExitCode()), output };
}

struct TempDir
{
    juce::File dir
        = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlune-cli", "", false);
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName().quoted(); }
    juce::File file(const char* name) const { return dir.getChildFile(name); }
};

juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed)
{
    vorlune::test::Noise source(seed);
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, source());
    return b;
}

void writeAudio(juce::AudioFormat& format, int bits, const juce::File& file, const juce::AudioBuffer<float>& audio,
                double rate)
{
    file.deleteFile();
    auto* stream = new juce::FileOutputStream(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, rate, unsigned(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat wav;
    writeAudio(wav, 32, file, audio, rate);
}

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
    ASSERT_EQ(out.getNumSamples(), 30000 + 12000);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ(out.getSample(c, i), input.getSample(c, i)) << c << " " << i;
        for (int i = 30000; i < out.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), 0.0f);
    }
}

TEST(Cli, ReadsAndWritesFlacAndAiff)
{
    TempDir tmp;
    const auto input = noise(2, 9000, 6);
    juce::FlacAudioFormat flac;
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
    EXPECT_GT(out.getMagnitude(1, 24000, out.getNumSamples() - 24000), 1e-4f);
}

TEST(Cli, ClearErrors)
{
    TempDir tmp;
    writeWav(tmp.file("in.wav"), noise(2, 1000, 3), 48000.0);
    writeWav(tmp.file("quad.wav"), noise(4, 1000, 3), 48000.0);
    tmp.file("junk.wav").replaceWithText("not audio at all");
    const struct
    {
        juce::String args;
        const char* mentions;
    } cases[] = {
        { "render " + tmp.path("missing.wav") + " " + tmp.path("o.wav"), "no such file" },
        { "render " + tmp.path("junk.wav") + " " + tmp.path("o.wav"), "not a WAV" },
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
    // The input is untouched by the refused in-place render.
    EXPECT_EQ(readWav(tmp.file("in.wav")).getNumSamples(), 1000);
}

TEST(Cli, AFailedWriteLeavesTheExistingOutputIntact)
{
    TempDir tmp;
    writeWav(tmp.file("in.wav"), noise(2, 96000, 4), 48000.0);
    tmp.file("out.wav").replaceWithText("precious earlier render");
    // The file-size limit makes every write past 64 KiB fail.
    const auto r = run("render " + tmp.path("in.wav") + " " + tmp.path("out.wav"), "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("nothing was changed")) << r.output;
    EXPECT_EQ(tmp.file("out.wav").loadFileAsString(), "precious earlier render");
    EXPECT_EQ(tmp.dir.getNumberOfChildFiles(juce::File::findFiles, "*partial*"), 0);
}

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
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < 20000; start += 512)
    {
        const int n = std::min(512, 20000 - start);
        juce::AudioBuffer<float> block(input.getArrayOfWritePointers(), 2, start, n);
        p.processBlock(block, midi);
    }
    ASSERT_GE(out.getNumSamples(), 20000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(out.getSample(c, i), input.getSample(c, i)) << c << " " << i;
}

TEST(Cli, InfoAndSnapshot)
{
    const auto info = run("info");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const auto nameAndVersion = juce::String("Vorlune ") + vorlune::build::version;
    for (const char* s :
         { nameAndVersion.toRawUTF8(), "LV2", "VST3", "modDepth", "0 to 5 ms", "0 to 99 %", ".lv2/Vorlune.lv2" })
        EXPECT_TRUE(info.output.contains(s)) << s << "\n" << info.output;

    TempDir tmp;
    const auto r = run("snapshot " + tmp.path("shot.png") + " --width 900 --advanced --set open=80");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto image = juce::ImageFileFormat::loadFrom(tmp.file("shot.png"));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 900);
    EXPECT_EQ(image.getHeight(), 780);
    EXPECT_NE(run("snapshot " + tmp.path("x.png") + " --hover sideways").exitCode, 0);
}
