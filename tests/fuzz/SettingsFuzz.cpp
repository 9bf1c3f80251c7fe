// libFuzzer target: arbitrary bytes as a settings file (the app's, the
// plug-in's preferences). What the checks let through, JUCE's properties
// reader and everything the app then reads from it (the plug-in's state in
// base64, the audio set-up's document, the window's position) must take
// without a crash or unbounded time; what they refuse is never opened.
#include "fuzz/FuzzSupport.h"
#include "plugin/BoundedReader.h"
#include "plugin/HostLimits.h"
#include "plugin/SettingsFile.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getChildFile("vorlune-settings-fuzz-" + juce::String(getpid()) + ".settings");
    file.replaceWithData(data, size);
    const bool readable = vorlune::settings::readable(file);
    const bool appReadable = vorlune::settings::appSettingsReadable(file);
    vorlune::fuzz::check(readable || ! appReadable, "the app takes a file the reader refuses");
    if (appReadable)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile properties(file, options);
        (void)properties.getBoolValue("safeMode", false);
        (void)properties.getIntValue("windowX", -100);
        (void)properties.getXmlValue("audioSetup");
        juce::MemoryBlock state;
        if (vorlune::bounded::fromBase64(properties.getValue("filterState").toStdString(),
                                         size_t(vorlune::limits::kMaxStateBytes), state))
        {
            auto& p = vorlune::fuzz::harness().reset();
            const auto before = vorlune::fuzz::snapshot(p);
            vorlune::fuzz::checkRefusalChangesNothing(p.restoreState(state.getData(), int(state.getSize())), before, p);
            vorlune::fuzz::Harness::deliverMessages();
        }
        properties.setNeedsToBeSaved(false);
    }
    return 0;
}
