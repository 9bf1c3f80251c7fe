/*
 * Holds a parameter as an atomic plain value and derives the normalised form through the range
 * whenever it is asked for. Plain writes are limited and stored directly, while normalised ones
 * pass a comparison in setValue first. Text goes through the attributes' functions, or through
 * fallbacks chosen in the constructor.
 */
#include "plugin/PlainParameter.h"

namespace vorlune
{
// The default is stored without being limited, so it has to lie within the range already.
PlainParameter::PlainParameter(const juce::ParameterID& id, const juce::String& parameterName,
                               juce::NormalisableRange<float> r, float defaultValue,
                               const juce::AudioParameterFloatAttributes& attributes)
    : juce::RangedAudioParameter(id, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()), range(r),
      defaultPlain(defaultValue), value(defaultValue), toText(attributes.getStringFromValueFunction()),
      fromText(attributes.getValueFromStringFunction())
{
    static_assert(std::atomic<float>::is_always_lock_free, "the audio thread reads the value without a lock");
    if (toText == nullptr)
        toText = [](float v, int length) {
            const juce::String text(v, 7);
            return length > 0 ? text.substring(0, length) : text;
        };
    if (fromText == nullptr)
        fromText = [](const juce::String& text) { return text.getFloatValue(); };
}

void PlainParameter::setPlain(float plainValue) noexcept { value.store(limited(plainValue)); }

void PlainParameter::setPlainNotifyingHost(float plainValue)
{
    setPlain(plainValue);
    // JUCE hands this number back to setValue, which recognises it and leaves the stored value
    // alone, so only the notification remains.
    setValueNotifyingHost(getValue());
}

float PlainParameter::getValue() const { return convertTo0to1(value.load()); }

void PlainParameter::setValue(float normalised)
{
    // Exact comparison works because getValue uses the same conversion on the same stored float.
    if (normalised != convertTo0to1(value.load()))
        value.store(convertFrom0to1(normalised));
}

float PlainParameter::getDefaultValue() const { return convertTo0to1(defaultPlain); }
// Names the class above RangedAudioParameter, so the count is JUCE's default and not one derived
// from the range.
int PlainParameter::getNumSteps() const { return juce::AudioProcessorParameterWithID::getNumSteps(); }

juce::String PlainParameter::getText(float normalised, int maximumLength) const
{
    return toText(convertFrom0to1(normalised), maximumLength);
}

float PlainParameter::getValueForText(const juce::String& text) const { return convertTo0to1(fromText(text)); }
} // namespace vorlune
