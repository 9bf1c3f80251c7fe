// The bounded reader of JUCE's text and binary forms: what it refuses (sizes
// a text cannot hold, documents beyond the limits), and that what it takes
// decodes exactly as JUCE's own readers decode it.
#include "plugin/BoundedReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace bounded = vorlune::bounded;

juce::MemoryBlock bytes(size_t size)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        static_cast<unsigned char*>(block.getData())[i] = static_cast<unsigned char>(i * 37 + 11);
    return block;
}

// A size in front of the characters of another text form.
std::string sized(const std::string& size, const std::string& form)
{
    std::string text = size;
    text += form.substr(form.find('.'));
    return text;
}

// Equal bytes (JUCE's own comparison reads the null data of empty blocks).
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || a == b);
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}
} // namespace

TEST(BoundedReader, Base64TakesWhatJuceWritesExactly)
{
    for (size_t size : { 0u, 1u, 2u, 3u, 4u, 401u, 65536u })
    {
        const auto block = bytes(size);
        const auto text = block.toBase64Encoding().toStdString();
        juce::MemoryBlock decoded;
        ASSERT_TRUE(bounded::fromBase64(text, 65536, decoded)) << size;
        EXPECT_TRUE(sameBytes(decoded, block)) << size;
    }
    // Characters JUCE's decoder skips (white space, a wrapped line) are skipped alike.
    const auto text = bytes(30).toBase64Encoding().toStdString();
    const std::string wrapped = text.substr(0, 12) + "\n  " + text.substr(12);
    juce::MemoryBlock ours, juces;
    ASSERT_TRUE(bounded::fromBase64(wrapped, 64, ours));
    ASSERT_TRUE(juces.fromBase64Encoding(juce::String(wrapped)));
    EXPECT_TRUE(sameBytes(ours, juces));
}

TEST(BoundedReader, Base64RefusesSizesTheTextCannotHold)
{
    const auto fits = bytes(3).toBase64Encoding().toStdString(); // "3.xxxx"
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "minus one (JUCE asks for (size_t) -1 bytes)", "-1." },
        { "unsigned 32-bit maximum", "4294967295.AAAA" },
        { "two gigabytes announced", "2000000000." },
        { "beyond the limit", sized("65537", bytes(65537).toBase64Encoding().toStdString()) },
        { "more than the characters hold", sized("4", fits) },
        { "no size", sized("", fits) },
        { "no dot", "3" },
        { "a sign", sized("+3", fits) },
        { "eleven digits", sized("00000000003", fits) },
        { "broken UTF-8", fits + "\xe2" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock out("kept", 4);
        EXPECT_FALSE(bounded::fromBase64(c.text, 65536, out)) << c.name;
        EXPECT_TRUE(sameBytes(out, juce::MemoryBlock("kept", 4))) << c.name;
    }
}

TEST(BoundedReader, DocumentsWithinTheLimitsOnly)
{
    const bounded::Limits limits { 1000, 3, 4 };
    const struct
    {
        std::string text;
        bool taken;
    } cases[] = {
        { "<a/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><a x='1' y=\"&amp;&#60;\">t<![CDATA[<>]]></a> ",
          true },
        { nested(3), true },
        { nested(4), false },
        { "<a b=\"1\" c=\"1\" d=\"1\" e=\"1\"/>", true },
        { "<a b=\"1\" c=\"1\" d=\"1\" e=\"1\" f=\"1\"/>", false },
        { "<a b=\"1\" b=\"2\"/>", false },
        { "<a b=\"1\"c=\"2\"/>", false },
        { "<a>" + std::string(1000, 'x') + "</a>", false },
        { "", false },
        { "<a>", false },
        { "<a></b>", false },
        { "<a/><a/>", false },
        { "<a/>x", false },
        { "<a><?pi?></a>", false },
        { "<!DOCTYPE a><a/>", false },
        { "<a>&bogus</a>", false },
        { "<a><!-- open</a>", false },
        { std::string("<a/>\0<b>", 8), true }, // the text ends at its first zero
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(bounded::isWellFormed(c.text, limits), c.taken) << c.text;
        EXPECT_EQ(bounded::parseXml(c.text, limits) != nullptr, c.taken) << c.text;
    }
    // Far past the limits, refused in one pass (JUCE's reader overflows the stack).
    EXPECT_FALSE(bounded::isWellFormed(nested(200000), bounded::kSettings));
}
