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
        // Beyond what JUCE's reader survives: nested 100,000 deep, a binary
        // properties file. Read as off; the next save sets it aside.
        TemporaryHome home;
        home.preferences().getParentDirectory().createDirectory();
        juce::String deep = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"safeMode\" val=\"1\"/>";
        for (int i = 0; i < 100000; ++i)
            deep << "<a>";
        home.preferences().replaceWithText(deep);
        VorluneProcessor p;
        EXPECT_FALSE(p.safeMode);
        VorluneProcessor::storeSafeModePreference(true);
        VorluneProcessor q;
        EXPECT_TRUE(q.safeMode);
        const auto aside = home.preferences().getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                                  "Vorlune.settings.unreadable-*");
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(aside[0].loadFileAsString(), deep);

        home.preferences().replaceWithText("CPRP\xff\xff\xff\x7f");
        VorluneProcessor r;
        EXPECT_FALSE(r.safeMode);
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
