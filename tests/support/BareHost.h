// The least a host does: an LV2 or CLAP binary already opened by dlopen,
// one instance made, connected and activated (the LV2 plays one block),
// nothing cleaned up. For the programs that check what a module does
// around such an instance (at exit, while idle).
// Each returns 0, 2 without the format's entry, 3 without an instance.
#pragma once

#include "clap/ClapHost.h"
#include "support/UridMap.h"

#include <dlfcn.h>

namespace vorlune::test
{
inline int bareLv2(void* module, const char* path)
{
    static float input[2][64] = { { 1.0f }, { 1.0f } };
    static float output[2][64];
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2_descriptor"));
    const LV2_Descriptor* d = entry != nullptr ? entry(0) : nullptr;
    if (d == nullptr)
        return 2;
    static UridMap urids;
    static const LV2_Feature* features[] = { &urids.feature, nullptr };
    LV2_Handle instance = d->instantiate(d, 48000.0, path, features);
    if (instance == nullptr)
        return 3;
    // Ports 0 and 1 are the inputs, 2 and 3 the outputs.
    for (uint32_t c = 0; c < 2; ++c)
    {
        d->connect_port(instance, c, input[c]);
        d->connect_port(instance, 2 + c, output[c]);
    }
    d->activate(instance);
    d->run(instance, 64);
    return 0;
}

inline int bareClap(void* module, const char* path)
{
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    if (entry == nullptr || ! entry->init(path))
        return 2;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    static const clap_host host = hostWith();
    const clap_plugin* plugin = factory != nullptr
        ? factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id)
        : nullptr;
    return plugin != nullptr && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, 64) ? 0 : 3;
}
} // namespace vorlune::test
