// A loaded, activated Vorlune that nobody plays, with no editor: how often
// its threads wake (support/Wakeups.h) over SECONDS, each thread's beside
// its name; exits 1 above the budget.
//   vorlune_idle_host lv2|clap BINARY [SECONDS]
#include "support/BareHost.h"
#include "support/Wakeups.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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
    if ((format == "lv2" ? vorlune::test::bareLv2(module, argv[2]) : vorlune::test::bareClap(module, argv[2])) != 0)
    {
        std::fprintf(stderr, "vorlune_idle_host: the %s would not load and activate\n", format.c_str());
        return 2;
    }
    std::map<std::string, long> each;
    const double rate = vorlune::test::idleWakeRate(seconds, &each);
    for (const auto& [thread, woke] : each)
        std::printf("  thread %-28s %8.1f a second\n", thread.c_str(), double(woke) / seconds);
    const double budget = vorlune::test::kIdleWakeupsBudget;
    std::printf("%s: %.1f wake-ups a second over %.0f s (at most %.0f)\n", format.c_str(), rate, seconds, budget);
    return rate <= budget ? 0 : 1;
}
