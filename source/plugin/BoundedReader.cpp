/*
 * Checks outside text before JUCE's parsers see it, and hands it to them once it has passed. For
 * XML, the UTF-8 check runs first, then a scanner walks the text with a single position shared by
 * its methods; each method consumes one construct and returns false when it can't, which ends the
 * whole scan. For base64, the declared size is compared with the caller's limit and with the
 * characters present before anything is decoded. Text after the first zero byte is ignored
 * throughout.
 */
#include "plugin/BoundedReader.h"

#include <array>
#include <cstdint>

namespace vorlune::bounded
{
namespace
{
// The open elements' names are kept on a stack of this many at most.
constexpr int kDepthCeiling = 32;
// The scanner indexes fixed arrays of these ceilings by depth and attribute count. The assertions
// cover the two limits of the header; any other Limits passed in must fit the ceilings too.
static_assert(kState.maxDepth <= kDepthCeiling && kSettings.maxDepth <= kDepthCeiling);
constexpr int kAttributeCeiling = 64;
static_assert(kState.maxAttributes <= kAttributeCeiling && kSettings.maxAttributes <= kAttributeCeiling);

std::string_view toFirstZero(std::string_view text) noexcept { return text.substr(0, text.find('\0')); }

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiLetter(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
// XML names, with every non-ASCII character allowed (the text is valid UTF-8).
bool isNameStart(unsigned char c) noexcept { return isAsciiLetter(c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar(unsigned char c) noexcept { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }

// One pass over the text; every step moves forward, so the time is linear.
class Scanner
{
public:
    Scanner(std::string_view textIn, const Limits& limitsIn) : s(textIn), limits(limitsIn) {}

    bool document() noexcept
    {
        skipSpace();
        // The character after "<?xml" is tested so that a longer target such as "<?xml-stylesheet"
        // isn't taken for the declaration. It then fails later, as '?' can't start an element's
        // name.
        if (startsWith("<?xml") && s.size() > i + 5 && (isSpace(s[i + 5]) || s[i + 5] == '?') && ! skipPast("?>"))
            return false;
        if (! misc() || atEnd())
            return false;
        if (! rootElement())
            return false;
        return misc() && atEnd();
    }

private:
    std::string_view s;
    const Limits& limits;
    // Never exceeds s.size(): substr in startsWith would throw beyond that, and from a noexcept
    // function that ends the program.
    size_t i = 0;

    bool atEnd() const noexcept { return i >= s.size(); }
    bool startsWith(std::string_view t) const noexcept { return s.substr(i, t.size()) == t; }
    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace(s[i]))
            ++i;
    }
    bool skipPast(std::string_view t) noexcept
    {
        const auto at = s.find(t, i);
        if (at == std::string_view::npos)
            return false;
        i = at + t.size();
        return true;
    }

    // White space and comments, as may stand around the root.
    bool misc() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (! startsWith("<!--"))
                return true;
            // The opener is passed before the search, so "<!-->" can't close itself with its own
            // dashes.
            i += 4;
            if (! skipPast("-->"))
                return false;
        }
    }

    bool name(std::string_view& out) noexcept
    {
        const size_t from = i;
        if (atEnd() || ! isNameStart(static_cast<unsigned char>(s[i])))
            return false;
        while (! atEnd() && isNameChar(static_cast<unsigned char>(s[i])))
            ++i;
        out = s.substr(from, i - from);
        return true;
    }

    // At '&': a named or numeric character reference, closed within a few characters.
    bool reference() noexcept
    {
        // Only the shape is checked: one to ten letters, digits or '#', then ';'. So "&amp;" and
        // "&#x10FFFF;" pass, while "&;" is refused because nothing lies between.
        const size_t from = ++i;
        while (! atEnd() && i - from < 10
               && (isAsciiLetter(static_cast<unsigned char>(s[i])) || isDigit(static_cast<unsigned char>(s[i]))
                   || s[i] == '#'))
            ++i;
        return i > from && ! atEnd() && s[i++] == ';';
    }

    bool attributeValue() noexcept
    {
        if (atEnd() || (s[i] != '"' && s[i] != '\''))
            return false;
        const char quote = s[i++];
        while (! atEnd() && s[i] != quote)
        {
            // XML forbids a bare '<' in a value; '>' and the other kind of quote may stand there.
            if (s[i] == '<')
                return false;
            if (s[i] != '&')
                ++i;
            else if (! reference())
                return false;
        }
        if (atEnd())
            return false;
        ++i;
        return true;
    }

    // At '<' of a start tag: its name, its attributes, and whether it closes itself.
    bool startTag(std::string_view& tag, bool& closesItself) noexcept
    {
        ++i;
        if (! name(tag))
            return false;
        std::array<std::string_view, kAttributeCeiling> names {};
        int count = 0;
        for (;;)
        {
            // Noted before the space is skipped, because an attribute needs white space in front
            // of it: a="1"b="2" is refused, while '>' or "/>" may follow directly.
            const bool spaced = ! atEnd() && isSpace(s[i]);
            skipSpace();
            if (atEnd())
                return false;
            if (s[i] == '>' || startsWith("/>"))
            {
                closesItself = s[i] == '/';
                i += closesItself ? 2 : 1;
                return true;
            }
            std::string_view attribute;
            if (! spaced || ! name(attribute))
                return false;
            skipSpace();
            if (atEnd() || s[i] != '=')
                return false;
            ++i;
            skipSpace();
            // Refusing here when the count is already at the limit keeps the store below within
            // the array. With kState, the 32nd attribute is taken and the 33rd refused.
            if (! attributeValue() || count == limits.maxAttributes)
                return false;
            // Compares with at most maxAttributes earlier names, so the cost for each attribute
            // stays bounded. The names are views into the text, not copies.
            for (int k = 0; k < count; ++k)
                if (names[size_t(k)] == attribute)
                    return false;
            names[size_t(count++)] = attribute;
        }
    }

    bool rootElement() noexcept
    {
        std::array<std::string_view, kDepthCeiling> open {};
        int depth = 0;
        for (;;)
        {
            if (atEnd())
                return false;
            if (s[i] != '<')
            {
                // Character data, inside the root only.
                if (depth == 0)
                    return false;
                if (s[i] != '&')
                    ++i;
                else if (! reference())
                    return false;
                continue;
            }
            if (startsWith("</"))
            {
                i += 2;
                std::string_view tag;
                if (! name(tag))
                    return false;
                skipSpace();
                // The depth test must precede the lookup: at depth 0 the index would be -1,
                // converted to a huge size_t.
                if (atEnd() || s[i] != '>' || depth == 0 || open[size_t(depth - 1)] != tag)
                    return false;
                ++i;
                if (--depth == 0)
                    return true;
                continue;
            }
            if (startsWith("<!--") || startsWith("<![CDATA["))
            {
                if (depth == 0)
                    return false;
                // The third character tells "<!--" from "<![CDATA[", whose lengths are 4 and 9.
                // Any other "<!", a document type included, goes on to startTag and fails there
                // for want of a name.
                const bool comment = s[i + 2] == '-';
                i += comment ? 4 : 9;
                if (! skipPast(comment ? "-->" : "]]>"))
                    return false;
                continue;
            }
            std::string_view tag;
            bool closesItself = false;
            // Tested before the tag is read, so a self-closing element counts towards the depth as
            // well. It also keeps the push below within the array.
            if (depth >= limits.maxDepth || ! startTag(tag, closesItself))
                return false;
            if (closesItself)
            {
                // A self-closing element is never pushed; at depth 0 it is the whole root.
                if (depth == 0)
                    return true;
                continue;
            }
            open[size_t(depth++)] = tag;
        }
    }
};
} // namespace

bool isStrictUtf8(std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size && p[i] != 0;)
    {
        const unsigned char b = p[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        // min is the smallest code point that needs this length, which exposes overlong forms: e0
        // 80 80 gives 0, below 0x800. The bytes e2 82 ac give 2, then 0x82, then 0x20ac, and pass.
        std::uint32_t min = 0, code = 0;
        if (b >= 0xc2 && b <= 0xdf)
            extra = 1, min = 0x80, code = b & 0x1fu;
        else if (b >= 0xe0 && b <= 0xef)
            extra = 2, min = 0x800, code = b & 0x0fu;
        else if (b >= 0xf0 && b <= 0xf4)
            extra = 3, min = 0x10000, code = b & 0x07u;
        else
            return false;
        // The last continuation byte sits at i + extra, so this keeps the reads below inside the
        // text.
        if (i + extra >= size)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3fu);
        }
        // Lead byte f4 can still exceed Unicode's range (f4 90 80 80 gives 0x110000), and ed a0 80
        // gives the surrogate 0xd800; both are refused.
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

bool isWellFormed(std::string_view text, const Limits& limits) noexcept
{
    text = toFirstZero(text);
    if (text.size() > limits.maxBytes)
        return false;
    return Scanner(text, limits).document();
}

std::unique_ptr<juce::XmlElement> parseXml(std::string_view text, const Limits& limits)
{
    text = toFirstZero(text);
    // UTF-8 comes first because the scanner accepts every byte from 0x80 up as part of a name.
    if (! isStrictUtf8(text) || ! isWellFormed(text, limits))
        return {};
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

bool fromBase64(std::string_view text, size_t maxBytes, juce::MemoryBlock& out)
{
    text = toFirstZero(text);
    if (! isStrictUtf8(text))
        return false;
    const auto dot = text.find('.');
    // One to ten digits: even 9999999999 fits 64 bits, so neither the sum below nor size * 8 can
    // overflow.
    if (dot == std::string_view::npos || dot == 0 || dot > 10)
        return false;
    std::uint64_t size = 0;
    for (size_t k = 0; k < dot; ++k)
    {
        if (! isDigit(static_cast<unsigned char>(text[k])))
            return false;
        size = size * 10 + std::uint64_t(text[k] - '0');
    }
    // JUCE's decoder takes each character from '+' to 'z' as six bits and
    // skips the rest.
    std::uint64_t bits = 0;
    for (size_t k = dot + 1; k < text.size(); ++k)
        if (text[k] >= '+' && text[k] <= 'z')
            bits += 6;
    // For example, "3.abcd" needs 24 bits and has 4 * 6 = 24, so it passes; "4.abcd" needs 32 and
    // is refused.
    if (size > maxBytes || size * 8 > bits)
        return false;
    // JUCE's decoder writes bits into an empty block's null data.
    if (size == 0)
    {
        out.reset();
        return true;
    }
    // Bounded now: JUCE's own decoder gives exactly what it always gave.
    juce::MemoryBlock decoded;
    // Decoded into a local block, so a failure here leaves the caller's block as it was.
    if (! decoded.fromBase64Encoding(juce::String::fromUTF8(text.data(), static_cast<int>(text.size()))))
        return false;
    out = std::move(decoded);
    return true;
}
} // namespace vorlune::bounded
