// A feature's data from the list a host hands to instantiate (the plug-in's
// and the editor's), or null where the host gives none.
#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace vorlune::lv2
{
inline const void* feature(const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}
} // namespace vorlune::lv2
