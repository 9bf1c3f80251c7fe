// JUCE inside a plug-in module of our own (the CLAP, the LV2). JUCE lives as
// long as anyone uses the module: the CLAP entry's init() (until its
// deinit()) and every instance count as users.
// The first user starts JUCE and its message thread, the last one stops
// them. Stopping JUCE's message loop cannot be undone while JUCE lives (no
// message can be posted after it, so no timer fires and nothing repaints),
// hence one loop for the whole module rather than one per instance: a host
// that creates, destroys and creates again (as scanners and session loads
// do) keeps a working loop.
#pragma once

#include <memory>

namespace vorlune::hosting
{
// One user of JUCE for as long as it exists. Any thread the host sets up
// from (the entry's init and deinit, creating and destroying instances).
class JuceUser
{
public:
    JuceUser();
    ~JuceUser();
    JuceUser(const JuceUser&) = delete;
    JuceUser& operator=(const JuceUser&) = delete;
};

// The entry's init() and deinit(): an init is a user until its deinit; a
// deinit without an init is ignored.
void entryInit();
void entryDeinit();

// While at least one exists, JUCE's messages are dispatched by the host's
// own loop on its main thread (the editors of a host that offers fd and
// timer support) instead of by JUCE's message thread, which waits. Several
// may exist at once (two editors); the last one gone hands the messages back
// to JUCE's thread. Main thread.
class HostDrivenLoop
{
public:
    HostDrivenLoop();
    ~HostDrivenLoop();
    HostDrivenLoop(const HostDrivenLoop&) = delete;
    HostDrivenLoop& operator=(const HostDrivenLoop&) = delete;

    // Every message and display event waiting, dispatched now.
    static void dispatch();

private:
    JuceUser user;
};
} // namespace vorlune::hosting
