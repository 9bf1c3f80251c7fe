#include "hosting/JuceRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <mutex>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // JUCE's Linux message loop
}

namespace vorlune::hosting
{
namespace
{
// JUCE's message loop on a thread of the module's own while no host drives
// it. Unlike JUCE's plug-in message thread, it connects to no display (an
// editor does that when one is made: a host without X, or whose X server
// goes away, has no connection to lose), and it sleeps until a message
// comes instead of waking every millisecond.
class MessageThread final : public juce::Thread
{
public:
    MessageThread() : juce::Thread("Vorlune message thread") { start(); }
    ~MessageThread() override { stop(); }

    // The thread that starts or stops it, while it holds the runtime's lock.
    void start()
    {
        startThread(Priority::high);
        // Until it is JUCE's message thread.
        running.wait(10000);
    }
    void stop()
    {
        signalThreadShouldExit();
        // A message of its own wakes it to see that it should stop.
        juce::MessageManager::callAsync([] {});
        stopThread(-1);
        running.reset();
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        running.signal();
        while (! threadShouldExit())
            juce::detail::dispatchNextMessageOnSystemQueue(false); // waits for a message
    }

    juce::WaitableEvent running { true };
};

struct Runtime
{
    std::mutex lock;
    int users = 0;
    int inits = 0;
    int hostLoops = 0;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<MessageThread> messageThread;
};

// Never destroyed: a host that returns from main (or unloads the module)
// with an instance alive or without the entry's deinit would otherwise shut
// JUCE down from a static destructor while the process exits, with its
// message thread still running: a crash at exit, blamed on the plug-in.
// JUCE is shut down only by its last user, never by the exit itself.
Runtime& runtime()
{
    static auto* r = new Runtime();
    return *r;
}

// Once JUCE has started, this module stays mapped until the process ends:
// a host that unloads it without the entry's deinit (or with instances
// alive) would otherwise unmap the code JUCE's message thread is running.
void keepModuleLoaded()
{
    static const bool kept = [] {
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&keepModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
            return false;
        return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)kept;
}

void acquire(Runtime& r)
{
    if (r.users++ == 0)
    {
        keepModuleLoaded();
        r.initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        r.messageThread = std::make_unique<MessageThread>();
    }
}

void release(Runtime& r)
{
    if (r.users > 0 && --r.users == 0)
    {
        // The loop ends with JUCE itself: the next user starts both anew.
        r.messageThread.reset();
        r.initialiser.reset();
    }
}
} // namespace

JuceUser::JuceUser()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    acquire(r);
}

JuceUser::~JuceUser()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    release(r);
}

void entryInit()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    ++r.inits;
    acquire(r);
}

void entryDeinit()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    if (r.inits == 0)
        return;
    --r.inits;
    release(r);
}

HostDrivenLoop::HostDrivenLoop()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    if (r.hostLoops++ == 0)
        r.messageThread->stop();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

HostDrivenLoop::~HostDrivenLoop()
{
    auto& r = runtime();
    const std::scoped_lock guard(r.lock);
    if (--r.hostLoops == 0)
        r.messageThread->start();
}

void HostDrivenLoop::dispatch()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue(true))
    {
    }
}
} // namespace vorlune::hosting
