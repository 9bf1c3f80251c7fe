// The per-user preferences file: one key, "safeMode". Never held open: each
// read or write builds a short-lived object. Message thread (and the
// processor's constructor).
#include "PluginProcessor.h"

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
    // file reads as off.
    juce::PropertiesFile preferences(preferenceOptions());
    return preferences.getBoolValue("safeMode", false);
}

void VorluneProcessor::storeSafeModePreference(bool on)
{
    juce::PropertiesFile preferences(preferenceOptions());
    preferences.setValue("safeMode", on);
    preferences.saveIfNeeded();
}
