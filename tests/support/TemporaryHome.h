// Points HOME at a fresh, empty folder for the lifetime of the object, so
// that the preferences file of a test never is the user's own.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

struct TemporaryHome
{
    juce::File dir
        = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("vorlune-home", "", false);
    juce::String previous = juce::SystemStats::getEnvironmentVariable("HOME", {});

    TemporaryHome()
    {
        dir.createDirectory();
        setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        dir.deleteRecursively();
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // Where the preferences file must land on Linux: a folder named after the
    // product in the user's home.
    juce::File preferences() const { return dir.getChildFile("Vorlune").getChildFile("Vorlune.settings"); }
};
