// A loaded, activated Vorlune that nobody plays, with no editor: how often
// its threads wake. Counts every thread's sleeps ended (its voluntary
// context switches, from /proc/self/task) over SECONDS and prints the wake-ups a second, each
// thread's beside its name; exits 1 above the budget of 40 a second (the
// 33 ms timer's own and JUCE's timer thread's).
//   vorlune_idle_host lv2|clap BINARY [SECONDS]
#include "clap/ClapHost.h"
#include "support/UridMap.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace
{
constexpr double kBudget = 40.0; // wake-ups a second, the whole process

float input[2][64] = { { 1.0f }, { 1.0f } };
float output[2][64];

struct Thread
{
    std::string name;
    long switches = 0;
};

// Every thread of this process: its name and its context switches so far.
std::map<std::string, Thread> threads()
{
    std::map<std::string, Thread> all;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream status(task.path() / "status");
        Thread t;
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Name:", 0) == 0)
                t.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.switches = std::atol(line.c_str() + line.find(':') + 1);
        }
        all[task.path().filename().string()] = t;
    }
    return all;
}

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
    const auto before = threads();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = threads();
    long total = 0;
    for (const auto& [tid, t] : after)
    {
        const auto was = before.find(tid);
        const long woke = t.switches - (was != before.end() ? was->second.switches : 0);
        total += woke;
        std::printf("  thread %-8s %-16s %8.1f a second\n", tid.c_str(), t.name.c_str(), double(woke) / seconds);
    }
    const double rate = double(total) / seconds;
    std::printf("%s: %.1f wake-ups a second over %.0f s (at most %.0f)\n", format.c_str(), rate, seconds, kBudget);
    return rate <= kBudget ? 0 : 1;
}
