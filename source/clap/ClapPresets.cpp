/*
 * Answers a host's preset crawl through a chain of C callbacks. presetDiscoveryFactory hands out
 * one constant factory, which creates a heap-allocated provider bound to the host's indexer; init
 * then declares a single location, and metadata reports the presets to the host's receiver. State
 * for a crawl sits in the Provider, reached again through provider_data. Its keys are built at
 * creation in the order of presets::factory(), and metadata relies on that order to pair them by
 * index.
 */
#include "clap/ClapPresets.h"

#include "hosting/Guarded.h"
#include "plugin/Presets.h"

#include "VorluneBuildSettings.h"

#include <cstring>
#include <string>
#include <vector>

namespace vorlune::clap
{
namespace
{
const clap_preset_discovery_provider_descriptor providerDescriptor {
    CLAP_VERSION_INIT,
    "audio.vorlune.Vorlune.factory-presets",
    "Vorlune factory presets",
    vorlune::build::companyName,
};

// One provider per host's crawl: it holds the indexer it was made for.
struct Provider
{
    // The host holds a pointer to this member, so a Provider must stay at one address until
    // destroy.
    clap_preset_discovery_provider clap {};
    // Borrowed from the host and not freed here; init calls back through it.
    const clap_preset_discovery_indexer* indexer = nullptr;
    // The presets' load keys, kept for as long as the host may read them.
    std::vector<std::string> keys;
};

const Provider& providerOf(const clap_preset_discovery_provider* p)
{
    return *static_cast<Provider*>(p->provider_data);
}

bool init(const clap_preset_discovery_provider* p)
{
    const auto& provider = providerOf(p);
    if (provider.indexer == nullptr || provider.indexer->declare_location == nullptr)
        return false;
    // The presets are inside the plug-in: a location of kind "plugin",
    // factory content.
    const clap_preset_discovery_location location {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
        "Vorlune factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
        nullptr,
    };
    // The location struct lives only for this call, though its strings are literals. The host's
    // answer becomes init's result.
    return provider.indexer->declare_location(provider.indexer, &location);
}

bool metadata(const clap_preset_discovery_provider* p, uint32_t kind, const char* location,
              const clap_preset_discovery_metadata_receiver* receiver)
{
    // A null location is the only one accepted because init declares this kind with a null path.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || receiver == nullptr
        || receiver->begin_preset == nullptr)
        return false;
    const auto& provider = providerOf(p);
    const clap_universal_plugin_id plugin { "clap", kPluginId };
    // One index serves both tables: preset 2 is reported with keys[2].
    for (size_t i = 0; i < presets::factory().size(); ++i)
    {
        const auto& preset = presets::factory()[i];
        // A false answer means the host wants no more presets; that ends the loop but still
        // returns true. The calls below describe the preset begun here, so they must follow it.
        if (! receiver->begin_preset(receiver, preset.name, provider.keys[i].c_str()))
            break;
        if (receiver->add_plugin_id != nullptr)
            receiver->add_plugin_id(receiver, &plugin);
        if (receiver->set_flags != nullptr)
            receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (receiver->add_creator != nullptr)
            receiver->add_creator(receiver, vorlune::build::companyName);
        // The bank (Rooms, Halls, Spaces) as a tag.
        if (receiver->add_feature != nullptr)
            receiver->add_feature(receiver, preset.bank);
    }
    return true;
}

const clap_preset_discovery_factory factory {
    [](const clap_preset_discovery_factory*) -> uint32_t { return 1; },
    [](const clap_preset_discovery_factory*, uint32_t index) -> const clap_preset_discovery_provider_descriptor* {
        return index == 0 ? &providerDescriptor : nullptr;
    },
    [](const clap_preset_discovery_factory*, const clap_preset_discovery_indexer* indexer,
       const char* id) -> const clap_preset_discovery_provider* {
        // Compared by content, since the host may pass its own copy of the id.
        if (indexer == nullptr || id == nullptr || std::strcmp(id, providerDescriptor.id) != 0)
            return nullptr;
        return hosting::guarded<const clap_preset_discovery_provider*>(nullptr, [indexer] {
            auto* provider = new Provider;
            provider->indexer = indexer;
            // The keys are complete before the host sees the provider. Growing the vector later
            // could move the strings and invalidate pointers already given out by metadata.
            for (const auto& preset : presets::factory())
                provider->keys.push_back(presets::slug(preset));
            provider->clap.desc = &providerDescriptor;
            provider->clap.provider_data = provider;
            provider->clap.init = [](const clap_preset_discovery_provider* p) {
                return hosting::guarded(false, [p] { return init(p); });
            };
            // Deletes the whole Provider through provider_data, since p points only to the struct
            // inside it; the keys go with it.
            provider->clap.destroy
                = [](const clap_preset_discovery_provider* p) { delete static_cast<Provider*>(p->provider_data); };
            provider->clap.get_metadata
                = [](const clap_preset_discovery_provider* p, uint32_t kind, const char* location,
                     const clap_preset_discovery_metadata_receiver* receiver) {
                      return hosting::guarded(false, [&] { return metadata(p, kind, location, receiver); });
                  };
            provider->clap.get_extension
                = [](const clap_preset_discovery_provider*, const char*) -> const void* { return nullptr; };
            return &provider->clap;
        });
    },
};
} // namespace

const void* presetDiscoveryFactory(const char* factoryId) noexcept
{
    if (factoryId != nullptr
        && (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
            || std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0))
        return &factory;
    return nullptr;
}
} // namespace vorlune::clap
