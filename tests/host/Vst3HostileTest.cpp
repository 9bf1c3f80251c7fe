// The built VST3 in a small host of our own, written against the VST3
// interfaces alone (no hosting library in between), that sets the plug-in up
// the way Carla's own VST3 host does: the component first, the controller
// made from its class id and connected directly, buses activated, then
// process() with ProcessData as that host fills it (its bus counts are its
// channel counts, over one bus of buffers). Then every other ProcessData a
// careless host may send: buses and channels fewer or more than arranged,
// null buffers, zero frames, more frames than set up, no parameter changes.
// The plug-in must list its parameters, never crash, and answer finite audio
// wherever it can write.
#define INIT_CLASS_IID
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "support/Wakeups.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// What Carla's host hands over: messages whose attributes are missing.
class Message final : public U::Implements<U::Directly<Vst::IMessage>>
{
public:
    FIDString PLUGIN_API getMessageID() override { return nullptr; }
    void PLUGIN_API setMessageID(FIDString) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
};

class HostApplication final : public U::Implements<U::Directly<Vst::IHostApplication>>
{
public:
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        const char text[] = "Vorlune tests";
        for (size_t i = 0; i < sizeof text; ++i)
            name[i] = char16(text[i]);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID cid, TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual(wanted, Vst::IMessage::iid))
        {
            *obj = static_cast<Vst::IMessage*>(new Message());
            return kResultOk;
        }
        *obj = nullptr;
        return kNotImplemented;
    }
};

// Takes the plug-in's own edits (the six OPENING writes), as a host does.
class ComponentHandler final : public U::Implements<U::Directly<Vst::IComponentHandler>>
{
public:
    std::mutex lock;
    std::map<Vst::ParamID, Vst::ParamValue> edits;
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::scoped_lock guard(lock);
        edits[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    // How often the plug-in asked the host to reread every value.
    std::atomic<int> valuesReread { 0 };
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++valuesReread;
        return kResultOk;
    }
};

// No changes in, and none taken out (Carla's output list adds nothing).
class NoParameterChanges final : public U::Implements<U::Directly<Vst::IParameterChanges>>
{
public:
    int32 PLUGIN_API getParameterCount() override { return 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32) override { return nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override { return nullptr; }
};

// Parameter changes in, one point each at the block's start.
class ValueQueue final : public U::Implements<U::Directly<Vst::IParamValueQueue>>
{
public:
    ValueQueue(Vst::ParamID idIn, double valueIn) : id(idIn), value(valueIn) {}
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        offset = 0;
        v = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    double value;
};

class ParameterChanges final : public U::Implements<U::Directly<Vst::IParameterChanges>>
{
public:
    std::vector<ValueQueue*> queues;
    ~ParameterChanges() override
    {
        for (auto* q : queues)
            q->release();
    }
    void add(Vst::ParamID id, double value) { queues.push_back(new ValueQueue(id, value)); }
    int32 PLUGIN_API getParameterCount() override { return int32(queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && size_t(index) < queues.size() ? queues[size_t(index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override { return nullptr; }
};

template <typename I>
I* query(FUnknown* object)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface(I::iid, &result) == kResultOk ? static_cast<I*>(result)
                                                                                     : nullptr;
}

// The module and one plug-in in it, set up as Carla sets one up.
struct CarlaLikeHost
{
    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    HostApplication application;
    ComponentHandler handler;
    bool separateController = false;

    CarlaLikeHost()
    {
        module = dlopen(VORLUNE_VST3_BUNDLE "/Contents/x86_64-linux/Vorlune.so", RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry")); entry == nullptr || ! entry(module))
            return;
        factory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"))();
        if (factory == nullptr)
            return;
        if (auto* factory3 = query<IPluginFactory3>(factory))
        {
            factory3->setHostContext(&application);
            factory3->release();
        }
        PClassInfo info {};
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                break;
        void* made = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent::iid, &made) != kResultOk)
            return;
        component = static_cast<Vst::IComponent*>(made);
        if (component->initialize(&application) != kResultOk)
            return;
        controller = query<Vst::IEditController>(component);
        if (controller == nullptr)
        {
            TUID controllerId {};
            made = nullptr;
            if (component->getControllerClassId(controllerId) != kResultOk
                || factory->createInstance(controllerId, Vst::IEditController::iid, &made) != kResultOk)
                return;
            controller = static_cast<Vst::IEditController*>(made);
            separateController = true;
            controller->initialize(&application);
        }
        controller->setComponentHandler(&handler);
        processor = query<Vst::IAudioProcessor>(component);
        componentPoint = query<Vst::IConnectionPoint>(component);
        controllerPoint = query<Vst::IConnectionPoint>(controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
    }

    // The buses not active by default are activated; then set up and started.
    bool start(int32 maxBlock)
    {
        for (auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 i = 0; i < component->getBusCount(Vst::kAudio, direction); ++i)
            {
                Vst::BusInfo bus {};
                component->getBusInfo(Vst::kAudio, direction, i, bus);
                if ((bus.flags & Vst::BusInfo::kDefaultActive) == 0)
                    component->activateBus(Vst::kAudio, direction, i, true);
            }
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, 48000.0 };
        return processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk
            && processor->setProcessing(true) != kInternalError;
    }

    ~CarlaLikeHost()
    {
        if (processor != nullptr)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (FUnknown* p : std::initializer_list<FUnknown*> { componentPoint, controllerPoint, processor })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            if (separateController)
                controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (module != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit")))
                exit();
            dlclose(module);
        }
    }
};

// One block's buffers: eight channels each way, of which the buses say two.
// The controller's parameters by their titles.
std::map<std::string, Vst::ParamID> parameterIds(Vst::IEditController& controller)
{
    std::map<std::string, Vst::ParamID> ids;
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller.getParameterInfo(i, info);
        std::string name;
        for (const char16* c = info.title; *c != 0; ++c)
            name.push_back(char(*c));
        ids[name] = info.id;
    }
    return ids;
}

struct Block
{
    static constexpr int kChannels = 8, kFrames = 8192;
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> outs = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    float* in[kChannels] {};
    float* out[kChannels] {};
    Vst::AudioBusBuffers inBus {};
    Vst::AudioBusBuffers outBus {};
    NoParameterChanges changesIn, changesOut;
    Vst::ProcessContext context {};
    Vst::ProcessData data {};

    explicit Block(int32 frames)
    {
        for (int c = 0; c < kChannels; ++c)
        {
            in[c] = channels[size_t(c)].data();
            out[c] = outs[size_t(c)].data();
        }
        channels[0][0] = channels[1][0] = 1.0f;
        inBus.numChannels = 2;
        inBus.channelBuffers32 = in;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = out;
        context.sampleRate = 48000.0;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changesIn;
        data.outputParameterChanges = &changesOut;
        data.processContext = &context;
    }

    bool finite(int32 frames) const
    {
        for (const auto& c : outs)
            for (int32 i = 0; i < frames && i < kFrames; ++i)
                if (! std::isfinite(c[size_t(i)]))
                    return false;
        return true;
    }
};
} // namespace

TEST(Vst3Host, SetUpAsCarlaDoesItListsItsParametersAndProcesses)
{
    CarlaLikeHost host;
    ASSERT_NE(host.controller, nullptr);
    ASSERT_NE(host.processor, nullptr);
    // The eight, whatever the wrapper adds (its bypass).
    EXPECT_GE(host.controller->getParameterCount(), 8);
    EXPECT_EQ(parameterIds(*host.controller).count("Opening"), 1u);
    ASSERT_TRUE(host.start(512));

    // Carla's ProcessData: its bus counts are its channel counts (2), over
    // one bus of buffers each; what lies past that one bus is the host's
    // own memory (here: a bus whose buffers are nowhere).
    Block carla(512);
    Vst::AudioBusBuffers beyond {};
    beyond.numChannels = 2;
    beyond.channelBuffers32 = reinterpret_cast<float**>(std::uintptr_t(16));
    Vst::AudioBusBuffers inBuses[2] = { carla.inBus, beyond };
    Vst::AudioBusBuffers outBuses[2] = { carla.outBus, beyond };
    carla.data.inputs = inBuses;
    carla.data.outputs = outBuses;
    carla.data.numInputs = 2;
    carla.data.numOutputs = 2;
    EXPECT_EQ(host.processor->process(carla.data), kResultOk);
    EXPECT_TRUE(carla.finite(512));
    // It played the reverb: the output is no copy of the input.
    EXPECT_NE(carla.outs[0], carla.channels[0]);
}

TEST(Vst3Host, TakesAnyProcessDataWithoutACrash)
{
    CarlaLikeHost host;
    ASSERT_NE(host.processor, nullptr);
    ASSERT_TRUE(host.start(512));
    float* nulls[Block::kChannels] = {};
    const struct
    {
        const char* name;
        void (*damage)(Block&, float**);
        bool writable; // the output's buffers may be checked
    } cases[] = {
        { "as arranged", [](Block&, float**) {}, true },
        { "no input bus", [](Block& b, float**) { b.data.numInputs = 0; }, true },
        { "no output bus", [](Block& b, float**) { b.data.numOutputs = 0; }, false },
        { "null inputs", [](Block& b, float**) { b.data.inputs = nullptr; }, true },
        { "null outputs", [](Block& b, float**) { b.data.outputs = nullptr; }, false },
        { "three buses counted over one", [](Block& b, float**) { b.data.numInputs = b.data.numOutputs = 3; }, true },
        { "negative bus counts", [](Block& b, float**) { b.data.numInputs = b.data.numOutputs = -1; }, false },
        { "one output channel", [](Block& b, float**) { b.outBus.numChannels = 1; }, true },
        { "one input channel", [](Block& b, float**) { b.inBus.numChannels = 1; }, true },
        { "eight channels", [](Block& b, float**) { b.inBus.numChannels = b.outBus.numChannels = 8; }, false },
        { "null channel array", [](Block& b, float**) { b.outBus.channelBuffers32 = nullptr; }, false },
        { "null channels", [](Block& b, float** n) { b.outBus.channelBuffers32 = b.inBus.channelBuffers32 = n; },
          false },
        { "zero frames", [](Block& b, float**) { b.data.numSamples = 0; }, true },
        { "negative frames", [](Block& b, float**) { b.data.numSamples = -64; }, false },
        { "more frames than set up", [](Block& b, float**) { b.data.numSamples = 8192; }, true },
        { "no parameter changes", [](Block& b, float**) { b.data.inputParameterChanges = nullptr; }, true },
        { "no output changes", [](Block& b, float**) { b.data.outputParameterChanges = nullptr; }, true },
        { "no context", [](Block& b, float**) { b.data.processContext = nullptr; }, true },
        { "a flush: nothing but changes",
          [](Block& b, float**) {
              b.data.numSamples = 0;
              b.data.numInputs = b.data.numOutputs = 0;
              b.data.inputs = b.data.outputs = nullptr;
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Block block(512);
        c.damage(block, nulls);
        std::fprintf(stderr, "process data: %s\n", c.name);
        host.processor->process(block.data);
        if (c.writable)
        {
            EXPECT_TRUE(block.finite(std::max(0, block.data.numSamples)));
        }
    }
    // And it still plays as it should.
    Block after(512);
    EXPECT_EQ(host.processor->process(after.data), kResultOk);
    EXPECT_TRUE(after.finite(512));
    EXPECT_NE(after.outs[0], after.channels[0]);
}

// The same rule as in the other formats: a host that sets OPENING with any
// of the six in one process call hears them as it set them; OPENING alone
// moves the six along its curve.
TEST(Vst3Host, OpeningSetWithAnyOfTheSixKeepsTheHostsValues)
{
    CarlaLikeHost host;
    ASSERT_NE(host.controller, nullptr);
    ASSERT_TRUE(host.start(512));
    auto ids = parameterIds(*host.controller);
    ASSERT_TRUE(ids.count("Opening") == 1 && ids.count("Size") == 1 && ids.count("Feedback") == 1);
    const auto play = [&](ParameterChanges& changes) {
        Block block(512);
        block.data.inputParameterChanges = &changes;
        host.processor->process(block.data);
        // Long enough for the write-back of a move of OPENING, from an idle
        // instance (whose timer looks four times a second).
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    const auto edited = [&](Vst::ParamID id) {
        const std::scoped_lock guard(host.handler.lock);
        const auto found = host.handler.edits.find(id);
        return found != host.handler.edits.end() ? found->second : -1.0;
    };
    // Together: the plug-in writes none of the six back (the host's stand).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int reread = host.handler.valuesReread.load(); // the set-up's own
    ParameterChanges together;
    together.add(ids["Opening"], 0.8);
    together.add(ids["Size"], 0.12);
    play(together);
    EXPECT_EQ(edited(ids["Size"]), -1.0);
    EXPECT_EQ(edited(ids["Feedback"]), -1.0);
    EXPECT_EQ(host.handler.valuesReread.load(), reread);

    // OPENING alone: the six are written from the curve, and the host hears it.
    ParameterChanges alone;
    alone.add(ids["Opening"], 0.9);
    play(alone);
    EXPECT_NEAR(edited(ids["Size"]), 0.72 * 0.9 + 0.28, 1e-5);
    // And the host is asked to reread the values, so that its own form of
    // the controls redraws (Qtractor's does only then).
    EXPECT_GT(host.handler.valuesReread.load(), reread);
}

// A loaded, active Vorlune that nobody plays, with no editor, leaves the
// machine idle: the process wakes no more often than its timers need (JUCE's
// message thread inside the VST3 sleeps until a message comes).
TEST(Vst3Host, AnIdleInstanceWakesOnlyForItsTimers)
{
    CarlaLikeHost host;
    ASSERT_NE(host.processor, nullptr);
    ASSERT_TRUE(host.start(512));
    Block block(512);
    host.processor->process(block.data);
    std::map<std::string, long> each;
    const double rate = vorlune::test::idleWakeRate(10.0, &each);
    std::string threads;
    for (const auto& [thread, woke] : each)
        threads += thread + ": " + std::to_string(woke) + "\n";
    EXPECT_LE(rate, vorlune::test::kIdleWakeupsBudget) << threads;
}
