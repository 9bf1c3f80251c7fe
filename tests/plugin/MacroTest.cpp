// The OPENING macro: its curve and the bookkeeping that decides whether the
// engine follows the curve or the six advanced parameters.
#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "support/Noise.h"
#include "support/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Counts host notifications per parameter index.
struct HostNotifications final : juce::AudioProcessorListener
{
    std::map<int, int> count;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++count[index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct Renderer
{
    VorluneProcessor p;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
    vorlune::test::Noise noise { 5 };

    Renderer() { p.prepareToPlay(48000.0, 256); }

    // Processes one block of noise (the same sequence for every renderer).
    juce::AudioBuffer<float>& block()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, noise());
        p.processBlock(buffer, midi);
        return buffer;
    }
};

bool equal(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

const auto& kAdvanced = vorlune::ids::advanced;
} // namespace

TEST(MacroCurve, WrittenValues)
{
    const struct
    {
        float opening;
        float values[6];
    } cases[] = {
        { 0.0f, { 28.0f, 80.0f, 50.0f, 0.0f, 0.6f, 15.000001f } },
        { 50.0f, { 64.0f, 91.6039f, 75.0f, 22.875f, 0.6f, 15.000001f } },
        { 70.0f, { 78.4f, 99.8797f, 85.0f, 44.835f, 0.6f, 15.000001f } },
        { 100.0f, { 100.0f, 100.0f, 100.0f, 91.5f, 0.6f, 15.000001f } },
        { 140.0f, { 100.0f, 100.0f, 100.0f, 91.5f, 0.6f, 15.000001f } },
        { -10.0f, { 28.0f, 80.0f, 50.0f, 0.0f, 0.6f, 15.000001f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.opening);
        VorluneProcessor p;
        p.writeMacro(c.opening);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(raw(p, kAdvanced[i]), c.values[i], 2e-4f) << kAdvanced[i];

        // The parameters hold the curve's floats, and read back they are the
        // engine column bit for bit.
        const auto written = vorlune::macro::parameterValues(c.opening);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(raw(p, kAdvanced[i]), written[size_t(i)]) << kAdvanced[i];
        const AdvancedValues direct = vorlune::macro::curve(c.opening);
        const AdvancedValues read = p.readAdvanced();
        EXPECT_EQ(read.size, direct.size);
        EXPECT_EQ(read.diffusion, direct.diffusion);
        EXPECT_EQ(read.spread, direct.spread);
        EXPECT_EQ(read.feedback, direct.feedback);
        EXPECT_EQ(read.modDepthMs, direct.modDepthMs);
        EXPECT_EQ(read.modRate, direct.modRate);
    }
}

// Whenever the write-back of a move lands (before the sound, at any block of
// it, or never), the samples are the same: the curve the audio thread
// follows while the move is pending is the very floats the six then hold.
TEST(MacroProtocol, WhereTheWriteBackLandsChangesNoSample)
{
    constexpr int kBlocks = 24;
    std::vector<float> openings;
    for (float o = 0.0f; o <= 100.0f; o += 2.5f)
        openings.push_back(o);
    for (float o : { 33.333f, 70.26f, 70.27f, 0.001f, 99.999f, 12.345678f })
        openings.push_back(o);
    for (const float opening : openings)
    {
        SCOPED_TRACE(opening);
        std::vector<std::vector<float>> renders;
        // -1: written before the first block; kBlocks: never written.
        for (const int writtenAt : { -1, 0, 5, 17, kBlocks })
        {
            Renderer r;
            setPlain(r.p, "open", opening);
            std::vector<float> out;
            for (int b = 0; b < kBlocks; ++b)
            {
                if (b == writtenAt + 1 || (writtenAt < 0 && b == 0))
                    r.p.settleMacro();
                const auto& block = r.block();
                out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + 256);
                out.insert(out.end(), block.getReadPointer(1), block.getReadPointer(1) + 256);
            }
            EXPECT_EQ(r.p.macroGeneration.load() == r.p.macroApplied.load(),
                      writtenAt < kBlocks || opening == vorlune::macro::kDefaultOpening);
            renders.push_back(std::move(out));
        }
        for (size_t i = 1; i < renders.size(); ++i)
            EXPECT_TRUE(renders[i] == renders[0]) << "write-back case " << i;
    }
}

TEST(MacroCurve, DiffusionReachesFullAtAbout70Point26)
{
    EXPECT_LT(vorlune::macro::parameterValues(70.25f)[1], 100.0f);
    EXPECT_EQ(vorlune::macro::parameterValues(70.27f)[1], 100.0f);
    EXPECT_EQ(vorlune::macro::curve(70.27f).diffusion, 0.85f);
}

TEST(MacroCurve, DefaultsAreTheCurveAtThirtyFiveBitForBit)
{
    VorluneProcessor p;
    const auto values = vorlune::macro::parameterValues(35.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.parameter(kAdvanced[i]).plain(), values[size_t(i)]) << kAdvanced[i];
    EXPECT_EQ(values[5], 15.000000953674316f);

    // So a fresh instance writes nothing and notifies nobody at its first tick.
    HostNotifications notes;
    p.addListener(&notes);
    p.writeMacro(35.0f);
    p.timerCallback();
    EXPECT_TRUE(notes.count.empty());
    p.removeListener(&notes);
}

TEST(MacroProtocol, MoveIsHeardInTheSameBlockThenWrittenByTheTimer)
{
    Renderer moved, still;
    moved.block();
    still.block();

    HostNotifications notes;
    moved.p.addListener(&notes);
    setPlain(moved.p, "open", 100.0f);
    notes.count.clear();

    const auto& a = moved.block();
    const auto& b = still.block();
    EXPECT_FALSE(equal(a, b)); // heard before the timer ran
    EXPECT_NE(moved.p.macroGeneration.load(), moved.p.macroApplied.load());
    EXPECT_NEAR(raw(moved.p, "size"), 53.2f, 1e-4f); // not yet written

    moved.p.timerCallback();
    EXPECT_EQ(moved.p.macroGeneration.load(), moved.p.macroApplied.load());
    const auto values = vorlune::macro::parameterValues(100.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(raw(moved.p, kAdvanced[i]), values[size_t(i)], 1e-4f) << kAdvanced[i];
    // Host notified once for each of the four that changed (modDepth and modRate did not).
    EXPECT_EQ(notes.count, (std::map<int, int> { { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 } }));
    moved.p.removeListener(&notes);

    // A second tick with OPENING unchanged writes nothing.
    notes.count.clear();
    moved.p.addListener(&notes);
    moved.p.timerCallback();
    EXPECT_TRUE(notes.count.empty());
    moved.p.removeListener(&notes);
}

TEST(MacroProtocol, AdvancedMovePersistsUntilOpeningMoves)
{
    Renderer r;
    setPlain(r.p, "feedback", 70.0f);
    r.block();
    r.p.timerCallback();
    r.block();
    r.p.timerCallback();
    EXPECT_NEAR(raw(r.p, "feedback"), 70.0f, 1e-4f);
    EXPECT_EQ(r.p.macroGeneration.load(), r.p.macroApplied.load());

    // While a move is pending, an advanced change is not heard and is then overwritten.
    setPlain(r.p, "open", 35.01f);
    setPlain(r.p, "size", 10.0f);
    r.block();
    r.p.timerCallback();
    const auto values = vorlune::macro::parameterValues(35.01f);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(raw(r.p, kAdvanced[i]), values[size_t(i)], 1e-4f) << kAdvanced[i];
}

TEST(MacroProtocol, OpeningMovedWithoutAudioIsWrittenByTheTimer)
{
    VorluneProcessor p; // never prepared, no block processed
    setPlain(p, "open", 0.0f);
    p.timerCallback();
    EXPECT_NEAR(raw(p, "size"), 28.0f, 1e-4f);
    EXPECT_NEAR(raw(p, "diffusion"), 80.0f, 1e-4f);
    EXPECT_EQ(p.lastMacro.load(), 0.0f);
}

// The host saves or prepares right after a move of OPENING, before the timer
// has written it back: what is saved and what the engine starts from must be
// what the user hears, not the old six values.
TEST(MacroProtocol, SaveWhileAMoveIsPendingStoresWhatIsHeard)
{
    VorluneProcessor p;
    setPlain(p, "open", 80.0f);
    juce::MemoryBlock block;
    p.getStateInformation(block);

    VorluneProcessor q;
    q.setStateInformation(block.getData(), int(block.getSize()));
    const auto values = vorlune::macro::parameterValues(80.0f);
    EXPECT_EQ(raw(q, "open"), 80.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(raw(q, kAdvanced[i]), values[size_t(i)], 1e-4f) << kAdvanced[i];
    EXPECT_EQ(q.macroGeneration.load(), q.macroApplied.load());
}

TEST(MacroProtocol, PreparationWhileAMoveIsPendingStartsSettled)
{
    // One instance is prepared before the timer has run, the other after:
    // they must render the same samples, ticks or no ticks in between.
    Renderer early, late;
    for (Renderer* r : { &early, &late })
        setPlain(r->p, "open", 80.0f);
    early.p.prepareToPlay(48000.0, 256);
    late.p.timerCallback();
    late.p.prepareToPlay(48000.0, 256);
    for (int k = 0; k < 40; ++k)
    {
        const auto& a = early.block();
        const auto& b = late.block();
        ASSERT_TRUE(equal(a, b)) << "block " << k;
        early.p.timerCallback();
    }
}

// A host or a damaged automation lane hands a parameter NaN: the audio keeps
// the last finite value, and OPENING's NaN is not a move that the timer would
// write back again and again.
TEST(MacroProtocol, NonFiniteParameterValuesAreIgnored)
{
    Renderer hit, clean;
    hit.block();
    clean.block();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* id : { "open", "mix", "size", "modDepth" })
        hit.p.apvts.getParameter(id)->setValueNotifyingHost(nan);
    HostNotifications notes;
    hit.p.addListener(&notes);
    const int generation = hit.p.macroGeneration.load();
    for (int k = 0; k < 20; ++k)
    {
        const auto& a = hit.block();
        const auto& b = clean.block();
        ASSERT_TRUE(equal(a, b)) << "block " << k;
        hit.p.timerCallback();
    }
    EXPECT_EQ(hit.p.macroGeneration.load(), generation);
    EXPECT_TRUE(notes.count.empty());
    hit.p.removeListener(&notes);

    // A finite OPENING afterwards is an ordinary move again.
    setPlain(hit.p, "open", 60.0f);
    hit.block();
    hit.p.timerCallback();
    EXPECT_NEAR(raw(hit.p, "size"), vorlune::macro::parameterValues(60.0f)[0], 1e-4f);
    EXPECT_EQ(hit.p.macroGeneration.load(), hit.p.macroApplied.load());
}
