// The least a host does: an LV2 or CLAP binary already opened by dlopen,
// one instance made, connected and activated (the LV2 plays one block),
// nothing cleaned up. For the programs that check what a module does
// around such an instance (at exit, while idle).
// Each returns 0, 2 without the format's entry, 3 without an instance.
#pragma once

#include "clap/ClapHost.h"
#include "support/UridMap.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

namespace vorlune::test
{
// The first plug-in of an LV2 binary already opened, instantiated at 48 kHz
// with the given features and its audio ports connected to the caller's
// buffers (ports 0 and 1 the inputs, 2 and 3 the outputs); not activated.
// Without the entry the descriptor is null, without an instance the handle.
struct Lv2Stereo
{
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
};
template <size_t Frames>
Lv2Stereo stereoLv2(void* module, const char* path, const LV2_Feature* const* features, float (&input)[2][Frames],
                    float (&output)[2][Frames])
{
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2_descriptor"));
    Lv2Stereo made { entry != nullptr ? entry(0) : nullptr };
    if (made.descriptor == nullptr)
        return made;
    made.instance = made.descriptor->instantiate(made.descriptor, 48000.0, path, features);
    if (made.instance != nullptr)
        for (uint32_t c = 0; c < 2; ++c)
        {
            made.descriptor->connect_port(made.instance, c, input[c]);
            made.descriptor->connect_port(made.instance, 2 + c, output[c]);
        }
    return made;
}

inline int bareLv2(void* module, const char* path)
{
    static float input[2][64] = { { 1.0f }, { 1.0f } };
    static float output[2][64];
    static UridMap urids;
    static const LV2_Feature* features[] = { &urids.feature, nullptr };
    const Lv2Stereo lv2 = stereoLv2(module, path, features, input, output);
    if (lv2.descriptor == nullptr)
        return 2;
    if (lv2.instance == nullptr)
        return 3;
    lv2.descriptor->activate(lv2.instance);
    lv2.descriptor->run(lv2.instance, 64);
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
