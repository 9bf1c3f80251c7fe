#include "plugin/SettingsFile.h"

#include "plugin/BoundedReader.h"

namespace vorlune::settings
{
bool readable(const juce::File& file)
{
    if (! file.exists())
        return true;
    if (! file.existsAsFile() || file.getSize() > juce::int64(bounded::kSettings.maxBytes))
        return false;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return false;
    const auto xml
        = bounded::parseXml({ static_cast<const char*>(bytes.getData()), bytes.getSize() }, bounded::kSettings);
    return xml != nullptr && xml->hasTagName("PROPERTIES");
}

juce::File setAside(const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable-" + stamp).getNonexistentSibling(false);
    return file.moveFileTo(aside) ? aside : juce::File();
}
} // namespace vorlune::settings
