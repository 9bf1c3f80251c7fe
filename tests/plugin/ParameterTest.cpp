// The eight host parameters.
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Gives access to the range and the conversions of a parameter by its id. The reference belongs to
// the processor's tree and is valid only as long as p is.
juce::RangedAudioParameter& param(VorluneProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter(id);
    EXPECT_NE(parameter, nullptr) << id;
    return *parameter;
}
} // namespace

TEST(Parameters, TableInHostOrder)
{
    // The row order is part of the contract, since a parameter's index is its position here.
    const struct
    {
        const char* id;
        const char* name;
        float max;
        // A double holding the exact value of the stored float: 53.2 has no exact float, and the
        // nearest one is 53.20000076293945. This lets the check below compare for equality,
        // without a tolerance.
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
    // ASSERT, because the loop indexes the parameters up to 7.
    ASSERT_EQ(params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(row.id);
        auto* f = dynamic_cast<juce::AudioParameterFloat*>(params[i]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getParameterID(), row.id);
        EXPECT_EQ(f->getVersionHint(), 1);
        EXPECT_EQ(f->getName(100), row.name);
        EXPECT_EQ(f->getLabel(), row.label);
        EXPECT_EQ(f->range.start, 0.0f);
        EXPECT_EQ(f->range.end, row.max);
        // An interval of 0 means no snapping, so automation can reach values between the displayed
        // ones.
        EXPECT_EQ(f->range.interval, 0.0f);
        EXPECT_EQ(double(f->get()), row.defaultValue);
        // Through the normalised default (what the parameter tree starts
        // from): exact on the linear ranges, within rounding on the skewed one.
        EXPECT_NEAR(f->convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(f)->getDefaultValue()),
                    float(row.defaultValue), 1e-7f);
        EXPECT_EQ(f->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE(f->isAutomatable());
        EXPECT_FALSE(f->isMetaParameter());
    }
    // The six advanced parameters follow OPENING and MIX, hence the offset of 2: entry 0 is size
    // and entry 5 is modRate.
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(VorluneProcessor::advancedInfo[i].id, rows[i + 2].id);
}

TEST(Parameters, RangesSkewAndTexts)
{
    VorluneProcessor p;
    EXPECT_EQ(param(p, "feedback").convertFrom0to1(1.0f), 99.0f);
    // The skew places 1 ms at the middle of the range: 5 * 0.5^(1 / skew) = 1 gives skew = ln 0.5
    // / ln 0.2, about 0.43068.
    EXPECT_FLOAT_EQ(param(p, "modDepth").convertFrom0to1(0.5f), 1.0f);
    EXPECT_NEAR(param(p, "modDepth").getNormalisableRange().skew, 0.43067655f, 1e-6f);
    EXPECT_EQ(param(p, "size").getNormalisableRange().skew, 1.0f);

    // Percentages are shown as whole numbers with ties going to the even one, so 49.5 and 50.5
    // both read 50. Mod depth keeps one decimal, even for 5.0.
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
        // getText takes a normalised value, so each plain value is converted first.
        EXPECT_EQ(par.getText(par.convertTo0to1(t.value), 0), t.text) << t.id << " " << t.value;
    }
}
