// The parameters that the LV2 build offers as input control ports, which
// every LV2 host can show, automate and map to hardware. The rest stay LV2
// parameters (set by atom messages): OPENING writes the six advanced
// settings, and a plug-in cannot write its own input ports. Read by JUCE's
// LV2 wrapper (the project's patch to it), which appends one port per
// identifier, in this order, with the identifier as the port's symbol.
#pragma once

#include "plugin/ParameterIds.h"

#include <array>

namespace vorlune::lv2
{
inline constexpr std::array<const char*, 2> portParameters { ids::open, ids::mix };
} // namespace vorlune::lv2

#define JUCE_LV2_PORT_PARAMETERS vorlune::lv2::portParameters
