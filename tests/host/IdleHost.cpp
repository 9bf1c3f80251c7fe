// A loaded, activated Vorlune that nobody plays, with no editor: how often
// its threads wake (support/Wakeups.h) over SECONDS, each thread's beside
// its name; exits 1 above the budget.
//   vorlune_idle_host lv2|clap BINARY [SECONDS]
#include "clap/ClapHost.h"
#include "support/UridMap.h"
#include "support/Wakeups.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace
{
float input[2][64] = { { 1.0f }, { 1.0f } };
float output[2][64];

bool loadLv2(void* module, const char* path)
{
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2_descriptor"));
    const LV2_Descriptor* d = entry != nullptr ? entry(0) : nullptr;
    if (d == nullptr)
        return false;
    static vorlune::test::UridMap urids;
    static const LV2_Feature* features[] = { &urids.feature, nullptr };
    LV2_Handle instance = d->instantiate(d, 48000.0, path, features);
    if (instance == nullptr)
        return false;
    // Ports 0 and 1 are the inputs, 2 and 3 the outputs.
    for (uint32_t c = 0; c < 2; ++c)
    {
        d->connect_port(instance, c, input[c]);
        d->connect_port(instance, 2 + c, output[c]);
    }
    d->activate(instance);
    d->run(instance, 64);
    return true;
}

bool loadClap(void* module, const char* path)
{
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    if (entry == nullptr || ! entry->init(path))
        return false;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    static const clap_host host = vorlune::test::hostWith();
    const clap_plugin* plugin = factory != nullptr
        ? factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id)
        : nullptr;
    return plugin != nullptr && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, 64);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs("usage: vorlune_idle_host lv2|clap BINARY [SECONDS]\n", stderr);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const std::string format = argv[1];
    if (! (format == "lv2" ? loadLv2(module, argv[2]) : loadClap(module, argv[2])))
    {
        std::fprintf(stderr, "vorlune_idle_host: the %s would not load and activate\n", format.c_str());
        return 2;
    }
    // Whatever starting up did is left out.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = vorlune::test::threadWakes();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::map<std::string, long> each;
    const long total = vorlune::test::wakesBetween(before, vorlune::test::threadWakes(), &each);
    for (const auto& [thread, woke] : each)
        std::printf("  thread %-28s %8.1f a second\n", thread.c_str(), double(woke) / seconds);
    const double rate = double(total) / seconds;
    const double budget = vorlune::test::kIdleWakeupsBudget;
    std::printf("%s: %.1f wake-ups a second over %.0f s (at most %.0f)\n", format.c_str(), rate, seconds, budget);
    return rate <= budget ? 0 : 1;
}
