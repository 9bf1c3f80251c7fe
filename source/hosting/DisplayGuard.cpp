#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "hosting/DisplayGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <dlfcn.h>

#include <atomic>

namespace vorlune::hosting
{
namespace
{
std::atomic<bool> lost { false };
std::atomic<::Display*> guarded { nullptr };
// The I/O error handler in force before ours: the host's, or Xlib's default
// (which ends the process).
XIOErrorHandler previousHandler = nullptr;

// Xlib calls both, on whichever thread met a broken connection: first the
// process's I/O error handler, which for JUCE's connection now returns (for
// any other, the host's, it does what it did before), then the
// connection's exit handler, where Xlib would otherwise end the process.
int onIoError(::Display* display)
{
    if (display == guarded.load())
        return 0;
    return previousHandler != nullptr ? previousHandler(display) : 0;
}

void onConnectionLost(::Display* display, void*)
{
    lost.store(true);
    juce::LinuxEventLoop::unregisterFdCallback(ConnectionNumber(display));
}
} // namespace

void guardDisplay()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || guarded.exchange(display) == display)
        return;
    // JUCE loads libX11 at run time: the functions are looked up there. The
    // I/O error handler is only replaced where the exit can be too.
    using SetExitHandler = void (*)(::Display*, XIOErrorExitHandler, void*);
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr)
        return;
    auto setExit = reinterpret_cast<SetExitHandler>(::dlsym(x11, "XSetIOErrorExitHandler"));
    auto setHandler = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetIOErrorHandler"));
    if (setExit != nullptr && setHandler != nullptr)
    {
        setExit(display, onConnectionLost, nullptr);
        if (const auto previous = setHandler(onIoError); previous != onIoError)
            previousHandler = previous;
    }
    ::dlclose(x11);
}

bool displayLost() noexcept { return lost.load(); }
} // namespace vorlune::hosting
