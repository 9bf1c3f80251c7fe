// libFuzzer target: the CLAP's state load through its own interface, from
// a stream that the input drives: its first byte chooses how the stream
// reads (whole reads, short ones, reads that claim more than they were asked
// for, a failure half-way), the rest is the state. The load must never write
// past its buffer or crash; when it says false, every parameter is as it
// was; when true, every one is finite and in range.
#include "clap/ClapHost.h"
#include "clap/ClapPlugin.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using vorlune::fuzz::check;

const clap_host host = vorlune::test::hostWith();
const clap_plugin_descriptor descriptor { CLAP_VERSION_INIT, "fuzz", "fuzz", "", "", "", "", "1", "", nullptr };

// Built once and reused for each input, so the state saved in the constructor is what puts the
// parameters back to known values between inputs.
struct Instance
{
    vorlune::clap::Plugin plugin { &host, &descriptor };
    const clap_plugin_state* state = nullptr;
    const clap_plugin_params* params = nullptr;
    std::string custom; // a state whose values are all the instance's own

    Instance()
    {
        // CLAP allows get_extension only after init, so this call has to come first.
        check(plugin.raw()->init(plugin.raw()), "init failed");
        state = static_cast<const clap_plugin_state*>(plugin.raw()->get_extension(plugin.raw(), CLAP_EXT_STATE));
        params = static_cast<const clap_plugin_params*>(plugin.raw()->get_extension(plugin.raw(), CLAP_EXT_PARAMS));
        // Accepts and drops whatever the plugin sends back, so the flush below never sees a full
        // output queue.
        clap_output_events out { nullptr, [](const clap_output_events*, const clap_event_header*) { return true; } };
        struct Events
        {
            clap_event_param_value values[8];
        } events {};
        // Plain values in the order of the parameter indices; the id of each is looked up below,
        // since a CLAP id need not equal its index.
        const double set[8] = { 70.0, 40.0, 12.0, 34.0, 56.0, 78.0, 2.5, 61.0 };
        for (uint32_t i = 0; i < 8; ++i)
        {
            clap_param_info info {};
            params->get_info(plugin.raw(), i, &info);
            auto& e = events.values[i];
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = info.id;
            // In CLAP, -1 is the wildcard: the event addresses the parameter as a whole, not one
            // note, port, channel or key.
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = set[i];
        }
        clap_input_events in { &events, [](const clap_input_events*) -> uint32_t { return 8; },
                               [](const clap_input_events* list, uint32_t i) -> const clap_event_header* {
                                   return &static_cast<Events*>(list->ctx)->values[i].header;
                               } };
        // Flush delivers the events without any audio processing. It must come before the save, or
        // the saved state would not hold these values.
        params->flush(plugin.raw(), &in, &out);
        // Reports each write as complete and appends it, so a state saved in several pieces ends
        // up whole and in order.
        clap_ostream stream { &custom, [](const clap_ostream* s, const void* data, uint64_t n) -> int64_t {
                                 static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), n);
                                 return int64_t(n);
                             } };
        check(state->save(plugin.raw(), &stream), "save failed");
    }

    // Reads the values back in index order and aborts on a bad one, so calling it is a check even
    // when the result is dropped.
    std::vector<double> values()
    {
        std::vector<double> v;
        for (uint32_t i = 0; i < 8; ++i)
        {
            clap_param_info info {};
            params->get_info(plugin.raw(), i, &info);
            double value = 0.0;
            params->get_value(plugin.raw(), info.id, &value);
            check(std::isfinite(value) && value >= info.min_value && value <= info.max_value,
                  "a value not finite or out of range");
            v.push_back(value);
        }
        return v;
    }

    // The two low bits of mode pick the behaviour and the other six, as mode / 4 (0 to 63), vary
    // its sizes.
    bool load(const uint8_t* data, size_t size, uint8_t mode)
    {
        struct Reader
        {
            const uint8_t* data;
            size_t size, at;
            uint8_t mode;
            int reads;
        } reader { data, size, 0, mode, 0 };
        clap_istream stream { &reader, [](const clap_istream* s, void* buffer, uint64_t asked) -> int64_t {
                                 auto& r = *static_cast<Reader*>(s->ctx);
                                 ++r.reads;
                                 const auto left = r.size - r.at;
                                 switch (r.mode % 4)
                                 {
                                     case 1: // short reads
                                         // From 1 to 61 bytes, never 0, which would read as the
                                         // end of the stream. Mode 5 allows 3 bytes on the first
                                         // read (1 + (1 + 1) % 61), then 4.
                                         asked = std::min<uint64_t>(asked, 1 + (r.mode / 4 + r.reads) % 61);
                                         break;
                                     case 2: // claims more than it was asked for
                                         if (left > 0)
                                         {
                                             // Only the returned count is false: the copy stays
                                             // within both the buffer and the input. With mode 6,
                                             // a request for 100 bytes returns 102.
                                             std::memcpy(buffer, r.data + r.at, std::min<uint64_t>(asked, left));
                                             r.at += std::min<uint64_t>(asked, left);
                                             return int64_t(asked) + 1 + r.mode / 4;
                                         }
                                         return 0;
                                     case 3: // fails half-way
                                         // Tested before each read, so a large first read can
                                         // still deliver everything and the next one fails. With 0
                                         // or 1 bytes, the very first read fails.
                                         if (r.at >= r.size / 2)
                                             return -1;
                                         break;
                                     default:
                                         break;
                                 }
                                 // Once nothing is left this is 0, and the 0 returned tells the
                                 // plugin that the stream has ended.
                                 const auto n = std::min<uint64_t>(asked, left);
                                 std::memcpy(buffer, r.data + r.at, n);
                                 r.at += n;
                                 return int64_t(n);
                             } };
        return state->load(plugin.raw(), &stream);
    }
};

Instance& instance()
{
    static auto* i = new Instance(); // lives for the whole run
    return *i;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no mode, and size - 1 below would wrap round.
    if (size == 0)
        return 0;
    auto& i = instance();
    const auto& custom = i.custom;
    // Mode 0 gives whole reads. Starting from the same values makes each result independent of the
    // inputs before it.
    check(i.load(reinterpret_cast<const uint8_t*>(custom.data()), custom.size(), 0), "the custom state was refused");
    const auto before = i.values();
    // A one-byte input loads an empty state. After a load that succeeds, values() is called for
    // its range checks alone.
    if (! i.load(data + 1, size - 1, data[0]))
        check(i.values() == before, "a refused load changed a value");
    else
        i.values();
    return 0;
}
