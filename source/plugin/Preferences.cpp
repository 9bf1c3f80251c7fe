// The per-user preferences file: one key, "safeMode". Never held open: each
// read or write builds a short-lived object. Message thread (and the
// processor's constructor).
#include "PluginProcessor.h"
#include "plugin/SettingsFile.h"

juce::PropertiesFile::Options VorluneProcessor::preferenceOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vorlune";
    options.filenameSuffix = ".settings";
    options.folderName = "Vorlune";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

bool VorluneProcessor::readSafeModePreference()
{
    // A short-lived object that writes nothing back; a missing or unreadable
    // file reads as off, and a damaged one is not handed to JUCE's reader.
    const auto options = preferenceOptions();
    if (! vorlune::settings::readable(options.getDefaultFile()))
        return false;
    juce::PropertiesFile preferences(options);
    return preferences.getBoolValue("safeMode", false);
}

void VorluneProcessor::storeSafeModePreference(bool on)
{
    // A damaged file is set aside, and a new one written in its place.
    const auto options = preferenceOptions();
    if (const auto file = options.getDefaultFile(); ! vorlune::settings::readable(file))
        vorlune::settings::setAside(file);
    juce::PropertiesFile preferences(options);
    preferences.setValue("safeMode", on);
    preferences.saveIfNeeded();
}
