// What the product sounds like, pinned: the processor renders an impulse and
// a noise burst at OPENING 0, 35, 70 and 100 (MIX 50, 48 kHz), and every
// output sample must match the stored render bit for bit (a digest of all of
// them, plus a handful kept as values so that a failure shows how far off it
// is). The identity tests compare the engine with the per-sample reference;
// this one fails even when both change the same way: a table, a target
// formula, the macro curve or the engine record.
//
// When a change of sound is intended, reprint the fixture and commit it:
//   VORLUNE_REPRINT_GOLDEN=1 build/release/tests/vorlune_plugin_tests --gtest_filter='GoldenSound.*'
#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/Noise.h"
#include "support/Parameters.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 72000; // 1.5 s
constexpr int kBlock = 512;
constexpr int kProbeFrames[] = { 0, 1, 100, 2400, 12000, 13000, 24000, 48000, 71999 };

uint32_t bitsOf(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// One line of the fixture: the OPENING, a 64-bit FNV-1a digest of every
// output sample's bits (left then right, frame by frame), and the probes.
std::string render(float opening)
{
    VorluneProcessor p;
    setPlain(p, vorlune::ids::open, opening);
    setPlain(p, vorlune::ids::mix, 50.0f);
    p.timerCallback();
    p.prepareToPlay(kRate, kBlock);

    // An impulse at the start; 50 ms of noise (different per side) at 0.25 s.
    juce::AudioBuffer<float> audio(2, kFrames);
    audio.clear();
    audio.setSample(0, 0, 1.0f);
    audio.setSample(1, 0, 1.0f);
    vorlune::test::Noise burst(3);
    for (int i = 12000; i < 14400; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample(c, i, burst());

    juce::MidiBuffer midi;
    for (int start = 0; start < kFrames; start += kBlock)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, std::min(kBlock, kFrames - start));
        p.processBlock(block, midi);
    }

    uint64_t digest = 1469598103934665603ull;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const uint32_t u = bitsOf(audio.getSample(c, i));
            for (int byte = 0; byte < 4; ++byte)
                digest = (digest ^ ((u >> (8 * byte)) & 0xffu)) * 1099511628211ull;
        }

    std::ostringstream line;
    char text[64];
    std::snprintf(text, sizeof text, "%016" PRIx64, digest);
    line << "open=" << opening << " digest=" << text;
    for (int frame : kProbeFrames)
    {
        std::snprintf(text, sizeof text, " %d:%08x,%08x", frame,
                      static_cast<unsigned>(bitsOf(audio.getSample(0, frame))),
                      static_cast<unsigned>(bitsOf(audio.getSample(1, frame))));
        line << text;
    }
    return line.str();
}

juce::File fixture() { return juce::File(VORLUNE_TEST_FIXTURES).getChildFile("golden-sound.txt"); }
} // namespace

TEST(GoldenSound, RendersMatchTheStoredOnesBitForBit)
{
    juce::StringArray lines;
    for (float opening : { 0.0f, 35.0f, 70.0f, 100.0f })
        lines.add(render(opening));

    if (juce::SystemStats::getEnvironmentVariable("VORLUNE_REPRINT_GOLDEN", {}) == "1")
    {
        ASSERT_TRUE(fixture().replaceWithText(lines.joinIntoString("\n") + "\n"));
        GTEST_SKIP() << "reprinted " << fixture().getFullPathName();
    }

    juce::StringArray stored;
    stored.addLines(fixture().loadFileAsString());
    stored.removeEmptyStrings();
    ASSERT_EQ(stored.size(), lines.size()) << "missing or short " << fixture().getFullPathName();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].toStdString(), stored[i].toStdString())
            << "the sound changed; if that is intended, reprint (see the top of this file)";
}
