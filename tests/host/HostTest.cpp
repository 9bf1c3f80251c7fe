// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as
// a host would: find, instantiate, inspect, prepare, process, save, restore.
#include "support/Bypass.h"
#include "support/LoadedFrom.h"
#include "support/Noise.h"
#ifdef VORLUNE_CLAP_BINARY
#include "clap/ClapHost.h"
#endif
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include <unistd.h>

namespace
{
struct Format
{
    const char* name;
    const char* bundle;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The bundle under test: the build tree's, or an installed copy named by
// VORLUNE_VST3_BUNDLE / VORLUNE_LV2_BUNDLE (the clean-system checks load the
// packaged plug-ins this way).
juce::String bundleUnderTest(const Format& f)
{
    const auto variable = "VORLUNE_" + std::string(f.name) + "_BUNDLE";
    const char* installed = std::getenv(variable.c_str());
    return installed != nullptr ? installed : f.bundle;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(const std::string& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = makeFormat(GetParam().name);
        bundle = bundleUnderTest(GetParam());
        ASSERT_TRUE(juce::File(bundle).exists()) << bundle;
        // JUCE finds LV2 plug-ins only by the absolute bundle path.
        format->findAllTypesForFile(types, juce::File(bundle).getFullPathName());
        ASSERT_EQ(types.size(), 1) << "no plug-in found in " << bundle
                                   << " (another copy with its URI on the search path, "
                                   << juce::SystemStats::getEnvironmentVariable("LV2_PATH", "{unset}")
                                   << ", hides it?)";
    }

    // A new instance, which must be the bundle's own binary.
    std::unique_ptr<juce::AudioPluginInstance> create(double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(*types[0], rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
            if (const auto other = vorlune::test::loadedOtherThan(bundle.toStdString()); ! other.empty())
            {
                ADD_FAILURE() << other;
                return nullptr;
            }
        return instance;
    }

    static juce::AudioProcessorParameter* byName(juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName(100) == name)
                return parameter;
        return nullptr;
    }

    static bool enableStereo(juce::AudioPluginInstance& p)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        return p.setBusesLayout(layout);
    }

    // Processes noise in blocks of varied sizes; returns the output energy.
    static double run(juce::AudioPluginInstance& p, double rate, int seconds)
    {
        vorlune::test::Noise d(3);
        const int sizes[] = { 512, 1, 64, 2048, 333, 128 };
        juce::AudioBuffer<float> buffer(2, 2048);
        juce::MidiBuffer midi;
        double energy = 0.0;
        int done = 0, k = 0;
        while (done < seconds * int(rate))
        {
            const int n = sizes[k++ % 6];
            buffer.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, done < int(rate) / 2 ? d() : 0.0f);
            p.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float x = buffer.getSample(c, i);
                    EXPECT_TRUE(std::isfinite(x));
                    if (done >= int(rate) / 2)
                        energy += double(x) * double(x);
                }
            done += n;
        }
        return energy;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String bundle;
    juce::OwnedArray<juce::PluginDescription> types;
};

const char* const kNames[] = { "Opening", "Mix", "Size", "Diffusion", "Spread", "Feedback", "Mod Depth", "Mod Rate" };
} // namespace

TEST_P(HostTest, DescribesItself)
{
    EXPECT_EQ(types[0]->name, "Vorlune");
    EXPECT_FALSE(types[0]->isInstrument);
    auto p = create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Vorlune");
    // The format wrappers add the host's own bypass parameter.
    int ours = 0;
    for (auto* parameter : p->getParameters())
        if (! parameter->getName(100).containsIgnoreCase("bypass"))
            ++ours;
    EXPECT_EQ(ours, 8);
    for (const char* name : kNames)
        EXPECT_NE(byName(*p, name), nullptr) << name;
    // A host reads the true values from the first moment, before any state
    // or process call: the defaults of a fresh instance.
    for (auto* parameter : p->getParameters())
        EXPECT_NEAR(parameter->getValue(), parameter->getDefaultValue(), 1e-6f) << parameter->getName(100);
    EXPECT_NEAR(byName(*p, "Mix")->getValue(), 0.5f, 1e-6f);
    EXPECT_TRUE(enableStereo(*p));
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    if (std::string(GetParam().name) == "VST3") // LV2 has no way to report a tail
    {
        EXPECT_NEAR(p->getTailLengthSeconds(), 60.0, 1e-9);
    }
}

TEST_P(HostTest, ProcessesAtCommonRatesAndBlockSizes)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        auto p = create(rate, 2048);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(enableStereo(*p));
        p->prepareToPlay(rate, 2048);
        // Half a second of noise, then silence: the reverb tail is still sounding.
        EXPECT_GT(run(*p, rate, 1), 1.0);
        p->releaseResources();
    }
}

// What the host sets while audio is stopped is what the next block plays
// from its first sample, through the format's own wrapper: a state loaded
// while the plug-in is prepared, and a value set during a pause. MIX 0
// makes it exact (the output is then the input). A change while audio runs
// still glides.
TEST_P(HostTest, ValuesSetWhileStoppedAreInForceFromTheFirstSample)
{
    juce::MemoryBlock mixZero;
    {
        auto source = create(48000.0, 256);
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(enableStereo(*source));
        source->prepareToPlay(48000.0, 256);
        byName(*source, "Mix")->setValueNotifyingHost(0.0f);
        // An LV2 host hands a port's value over with the next block.
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        block.clear();
        source->processBlock(block, midi);
        source->getStateInformation(mixZero);
    }
    enum class Way
    {
        stateLoaded,
        valueAfterAPause,
        valueWhilePlaying,
    };
    const auto firstBlockIsDry = [&](Way way) {
        auto p = create(48000.0, 256);
        if (p == nullptr || ! enableStereo(*p))
            return false;
        p->prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256), input(2, 256);
        juce::MidiBuffer midi;
        vorlune::test::Noise noise(5);
        const auto fill = [&] {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    input.setSample(c, i, noise());
            buffer.makeCopyOf(input);
        };
        for (int b = 0; b < 40; ++b) // MIX 50, a tail building up
        {
            fill();
            p->processBlock(buffer, midi);
        }
        switch (way)
        {
            case Way::stateLoaded:
                p->setStateInformation(mixZero.getData(), int(mixZero.getSize()));
                break;
            case Way::valueAfterAPause:
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                byName(*p, "Mix")->setValueNotifyingHost(0.0f);
                break;
            case Way::valueWhilePlaying:
                byName(*p, "Mix")->setValueNotifyingHost(0.0f);
                break;
        }
        fill();
        p->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (buffer.getSample(c, i) != input.getSample(c, i))
                    return false;
        return true;
    };
    EXPECT_TRUE(firstBlockIsDry(Way::stateLoaded));
    EXPECT_TRUE(firstBlockIsDry(Way::valueAfterAPause));
    EXPECT_FALSE(firstBlockIsDry(Way::valueWhilePlaying)) << "a change while audio runs glides";
}

TEST_P(HostTest, StateRoundTrip)
{
    const float normalised[8] = { 0.8f, 0.3f, 0.25f, 0.6f, 0.1f, 0.9f, 0.7f, 0.45f };
    juce::MemoryBlock state;
    {
        auto p = create();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(enableStereo(*p));
        p->prepareToPlay(48000.0, 512);
        // OPENING first: a save writes its move into the six advanced
        // parameters, which are then set by hand and must survive.
        // (LV2 passes values both ways with the process calls.)
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        byName(*p, kNames[0])->setValueNotifyingHost(normalised[0]);
        buffer.clear();
        p->processBlock(buffer, midi);
        p->getStateInformation(state);
        for (int i = 1; i < 8; ++i)
            byName(*p, kNames[i])->setValueNotifyingHost(normalised[i]);
        buffer.clear();
        p->processBlock(buffer, midi);
        p->getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 9u);

    auto q = create();
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(enableStereo(*q));
    q->prepareToPlay(48000.0, 512);
    q->setStateInformation(state.getData(), int(state.getSize()));
    // LV2: the host-side values follow after the next process call.
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    q->processBlock(buffer, midi);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(byName(*q, kNames[i])->getValue(), normalised[i], 1e-5f) << kNames[i];
}

TEST_P(HostTest, RandomAutomationSurvivesDestroyAndRecreate)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 3; ++round)
    {
        juce::MemoryBlock state;
        std::vector<float> expected;
        {
            auto p = create();
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(enableStereo(*p));
            p->prepareToPlay(48000.0, 256);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; block < 50; ++block)
            {
                byName(*p, kNames[rng() % 8u])->setValueNotifyingHost(unit(rng));
                buffer.clear();
                p->processBlock(buffer, midi);
            }
            // The save writes a pending move of OPENING into the six advanced
            // parameters first: what it stores is what was heard.
            p->getStateInformation(state);
            buffer.clear();
            p->processBlock(buffer, midi);
            for (const char* name : kNames)
                expected.push_back(byName(*p, name)->getValue());
        }
        auto q = create();
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(enableStereo(*q));
        q->prepareToPlay(48000.0, 256);
        q->setStateInformation(state.getData(), int(state.getSize()));
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        q->processBlock(buffer, midi);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(byName(*q, kNames[i])->getValue(), expected[i], 1e-5f) << kNames[i] << " round " << round;
    }
}

TEST_P(HostTest, EditorOpensAndClosesWhileAudioRuns)
{
    // JUCE's own host cannot embed an LV2 editor (XEmbed); the VST3 one is
    // opened and closed while another thread keeps processing.
    if (std::string(GetParam().name) != "VST3")
        GTEST_SKIP() << "LV2 editors are not hosted by JUCE";
    auto p = create();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(enableStereo(*p));
    p->prepareToPlay(48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        vorlune::test::Noise d(5);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, d());
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 10; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 600);
        EXPECT_EQ(editor->getHeight(), 400);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 10);
}

namespace
{
long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

TEST_P(HostTest, HundredInstancesLeaveNoLeak)
{
    const auto cycle = [this] {
        auto p = create(48000.0, 512);
        ASSERT_NE(p, nullptr);
        enableStereo(*p);
        p->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        p->processBlock(buffer, midi);
        juce::MemoryBlock state;
        p->getStateInformation(state);
        p->setStateInformation(state.getData(), int(state.getSize()));
        p->releaseResources();
    };
    for (int i = 0; i < 10; ++i) // warm-up: caches, lazily built tables
        cycle();
    const long before = residentKiB();
    for (int i = 0; i < 100; ++i)
        cycle();
    const long grown = residentKiB() - before;
    // Each instance holds about 6 MB of delay lines at 48 kHz: a leak of
    // instances would show as hundreds of MB.
    std::printf("resident memory change over 100 instances: %ld KiB\n", grown);
    EXPECT_LT(grown, 20 * 1024);
}

// The host's bypass (VST3: the wrapper's "Bypass" parameter; LV2: the
// "enabled" port, which JUCE's hosting shows as the bypass parameter).
TEST_P(HostTest, BypassSwitchesWithoutClickOrStaleTail)
{
    using namespace vorlune::test;
    constexpr double rate = 48000.0;
    const auto renderWith = [this](const BypassScenario& s) {
        auto p = create(rate, 256);
        if (p == nullptr || ! enableStereo(*p) || p->getBypassParameter() == nullptr)
        {
            ADD_FAILURE() << "no instance, layout or bypass parameter";
            return Stereo {};
        }
        p->prepareToPlay(rate, 256);
        auto* bypass = p->getBypassParameter();
        juce::MidiBuffer midi;
        auto out = renderSwitched(s, { 256 }, [&](float* l, float* r, int n, bool bypassed) {
            if ((bypass->getValue() >= 0.5f) != bypassed)
                bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
            float* channels[] = { l, r };
            juce::AudioBuffer<float> view(channels, 2, n);
            p->processBlock(view, midi);
        });
        p->releaseResources();
        return out;
    };

    checkBypass(renderWith, rate, GetParam().name);
}

// The check that every create() makes tells copies apart: against an
// identical copy of the bundle elsewhere, it names both.
TEST_P(HostTest, TellsTheBundleFromACopyOfIt)
{
    auto p = create();
    ASSERT_NE(p, nullptr);
    const juce::TemporaryFile folder;
    const auto copy = folder.getFile().getChildFile(juce::File(bundle).getFileName());
    ASSERT_TRUE(juce::File(bundle).copyDirectoryTo(copy));
    const auto canonical = [](const juce::File& f) {
        return std::filesystem::weakly_canonical(f.getFullPathName().toStdString()).string();
    };
    const auto message = vorlune::test::loadedOtherThan(copy.getFullPathName().toStdString());
    EXPECT_NE(message.find("asked for the bundle " + canonical(copy)), std::string::npos) << message;
    EXPECT_NE(message.find("loaded instead: " + canonical(juce::File(bundle)) + "/"), std::string::npos) << message;
    folder.getFile().deleteRecursively();
}

// A fixed signal through the plug-in, written as raw floats to
// VORLUNE_RENDER_DIR/<format>.f32 when that is set: the clean-system checks
// compare an installed copy's file with the build tree's, byte for byte.
TEST_P(HostTest, RendersTheCheckSignal)
{
    auto p = create(48000.0, 256);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(enableStereo(*p));
    p->prepareToPlay(48000.0, 256);
    byName(*p, kNames[0])->setValueNotifyingHost(0.7f);
    vorlune::test::Noise noise(11);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    juce::MemoryOutputStream out;
    double tailEnergy = 0.0;
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, block < 40 ? noise() : 0.0f);
        p->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const float x = buffer.getSample(c, i);
                finite = finite && std::isfinite(x);
                tailEnergy += block >= 40 ? double(x) * double(x) : 0.0;
                out.writeFloat(x);
            }
    }
    p->releaseResources();
    EXPECT_TRUE(finite);
    EXPECT_GT(tailEnergy, 1.0); // a sounding tail, not silence, is what gets compared

    if (const char* dir = std::getenv("VORLUNE_RENDER_DIR"))
    {
        const auto file = juce::File(dir).getChildFile(juce::String(GetParam().name) + ".f32");
        ASSERT_TRUE(file.replaceWithData(out.getData(), out.getDataSize())) << file.getFullPathName();
    }
}

#ifdef VORLUNE_CLAP_BINARY
namespace
{
// The processor's state bytes inside a format's own state as JUCE's hosting
// hands it over: the VST3's component state (base64 in JUCE's XML), the
// LV2's state property (JUCE's base64 in Turtle).
std::regex lv2StateText() { return std::regex(R"re("([0-9]+\.[^"]*)")re"); }

juce::MemoryBlock bytesIn(const std::string& format, const juce::MemoryBlock& state)
{
    juce::MemoryBlock bytes;
    if (format == "VST3")
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize())))
            if (auto* component = xml->getChildByName("IComponent"))
                bytes.fromBase64Encoding(component->getAllSubText());
        return bytes;
    }
    std::smatch match;
    const auto text = state.toString().toStdString();
    if (std::regex_search(text, match, lv2StateText()))
        bytes.fromBase64Encoding(juce::String(match[1].str()));
    return bytes;
}

juce::MemoryBlock withBytes(const std::string& format, const juce::MemoryBlock& state, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock result;
    if (format == "VST3")
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize())))
            if (auto* component = xml->getChildByName("IComponent"))
            {
                component->deleteAllTextElements();
                component->addTextElement(bytes.toBase64Encoding());
                juce::AudioProcessor::copyXmlToBinary(*xml, result);
            }
        return result;
    }
    const auto quoted = ("\"" + bytes.toBase64Encoding() + "\"").toStdString();
    const auto text = std::regex_replace(state.toString().toStdString(), lv2StateText(), quoted);
    result.append(text.data(), text.size());
    return result;
}

clap_id mixId(const vorlune::test::Instance& clap)
{
    clap_param_info info {};
    for (uint32_t i = 0; i < clap.params->count(clap.plugin); ++i)
        if (clap.params->get_info(clap.plugin, i, &info) && std::string(info.name) == "Mix")
            return info.id;
    return CLAP_INVALID_ID;
}
} // namespace

// A state saved by the CLAP loads in the VST3 and the LV2 and saves back as
// the same bytes; one saved by them loads in the CLAP: a project moved from
// one format to another keeps its settings.
TEST_P(HostTest, StateMovesToAndFromTheClap)
{
    const std::string name = GetParam().name;
    vorlune::test::ClapLibrary library(VORLUNE_CLAP_BINARY);
    ASSERT_NE(library.factory, nullptr);
    juce::MemoryBlock fromClap;
    {
        vorlune::test::Instance clap(library);
        juce::MemoryBlock fixture;
        ASSERT_TRUE(juce::File(VORLUNE_FIXTURES "/state-0.4.4-custom.bin").loadFileAsData(fixture));
        ASSERT_TRUE(clap.load(std::string(static_cast<const char*>(fixture.getData()), fixture.getSize())));
        vorlune::test::EventList events;
        events.add(0, mixId(clap), 27.5);
        clap.params->flush(clap.plugin, events.input(), nullptr);
        const auto saved = clap.save();
        fromClap.append(saved.data(), saved.size());
    }

    auto p = create();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(enableStereo(*p));
    p->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::MemoryBlock own;
    p->getStateInformation(own);
    ASSERT_GT(bytesIn(name, own).getSize(), 0u) << "no processor state found in the " << name << " state";
    const auto handedOver = withBytes(name, own, fromClap);
    ASSERT_GT(handedOver.getSize(), 0u);
    p->setStateInformation(handedOver.getData(), int(handedOver.getSize()));
    buffer.clear();
    p->processBlock(buffer, midi);
    // (The LV2 state handed over keeps this host's own port values, which do
    // not move what the state restores; the host's view of the two ports is
    // its own, so only the plug-in's saved bytes are compared.)
    if (name == "VST3")
    {
        EXPECT_NEAR(byName(*p, "Opening")->getValue(), 0.81f, 1e-5f);
        EXPECT_NEAR(byName(*p, "Mix")->getValue(), 0.275f, 1e-5f);
    }
    // JUCE's VST3 adds a record of its own (the host's bypass) after the
    // processor's bytes; the CLAP's state is the processor's bytes alone.
    const auto processorPart = [](const juce::MemoryBlock& bytes, size_t size) {
        return juce::MemoryBlock(bytes.getData(), std::min(size, bytes.getSize()));
    };
    juce::MemoryBlock back;
    p->getStateInformation(back);
    EXPECT_TRUE(processorPart(bytesIn(name, back), fromClap.getSize()) == fromClap)
        << name << " saved other settings than it loaded";

    byName(*p, "Mix")->setValueNotifyingHost(0.6f);
    buffer.clear();
    p->processBlock(buffer, midi);
    p->getStateInformation(back);
    const auto fromFormat = bytesIn(name, back);
    vorlune::test::Instance clap(library);
    ASSERT_TRUE(clap.load(std::string(static_cast<const char*>(fromFormat.getData()), fromFormat.getSize())));
    double mix = 0.0;
    EXPECT_TRUE(clap.params->get_value(clap.plugin, mixId(clap), &mix));
    EXPECT_NEAR(mix, 60.0, 1e-4);
    const auto resaved = clap.save();
    EXPECT_TRUE(juce::MemoryBlock(resaved.data(), resaved.size()) == processorPart(fromFormat, resaved.size()));
}
#endif

INSTANTIATE_TEST_SUITE_P(Formats, HostTest,
                         ::testing::Values(Format { "VST3", VORLUNE_VST3_BUNDLE },
                                           Format { "LV2", VORLUNE_LV2_BUNDLE }),
                         [](const auto& test) { return std::string(test.param.name); });

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // JUCE's LV2 hosting loads every plug-in on its search path when it
    // starts, and lilv keeps the first copy of a URI it meets: an installed
    // Vorlune (~/.lv2, /usr/lib/lv2, LV2_PATH) would hide the bundle under
    // test. The tests load their bundles by path alone, so the search path is
    // an empty folder of this process's own. VORLUNE_KEEP_LV2_PATH=1 keeps the
    // caller's (the decoy test shows with it that the checks catch a copy).
    const auto emptyFolder = juce::File::createTempFile("lv2-path");
    if (std::getenv("VORLUNE_KEEP_LV2_PATH") == nullptr)
    {
        emptyFolder.createDirectory();
        setenv("LV2_PATH", emptyFolder.getFullPathName().toRawUTF8(), 1);
    }
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    emptyFolder.deleteRecursively();
    return result;
}

#ifdef VORLUNE_CLI
namespace
{
// 16-bit noise as a WAV for the tool, and as floats for the host.
std::vector<float> writeNoiseWav(const std::filesystem::path& path, int frames)
{
    vorlune::test::Noise d(5);
    std::vector<std::int16_t> pcm(size_t(frames) * 2);
    std::vector<float> floats(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        pcm[i] = std::int16_t(std::lround(d() * 16384.0f));
        floats[i] = float(pcm[i]) / 32768.0f;
    }
    juce::MemoryOutputStream out;
    const auto bytes = std::uint32_t(pcm.size() * 2);
    out.write("RIFF", 4), out.writeInt(int(36 + bytes)), out.write("WAVEfmt ", 8), out.writeInt(16);
    out.writeShort(1), out.writeShort(2), out.writeInt(48000), out.writeInt(48000 * 4), out.writeShort(4);
    out.writeShort(16), out.write("data", 4), out.writeInt(int(bytes)), out.write(pcm.data(), bytes);
    juce::File(path.string()).replaceWithData(out.getData(), out.getDataSize());
    return floats;
}

// The float samples of a WAV the tool wrote.
std::vector<float> readFloatWav(const std::filesystem::path& path)
{
    juce::MemoryBlock file;
    juce::File(path.string()).loadFileAsData(file);
    const std::string bytes(static_cast<const char*>(file.getData()), file.getSize());
    const auto data = bytes.find("data");
    if (data == std::string::npos)
        return {};
    std::vector<float> samples((bytes.size() - data - 8) / 4);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
    return samples;
}
} // namespace

// The factory presets as VST3 preset files, as VST3 hosts load them from
// their preset folders (through the VST3 SDK's preset file, which checks the
// component's class id): each sounds as `vorlune render --preset`.
TEST(Vst3Presets, EachFileLoadsAsTheToolsPreset)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, juce::File(VORLUNE_VST3_BUNDLE).getFullPathName());
    ASSERT_EQ(types.size(), 1);
    const auto work = std::filesystem::temp_directory_path() / ("vorlune-vstpreset-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    const int frames = 24000, tail = 24000, block = 512;
    const auto input = writeNoiseWav(work / "in.wav", frames);

    const auto files = juce::File(VORLUNE_VST3_PRESETS).findChildFiles(juce::File::findFiles, false, "*.vstpreset");
    EXPECT_EQ(files.size(), 9);
    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE(name.toStdString());
        const auto command = std::string("'") + VORLUNE_CLI + "' render '" + (work / "in.wav").string() + "' '"
            + (work / "out.wav").string() + "' --preset '" + name.toStdString() + "' --block 512 --tail 0.5 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto fromTool = readFloatWav(work / "out.wav");

        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], 48000.0, block, error);
        ASSERT_NE(instance, nullptr) << error;
        juce::MemoryBlock preset;
        ASSERT_TRUE(file.loadFileAsData(preset));
        // As a host sets a preset file's state: through the instance's VST3 extensions.
        struct SetPreset final : juce::ExtensionsVisitor
        {
            const juce::MemoryBlock& file;
            bool taken = false;
            explicit SetPreset(const juce::MemoryBlock& f) : file(f) {}
            void visitVST3Client(const VST3Client& client) override { taken = client.setPreset(file); }
        } setPreset(preset);
        instance->getExtensions(setPreset);
        ASSERT_TRUE(setPreset.taken);
        instance->prepareToPlay(48000.0, block);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        std::vector<float> fromVst3;
        for (int at = 0; at < frames + tail; at += block)
        {
            const int n = std::min(block, frames + tail - at);
            buffer.setSize(2, n, false, false, true);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, at + i < frames ? input[size_t(2 * (at + i) + c)] : 0.0f);
            instance->processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    fromVst3.push_back(buffer.getSample(c, i));
        }
        instance->releaseResources();
        ASSERT_EQ(fromVst3.size(), fromTool.size());
        EXPECT_EQ(std::memcmp(fromVst3.data(), fromTool.data(), fromTool.size() * 4), 0);
    }
    std::filesystem::remove_all(work);
}
#endif
