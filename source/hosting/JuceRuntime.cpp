#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "hosting/JuceRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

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

Runtime& runtime()
{
    static Runtime r;
    return r;
}

void acquire(Runtime& r)
{
    if (r.users++ == 0)
    {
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
