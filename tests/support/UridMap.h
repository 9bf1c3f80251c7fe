// A host's URID map for the tests that load the LV2 binary themselves
// (dlopen, no lilv): each URI a number of its own, and the feature that
// hands it to the plug-in.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace vorlune::test
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this, [](LV2_URID_Map_Handle h, const char* uri) {
                          auto& known = static_cast<UridMap*>(h)->ids;
                          auto& id = known[uri];
                          if (id == 0)
                              id = LV2_URID(known.size());
                          return id;
                      } };
    LV2_Feature feature { LV2_URID__map, &map };

    UridMap() = default;
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
};
} // namespace vorlune::test
