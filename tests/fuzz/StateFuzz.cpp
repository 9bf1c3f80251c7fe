// libFuzzer target: arbitrary bytes as a saved state block, first through the
// state codec alone, then through the processor. Restoring must never crash,
// take unbounded time (the runner's per-input timeout), leave a parameter out
// of its range or non-finite, or make the processor render non-finite audio
// from finite input; a block it refuses changes nothing; saving and restoring
// the result again must change nothing.
#include "fuzz/FuzzSupport.h"
#include "plugin/StateCodec.h"

#include <cmath>

namespace
{
using vorlune::fuzz::check;

std::vector<float> values(VorluneProcessor& p)
{
    std::vector<float> v;
    for (auto* parameter : p.getParameters())
        v.push_back(static_cast<juce::RangedAudioParameter*>(parameter)->convertFrom0to1(parameter->getValue()));
    return v;
}
} // namespace

// Equal trees, numbers compared exactly and a NaN equal to a NaN. (Not
// through toXmlString: JUCE's number writer converts a NaN to int.)
bool sameTree(const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
        || a.getNumChildren() != b.getNumChildren())
        return false;
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName(i);
        const auto& x = a.getProperty(name);
        const auto& y = b.getProperty(name);
        if (x.isDouble() && y.isDouble())
        {
            // Exactly, not as juce::var compares numbers (approximately,
            // which fails for infinities).
            const double dx = x, dy = y;
            if (! (dx == dy || (std::isnan(dx) && std::isnan(dy))))
                return false;
        }
        else if (! (x.hasSameTypeAs(y) && x == y))
            return false;
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameTree(a.getChild(i), b.getChild(i)))
            return false;
    return true;
}

// The codec on its own: whatever it accepts, each of our parameter values
// comes out a number and each flag a boolean, and reading the same text
// again gives the same tree.
void checkCodec(const uint8_t* data, size_t size)
{
    const auto tree = vorlune::state::decode(data, int(size));
    if (! tree.isValid())
        return;
    for (const auto& child : tree)
        for (const char* id : vorlune::ids::all)
            if (child.getProperty("id").toString() == id && child.hasProperty("value"))
                check(child.getProperty("value").isDouble(), "a parameter value that is not a number");
    for (const auto* flag : { "advancedVisible", "safeMode" })
        if (tree.hasProperty(flag))
            check(tree.getProperty(flag).isBool(), "a flag that is not a boolean");
    check(sameTree(vorlune::state::decode(data, int(size)), tree), "the same block decoded twice differs");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkCodec(data, size);
    auto& h = vorlune::fuzz::harness();
    auto& p = h.reset();
    const auto before = vorlune::fuzz::snapshot(p);

    const bool taken = p.restoreState(data, int(size));
    vorlune::fuzz::checkRefusalChangesNothing(taken, before, p);
    const auto restored = values(p);
    for (auto* parameter : p.getParameters())
    {
        const auto* ranged = static_cast<juce::RangedAudioParameter*>(parameter);
        const float v = ranged->convertFrom0to1(parameter->getValue());
        check(std::isfinite(v), "non-finite parameter");
        check(v >= ranged->getNormalisableRange().start && v <= ranged->getNormalisableRange().end,
              "value out of range");
    }

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    check(p.restoreState(saved.getData(), int(saved.getSize())), "the instance's own state was refused");
    const auto again = values(p);
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i] != restored[i])
            std::fprintf(stderr, "parameter %d: restored %.9g, after a save and restore %.9g\n", int(i),
                         double(restored[i]), double(again[i]));
    check(again == restored, "save and restore changed a value");

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, i == 0 ? 1.0f : 0.0f), buffer.setSample(1, i, 0.0f);
    p.processBlock(buffer, midi);
    p.timerCallback();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            check(std::isfinite(buffer.getSample(c, i)), "non-finite output");
    vorlune::fuzz::Harness::deliverMessages();
    return 0;
}
