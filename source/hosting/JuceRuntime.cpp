#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "hosting/JuceRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

// JUCE's message thread for plug-ins, which makes no display connection
// until an editor makes one (cmake/patches).
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <dlfcn.h>

#include <mutex>

namespace vorlune::hosting
{
namespace
{
struct Runtime
{
    std::mutex lock;
    int users = 0;
    int inits = 0;
    int hostLoops = 0;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<juce::detail::MessageThread> messageThread;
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
        r.messageThread = std::make_unique<juce::detail::MessageThread>();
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
