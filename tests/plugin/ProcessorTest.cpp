// Identity, buses and the block frame of the processor.
#include "PluginProcessor.h"
#include "support/Noise.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using juce::AudioChannelSet;

// Drives VorluneProcessor directly, without a host: fixed properties first, then bus layouts, then
// blocks of unusual shape or order, and last how parameter changes take effect. Each test builds
// its own processors, so no audio state passes between tests. The last test sends the same seeded
// noise through several Player instances and compares their outputs sample for sample, which works
// only because take() repeats itself exactly.
TEST(Processor, Identity)
{
    VorluneProcessor p;
    EXPECT_EQ(p.getName(), "Vorlune");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_EQ(p.getTailLengthSeconds(), 60.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    // Nothing but the constructor has run yet, so the timer must start there, at 33 ms or about 30
    // ticks a second.
    EXPECT_TRUE(p.isTimerRunning());
    EXPECT_EQ(p.getTimerInterval(), 33);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);

    // The caller owns the editor. Declared after p, it is destroyed before p, as JUCE requires of
    // an editor and its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 600);
    EXPECT_EQ(editor->getHeight(), 400);
}

TEST(Processor, BusLayoutRule)
{
    // The output must be stereo and the input mono or stereo. Mono to mono is refused although a
    // mono input is accepted.
    const struct
    {
        AudioChannelSet in, out;
        bool accepted;
    } cases[] = {
        { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::mono(), AudioChannelSet::stereo(), true },
        { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { AudioChannelSet::disabled(), AudioChannelSet::stereo(), false },
        { AudioChannelSet::createLCR(), AudioChannelSet::stereo(), false },
        { AudioChannelSet::stereo(), AudioChannelSet::createLCR(), false },
    };
    VorluneProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(Processor, MonoInputIsWidenedToBothChannels)
{
    VorluneProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(AudioChannelSet::mono());
    layout.outputBuses.add(AudioChannelSet::stereo());
    // The layout is set before prepareToPlay, which must see the final channel count. A refusal
    // ends the test, since the rest would run with a stereo input.
    ASSERT_TRUE(p.setBusesLayout(layout));
    ASSERT_EQ(p.getTotalNumInputChannels(), 1);
    p.prepareToPlay(48000.0, 512);

    vorlune::test::Noise d(11);
    // The buffer has as many channels as the larger side, the output: channel 0 brings the input,
    // channel 1 only receives output.
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    float energy = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample(0, i, d());
            buffer.setSample(1, i, 123.0f); // whatever the host leaves there is ignored
        }
        p.processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
            energy += std::abs(buffer.getSample(1, i));
        }
    }
    EXPECT_GT(energy, 1.0f);
    // Covers the last block only. Even a tenth of the 123 written to channel 1 would give 12.3 and
    // fail.
    EXPECT_LT(buffer.getMagnitude(1, 0, 512), 10.0f);
}

TEST(Processor, OddBuffersAndUnpreparedProcessingPassThrough)
{
    VorluneProcessor p;
    juce::MidiBuffer midi;

    // Not prepared yet: untouched.
    juce::AudioBuffer<float> stereo(2, 64);
    for (int i = 0; i < 64; ++i)
        stereo.setSample(0, i, float(i)), stereo.setSample(1, i, -float(i));
    // An owned copy of the samples, taken before the call. The ramp makes a shift or a gain change
    // visible, which a constant signal might hide.
    juce::AudioBuffer<float> copy(stereo);
    p.processBlock(stereo, midi);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(stereo.getSample(0, i), copy.getSample(0, i));

    // A buffer with fewer than two channels, and an empty one, do not crash.
    p.prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> mono(1, 64);
    mono.clear();
    mono.setSample(0, 0, 0.5f);
    p.processBlock(mono, midi);
    // Exact equality: the sample comes back unprocessed, although the processor is prepared by
    // now.
    EXPECT_EQ(mono.getSample(0, 0), 0.5f);
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlock(empty, midi);
}

// No second prepareToPlay follows the release; the next block must still give a finite result.
TEST(Processor, ReleaseThenProcessKeepsWorking)
{
    VorluneProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.releaseResources();
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_TRUE(std::isfinite(buffer.getSample(0, 0)));
}

// The standalone app is built from the same modules: it must offer JACK (and
// so PipeWire's JACK layer) beside ALSA.
TEST(Processor, StandaloneAudioOffersJack)
{
    // Listing the types opens no device, so the test needs no sound hardware.
    juce::AudioDeviceManager devices;
    juce::StringArray names;
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    EXPECT_TRUE(names.contains("JACK")) << names.joinIntoString(", ");
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ");
}

namespace
{
// A processor rendering a sequence of stereo frames in blocks of 256.
struct Player
{
    VorluneProcessor p;
    juce::MidiBuffer midi;
    explicit Player(bool realtime = true)
    {
        // Set before prepareToPlay, so that preparation already knows the mode.
        p.setNonRealtime(! realtime);
        p.prepareToPlay(48000.0, 256);
    }
    // Takes and returns interleaved frames, left then right. The processor is not reset between
    // calls, so successive calls form one continuous stream, but each call starts a new block.
    std::vector<float> play(const std::vector<float>& frames)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, 256);
        for (size_t at = 0; at < frames.size() / 2; at += 256)
        {
            // The last block may be short: 1000 frames run as 256, 256, 256 and 232.
            const int n = int(std::min<size_t>(256, frames.size() / 2 - at));
            // Old samples need not be kept, because the loop below overwrites all n in both
            // channels.
            buffer.setSize(2, n, false, false, true);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, frames[2 * (at + size_t(i)) + size_t(c)]);
            p.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    out.push_back(buffer.getSample(c, i));
        }
        return out;
    }
};

// The seed is fixed, so equal lengths give equal noise in every call.
std::vector<float> take(int frames)
{
    vorlune::test::Noise noise(11);
    std::vector<float> v(size_t(frames) * 2);
    for (auto& x : v)
        x = noise();
    return v;
}
} // namespace

TEST(Processor, AChangeMadeInSilenceIsHeardFromTheFirstSampleOfTheSound)
{
    const auto sound = take(24000);
    // Forty seconds at 48 kHz, long enough for the tail to die; the isAsleep() check below
    // confirms it.
    const std::vector<float> silence(size_t(48000 * 40) * 2, 0.0f);
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, float>> set;
    } changes[] = {
        { "MIX 0", { { "mix", 0.0f } } },
        { "OPENING 70", { { "open", 70.0f } } },
        { "all eight",
          { { "open", 20.0f },
            { "mix", 80.0f },
            { "size", 90.0f },
            { "diffusion", 10.0f },
            { "spread", 5.0f },
            { "feedback", 60.0f },
            { "modDepth", 3.0f },
            { "modRate", 70.0f } } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        // The reference: parameters first, then settleMacro(), then a second prepareToPlay, so
        // that the sound starts with the settings already in place.
        Player expected;
        for (const auto& [id, value] : change.set)
            expected.p.parameter(id).setPlainNotifyingHost(value);
        expected.p.settleMacro();
        expected.p.prepareToPlay(48000.0, 256);
        const auto wanted = expected.play(sound);

        Player asleep;
        asleep.play(sound);
        asleep.play(silence);
        ASSERT_TRUE(asleep.p.isAsleep());
        for (const auto& [id, value] : change.set)
            asleep.p.parameter(id).setPlainNotifyingHost(value);
        // No settleMacro() or prepareToPlay here: the processor must adopt the change by itself.
        // Exact equality leaves no room for a glide or a remnant of the old tail.
        EXPECT_TRUE(asleep.play(sound) == wanted) << "after the tail died";

        // Before the first sound, however much silence came first.
        for (const size_t frames : { size_t(1), size_t(1000), size_t(48000) })
        {
            // The three lengths cover a single one-frame block, 4 blocks with a short last one,
            // and 188 blocks.
            Player fresh;
            fresh.play(std::vector<float>(frames * 2, 0.0f));
            for (const auto& [id, value] : change.set)
                fresh.p.parameter(id).setPlainNotifyingHost(value);
            EXPECT_TRUE(fresh.play(sound) == wanted) << "after " << frames << " frames of silence";
        }

        // While sound plays, a change still glides: the first samples after
        // it are not yet those of the new settings.
        Player playing;
        // Half of 48000 floats is 24000, or 12000 whole frames, so the channels stay aligned.
        const std::vector<float> half(sound.begin(), sound.begin() + long(sound.size() / 2));
        playing.play(half);
        for (const auto& [id, value] : change.set)
            playing.p.parameter(id).setPlainNotifyingHost(value);
        // Hears the same first half as the other player, but with the new settings from the start.
        Player settled;
        for (const auto& [id, value] : change.set)
            settled.p.parameter(id).setPlainNotifyingHost(value);
        settled.p.settleMacro();
        settled.p.prepareToPlay(48000.0, 256);
        settled.play(half);
        const auto gliding = playing.play(half), arrived = settled.play(half);
        // Index 1 is the right channel of the first frame after the change.
        EXPECT_NE(gliding[1], arrived[1]);
    }
}
