// How long the output lasts after the input stops, for hosts that ask.
// Plain C++, like the macro it reads.
#pragma once

#include "plugin/Macro.h"

namespace vorlune
{
// Any thread: seconds from the end of full-scale input until the engine falls
// asleep (its output exact zeros from then on) at these advanced settings
// (engine units). Feedback and size set it; it is taken at the largest
// diffusion and the modulation that rings longest, so no setting outlasts
// it. The network's saturation bounds what it holds, so louder input ends
// little later. No setting rings for ever: feedback stops at 0.99.
double tailSeconds(const AdvancedValues& advanced) noexcept;
} // namespace vorlune
