// libFuzzer target: arbitrary bytes as the text an LV2 host hands back for
// Vorlune's state (JUCE's base64 form of a block). The bounded decoder must
// never ask for more than the text holds; whatever it takes, JUCE's own
// decoder gives the same bytes; and a text it refuses, or a block the
// processor refuses, changes nothing.
#include "fuzz/FuzzSupport.h"
#include "plugin/BoundedReader.h"
#include "plugin/HostLimits.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vorlune::fuzz::check;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    juce::MemoryBlock block;
    const bool decoded = vorlune::bounded::fromBase64(text, size_t(vorlune::limits::kMaxStateBytes), block);
    // (JUCE's own decoder writes into the null data of an empty block: the
    // two are compared where there are bytes.)
    if (decoded && block.getSize() > 0)
    {
        check(block.getSize() <= size, "a decoded block larger than its text");
        juce::MemoryBlock juces;
        check(juces.fromBase64Encoding(juce::String::fromUTF8(
                  text.data(), int(text.find('\0') == text.npos ? text.size() : text.find('\0')))),
              "JUCE refused a text the bounded decoder took");
        check(juces == block, "JUCE decodes the text to other bytes");
    }
    auto& p = vorlune::fuzz::harness().reset();
    const auto before = vorlune::fuzz::snapshot(p);
    const bool taken = decoded && p.restoreState(block.getData(), int(block.getSize()));
    vorlune::fuzz::checkRefusalChangesNothing(taken, before, p);
    vorlune::fuzz::Harness::deliverMessages();
    return 0;
}
