// Reading and setting the processor's parameters by id, in plain units.
#pragma once

#include "PluginProcessor.h"

// The value the audio thread sees.
inline float raw(VorluneProcessor& p, const char* id) { return p.parameter(id).plain(); }

// Sets a parameter to a plain value, with notification.
inline void setPlain(VorluneProcessor& p, const char* id, float value) { p.parameter(id).setPlainNotifyingHost(value); }
