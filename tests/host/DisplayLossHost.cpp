// A host whose X server goes away under an open editor, or that has no X
// server at all: loads the LV2 (its editor through the idle interface, as
// GTK hosts drive it) or the CLAP (its editor on the host's loop, through
// the timer and fd support CLAP hosts with editors offer), opens the editor
// in a window of its own, and keeps playing blocks for a few seconds while
// the test kills the X server. The host must live
// on and exit with 0; the LV2 editor must say it has closed.
//   vorlune_display_loss_host lv2 BINARY BUNDLE URI | clap BINARY | none-lv2 BINARY BUNDLE URI
#include "clap/ClapHost.h"
#include "support/BareHost.h"
#include "support/UridMap.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
float input[2][256] = { { 0.5f }, { 0.5f } };
float output[2][256];

// The host's window, on a connection it never uses again (a host whose own
// toolkit survives the loss is not what is tested).
unsigned long hostWindow()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 600, 400, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void playFor(double seconds, const std::function<bool()>& tick)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && tick())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int lv2(void* module, const char* bundle, const char* uri, bool withEditor)
{
    using UiEntry = const LV2UI_Descriptor* (*)(uint32_t);
    const LV2UI_Descriptor* ui = reinterpret_cast<UiEntry>(dlsym(module, "lv2ui_descriptor"))(0);
    static vorlune::test::UridMap urids;
    const LV2_Feature& mapFeature = urids.feature;
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    const auto [d, plugin] = vorlune::test::stereoLv2(module, bundle, features, input, output);
    if (d == nullptr)
        return 2;
    if (plugin == nullptr)
        return 3;
    d->activate(plugin);
    LV2UI_Handle editor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    if (withEditor)
    {
        const auto parent = hostWindow();
        if (parent == 0)
            return 4;
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*>(parent) };
        const LV2_Feature access { LV2_INSTANCE_ACCESS_URI, plugin };
        const LV2_Feature* uiFeatures[] = { &parentFeature, &access, &mapFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        editor = ui->instantiate(
            ui, uri, bundle, [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
            uiFeatures);
        idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        if (editor == nullptr || idle == nullptr)
            return 5;
        std::puts("editor open");
        std::fflush(stdout);
    }
    bool closed = false;
    playFor(4.0, [&] {
        d->run(plugin, 256);
        if (editor != nullptr && ! closed && idle->idle(editor) != 0)
        {
            closed = true;
            std::puts("editor closed");
            std::fflush(stdout);
        }
        return true;
    });
    if (editor != nullptr)
        ui->cleanup(editor);
    d->deactivate(plugin);
    d->cleanup(plugin);
    std::puts("host done");
    return 0;
}

// The host's side of CLAP's timer and fd support: one timer, the fds the
// plug-in asks to be watched.
struct HostLoop
{
    clap_id timer = CLAP_INVALID_ID;
    std::map<int, clap_posix_fd_flags_t> fds;
};
HostLoop loop;

const void* hostExtension(const clap_host*, const char* id)
{
    static const clap_host_timer_support timers {
        [](const clap_host*, uint32_t, clap_id* timer) {
            *timer = loop.timer = 1;
            return true;
        },
        [](const clap_host*, clap_id) {
            loop.timer = CLAP_INVALID_ID;
            return true;
        },
    };
    static const clap_host_posix_fd_support fds {
        [](const clap_host*, int fd, clap_posix_fd_flags_t flags) {
            loop.fds[fd] = flags;
            return true;
        },
        [](const clap_host*, int fd, clap_posix_fd_flags_t flags) {
            loop.fds[fd] = flags;
            return true;
        },
        [](const clap_host*, int fd) {
            loop.fds.erase(fd);
            return true;
        },
    };
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timers;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fds;
    return nullptr;
}

// One turn of the host's loop: the watched fds that are ready, then the timer.
void turnLoop(const clap_plugin* plugin)
{
    const auto* timers
        = static_cast<const clap_plugin_timer_support*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    const auto* fds
        = static_cast<const clap_plugin_posix_fd_support*>(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    std::vector<pollfd> watched;
    for (const auto& [fd, flags] : loop.fds)
        watched.push_back({ fd, POLLIN, 0 });
    if (! watched.empty() && ::poll(watched.data(), nfds_t(watched.size()), 0) > 0)
        for (const auto& w : watched)
            if ((w.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && loop.fds.count(w.fd) != 0)
                fds->on_fd(plugin, w.fd, CLAP_POSIX_FD_READ);
    if (loop.timer != CLAP_INVALID_ID)
        timers->on_timer(plugin, loop.timer);
}

int clap(void* module, const char* path)
{
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    if (entry == nullptr || ! entry->init(path))
        return 2;
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    static const clap_host host = vorlune::test::hostWith(nullptr, hostExtension);
    const clap_plugin* plugin = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    if (plugin == nullptr || ! plugin->init(plugin) || ! plugin->activate(plugin, 48000.0, 1, 256))
        return 3;
    const auto* gui = static_cast<const clap_plugin_gui*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    const auto parent = hostWindow();
    clap_window window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (parent == 0 || gui == nullptr || ! gui->create(plugin, CLAP_WINDOW_API_X11, false)
        || ! gui->set_parent(plugin, &window) || ! gui->show(plugin))
        return 4;
    std::puts("editor open");
    std::fflush(stdout);
    float* in[2] = { input[0], input[1] };
    float* out[2] = { output[0], output[1] };
    clap_audio_buffer inBuffer { in, nullptr, 2, 0, 0 };
    clap_audio_buffer outBuffer { out, nullptr, 2, 0, 0 };
    clap_input_events noEvents { nullptr, [](const clap_input_events*) -> uint32_t { return 0; },
                                 [](const clap_input_events*, uint32_t) -> const clap_event_header* {
                                     return nullptr;
                                 } };
    clap_process process {};
    process.frames_count = 256;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &noEvents;
    playFor(4.0, [&] {
        turnLoop(plugin);
        return plugin->process(plugin, &process) != CLAP_PROCESS_ERROR;
    });
    gui->destroy(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    std::puts("host done");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if ((mode != "clap" && argc != 5) || (mode == "clap" && argc != 3))
    {
        std::fputs("usage: vorlune_display_loss_host lv2|none-lv2 BINARY BUNDLE URI | clap BINARY\n", stderr);
        return 2;
    }
    // As every toolkit a host is built on does: X errors are reported, not fatal.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return 2;
    if (mode == "clap")
        return clap(module, argv[2]);
    return lv2(module, argv[3], argv[4], mode == "lv2");
}
