/*
 * Decides whether a settings file can go to JUCE's own reader and moves it aside when it cannot.
 * Both checks parse through one bounded helper, and the app's check then looks inside the values
 * that JUCE would decode further. A missing file passes both, since there is nothing to misread.
 */
#include "plugin/SettingsFile.h"

#include "plugin/BoundedReader.h"
#include "plugin/HostLimits.h"
#include "plugin/StateCodec.h"

namespace vorlune::settings
{
namespace
{
// The file's document as the bounded reader takes it; null for anything
// else (a binary properties file, a folder, a file it cannot read).
std::unique_ptr<juce::XmlElement> document(const juce::File& file)
{
    // The size is checked before loading, so an oversized file is never brought into memory.
    if (! file.existsAsFile() || file.getSize() > juce::int64(bounded::kSettings.maxBytes))
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return {};
    auto xml = bounded::parseXml({ static_cast<const char*>(bytes.getData()), bytes.getSize() }, bounded::kSettings);
    if (xml == nullptr || ! xml->hasTagName("PROPERTIES"))
        return {};
    return xml;
}

bool isCoordinate(const juce::String& text)
{
    const auto digits = text.startsWithChar('-') ? text.substring(1) : text;
    // Seven digits reach at most 9999999, which leaves ample room in an int for adding a window
    // size. A lone "-" fails because no digits remain.
    return digits.isNotEmpty() && digits.length() <= 7 && digits.containsOnly("0123456789");
}
} // namespace

bool readable(const juce::File& file) { return ! file.exists() || document(file) != nullptr; }

bool appSettingsReadable(const juce::File& file)
{
    if (! file.exists())
        return true;
    const auto xml = document(file);
    if (xml == nullptr)
        return false;
    for (const auto* value : xml->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = value->getStringAttribute("name");
        const auto val = value->getStringAttribute("val");
        if (name == "filterState")
        {
            juce::MemoryBlock state;
            // A state that decodes to no bytes is accepted; anything longer must also unwrap as a
            // state block.
            if (! bounded::fromBase64(val.toStdString(), size_t(limits::kMaxStateBytes), state)
                || (state.getSize() > 0 && state::unwrap(state.getData(), int(state.getSize())) == nullptr))
                return false;
        }
        else if ((name == "windowX" || name == "windowY") && ! isCoordinate(val))
            return false;
    }
    return true;
}

juce::File setAside(const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    // Two moves within one second would share a stamp, so a free name is picked instead of
    // replacing the earlier copy.
    const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable-" + stamp).getNonexistentSibling(false);
    return file.moveFileTo(aside) ? aside : juce::File();
}
} // namespace vorlune::settings
