// The eight host parameters.
#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Looks up by ID rather than host index, and returns the ranged base type because the checks below
// need its conversions between plain and normalised values.
juce::RangedAudioParameter& param(VorluneProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter(id);
    EXPECT_NE(parameter, nullptr) << id;
    return *parameter;
}
} // namespace

TEST(Parameters, TableInHostOrder)
{
    // A row's position is the parameter's host index, so reordering rows changes what is tested.
    // Defaults are doubles that spell out the stored float: 53.2 held as a float widens to
    // 53.20000076293945, which lets the plain default be compared exactly.
    const struct
    {
        const char* id;
        const char* name;
        float max;
        double defaultValue;
        const char* label;
        const char* defaultText;
    } rows[] = {
        { "open", "Opening", 100.0f, 35.0, "%", "35" },
        { "mix", "Mix", 100.0f, 50.0, "%", "50" },
        { "size", "Size", 100.0f, 53.20000076293945, "%", "53" },
        { "diffusion", "Diffusion", 100.0f, 86.5578384399414, "%", "87" },
        { "spread", "Spread", 100.0f, 67.5, "%", "68" },
        { "feedback", "Feedback", 99.0f, 11.208749771118164, "%", "11" },
        { "modDepth", "Mod Depth", 5.0f, 0.6000000238418579, "ms", "0.6" },
        { "modRate", "Mod Rate", 100.0f, 15.000000953674316, "%", "15" },
    };
    VorluneProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a different count, since the loop indexes both the parameters and the rows
    // up to 7.
    ASSERT_EQ(params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(row.id);
        auto* f = dynamic_cast<vorlune::PlainParameter*>(params[i]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getParameterID(), row.id);
        EXPECT_EQ(f->getVersionHint(), 1);
        EXPECT_EQ(f->getName(100), row.name);
        EXPECT_EQ(f->getLabel(), row.label);
        EXPECT_EQ(f->getNormalisableRange().start, 0.0f);
        EXPECT_EQ(f->getNormalisableRange().end, row.max);
        // Interval 0 means no snapping to steps, so values between whole numbers survive.
        EXPECT_EQ(f->getNormalisableRange().interval, 0.0f);
        EXPECT_EQ(double(f->plain()), row.defaultValue);
        // Through the normalised default (what the parameter tree starts
        // from): exact on the linear ranges, within rounding on the skewed one.
        EXPECT_NEAR(f->convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(f)->getDefaultValue()),
                    float(row.defaultValue), 1e-7f);
        EXPECT_EQ(f->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE(f->isAutomatable());
        EXPECT_FALSE(f->isMetaParameter());
    }
    // The advanced table follows the host order after open and mix: its entry 0 is row 2 (size),
    // its entry 5 is row 7 (modRate).
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(VorluneProcessor::advancedInfo[i].id, rows[i + 2].id);
}

TEST(Parameters, RangesSkewAndTexts)
{
    VorluneProcessor p;
    EXPECT_EQ(param(p, "feedback").convertFrom0to1(1.0f), 99.0f);
    // The skew puts 1 ms at the middle of the 0 to 5 range: 0.5^(1/skew) = 1/5 gives skew = ln 0.5
    // / ln 0.2, about 0.43068.
    EXPECT_FLOAT_EQ(param(p, "modDepth").convertFrom0to1(0.5f), 1.0f);
    EXPECT_NEAR(param(p, "modDepth").getNormalisableRange().skew, 0.43067655f, 1e-6f);
    EXPECT_EQ(param(p, "size").getNormalisableRange().skew, 1.0f);

    // Ties go to the even neighbour: 35.5 and 36.5 both read 36, 49.5 and 50.5 both read 50. Only
    // modDepth shows a decimal.
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } texts[] = {
        { "mix", 49.5f, "50" },      { "mix", 50.5f, "50" },       { "open", 35.5f, "36" },
        { "open", 36.5f, "36" },     { "open", 0.0f, "0" },        { "modDepth", 0.6f, "0.6" },
        { "modDepth", 5.0f, "5.0" }, { "modDepth", 2.46f, "2.5" }, { "spread", 99.7f, "100" },
    };
    for (const auto& t : texts)
    {
        auto& par = param(p, t.id);
        // The text is made from the normalised value, so a tie has to survive the conversion: 49.5
        // coming back slightly lower would read 49.
        EXPECT_EQ(par.getText(par.convertTo0to1(t.value), 0), t.text) << t.id << " " << t.value;
    }
}

// The same number is the same float whichever way it arrives: a host's plain
// value (LV2 port, CLAP value), the tool's --set, a saved state read back,
// and a host handing back the normalised value it was shown (VST3) all leave
// the parameter holding exactly the float given.
TEST(Parameters, EveryPathLandsOnTheSameFloat)
{
    VorluneProcessor p, other;
    // A fixed seed keeps the random values the same from run to run with a given standard library.
    std::mt19937 rng(48);
    for (size_t i = 0; i < vorlune::ids::all.size(); ++i)
    {
        auto& parameter = p.hostParameter(i);
        const auto& range = parameter.getNormalisableRange();
        SCOPED_TRACE(parameter.getParameterID());
        std::vector<float> values { range.start, range.end, parameter.plainDefault(), 15.000001f, 38.800003f, 0.6f };
        for (const auto& preset : vorlune::presets::factory())
            values.push_back(vorlune::presets::values(preset)[i]);
        std::uniform_real_distribution<float> anywhere(range.start, range.end);
        for (int n = 0; n < 300; ++n)
            values.push_back(anywhere(rng));

        for (float value : values)
        {
            // The fixed values are shared by all parameters and can exceed a range: for modDepth,
            // 15.000001 becomes 5.
            value = std::min(value, range.end);
            parameter.setPlainNotifyingHost(value);
            ASSERT_EQ(parameter.plain(), value) << "set as the tool sets it";
            // Rebuilding the plain value from the normalised one could land on a neighbouring
            // float, so exact equality is demanded after two hand-backs. The detour through double
            // in the second loses nothing.
            parameter.setValueNotifyingHost(parameter.getValue());
            parameter.setValue(float(double(parameter.getValue())));
            ASSERT_EQ(parameter.plain(), value) << "its normalised value handed back";

            juce::MemoryBlock state;
            p.getStateInformation(state);
            ASSERT_TRUE(other.restoreState(state.getData(), int(state.getSize())));
            ASSERT_EQ(other.hostParameter(i).plain(), value) << "saved and restored";

            VorluneProcessor::HostValues set;
            set.fill(std::numeric_limits<float>::quiet_NaN());
            // The restore has just left this parameter at the value, so it is first moved to a
            // range end that differs from it; otherwise the last check would pass even if nothing
            // were taken. For mix, 0 starts from 100 and anything else from 0.
            other.hostParameter(i).setPlain(range.start == value ? range.end : range.start);
            set[i] = value;
            other.takeHostValues(set);
            ASSERT_EQ(other.hostParameter(i).plain(), value) << "a host's plain value";
        }
    }
}
