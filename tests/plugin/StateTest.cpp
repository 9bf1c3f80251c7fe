// The saved state block: its layout, restoring, malformed blocks, old
// projects (fixtures), and a restore racing the audio thread and the timer.
#include "PluginProcessor.h"
#include "VorluneBuildSettings.h"
#include "plugin/ParameterIds.h"
#include "support/Parameters.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
const auto& kIds = vorlune::ids::all;

std::vector<float> values(VorluneProcessor& p)
{
    std::vector<float> v;
    for (const char* id : kIds)
        v.push_back(raw(p, id));
    return v;
}

juce::MemoryBlock save(VorluneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(VorluneProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), int(block.getSize()));
}

// Wraps a text as the host would hand it back: magic, announced length, text, zero.
constexpr int kTextSize = std::numeric_limits<int>::min();
juce::MemoryBlock wrap(const std::string& text, int announced = kTextSize)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(announced == kTextSize ? int(text.size()) : announced);
    out.write(text.data(), text.size());
    out.writeByte(0);
    return block;
}

std::string document(const std::string& rootAttributes, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS" + rootAttributes + ">" + children + "</PARAMS>";
}

std::string param(const char* id, const char* value)
{
    return std::string("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

std::string allEight(const char* open = "80")
{
    return param("open", open) + param("mix", "30") + param("size", "10") + param("diffusion", "20")
        + param("spread", "90") + param("feedback", "5") + param("modDepth", "3.5") + param("modRate", "70");
}

// All eight at the values of allEight(), one of them replaced by a text.
std::string allEightWith(const char* id, const char* text)
{
    const char* texts[] = { "80", "30", "10", "20", "90", "5", "3.5", "70" };
    std::string children;
    for (int i = 0; i < 8; ++i)
        children += param(kIds[i], std::string(kIds[i]) == id ? text : texts[i]);
    return children;
}

const std::vector<float> kAllEight = { 80.0f, 30.0f, 10.0f, 20.0f, 90.0f, 5.0f, 3.5f, 70.0f };

void expectValues(VorluneProcessor& p, const std::vector<float>& expected)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(raw(p, kIds[i]), expected[i], 1e-5f) << kIds[i];
}

// A fresh, empty home for the preferences file, for the whole test.

juce::File fixture(const char* name) { return juce::File(VORLUNE_TEST_FIXTURES).getChildFile(name); }
} // namespace

TEST(State, BlockLayoutByteForByte)
{
    TemporaryHome home;
    VorluneProcessor p;
    const auto block = save(p);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);

    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const std::string text(reinterpret_cast<const char*>(bytes + 8), block.getSize() - 9);
    // The parameter tree writes its children sorted by id.
    const std::string expected
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS advancedVisible=\"0\" safeMode=\"0\">"
          "<PARAM id=\"diffusion\" value=\"86.55783843994141\"/><PARAM id=\"feedback\" value=\"11.20874977111816\"/>"
          "<PARAM id=\"mix\" value=\"50.0\"/><PARAM id=\"modDepth\" value=\"0.6000000238418579\"/>"
          "<PARAM id=\"modRate\" value=\"15.00000095367432\"/><PARAM id=\"open\" value=\"35.0\"/>"
          "<PARAM id=\"size\" value=\"53.20000076293945\"/><PARAM id=\"spread\" value=\"67.5\"/></PARAMS>";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // Saving does not touch the live tree.
    EXPECT_FALSE(p.apvts.state.hasProperty("advancedVisible"));
}

TEST(State, RoundTripIntoAFreshInstance)
{
    TemporaryHome home;
    VorluneProcessor a;
    const std::vector<float> v = { 77.0f, 12.5f, 40.0f, 33.0f, 99.0f, 98.0f, 4.25f, 1.0f };
    // OPENING first, written back by the timer; then the six by hand, which
    // a later save must keep.
    setPlain(a, kIds[0], v[0]);
    a.timerCallback();
    for (int i = 1; i < 8; ++i)
        setPlain(a, kIds[i], v[size_t(i)]);
    a.advancedVisible = true;
    a.safeMode = true;

    VorluneProcessor b;
    restore(b, save(a));
    expectValues(b, v);
    expectValues(a, v);
    EXPECT_TRUE(b.advancedVisible);
    EXPECT_TRUE(b.safeMode);

    // Fresh into fresh: equal values, panel closed, same safe mode.
    VorluneProcessor c, d;
    restore(d, save(c));
    EXPECT_EQ(values(d), values(c));
    EXPECT_FALSE(d.advancedVisible);
    EXPECT_FALSE(d.safeMode);
}

TEST(State, BlockWithoutAdvancedParametersDerivesThemFromOpening)
{
    TemporaryHome home;
    VorluneProcessor p;
    setPlain(p, "size", 5.0f);
    restore(p, wrap(document("", param("open", "100") + param("mix", "20"))));
    EXPECT_EQ(raw(p, "open"), 100.0f);
    EXPECT_EQ(raw(p, "mix"), 20.0f);
    const auto curve = vorlune::macro::parameterValues(100.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(raw(p, kIds[i + 2]), curve[size_t(i)], 1e-4f) << kIds[i + 2];
    EXPECT_EQ(p.macroGeneration.load(), p.macroApplied.load());
}

TEST(State, RestoredAdvancedValuesSurviveLaterBlocksAndTicks)
{
    TemporaryHome home;
    VorluneProcessor p;
    p.prepareToPlay(48000.0, 256);
    restore(p, wrap(document(" advancedVisible=\"1\"", allEight())));
    expectValues(p, kAllEight);
    EXPECT_TRUE(p.advancedVisible);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        p.timerCallback();
    }
    expectValues(p, kAllEight);
}

TEST(State, FlagsWhenAbsent)
{
    TemporaryHome home;
    VorluneProcessor::storeSafeModePreference(true);
    VorluneProcessor p;
    ASSERT_TRUE(p.safeMode);
    p.advancedVisible = true;
    restore(p, wrap(document("", allEight())));
    EXPECT_TRUE(p.safeMode);         // kept from the preferences
    EXPECT_FALSE(p.advancedVisible); // absent means closed

    restore(p, wrap(document(" safeMode=\"0\" advancedVisible=\"1\"", allEight())));
    EXPECT_FALSE(p.safeMode);
    EXPECT_TRUE(p.advancedVisible);

    // Flags read as JUCE reads booleans, also past the integer range.
    const struct
    {
        const char* text;
        bool value;
    } flags[] = { { "true", true }, { "yes", true }, { "2", true }, { "-2147483648", true },
                  { "00", false },  { "no", false }, { "", false }, { "99999999999999999999", true } };
    for (const auto& f : flags)
    {
        restore(p, wrap(document(std::string(" advancedVisible=\"") + f.text + "\"", allEight())));
        EXPECT_EQ(p.advancedVisible.load(), f.value) << f.text;
    }
}

TEST(State, MalformedBlocksChangeNothing)
{
    TemporaryHome home;
    const std::string good = document(" advancedVisible=\"1\" safeMode=\"1\"", allEight("0"));
    auto badMagic = wrap(good);
    static_cast<char*>(badMagic.getData())[0] = 0x55;
    const auto header = wrap("", 0);
    juce::MemoryBlock headerOnly(header.getData(), 8);
    juce::MemoryBlock shortBlock(header.getData(), 5);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::string manyAttributes;
    for (int i = 0; i < 4000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"1\"";

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "wrong magic", badMagic },
        { "8-byte header alone", headerOnly },
        { "shorter than the header", shortBlock },
        { "zero length", wrap(good, 0) },
        { "negative length", wrap(good, -5) },
        { "truncated text", wrap(good.substr(0, good.size() / 2)) },
        { "not XML", wrap("this is not a document") },
        { "empty text", wrap("") },
        { "empty block", juce::MemoryBlock() },
        // JUCE's XML reader would loop forever on this one.
        { "processing instruction inside", wrap(document("", param("open", "1") + "<?x?>4" + param("mix", "2"))) },
        // ...and read past the end of this one.
        { "broken UTF-8", wrap(document("", param("open", "1") + "/\xd9\xd9\xd9>")) },
        { "repeated attribute", wrap(document("", "<PARAM id=\"open\" value=\"2\" value=\"81\"/>")) },
        { "truncated UTF-8 at the end", wrap(document("", param("open", "1")) + "\xe2\x82") },
        // Cut anywhere: JUCE's reader takes what it has, and the parameters
        // would go to their defaults.
        { "cut after the declaration", wrap(declaration + "<P") },
        { "cut after the root's attributes", wrap(declaration + "<PARAMS advancedVisible=\"1\" safeMode=\"1\">") },
        { "cut before the root's end", wrap(good.substr(0, good.size() - 9)) },
        { "cut inside an attribute", wrap(good.substr(0, good.find("value") + 9)) },
        { "end tag of another element", wrap(declaration + "<PARAMS>" + allEight() + "</PARAM>") },
        { "text after the root", wrap(good + "x") },
        { "second root", wrap(good + "<PARAMS/>") },
        { "unquoted attribute", wrap(document(" safeMode=1", allEight())) },
        { "document type", wrap("<!DOCTYPE PARAMS []>" + document("", allEight())) },
        { "stray ampersand", wrap(document(" note=\"a & b\"", allEight())) },
        // Far beyond anything Vorlune writes: refused at once (JUCE's reader
        // takes cubic time on attributes and overflows the stack on depth).
        { "4,000 attributes", wrap(document(manyAttributes, allEight())) },
        { "33 attributes", wrap(document(manyAttributes.substr(0, manyAttributes.find(" a33=")), allEight())) },
        { "nested 50,000 deep",
          wrap(declaration + "<PARAMS>" + repeat("<a>", 50000) + repeat("</a>", 50000) + "</PARAMS>") },
        { "nested 5 deep", wrap(document("", allEight() + "<a><b><c><d/></c></b></a>")) },
        { "over 64 KiB", wrap(document(" note=\"" + std::string(70000, 'x') + "\"", allEight())) },
        // Well-formed, but nothing of Vorlune's in it.
        { "another plug-in's document", wrap(declaration + "<FOO gain=\"3\"><PARAM id=\"gain\" value=\"1\"/></FOO>") },
        { "no parameters and no flags", wrap(document(" author=\"x\"", "")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VorluneProcessor p;
        setPlain(p, "open", 62.0f);
        p.timerCallback();
        const auto before = values(p);
        const int generation = p.macroGeneration.load(), applied = p.macroApplied.load();
        EXPECT_FALSE(p.restoreState(c.block.getData(), int(c.block.getSize())));
        EXPECT_EQ(values(p), before);
        EXPECT_FALSE(p.advancedVisible);
        EXPECT_FALSE(p.safeMode);
        EXPECT_EQ(p.macroGeneration.load(), generation);
        EXPECT_EQ(p.macroApplied.load(), applied);
        EXPECT_EQ(p.lastMacro.load(), 62.0f);
    }
}

TEST(State, ParametersTheBlockLacksKeepTheirValues)
{
    TemporaryHome home;
    VorluneProcessor p;
    restore(p, wrap(document("", allEight())));
    // Flags alone: taken, every parameter kept; the six then follow the
    // curve at the kept OPENING, as for any block without them.
    const auto flagsOnly = wrap(document(" advancedVisible=\"1\"", ""));
    EXPECT_TRUE(p.restoreState(flagsOnly.getData(), int(flagsOnly.getSize())));
    EXPECT_TRUE(p.advancedVisible);
    EXPECT_FLOAT_EQ(raw(p, "open"), 80.0f);
    EXPECT_FLOAT_EQ(raw(p, "mix"), 30.0f);
    EXPECT_NEAR(raw(p, "size"), vorlune::macro::parameterValues(80.0f)[0], 1e-4f);

    // All eight, then a block with MIX and all six: OPENING keeps its value.
    restore(p, wrap(document("", allEight())));
    std::string withoutOpening = allEight();
    withoutOpening.erase(0, param("open", "80").size());
    restore(p, wrap(document("", param("open", "nan") + withoutOpening.replace(withoutOpening.find("30"), 2, "45"))));
    EXPECT_FLOAT_EQ(raw(p, "open"), 80.0f);
    EXPECT_FLOAT_EQ(raw(p, "mix"), 45.0f);
    EXPECT_FLOAT_EQ(raw(p, "size"), 10.0f);
    // A saved copy holds what runs.
    VorluneProcessor q;
    restore(q, save(p));
    EXPECT_EQ(values(q), values(p));
}

// A hand-edited document that names a parameter twice: the last holds, and
// a save of it restores to the same values (found by the state fuzzer: the
// parameters took the last, the parameter tree the first).
TEST(State, AParameterNamedTwiceTakesTheLastAndSavesOnce)
{
    TemporaryHome home;
    VorluneProcessor p, q;
    restore(p, wrap(document("", allEight() + param("modDepth", "2.5") + param("mix", "12"))));
    EXPECT_EQ(raw(p, "modDepth"), 2.5f);
    EXPECT_EQ(raw(p, "mix"), 12.0f);
    const auto saved = save(p);
    const std::string text(static_cast<const char*>(saved.getData()), saved.getSize());
    EXPECT_EQ(text.find("id=\"modDepth\""), text.rfind("id=\"modDepth\""));
    restore(q, saved);
    EXPECT_EQ(values(q), values(p));
}

TEST(State, AnnouncedLengthLargerThanTheBlockUsesWhatIsPresent)
{
    TemporaryHome home;
    VorluneProcessor p;
    const std::string text = document("", allEight());
    auto block = wrap(text, int(text.size()) + 1000);
    block.setSize(block.getSize() - 1); // no trailing zero either
    restore(p, block);
    expectValues(p, kAllEight);
}

TEST(State, UnknownContentSurvivesAndValuesAreLimited)
{
    TemporaryHome home;
    VorluneProcessor p;
    restore(p,
            wrap(document(" author=\"someone\" advancedVisible=\"1\"",
                          allEight() + param("futureKnob", "12") + param("feedback", "250") + param("mix", "-40"))));
    const auto block = save(p);
    const std::string text(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
    EXPECT_NE(text.find("<PARAMS author=\"someone\" advancedVisible=\"1\" safeMode=\"0\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<PARAM id=\"futureKnob\" value=\"12\"/>"), std::string::npos) << text;

    // Text beyond ASCII (valid UTF-8) is carried along.
    VorluneProcessor r;
    restore(r, wrap(document(" note=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"", allEight())));
    expectValues(r, kAllEight);
    VorluneProcessor r2;
    restore(r2, save(r));
    EXPECT_EQ(r2.apvts.state.getProperty("note").toString(),
              juce::String::fromUTF8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"));
    // A repeated id: the last child wins, as the parameter tree does it.
    EXPECT_EQ(raw(p, "feedback"), 99.0f);

    // Out of range, and numbers as the parameter tree reads them (the leading
    // number of the text), including exponents too long for JUCE's reader;
    // a text that is no finite number keeps the value the instance had.
    const struct
    {
        const char* id;
        const char* text;
        float value;
    } values[] = {
        { "feedback", "250", 99.0f },
        { "mix", "-40", 0.0f },
        { "modDepth", "9", 5.0f },
        { "size", "inf", 53.2f },
        { "size", "-inf", 53.2f },
        { "spread", " +12.5e0", 12.5f },
        { "open", "2en", 2.0f },
        { "modRate", "abc", 15.000001f },
        { "mix", "loud", 50.0f },
        { "mix", "", 50.0f },
        { "diffusion", "1e300000190734863", 100.0f },
        { "mix", "-1e30000190734863", 0.0f },
        { "size", "7e-99999999999", 0.0f },
    };
    for (const auto& v : values)
    {
        VorluneProcessor q;
        restore(q, wrap(document("", allEightWith(v.id, v.text))));
        EXPECT_FLOAT_EQ(raw(q, v.id), v.value) << v.id << "=" << v.text;
    }
}

TEST(State, NonFiniteValuesKeepTheCurrentValue)
{
    TemporaryHome home;
    VorluneProcessor p;
    setPlain(p, "mix", 25.0f);
    restore(p, wrap(document("", allEight() + "")));
    restore(p, wrap(document("", param("mix", "nan") + param("open", "NaN") + param("size", "12"))));
    EXPECT_NEAR(raw(p, "mix"), 30.0f, 1e-5f);
    EXPECT_NEAR(raw(p, "open"), 80.0f, 1e-5f);
    EXPECT_NEAR(raw(p, "size"), 12.0f, 1e-5f);
    for (const char* id : kIds)
        EXPECT_TRUE(std::isfinite(raw(p, id))) << id;
}

TEST(State, ProjectsSavedByEveryReleaseStillLoad)
{
    // Blocks saved by each release, named after the version that wrote them
    // (state-VERSION-default.bin, state-VERSION-custom.bin) and never
    // rewritten. To add this version's pair, run this test once with
    // VORLUNE_WRITE_FIXTURES=1 and commit the new files.
    TemporaryHome home;
    const std::vector<float> defaults = { 35.0f, 50.0f, 53.2f, 86.55784f, 67.5f, 11.20875f, 0.6f, 15.000001f };
    const std::vector<float> custom = { 81.0f, 27.0f, 12.0f, 45.0f, 95.0f, 60.0f, 2.2f, 80.0f };
    if (juce::SystemStats::getEnvironmentVariable("VORLUNE_WRITE_FIXTURES", {}) == "1")
    {
        const juce::String prefix = juce::String("state-") + vorlune::build::version + "-";
        VorluneProcessor fresh, edited;
        // OPENING first and written back, so that the six set afterwards stand.
        setPlain(edited, kIds[0], custom[0]);
        edited.timerCallback();
        for (size_t i = 1; i < kIds.size(); ++i)
            setPlain(edited, kIds[i], custom[i]);
        edited.advancedVisible = true;
        edited.safeMode = true;
        for (auto [kind, processor] : { std::pair { "default", &fresh }, std::pair { "custom", &edited } })
        {
            const auto file = fixture((prefix + kind + ".bin").toRawUTF8());
            if (file.exists())
                continue; // a release's blocks are never rewritten
            const auto block = save(*processor);
            ASSERT_TRUE(file.replaceWithData(block.getData(), block.getSize()));
        }
    }

    const auto files = fixture("").findChildFiles(juce::File::findFiles, false, "state-*.bin");
    ASSERT_GE(files.size(), 2);
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        const bool isCustom = file.getFileName().endsWith("-custom.bin");
        ASSERT_TRUE(isCustom || file.getFileName().endsWith("-default.bin"));
        juce::MemoryBlock block;
        ASSERT_TRUE(file.loadFileAsData(block));
        VorluneProcessor p;
        restore(p, block);
        expectValues(p, isCustom ? custom : defaults);
        EXPECT_EQ(p.advancedVisible.load(), isCustom);
        EXPECT_EQ(p.safeMode.load(), isCustom);
        // Saved again, the block is byte-identical: nothing was lost or reordered.
        EXPECT_EQ(save(p), block);
    }
}

TEST(StateRestore, RacingBlocksAndTimerNeverOverwriteRestoredValues)
{
    // Restores alternate between two projects whose OPENING differ and whose
    // advanced values disagree with it, while an audio thread processes
    // blocks and a timer thread runs the macro write-back. After each restore
    // the restored advanced values must stand: a block that counted the
    // restored OPENING as a move would make the timer overwrite them.
    TemporaryHome home;
    VorluneProcessor p;
    p.prepareToPlay(48000.0, 32);
    const juce::MemoryBlock blocks[2] = { wrap(document("", allEight("80"))), wrap(document("", allEight("20"))) };

    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            p.processBlock(buffer, midi);
        }
    });
    std::thread timer([&] {
        while (! stop.load())
        {
            p.timerCallback();
            ticks.fetch_add(1);
        }
    });

    int overwritten = 0;
    for (int k = 0; k < 3000 && overwritten == 0; ++k)
    {
        restore(p, blocks[k % 2]);
        // Let the timer run twice after the restore, then look.
        const int seen = ticks.load();
        while (ticks.load() < seen + 2)
            std::this_thread::yield();
        if (raw(p, "size") != 10.0f || raw(p, "feedback") != 5.0f)
            ++overwritten;
    }
    stop = true;
    audio.join();
    timer.join();
    EXPECT_EQ(overwritten, 0);
}

TEST(StateRestore, AHostLockHeldAcrossARestoreCannotHangIt)
{
    // A host restores from a background thread while holding a lock that its
    // parameter-change callback also takes. Meanwhile the timer writes a move
    // of OPENING back and, inside the host's callback, waits for that lock.
    // The restore must not wait for the timer in turn.
    TemporaryHome home;
    VorluneProcessor p;
    setPlain(p, "open", 80.0f);

    // The project being restored: the same OPENING, its six values from the
    // curve, and another MIX.
    VorluneProcessor source;
    setPlain(source, "open", 80.0f);
    source.timerCallback();
    setPlain(source, "mix", 20.0f);
    const auto block = save(source);

    struct HostLock final : juce::AudioProcessorListener
    {
        std::recursive_mutex mutex;
        std::atomic<std::thread::id> timerThread;
        std::atomic<bool> signalled { false };
        std::promise<void> timerInside;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            if (std::this_thread::get_id() == timerThread.load() && ! signalled.exchange(true))
                timerInside.set_value();
            std::lock_guard<std::recursive_mutex> lock(mutex);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    p.addListener(&host);

    std::promise<void> lockHeld;
    auto timerInside = host.timerInside.get_future();
    auto restoring = std::async(std::launch::async, [&] {
        std::lock_guard<std::recursive_mutex> lock(host.mutex);
        lockHeld.set_value();
        timerInside.wait();
        restore(p, block);
    });
    lockHeld.get_future().wait();
    std::thread timer([&] {
        host.timerThread = std::this_thread::get_id();
        p.timerCallback();
    });
    if (restoring.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        // Both threads are stuck for good: report and leave.
        std::fprintf(stderr, "the restore hung on the host's lock\n");
        std::_Exit(1);
    }
    restoring.get();
    timer.join();
    p.removeListener(&host);

    expectValues(p, values(source));
    EXPECT_EQ(p.macroGeneration.load(), p.macroApplied.load());
}
