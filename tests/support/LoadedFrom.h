// Which copy of a plug-in a host really loaded. A host that finds plug-ins by
// URI or on a search path can load an installed copy (~/.lv2, /usr/lib/lv2,
// ...) instead of the bundle a test asked for; the shared objects mapped into
// this process say which one it was. Plain C++ (glibc's dl_iterate_phdr).
#pragma once

#include <link.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vorlune::test
{
// The files of the shared objects mapped into this process.
inline std::vector<std::string> loadedObjects()
{
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// Empty when the bundle's binary is loaded and no other file of the same name
// is; otherwise what was asked for and what was loaded, both paths named.
inline std::string loadedOtherThan(const std::string& bundle)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto root = fs::weakly_canonical(bundle, error);
    std::set<std::string> binaries; // the file names of the bundle's binaries
    for (fs::recursive_directory_iterator it(root, error), end; ! error && it != end; it.increment(error))
        if (it->path().extension() == ".so")
            binaries.insert(it->path().filename().string());
    if (binaries.empty())
        return "no binary (*.so) in the bundle asked for: " + root.string();

    bool ours = false;
    std::string others;
    for (const auto& object : loadedObjects())
    {
        const fs::path path(object);
        if (binaries.count(path.filename().string()) == 0)
            continue;
        const auto canonical = fs::weakly_canonical(path, error).string();
        if (canonical.rfind(root.string() + "/", 0) == 0)
            ours = true;
        else
            others += "\n  loaded instead: " + canonical;
    }
    if (ours && others.empty())
        return {};
    return "asked for the bundle " + root.string() + (ours ? "" : ", whose binary is not loaded") + others;
}
} // namespace vorlune::test
