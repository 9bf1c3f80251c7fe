// A continuous parameter that holds the plain value it was given.
//
// JUCE's float parameter keeps its value as the plain image of a normalised
// one, so a value a host gives in its plain units (an LV2 port, a CLAP value,
// a saved state, the macro's write-back) lands a float away from itself after
// the round trip, and the same number set two ways sounds two ways. This one
// stores a plain value as given (limited to the range), and takes a
// normalised value only where it is not the image of the plain one it holds:
// a host handing back the normalised value it was shown changes nothing.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vorlune
{
class PlainParameter final : public juce::RangedAudioParameter
{
public:
    PlainParameter(const juce::ParameterID& id, const juce::String& parameterName, juce::NormalisableRange<float> range,
                   float defaultValue, const juce::AudioParameterFloatAttributes& attributes);

    // Any thread: the plain value the engine renders with.
    float plain() const noexcept { return value.load(); }
    const std::atomic<float>& plainValue() const noexcept { return value; }
    // Any thread: takes a plain value exactly, limited to the range, telling
    // nobody (the caller notifies where its format asks for it).
    void setPlain(float plainValue) noexcept;
    // Any thread: a plain value limited to the range, as setPlain takes it.
    float limited(float plainValue) const noexcept { return range.snapToLegalValue(plainValue); }
    // Message thread: the same, then the host and listeners are told (as
    // for a normalised value, which here lands on the plain one exactly).
    void setPlainNotifyingHost(float plainValue);
    float plainDefault() const noexcept { return defaultPlain; }
    // The plain value a text gives (as the host's text field takes it).
    float plainForText(const juce::String& text) const { return limited(fromText(text)); }

    float getValue() const override;
    void setValue(float normalised) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText(float normalised, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range;
    const float defaultPlain;
    std::atomic<float> value;
    std::function<juce::String(float, int)> toText;
    std::function<float(const juce::String&)> fromText;
};
} // namespace vorlune
