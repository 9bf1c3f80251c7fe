// The tool's parameter settings: "--set ID=VALUE", parsed and applied once
// for every command.
#include "Cli.h"
#include "plugin/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vorlune::cli
{
namespace
{
juce::String validIds(VorluneProcessor& processor)
{
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        ids.add(static_cast<juce::RangedAudioParameter*>(p)->getParameterID());
    return ids.joinIntoString(", ");
}

} // namespace

juce::String rangeText(const juce::RangedAudioParameter& p)
{
    const auto& r = p.getNormalisableRange();
    return juce::String(r.start) + " to " + juce::String(r.end) + " " + p.getLabel();
}

bool parseNumber(const juce::String& text, double& out)
{
    const std::string s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(out);
}

Setting parseSetting(const juce::String& text, VorluneProcessor& processor)
{
    const int eq = text.indexOfChar('=');
    if (eq <= 0)
        throw Error(("--set expects ID=VALUE, got '" + text + "'").toStdString());
    const auto id = text.substring(0, eq).trim();
    auto* parameter = processor.apvts.getParameter(id);
    if (parameter == nullptr)
        throw Error(("unknown parameter '" + id + "'; valid ids: " + validIds(processor)).toStdString());
    // The value may carry the unit the tool prints ("50%", "2 ms").
    auto valueText = text.substring(eq + 1).trim();
    if (const auto unit = parameter->getLabel(); unit.isNotEmpty() && valueText.endsWithIgnoreCase(unit))
        valueText = valueText.dropLastCharacters(unit.length());
    double value = 0.0;
    if (! parseNumber(valueText, value))
        throw Error(("'" + text.substring(eq + 1) + "' is not a number (" + id + ")").toStdString());
    const auto& range = parameter->getNormalisableRange();
    if (value < double(range.start) || value > double(range.end))
        throw Error((id + "=" + text.substring(eq + 1).trim() + " is outside the range " + rangeText(*parameter))
                        .toStdString());
    return { id, static_cast<float>(value) };
}

void applySettings(VorluneProcessor& processor, const std::vector<Setting>& given)
{
    // OPENING first, then the rest in the order given, as a host restoring a
    // session does: a value of the six set before an OPENING is not lost.
    auto settings = given;
    std::stable_partition(settings.begin(), settings.end(), [](const Setting& s) { return s.id == ids::open; });
    for (const auto& s : settings)
    {
        processor.parameter(s.id).setPlainNotifyingHost(s.value);
        // What the processor's timer does within 33 ms: after an OPENING
        // move, the six advanced parameters follow the macro.
        processor.settleMacro();
    }
}

void applySetOptions(VorluneProcessor& processor, const juce::StringArray& sets, const juce::String& preset)
{
    std::vector<Setting> settings;
    for (const auto& s : sets)
        settings.push_back(parseSetting(s, processor));
    if (preset.isNotEmpty())
    {
        const auto* found = presets::find(preset.toStdString());
        if (found == nullptr)
        {
            juce::StringArray names;
            for (const auto& p : presets::factory())
                names.add(p.name);
            throw Error(("unknown preset '" + preset + "'; the presets: " + names.joinIntoString(", ")).toStdString());
        }
        applyPreset(processor, *found);
    }
    applySettings(processor, settings);
}

void applyPreset(VorluneProcessor& processor, const presets::Preset& preset)
{
    const auto values = presets::values(preset);
    std::vector<Setting> whole;
    for (size_t i = 0; i < ids::all.size(); ++i)
        whole.push_back({ ids::all[i], values[i] });
    applySettings(processor, whole);
}
} // namespace vorlune::cli
