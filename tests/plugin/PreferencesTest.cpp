// The per-user preferences file: where safe mode is remembered.
#include "PluginProcessor.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

TEST(Preferences, AnXmlFileInAFolderOfTheUsersHome)
{
    TemporaryHome home;
    VorluneProcessor::storeSafeModePreference(true);
    ASSERT_TRUE(home.preferences().existsAsFile()) << "nothing at " << home.preferences().getFullPathName();
    const auto xml = juce::parseXML(home.preferences());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
    const auto* value = xml->getChildByAttribute("name", "safeMode");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getIntAttribute("val"), 1);
    // Nothing else was written into the home.
    EXPECT_EQ(home.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST(Preferences, SafeModeCarriesOverToTheNextInstance)
{
    TemporaryHome home;
    {
        VorluneProcessor first;
        EXPECT_FALSE(first.safeMode);
    }
    EXPECT_FALSE(home.preferences().exists()); // reading writes nothing

    VorluneProcessor::storeSafeModePreference(true);
    ASSERT_TRUE(home.preferences().existsAsFile()); // written at once, not after 3 s
    EXPECT_TRUE(home.preferences().loadFileAsString().contains("safeMode"));
    VorluneProcessor second;
    EXPECT_TRUE(second.safeMode);

    // A project saved with safe mode off turns it off here only.
    const auto before = home.preferences().loadFileAsString();
    VorluneProcessor source;
    source.safeMode = false;
    juce::MemoryBlock block;
    source.getStateInformation(block);
    second.setStateInformation(block.getData(), int(block.getSize()));
    EXPECT_FALSE(second.safeMode);
    EXPECT_EQ(home.preferences().loadFileAsString(), before);
    VorluneProcessor third;
    EXPECT_TRUE(third.safeMode);
}

TEST(Preferences, DamagedOrUnwritableFilesAreHarmless)
{
    {
        TemporaryHome home;
        home.preferences().getParentDirectory().createDirectory();
        home.preferences().replaceWithText("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"safeMode\" val");
        VorluneProcessor p;
        EXPECT_FALSE(p.safeMode);
    }
    {
        // Unreadable: a folder where the file should be (works for root too).
        TemporaryHome home;
        home.preferences().createDirectory();
        VorluneProcessor p;
        EXPECT_FALSE(p.safeMode);
    }
    {
        // Unwritable: a file where the preferences folder should be.
        TemporaryHome home;
        const auto folder = home.preferences().getParentDirectory();
        folder.replaceWithText("in the way");
        VorluneProcessor::storeSafeModePreference(true);
        EXPECT_TRUE(folder.existsAsFile());
        VorluneProcessor p;
        EXPECT_FALSE(p.safeMode);
    }
}
