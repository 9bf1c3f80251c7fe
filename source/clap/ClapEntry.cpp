// The CLAP entry point (the library's one exported symbol) and its factory
// of one plug-in.
#include "clap/ClapPlugin.h"
#include "clap/ClapPresets.h"
#include "hosting/Guarded.h"
#include "hosting/JuceRuntime.h"

#include "VorluneBuildSettings.h"

#include <cstring>

namespace
{
const char* const features[]
    = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_REVERB, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

const clap_plugin_descriptor descriptor {
    CLAP_VERSION_INIT,
    vorlune::clap::kPluginId,
    vorlune::build::productName,
    vorlune::build::companyName,
    vorlune::build::websiteUrl,
    "",
    "",
    vorlune::build::version,
    "Stereo algorithmic reverb",
    features,
};

const clap_plugin_factory factory {
    [](const clap_plugin_factory*) -> uint32_t { return 1; },
    [](const clap_plugin_factory*, uint32_t index) -> const clap_plugin_descriptor* {
        return index == 0 ? &descriptor : nullptr;
    },
    [](const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin* {
        if (host == nullptr || id == nullptr || std::strcmp(id, descriptor.id) != 0
            || ! clap_version_is_compatible(host->clap_version))
            return nullptr;
        return vorlune::hosting::guarded<const clap_plugin*>(
            nullptr, [host] { return (new vorlune::clap::Plugin(host, &descriptor))->raw(); });
    },
};
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry {
    CLAP_VERSION_INIT,
    // JUCE starts with the first user of the module and ends with the last
    // (hosting/JuceRuntime.h): a host that calls init() again, or deinit() while
    // instances live, changes nothing for them.
    [](const char*) {
        return vorlune::hosting::guarded(false, [] {
            vorlune::hosting::entryInit();
            return true;
        });
    },
    [] { vorlune::hosting::guarded([] { vorlune::hosting::entryDeinit(); }); },
    // The plug-in's factory, and the presets' for a host's browser.
    [](const char* id) -> const void* {
        if (id == nullptr)
            return nullptr;
        return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : vorlune::clap::presetDiscoveryFactory(id);
    },
};
