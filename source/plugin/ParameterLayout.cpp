// The eight parameters as the host sees them: identifiers, names, ranges,
// defaults, units and value texts. Built once per processor.
#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/PlainParameter.h"

namespace ids = vorlune::ids;
namespace macro = vorlune::macro;

namespace
{
// Whole-number text, halves to the even neighbour (49.5 and 50.5 both read 50).
juce::String integerText(float value, int /*maximumLength*/) { return juce::String(juce::roundToInt(value)); }
} // namespace

// Rows are matched by index with macro::parameterValues, so reordering one without the other would
// swap defaults between settings. The last column is the upper end of the range in plain units; 99
// for feedback and 5 for depth agree with the limits in engineParams, 0.99 and 5 ms.
const AdvancedInfo VorluneProcessor::advancedInfo[6] = {
    { ids::size, "Size", "%", 100.0f },         { ids::diffusion, "Diffusion", "%", 100.0f },
    { ids::spread, "Spread", "%", 100.0f },     { ids::feedback, "Feedback", "%", 99.0f },
    { ids::modDepth, "Mod Depth", "ms", 5.0f }, { ids::modRate, "Mod Rate", "%", 100.0f },
};

// Adds OPENING, MIX and then the six, the same order as ids::all. No function for reading text is
// set on the attributes, so PlainParameter uses its own fallback.
juce::AudioProcessorValueTreeState::ParameterLayout VorluneProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto percent = juce::AudioParameterFloatAttributes().withLabel("%").withStringFromValueFunction(integerText);
    layout.add(std::make_unique<vorlune::PlainParameter>(juce::ParameterID { ids::open, 1 }, "Opening",
                                                         juce::NormalisableRange<float>(0.0f, 100.0f),
                                                         macro::kDefaultOpening, percent));
    layout.add(std::make_unique<vorlune::PlainParameter>(juce::ParameterID { ids::mix, 1 }, "Mix",
                                                         juce::NormalisableRange<float>(0.0f, 100.0f),
                                                         macro::kDefaultMix, percent));

    // The six default to the curve at OPENING's default.
    const auto defaults = macro::parameterValues(macro::kDefaultOpening);
    for (size_t row = 0; row < 6; ++row)
    {
        const AdvancedInfo& info = advancedInfo[row];
        // Wrapping the unit in a juce::String compares the text; two plain char pointers would
        // compare addresses.
        const bool isMs = juce::String(info.unit) == "ms";

        juce::NormalisableRange<float> range(0.0f, info.max);
        // Puts 1 ms at the middle of the 0 to 5 ms travel, which gives small depths more room: the
        // default of 0.6 ms sits near 0.40 instead of 0.12.
        if (isMs)
            range.setSkewForCentre(1.0f);

        // isMs is captured by value because the parameter keeps this function after the loop has
        // ended. Rounding affects the text only: the default size of 53.2 reads 53.
        auto toText = [isMs](float value, int maximumLength) -> juce::String {
            return isMs ? juce::String(value, 1) : integerText(value, maximumLength);
        };
        const auto attributes
            = juce::AudioParameterFloatAttributes().withLabel(info.unit).withStringFromValueFunction(toText);
        layout.add(std::make_unique<vorlune::PlainParameter>(juce::ParameterID { info.id, 1 }, info.name, range,
                                                             defaults[row], attributes));
    }
    return layout;
}
