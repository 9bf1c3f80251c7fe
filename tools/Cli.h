// The vorlune command-line tool: shared helpers of its subcommands.
#pragma once

#include "PluginProcessor.h"
#include "plugin/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlune::cli
{
// A failure the user can act on: printed as one line, exit code 1.
struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Setting
{
    juce::String id;
    float value;
};

// Parses "ID=VALUE" against the processor's parameters; throws Error with the
// valid ids or the range.
Setting parseSetting(const juce::String& text, VorluneProcessor& processor);

// Applies settings as a host restoring a session would: OPENING first (its
// move followed by the macro write-back), then the others in the order given,
// so that the processor starts settled at the values given.
void applySettings(VorluneProcessor& processor, const std::vector<Setting>& settings);
// A factory preset's eight values, applied as above: loaded whole, as a host
// loads it.
void applyPreset(VorluneProcessor& processor, const presets::Preset& preset);
// The same for the texts of "--set" options (all parsed before any is
// applied), after a factory preset's eight values when one is named: the
// preset is loaded whole, as a host loads it, and the --sets change it.
// Throws Error for an unknown preset, with the names there are.
void applySetOptions(VorluneProcessor& processor, const juce::StringArray& sets, const juce::String& preset = {});

// A parameter's range in words ("0 to 100 %").
juce::String rangeText(const juce::RangedAudioParameter& p);
// A whole text as a finite number.
bool parseNumber(const juce::String& text, double& out);

// The value after option args[i], advancing i; throws Error when it is missing.
inline juce::String optionValue(const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw Error((args[i] + " needs a value").toStdString());
    return args[++i];
}

int render(const juce::StringArray& args);
int info(const juce::StringArray& args);
int snapshot(const juce::StringArray& args);
int demo(const juce::StringArray& args);

// Writes a PNG; throws Error on failure.
void writePng(const juce::Image& image, const juce::File& file);

// Renders a processor's editor to an image (headless).
juce::Image renderEditor(VorluneProcessor& processor, int width, float clockSeconds, const juce::String& hover,
                         const juce::String& pressed, bool credits, bool linkHover);
} // namespace vorlune::cli
