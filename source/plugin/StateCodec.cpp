#include "plugin/StateCodec.h"
#include "plugin/ParameterIds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vorlune::state
{
namespace
{
// JUCE's XML reader loops forever on a processing instruction ("<?...?>")
// inside an element followed by text, so a damaged project could hang the
// host. A saved state has none besides the leading XML declaration: any
// other one makes the block unreadable.
bool hasStrayProcessingInstruction(const juce::String& text)
{
    const auto body = text.trimStart();
    int from = 0;
    if (body.startsWith("<?"))
    {
        const int close = body.indexOf(2, "?>");
        if (close < 0)
            return true;
        from = close + 2;
    }
    return body.indexOf(from, "<?") >= 0;
}

// JUCE's UTF-8 decoding reads past the end of malformed text (a lead byte
// without its continuation bytes), so the text must be strictly valid UTF-8
// up to its end or its first zero byte.
bool isStrictUtf8(const char* text, int size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < size && p[i] != 0;)
    {
        const unsigned char b = p[i];
        int extra = 0;
        unsigned int min = 0, code = 0;
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        if (b >= 0xc2 && b <= 0xdf)
            extra = 1, min = 0x80, code = b & 0x1fu;
        else if (b >= 0xe0 && b <= 0xef)
            extra = 2, min = 0x800, code = b & 0x0fu;
        else if (b >= 0xf0 && b <= 0xf4)
            extra = 3, min = 0x10000, code = b & 0x07u;
        else
            return false;
        if (i + extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// A repeated attribute is not well-formed XML, and JUCE reads it
// inconsistently: the parameter takes the first "value" while the value tree
// keeps another, so the next save would not match what is running.
bool hasRepeatedAttribute(const juce::XmlElement& element)
{
    const int n = element.getNumAttributes();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (element.getAttributeName(i) == element.getAttributeName(j))
                return true;
    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute(*child))
            return true;
    return false;
}

} // namespace

double readNumber(const juce::String& text)
{
    const std::string s = text.trimStart().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
    {
        const bool negative = *first == '-';
        const auto e = std::find_if(first, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != end && e + 1 != end && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return error == std::errc() ? value : 0.0;
}

bool readFlag(const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase("true") || t.equalsIgnoreCase("yes"))
        return true;
    auto digits = t.startsWithChar('-') || t.startsWithChar('+') ? t.substring(1) : t;
    digits = digits.initialSectionContainingOnly("0123456789");
    return digits.containsAnyOf("123456789");
}

std::unique_ptr<juce::XmlElement> unwrap(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (length <= 0)
        return {};
    const auto* bytes = static_cast<const char*>(data) + 8;
    const int size = juce::jmin(sizeInBytes - 8, length);
    if (! isStrictUtf8(bytes, size))
        return {};
    const auto text = juce::String::fromUTF8(bytes, size);
    if (hasStrayProcessingInstruction(text))
        return {};
    auto xml = juce::parseXML(text);
    if (xml == nullptr || hasRepeatedAttribute(*xml))
        return {};
    return xml;
}

juce::ValueTree decode(const void* data, int sizeInBytes)
{
    const auto xml = unwrap(data, sizeInBytes);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return {};

    // Parameter values are read here, not by JUCE's number reader, which
    // overflows a signed integer on long exponents ("1e300000000").
    const auto isOurs = [](const juce::String& id) {
        return std::any_of(ids::all.begin(), ids::all.end(), [&id](const char* ours) { return id == ours; });
    };
    for (auto child : tree)
        if (isOurs(child.getProperty("id").toString()) && child.hasProperty("value"))
            child.setProperty("value", readNumber(child.getProperty("value").toString()), nullptr);
    for (const auto* flag : { "advancedVisible", "safeMode" })
        if (tree.hasProperty(flag))
            tree.setProperty(flag, readFlag(tree.getProperty(flag).toString()), nullptr);
    return tree;
}
} // namespace vorlune::state
