/*
 * Turns a saved state block into a tree with typed values. The block's header is checked first,
 * then its text goes through the bounded parser, and only a document that passes becomes a
 * ValueTree. Parameter values and flags are then converted from text in place. A failure at any
 * stage yields a null document or an invalid tree, which callers must test for.
 */
#include "plugin/StateCodec.h"
#include "plugin/BoundedReader.h"
#include "plugin/ParameterIds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vorlune::state
{

double readNumber(const juce::String& text)
{
    const std::string s = text.trimStart().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars takes a leading minus but no plus.
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    // On a range error from_chars leaves value untouched, so the exponent's sign tells overflow
    // from underflow: "1e999" gives the largest double, "-1e-999" gives negative zero.
    if (error == std::errc::result_out_of_range)
    {
        const bool negative = *first == '-';
        const auto e = std::find_if(first, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != end && e + 1 != end && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
        return negative ? -value : value;
    }
    return error == std::errc() ? value : std::numeric_limits<double>::quiet_NaN();
}

bool readFlag(const juce::String& text)
{
    const auto t = text.trim();
    if (t.equalsIgnoreCase("true") || t.equalsIgnoreCase("yes"))
        return true;
    auto digits = t.startsWithChar('-') || t.startsWithChar('+') ? t.substring(1) : t;
    digits = digits.initialSectionContainingOnly("0123456789");
    // Looking for a non-zero digit avoids converting, so a run of any length cannot overflow:
    // "-10" is true, "0.5" stops at "0" and is false.
    return digits.containsAnyOf("123456789");
}

std::unique_ptr<juce::XmlElement> unwrap(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    // An announced length above the int range turns negative in the cast and is refused here too.
    if (length <= 0)
        return {};
    const auto* bytes = static_cast<const char*>(data) + 8;
    // The shorter length wins: a 108-byte block announcing 500 has 100 bytes parsed, and bytes
    // past the announced length are ignored.
    const int size = juce::jmin(sizeInBytes - 8, length);
    return bounded::parseXml(std::string_view(bytes, size_t(size)), bounded::kState);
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
    // A flag missing from the block stays missing instead of becoming false.
    for (const auto* flag : { "advancedVisible", "safeMode" })
        if (tree.hasProperty(flag))
            tree.setProperty(flag, readFlag(tree.getProperty(flag).toString()), nullptr);
    return tree;
}
} // namespace vorlune::state
