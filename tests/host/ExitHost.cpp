// A host that does not clean up: loads the LV2 or the CLAP binary through
// dlopen, makes an instance that plays a block, and then returns from main
// with the instance alive (or, for the CLAP, after unloading the module
// without the entry's deinit). Hosts that crash or hang at exit are common,
// and the crash is blamed on the plug-in: this one must exit with 0.
//   vorlune_exit_host lv2 BINARY | clap BINARY | clap-unload BINARY
#include "support/BareHost.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{
int clap(void* module, const char* path, bool unload)
{
    if (const int status = vorlune::test::bareClap(module, path); status != 0)
        return status;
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
        return vorlune::test::bareLv2(module, argv[2]);
    return clap(module, argv[2], mode == "clap-unload");
}
