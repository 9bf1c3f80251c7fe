// The LV2 plug-in's ports, by index. The first eleven are those every
// earlier version had (sessions and their automation refer to them by index
// and symbol); the six advanced settings follow. Every parameter is an input
// control port named by its identifier, so that every LV2 host can show,
// automate and map it (no host needs LV2 parameters or atom messages).
// Plain C++: the plug-in, the bundle's description and the tests read it.
#pragma once

#include "plugin/ParameterIds.h"

#include <array>
#include <cstdint>

namespace vorlune::lv2
{
enum Port : std::uint32_t
{
    audioIn1 = 0,
    audioIn2 = 1,
    audioOut1 = 2,
    audioOut2 = 3,
    // Atom sequences kept for their indices: nothing is read from the input
    // and the output stays empty. Hosts may leave them unconnected.
    atomIn = 4,
    atomOut = 5,
    latency = 6,
    freeWheeling = 7,
    enabled = 8,
    firstParameter = 9,
    count = firstParameter + 8,
};

// The parameters in port order: OPENING, MIX, then the six.
inline constexpr std::array<const char*, 8> parameterPorts = ids::all;

// A host that shows a few controls per page shows OPENING and MIX first: a
// higher priority comes earlier.
inline constexpr int displayPriority(std::uint32_t position) noexcept { return int(parameterPorts.size() - position); }

// The plug-in's and its editor's URIs come from the build settings; these
// are the suffixes the bundle and the state use.
inline constexpr const char* uiSuffix = ":UI";
inline constexpr const char* stateKeySuffix = ":StateString";
} // namespace vorlune::lv2
