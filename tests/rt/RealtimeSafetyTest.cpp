// Proves the audio thread's promise: processBlock (and processBlockBypassed)
// never allocates, frees or takes a mutex, while another thread automates
// every parameter, another saves and restores the state, and the timer runs.
//
// This program replaces the global allocation functions and interposes the
// pthread mutex and condition-variable functions; each counts only on the
// thread that is marked as the audio thread.
#include "PluginProcessor.h"
#include "support/BusyHost.h"
#ifdef VORLUNE_CLAP_BINARY
#include "clap/ClapHost.h"
#endif
#ifdef VORLUNE_LV2_BINARY
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

namespace
{
// Raised just around the watched call, so that filling buffers and checking results on the same
// thread stay uncounted.
thread_local bool onAudioThread = false;
// Running totals that are not reset between tests: each test compares two snapshots. Relaxed
// increments are enough because no other data is published through them.
std::atomic<long> audioAllocations { 0 }, audioFrees { 0 }, audioLocks { 0 };

void noteAllocation()
{
    if (onAudioThread)
        audioAllocations.fetch_add(1, std::memory_order_relaxed);
}
// Freeing null does nothing, so it is not counted.
void noteFree(void* p)
{
    if (onAudioThread && p != nullptr)
        audioFrees.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// glibc's own entry points, which the replacements below forward to. Looking up the real functions
// with dlsym instead could recurse, since dlsym may itself allocate.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

// Whatever runs in here must not allocate, or it would call itself again; noteAllocation() only
// touches a thread-local flag and an atomic.
extern "C" void* malloc(size_t n)
{
    noteAllocation();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc(n, size);
}
// Counts as one allocation whatever it does: growing, shrinking or moving the block adds nothing
// to the frees.
extern "C" void* realloc(void* p, size_t n)
{
    noteAllocation();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    noteFree(p);
    __libc_free(p);
}
// Reports failure through its return value, as POSIX asks, and not through a null result alone;
// the aligned operator new below relies on that.
extern "C" int posix_memalign(void** out, size_t alignment, size_t n)
{
    noteAllocation();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign(alignment, n);
}

// Goes through the malloc above, so each new is counted once, there. A request for 0 bytes asks
// for 1, because malloc(0) may return null, which would be taken for a failure here.
void* operator new(size_t n)
{
    if (void* p = malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n == 0 ? 1 : n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n == 0 ? 1 : n); }
// posix_memalign requires an alignment of at least the size of a pointer, so a request for 4 is
// raised to 8 on a 64-bit system.
void* operator new(size_t n, std::align_val_t a)
{
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), size_t(a)), n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
// All forms of delete end in free(), which also accepts memory from the aligned allocators, so the
// size and alignment arguments can be ignored. The count is taken once, in free().
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

// Every blocking primitive a lock or a wait could go through.
#define VORLUNE_INTERPOSE(ret, name, params, args)                                                                     \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        using Fn = ret(*) params;                                                                                      \
        static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                                                \
        if (onAudioThread)                                                                                             \
            audioLocks.fetch_add(1, std::memory_order_relaxed);                                                        \
        return real args;                                                                                              \
    }
// Each use defines a function that takes the place of the library's own. Its first call looks up
// the next definition with RTLD_NEXT and keeps it in a static; every call is then forwarded with
// its arguments unchanged. The count comes before forwarding, so an uncontended lock and a failed
// trylock count as well: the test is about trying to lock at all, not about having to wait.
VORLUNE_INTERPOSE(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VORLUNE_INTERPOSE(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VORLUNE_INTERPOSE(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VORLUNE_INTERPOSE(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VORLUNE_INTERPOSE(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VORLUNE_INTERPOSE(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                  (c, m, t))

namespace
{
// Holds either a snapshot of the totals or the difference between two of them.
struct Counters
{
    long allocations, frees, locks;
};

// The three loads are not one atomic snapshot. That is enough here, because the tests read them on
// the very thread that does the counting, or after joining it.
Counters counters() { return { audioAllocations.load(), audioFrees.load(), audioLocks.load() }; }
} // namespace

TEST(RealtimeSafety, TheCountersSeeWhatTheyShould)
{
    // The instruments themselves: an allocation and a lock on a marked thread count.
    const auto before = counters();
    // The vector makes two allocations, the object and its storage for 100 ints, and deleting it
    // makes two frees. The checks ask for at least these numbers, so extra calls by the runtime do
    // no harm. join() makes the totals final before they are read.
    std::thread([] {
        onAudioThread = true;
        auto* p = new std::vector<int>(100);
        delete p;
        std::mutex m;
        m.lock();
        m.unlock();
        onAudioThread = false;
    }).join();
    const auto after = counters();
    EXPECT_GE(after.allocations - before.allocations, 2);
    EXPECT_GE(after.frees - before.frees, 2);
    EXPECT_GE(after.locks - before.locks, 1);
}

TEST(RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home
        = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlune-rt", "");
    home.createDirectory();
    // Set before the processor is constructed and before any other thread starts: whatever is
    // looked up through HOME then lands in the temporary folder, and no thread reads the
    // environment while it changes.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    VorluneProcessor processor;
    // 4096 is also the largest block drawn below, so no call exceeds what was announced.
    processor.prepareToPlay(48000.0, 4096);
    BusyHost host(processor);

    Counters during {};
    bool finite = true;
    int switches = 0;
    std::thread audio([&] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, 4096);
        juce::MidiBuffer midi;
        bool bypassed = false;
        // Taken inside the thread but with the flag down, after the buffers and generators have
        // been set up.
        const auto before = counters();
        for (int block = 0; block < 10000; ++block)
        {
            const int n = int(rng() % 4097u); // 0..4096, varying per call
            // The host hands over a buffer it prepared; only processBlock is watched.
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample(c, i, sample(rng) * 0.5f);
            // The host's bypass switched now and then, so that fades, the
            // sleeping effect and its restart from silence are all watched.
            if (rng() % 16u == 0)
                bypassed = ! bypassed, ++switches;
            // The flag encloses nothing but the one call. Drawing random numbers, filling the view
            // and checking the output all happen with it down.
            onAudioThread = true;
            if (bypassed)
                processor.processBlockBypassed(view, midi);
            else
                processor.processBlock(view, midi);
            onAudioThread = false;
            // A block of 0 samples skips this loop and leaves finite as it was.
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite(view.getSample(0, i)) && std::isfinite(view.getSample(1, i));
        }
        const auto after = counters();
        during = { after.allocations - before.allocations, after.frees - before.frees, after.locks - before.locks };
    });
    // during, finite and switches are plain variables: the audio thread writes them and this
    // thread reads them only after the join.
    audio.join();
    // Only after the audio thread is done, so that the host is not told to finish while blocks are
    // still being watched.
    host.finish();
    home.deleteRecursively();

    EXPECT_EQ(during.allocations, 0);
    EXPECT_EQ(during.frees, 0);
    EXPECT_EQ(during.locks, 0);
    EXPECT_TRUE(finite);
    // One block in 16 switches on average, about 625 times in 10000 blocks, so 100 leaves a wide
    // margin while still proving that both paths were taken.
    EXPECT_GT(switches, 100);
    // The other threads really ran alongside.
    EXPECT_GT(host.automations.load(), 100);
    // With the other threads idle, the zero counts above would say nothing about contention.
    EXPECT_GT(host.restores.load(), 10);
    EXPECT_GT(host.ticks.load(), 10);
}

// The engine's sleep after a dead tail, and its wake, happen on the audio
// thread too: a second of noise, a minute of silence (asleep within it),
// then noise again.
TEST(RealtimeSafety, SleepAndWakeNeverAllocateOrLock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    Counters during {};
    bool slept = false, woke = false;
    std::thread audio([&] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const auto before = counters();
        // Integer division gives 5812 blocks. Blocks 0 to 92 carry noise, 93 to 5717 are silent,
        // and noise returns from 5718 on. The silent stretch is 5625 blocks of 512 samples,
        // exactly 60 s at 48 kHz.
        for (int block = 0; block < 62 * 48000 / 512; ++block)
        {
            const bool sound = block < 48000 / 512 || block >= 61 * 48000 / 512;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, sound ? sample(rng) : 0.0f);
            onAudioThread = true;
            processor.processBlock(buffer, midi);
            onAudioThread = false;
            // slept latches once the engine has been seen asleep, whereas woke is worked out anew
            // for each block. Its final value therefore says whether the engine was awake after
            // the last block of noise.
            slept = slept || processor.reverb.isAsleep();
            woke = slept && ! processor.reverb.isAsleep();
        }
        const auto after = counters();
        during = { after.allocations - before.allocations, after.frees - before.frees, after.locks - before.locks };
    });
    audio.join();
    // These two make the zero counts meaningful: without them the test could pass with the engine
    // never having slept or woken.
    EXPECT_TRUE(slept);
    EXPECT_TRUE(woke);
    EXPECT_EQ(during.allocations, 0);
    EXPECT_EQ(during.frees, 0);
    EXPECT_EQ(during.locks, 0);
}

#ifdef VORLUNE_CLAP_BINARY
// The built Vorlune.clap's process(), with parameter events (values and
// modulations) at random samples of random blocks, while the host's main
// thread saves and loads the state and reads the parameters and their texts.
TEST(RealtimeSafety, ClapProcessNeverAllocatesOrLocks)
{
    using namespace vorlune::test;
    ClapLibrary library(VORLUNE_CLAP_BINARY);
    ASSERT_NE(library.factory, nullptr) << dlerror();
    // The counters see the .clap's own allocations (here: an instance made).
    const auto beforeCreate = counters();
    // Marks the test's own thread for the time it takes to create the instance. If the plug-in's
    // calls did not reach the replaced functions, this count would stay at 0, and the zeros
    // expected later would prove nothing.
    onAudioThread = true;
    auto instance = std::make_unique<Instance>(library);
    onAudioThread = false;
    ASSERT_NE(instance->plugin, nullptr);
    EXPECT_GT(counters().allocations - beforeCreate.allocations, 0);

    const auto* plugin = instance->plugin;
    // Announces blocks of 1 to 4096 frames, the same range the audio thread draws from.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 4096));
    std::vector<clap_id> ids;
    // Collected before the threads start; from then on both of them only read the list.
    for (uint32_t i = 0; i < instance->params->count(plugin); ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE(instance->params->get_info(plugin, i, &info));
        ids.push_back(info.id);
    }

    std::atomic<bool> stop { false };
    std::atomic<long> restores { 0 };
    // Plays the host's main thread: the thread that runs the test makes no plug-in calls until
    // both threads have been joined, so main-thread functions are not called from two places at
    // once.
    std::thread mainThread([&] {
        std::string bytes;
        while (! stop.load())
        {
            bytes = instance->save();
            instance->load(bytes);
            for (const auto id : ids)
            {
                double value = 0.0;
                char text[64];
                instance->params->get_value(plugin, id, &value);
                instance->params->value_to_text(plugin, id, value, text, sizeof text);
            }
            restores.fetch_add(1);
            // A short pause between rounds, so that saving and loading overlap many different
            // blocks without spinning flat out.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    Counters during {};
    bool finite = true, allProcessed = true;
    std::thread audio([&] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        // The runner and the event list are built before the first snapshot, so their own memory
        // stays out of the result.
        ClapRunner runner(plugin, 4096);
        EventList events;
        // CLAP wants start_processing and stop_processing called on the audio thread, hence in
        // here and not next to activate(). Both run with the flag down and are not counted.
        plugin->start_processing(plugin);
        const auto before = counters();
        for (int block = 0; block < 5000; ++block)
        {
            const auto n = uint32_t(1 + rng() % 4096u);
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < n; ++i)
                    runner.input(c)[i] = sample(rng);
            // Events are made before the watch starts; the list keeps its capacity.
            events.clear();
            // Starts at 0 and steps by 1 to 1024 samples, so each block has at least one event and
            // the times only rise, as CLAP requires of an event list.
            for (uint32_t t = 0; t < n; t += uint32_t(1 + rng() % 1024u))
            {
                // Values and a host's modulations, out of range too.
                const double amount = 0.1 * double(rng() % 1000u);
                // About a third are modulations, from -50 to 49.9; the rest are values from 0 to
                // 99.9.
                if (rng() % 3u == 0)
                    events.modulate(t, ids[rng() % ids.size()], amount - 50.0);
                else
                    events.add(t, ids[rng() % ids.size()], amount);
            }
            onAudioThread = true;
            // After a first error the && no longer calls run(); allProcessed stays false and the
            // test fails at the end.
            allProcessed = allProcessed && runner.run(n, events) != CLAP_PROCESS_ERROR;
            onAudioThread = false;
            for (uint32_t i = 0; i < n; ++i)
                finite = finite && std::isfinite(runner.output(0)[i]) && std::isfinite(runner.output(1)[i]);
        }
        const auto after = counters();
        plugin->stop_processing(plugin);
        during = { after.allocations - before.allocations, after.frees - before.frees, after.locks - before.locks };
    });
    // The order matters: the audio thread has stopped processing before the main-thread loop is
    // ended, and the plug-in is deactivated and destroyed only when neither thread can still call
    // it. The library is declared first and so outlives the instance.
    audio.join();
    stop = true;
    mainThread.join();
    plugin->deactivate(plugin);
    instance.reset();

    EXPECT_EQ(during.allocations, 0);
    EXPECT_EQ(during.frees, 0);
    EXPECT_EQ(during.locks, 0);
    EXPECT_TRUE(finite);
    EXPECT_TRUE(allProcessed);
    EXPECT_GT(restores.load(), 10);
}
#endif

#ifdef VORLUNE_LV2_BINARY
namespace
{
// What an LV2 host gives: a URID map (not used by run()), the block length.
struct Lv2Features
{
    // Guards ids, as map may be called from more than one thread. Being a std::mutex, it would
    // also show up in the lock count if run() ever mapped a URI.
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                          auto& self = *static_cast<Lv2Features*>(h);
                          const std::scoped_lock guard(self.lock);
                          // emplace leaves an existing entry alone, so a URI keeps its number: the
                          // first one gets 1, the second 2, and asking for the first again still
                          // returns 1. Numbering starts at 1 because LV2 reserves 0 for "no URID".
                          return self.ids.emplace(uri, LV2_URID(self.ids.size() + 1)).first->second;
                      } };
    int32_t maxBlock = 4096;
    std::vector<LV2_Options_Option> options;
    // The features, the list and the options point into this very object, so it must stay where it
    // was constructed and outlive its use by the plug-in. The list ends with a null pointer.
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    const LV2_Feature* list[3] { &mapFeature, &optionsFeature, nullptr };
    Lv2Features()
    {
        // Filled in the constructor body because map() needs ids to exist already. The zeroed
        // entry ends the array, and data is taken only afterwards, when the vector has its final
        // storage.
        options = { { LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      map.map(this, LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        optionsFeature.data = options.data();
    }
};

// Each key holds the value's type and its own copy of the bytes.
struct Lv2State
{
    std::map<uint32_t, std::pair<uint32_t, std::string>> properties;
};
} // namespace

// The built LV2 binary's run(), with its control ports moved at random
// (one at a time, and all eight together), bypass and free-wheeling
// switched, while the host's main thread saves and restores the state.
TEST(RealtimeSafety, Lv2RunNeverAllocatesOrLocks)
{
    // RTLD_NOW resolves all functions at load time, so no symbol has to be bound lazily during a
    // watched run().
    void* library = dlopen(VORLUNE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    Lv2Features features;
    // The counters see the binary's own allocations (here: an instance made).
    const auto beforeCreate = counters();
    // The same check as for the CLAP: making an instance must move the allocation count, or later
    // zeros would be empty.
    onAudioThread = true;
    LV2_Handle plugin = descriptor->instantiate(descriptor, 48000.0, "", features.list);
    onAudioThread = false;
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(counters().allocations - beforeCreate.allocations, 0);
    const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);

    std::vector<float> audio[4];
    for (auto& channel : audio)
        channel.assign(4096, 0.0f);
    // Indexed by port number, so entries 0 to 5 stay unused: ports 0 to 3 are audio (two inputs,
    // then two outputs), and 4 and 5 are the atom input and output.
    float controls[17] {};
    // Atoms have to start on a 64-bit boundary.
    alignas(8) uint8_t atoms[2][256] {};
    for (uint32_t port = 0; port < 17; ++port)
        if (port < 4)
            descriptor->connect_port(plugin, port, audio[port].data());
        else if (port < 6)
            descriptor->connect_port(plugin, port, atoms[port - 4]);
        else
            descriptor->connect_port(plugin, port, &controls[port]);
    // Upper limits for ports 9 to 16 in order; the loop below scales a random number from 0 to 1
    // by them.
    const float maxima[8] = { 100, 100, 100, 100, 100, 99, 5, 100 };
    controls[8] = 1.0f;
    descriptor->activate(plugin);

    std::atomic<bool> stop { false };
    std::atomic<long> restores { 0 };
    std::thread mainThread([&] {
        Lv2State saved;
        while (! stop.load())
        {
            // Emptied each round, so that restore only finds what the save just before it stored.
            saved.properties.clear();
            state->save(
                plugin,
                [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) {
                    // Copied, because the value's pointer need not stay valid once this callback
                    // returns.
                    static_cast<Lv2State*>(h)->properties[key]
                        = { type, std::string(static_cast<const char*>(value), size) };
                    return LV2_STATE_SUCCESS;
                },
                &saved, LV2_STATE_IS_POD, nullptr);
            state->restore(
                plugin,
                [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                    auto& p = static_cast<Lv2State*>(h)->properties;
                    const auto found = p.find(key);
                    if (found == p.end())
                        return nullptr;
                    *size = found->second.second.size();
                    *type = found->second.first;
                    *flags = LV2_STATE_IS_POD;
                    // Points into saved, which is not changed until the next round, after restore
                    // has returned.
                    return found->second.second.data();
                },
                &saved, 0, nullptr);
            restores.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    Counters during {};
    bool finite = true;
    std::thread audioThread([&] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f), unit(0.0f, 1.0f);
        const auto before = counters();
        for (int block = 0; block < 5000; ++block)
        {
            const auto n = uint32_t(1 + rng() % 4096u);
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < n; ++i)
                    audio[c][i] = sample(rng);
            // An atom output port carries its capacity in size before each run, and the plug-in
            // replaces that with what it wrote. It therefore has to be set again for every block:
            // 256 bytes less the 8-byte header leaves 248.
            auto* out = reinterpret_cast<LV2_Atom*>(atoms[1]);
            out->size = sizeof atoms[1] - sizeof(LV2_Atom);
            // Cases 0, 1 and 2 each come up in one block of eight; the other five move a single
            // control. The ports are written on the thread that calls run(), between two calls, so
            // they never change during one.
            switch (rng() % 8u)
            {
                case 0: // all eight together
                    for (int p = 0; p < 8; ++p)
                        controls[9 + p] = unit(rng) * maxima[p];
                    break;
                case 1:
                    controls[8] = controls[8] > 0.5f ? 0.0f : 1.0f; // bypass
                    break;
                case 2:
                    controls[7] = controls[7] > 0.5f ? 0.0f : 1.0f; // free-wheeling
                    break;
                default:
                    const auto p = rng() % 8u;
                    controls[9 + p] = unit(rng) * maxima[p];
                    break;
            }
            onAudioThread = true;
            descriptor->run(plugin, n);
            onAudioThread = false;
            // Channels 2 and 3 are the outputs; the inputs in 0 and 1 are refilled for every
            // block.
            for (uint32_t i = 0; i < n; ++i)
                finite = finite && std::isfinite(audio[2][i]) && std::isfinite(audio[3][i]);
        }
        const auto after = counters();
        during = { after.allocations - before.allocations, after.frees - before.frees, after.locks - before.locks };
    });
    // Both threads are joined before deactivate and cleanup, since neither may overlap with run(),
    // save or restore.
    audioThread.join();
    stop = true;
    mainThread.join();
    descriptor->deactivate(plugin);
    descriptor->cleanup(plugin);

    EXPECT_EQ(during.allocations, 0);
    EXPECT_EQ(during.frees, 0);
    EXPECT_EQ(during.locks, 0);
    EXPECT_TRUE(finite);
    // Shows that saving and restoring really went on next to the audio thread.
    EXPECT_GT(restores.load(), 10);
}
#endif
