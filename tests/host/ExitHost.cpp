// A host that does not clean up: loads the LV2 or the CLAP binary through
// dlopen, makes an instance that plays a block, and then returns from main
// with the instance alive (or, for the CLAP, after unloading the module
// without the entry's deinit). Hosts that crash or hang at exit are common,
// and the crash is blamed on the plug-in: this one must exit with 0.
//   vorlune_exit_host lv2 BINARY | clap BINARY | clap-unload BINARY
#include "clap/ClapHost.h"
#include "support/UridMap.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{
float input[2][64] = { { 1.0f }, { 1.0f } };
float output[2][64];

int lv2(void* module, const char* path)
{
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2_descriptor"));
    const LV2_Descriptor* d = entry != nullptr ? entry(0) : nullptr;
    if (d == nullptr)
        return 2;
    static vorlune::test::UridMap urids;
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

int clap(void* module, const char* path, bool unload)
{
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    if (entry == nullptr || ! entry->init(path))
        return 2;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    static const clap_host host = vorlune::test::hostWith();
    const clap_plugin* plugin = factory != nullptr
        ? factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id)
        : nullptr;
    if (plugin == nullptr || ! plugin->init(plugin) || ! plugin->activate(plugin, 48000.0, 1, 64))
        return 3;
    if (unload)
    {
        dlclose(module);
        // Time for anything the module left running to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fputs("usage: vorlune_exit_host lv2|clap|clap-unload BINARY\n", stderr);
        return 2;
    }
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "lv2")
        return lv2(module, argv[2]);
    return clap(module, argv[2], mode == "clap-unload");
}
