// The factory presets where a CLAP host's browser looks: the preset-discovery
// factory (one provider, the presets compiled into the plug-in) from the
// entry. Plain C++ over the presets table: a host crawls it without making
// an instance, and nothing in it waits or loads anything.
#pragma once

#include <clap/clap.h>

namespace vorlune::clap
{
// The factory for an id the entry is asked for (the stable one, or the draft
// one earlier hosts ask), or null.
const void* presetDiscoveryFactory(const char* factoryId) noexcept;
// The plug-in's CLAP id, the presets' plug-in id.
inline constexpr char kPluginId[] = "audio.vorlune.Vorlune";
} // namespace vorlune::clap
