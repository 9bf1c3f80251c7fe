// The CLAP plug-in's editor window (X11, embedded in the host's window).
// JUCE's Linux event loop is driven by the host (posix-fd-support for the
// display connection, timer-support for JUCE's messages and timers) when the
// host offers both, as JUCE's VST3 wrapper uses the host's run loop; without
// them, JUCE's own message thread keeps running (see hosting/JuceRuntime.h). Main
// thread throughout.
#pragma once

#include "hosting/JuceRuntime.h"

#include <clap/clap.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vorlune::clap
{
class Gui
{
public:
    Gui(juce::AudioProcessor& processor, const clap_host* host);
    ~Gui();

    bool setScale(double scale);
    bool getSize(uint32_t* width, uint32_t* height) const;
    bool resizeHints(clap_gui_resize_hints* hints) const;
    bool adjustSize(uint32_t* width, uint32_t* height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool setParent(const clap_window* window);
    bool show();
    bool hide();

    // The host's loop calling back.
    void onTimer(clap_id timer);
    void onFd(int fd);

    static bool supports(const char* api, bool floating);

private:
    struct Window;
    std::unique_ptr<Window> window;
};
} // namespace vorlune::clap
