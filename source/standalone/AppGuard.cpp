// Linked into the standalone app only, ahead of JUCE's own application:
//  - without a display the app cannot show anything, and JUCE would wait
//    for one for ever: it says so and ends instead;
//  - SIGTERM and SIGHUP (a session logging out, `kill`, a closed terminal)
//    quit the app as closing its window does, so that its settings and the
//    plug-in's state are saved, instead of ending it where it stands;
//  - a settings file the app cannot read (damaged, cut, nested beyond
//    reason, a window or plug-in state that does not decode) would stop it
//    at every start inside JUCE's readers: it is set aside, with a note, and
//    the app starts with its defaults.
#include "VorluneBuildSettings.h"
#include "plugin/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
int quitPipe[2] = { -1, -1 };

// Signal handler: only writes a byte (async-signal-safe).
extern "C" void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitPipe[1], &byte, 1);
}

// Own thread: waits for a quit signal, then asks the app to quit on its
// message thread, as the window's close button does.
void waitForQuitSignal()
{
    char byte = 0;
    while (::read(quitPipe[0], &byte, 1) < 0 && errno == EINTR)
    {
    }
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        std::_Exit(128 + SIGTERM); // nothing started yet: nothing to save
    juce::MessageManager::callAsync([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

// The app's settings file, where JUCE's standalone app keeps it.
juce::File appSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = vorlune::build::productName;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

void repairAppSettings()
{
    const auto file = appSettingsFile();
    if (vorlune::settings::appSettingsReadable(file))
        return;
    const auto aside = vorlune::settings::setAside(file);
    if (aside != juce::File())
        std::fprintf(stderr,
                     "Vorlune: the settings file %s could not be read; it was moved to %s, and the app starts "
                     "with its default settings.\n",
                     file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
    else
    {
        std::fprintf(stderr, "Vorlune: the settings file %s could not be read, nor moved aside; remove it.\n",
                     file.getFullPathName().toRawUTF8());
        std::exit(1);
    }
}

struct AppGuard
{
    AppGuard()
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
        {
            std::fputs("Vorlune: the app needs a display (DISPLAY is not set), and none is there.\n"
                       "Without one, use the plug-ins in a host, or `vorlune render` for files.\n",
                       stderr);
            std::exit(1);
        }
        repairAppSettings();
        if (::pipe(quitPipe) != 0)
            return;
        std::thread(waitForQuitSignal).detach();
        struct sigaction action
        {
        };
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : { SIGTERM, SIGHUP })
            sigaction(signal, &action, nullptr);
    }
} guard;
} // namespace
