// Reading and setting the processor's parameters by id, in plain units.
#pragma once

#include "PluginProcessor.h"

// The value the audio thread sees.
inline float raw(VorluneProcessor& p, const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

// Sets a parameter as a host would (normalised, with notification).
inline void setPlain(VorluneProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
