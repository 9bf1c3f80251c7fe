// The LV2 binary's two entry points (its only exported symbols): the
// plug-in's descriptor and its editor's.
#include "hosting/Guarded.h"
#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Ui.h"

#include <cstring>

namespace
{
using vorlune::hosting::guarded;
using vorlune::lv2::Plugin;

// The handle is the Plugin pointer that instantiate returned, so the cast back from void is exact;
// a null handle must not reach it.
Plugin& from(LV2_Handle handle) { return *static_cast<Plugin*>(handle); }

const void* extensionData(const char* uri)
{
    // Static, because the host keeps using the returned pointer after this call.
    static const LV2_State_Interface state {
        [](LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle s, uint32_t, const LV2_Feature* const*) {
            // Status codes from save pass through unchanged; only an exception turns into the
            // unknown error.
            return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return from(h).save(store, s); });
        },
        [](LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle s, uint32_t,
           const LV2_Feature* const*) {
            return guarded(LV2_STATE_ERR_UNKNOWN, [&] { return from(h).restore(retrieve, s); });
        },
    };
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

// Fields are positional, in LV2's order. connectPort and run need no guard, being noexcept
// themselves. The host holds the instance until cleanup deletes it.
const LV2_Descriptor descriptor {
    VORLUNE_LV2_URI,
    [](const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle {
        // The result type is spelled out because a bare nullptr would deduce nullptr_t, to which a
        // Plugin pointer cannot convert.
        return guarded<LV2_Handle>(nullptr, [&] { return Plugin::create(rate, features); });
    },
    [](LV2_Handle h, uint32_t port, void* data) { from(h).connectPort(port, data); },
    [](LV2_Handle h) { guarded([h] { from(h).activate(); }); },
    [](LV2_Handle h, uint32_t frames) { from(h).run(frames); },
    [](LV2_Handle h) { guarded([h] { from(h).deactivate(); }); },
    [](LV2_Handle h) { guarded([h] { delete &from(h); }); },
    extensionData,
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &descriptor : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? vorlune::lv2::uiDescriptor() : nullptr;
}
