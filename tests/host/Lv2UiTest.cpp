// The LV2 editor in a host's window of our own (Xlib, no toolkit, so the
// host's units are pixels): it opens at 600 x 400 times the host's
// ui:scaleFactor, or the desktop's scale without one, asks the host for that
// size, fills the area the host then gives it, and takes a new scale the
// host sets through the options interface.
#include "support/Lv2Host.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace
{
struct Size
{
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << "x" << s.height; }

Size geometry(Display* display, Window window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth);
    return { int(w), int(h) };
}

// A host's side of an open editor: its parent window, which follows the
// editor's resize requests as a host's area does.
struct Host
{
    Display* display = XOpenDisplay(nullptr);
    Window parent = 0;
    Size requested;
    ~Host()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& host = *static_cast<Host*>(handle);
        host.requested = { width, height };
        XResizeWindow(host.display, host.parent, unsigned(width), unsigned(height));
        XFlush(host.display);
        return 0;
    }
};
} // namespace

TEST(Lv2Ui, OpensAtTheHostsScaleOrTheDesktopsAndFillsTheHostsArea)
{
    if (Host probe; probe.display == nullptr)
        GTEST_SKIP() << "no X display";
    unsetenv("GDK_SCALE");
    // As every toolkit a host is built on does: X errors are reported, not
    // fatal (JUCE leaves that to the host inside a plug-in).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    vorlune::test::Lv2Host plugins(VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, 48000.0, 256);
    LilvInstance* instance = plugins.instantiate();
    ASSERT_NE(instance, nullptr);
    void* library = dlopen(VORLUNE_LV2_BINARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    const auto* ui = reinterpret_cast<Entry>(dlsym(library, "lv2ui_descriptor"))(0);
    ASSERT_NE(ui, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    const auto* options = static_cast<const LV2_Options_Interface*>(ui->extension_data(LV2_OPTIONS__interface));
    const auto* uiResize = static_cast<const LV2UI_Resize*>(ui->extension_data(LV2_UI__resize));
    ASSERT_TRUE(idle != nullptr && options != nullptr && uiResize != nullptr);
    const LV2_URID scaleKey = plugins.mapped(LV2_UI__scaleFactor), floatType = plugins.mapped(LV2_ATOM__Float);

    // No scale from the host: the desktop's (1 on this bare display).
    for (const std::optional<float> hostScale : { std::optional<float>(), std::optional(1.5f), std::optional(2.0f) })
    {
        SCOPED_TRACE(hostScale ? std::to_string(*hostScale) : "no host scale");
        Host host;
        host.parent = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow(host.display, host.parent);
        XSync(host.display, False);

        float scale = hostScale.value_or(0.0f);
        const LV2_Options_Option hostOptions[] = {
            { LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof(float), floatType, &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        LV2UI_Resize resize { &host, Host::resize };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*>(host.parent) };
        const LV2_Feature access { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(instance) };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(hostOptions) };
        const LV2_Feature mapFeature { LV2_URID__map, plugins.uridMap() };
        const LV2_Feature* withScale[]
            = { &parentFeature, &access, &resizeFeature, &optionsFeature, &mapFeature, nullptr };
        const LV2_Feature* withoutScale[] = { &parentFeature, &access, &resizeFeature, &mapFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = ui->instantiate(
            ui, VORLUNE_LV2_URI, VORLUNE_LV2_BUNDLE, [](auto...) {}, nullptr, &widget,
            hostScale ? withScale : withoutScale);
        ASSERT_NE(handle, nullptr);
        const auto window = Window(reinterpret_cast<uintptr_t>(widget));
        const auto settle = [&] {
            for (int i = 0; i < 30; ++i)
            {
                idle->idle(handle);
                XSync(host.display, False);
                usleep(10000);
            }
        };
        settle();
        const float s = hostScale.value_or(1.0f);
        const Size expected { int(600 * s), int(400 * s) };
        EXPECT_EQ(host.requested, expected);
        EXPECT_EQ(geometry(host.display, window), expected);
        EXPECT_EQ(geometry(host.display, host.parent), expected);
        // A host whose area is not laid out yet tells a size of 1 x 1 (GTK
        // does): no size to fit, so the editor keeps its own.
        uiResize->ui_resize(handle, 1, 1);
        settle();
        EXPECT_EQ(geometry(host.display, window), expected);

        if (hostScale)
        {
            // The host's scale changes (the window moved to another screen).
            scale = 2.5f;
            options->set(handle, hostOptions);
            settle();
            EXPECT_EQ(geometry(host.display, window), (Size { 1500, 1000 }));
            EXPECT_EQ(host.requested, (Size { 1500, 1000 }));
        }
        ui->cleanup(handle);
        XDestroyWindow(host.display, host.parent);
        XSync(host.display, False);
    }
}
