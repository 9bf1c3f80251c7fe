#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lv2/Lv2Ui.h"

#include "hosting/EditorHolder.h"
#include "hosting/Guarded.h"
#include "hosting/JuceRuntime.h"
#include "lv2/Lv2Features.h"
#include "lv2/Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <dlfcn.h>
#include <poll.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vorlune::lv2
{
namespace
{
// The desktop's scale, as a standalone app's window takes it: the desktop's
// setting (XSETTINGS, which GTK reads too), else GDK_SCALE, else 1.
float desktopScale()
{
    if (auto* settings = juce::XWindowSystem::getInstance()->getXSettings())
        if (const auto s = settings->getSetting(juce::XWindowSystem::getWindowScalingFactorSettingName());
            s.isValid() && s.integerValue > 0)
            return float(s.integerValue);
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk != nullptr && std::atoi(gdk) > 0)
        return float(std::atoi(gdk));
    return 1.0f;
}

// How many pixels the host gives per unit of a size it is told: GTK 3's
// scale inside a GTK 3 host (its embedding takes sizes in GTK's units),
// pixels anywhere else. Asked of the GTK already loaded into the host.
float hostUnits()
{
    void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (gtk == nullptr)
        return 1.0f;
    using ScreenFn = void* (*)();
    using ScaleFn = int (*)(void*, int);
    const auto screen = reinterpret_cast<ScreenFn>(dlsym(gtk, "gdk_screen_get_default"));
    const auto scale = reinterpret_cast<ScaleFn>(dlsym(gtk, "gdk_screen_get_monitor_scale_factor"));
    int units = 1;
    if (screen != nullptr && scale != nullptr)
        if (void* s = screen(); s != nullptr)
            units = scale(s, 0);
    dlclose(gtk);
    return units > 0 ? float(units) : 1.0f;
}

class Ui final : private hosting::EditorHolder,
                 private juce::ComponentListener,
                 private juce::AudioProcessorParameter::Listener
{
public:
    Ui(Plugin& pluginIn, ::Window parentIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
       const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, std::optional<float> hostScale)
        : EditorHolder(pluginIn.processor()), plugin(pluginIn), parent(parentIn), write(writeIn),
          controller(controllerIn), hostResize(resizeIn), touch(touchIn)
    {
        scale = hostScale.value_or(desktopScale());
        units = hostUnits();
        createEditor();
        if (editor != nullptr)
        {
            editor->setScaleFactor(scale);
            editor->addComponentListener(this);
        }
        fitEditor();
        addToDesktop(0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(parent)));
        setVisible(true);
        parentSize = parentArea();
        tellHost();
        for (size_t i = 0; i < Plugin::kParameters; ++i)
            plugin.parameter(i).addListener(this);
    }

    ~Ui() override
    {
        for (size_t i = 0; i < Plugin::kParameters; ++i)
        {
            plugin.parameter(i).removeListener(this);
            plugin.setEditing(i, false);
        }
        if (editor != nullptr)
            editor->removeComponentListener(this);
        deleteEditor();
        removeFromDesktop();
    }

    LV2UI_Widget widget() { return reinterpret_cast<LV2UI_Widget>(getWindowHandle()); }

    // The host's idle call: display events and messages, then the area.
    // Non-zero, as LV2 has it, once the UI has closed (its display gone).
    int idle()
    {
        if (closedForLostDisplay())
            return 1;
        std::vector<pollfd> fds;
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back({ fd, POLLIN, 0 });
        if (! fds.empty() && poll(fds.data(), nfds_t(fds.size()), 0) > 0)
            for (const auto& p : fds)
                if ((p.revents & POLLIN) != 0)
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(p.fd);
        plugin.deliverHostValues();
        hosting::HostDrivenLoop::dispatch();
        if (closedForLostDisplay())
            return 1;
        followHostArea();
        return 0;
    }

    // The host tells the UI its area's size (in its units).
    int resizedByHost(int width, int height)
    {
        fitArea(juce::roundToInt(float(width) * units), juce::roundToInt(float(height) * units), scale);
        return 0;
    }

    void setScale(float newScale)
    {
        if (! (newScale > 0.0f) || newScale == scale || editor == nullptr)
            return;
        scale = newScale;
        editor->setScaleFactor(scale);
        fitEditor();
        tellHost();
    }

    float currentScale() const noexcept { return scale; }

private:
    // The size of the window the host gave as parent, in pixels.
    juce::Rectangle<int> parentArea() const
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr)
            return {};
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (juce::X11Symbols::getInstance()->xGetGeometry(display, parent, &root, &x, &y, &width, &height, &border,
                                                          &depth)
            == 0)
            return {};
        return { int(width), int(height) };
    }

    // A host that gives its area a new size (a user's drag of its window)
    // has the editor take it; a host that sizes the UI's own window to a
    // number in its units (suil does) gets the window back at the editor's
    // size, which fills the area the host made for it.
    void followHostArea()
    {
        if (const auto area = parentArea(); ! area.isEmpty() && area != parentSize)
        {
            parentSize = area;
            if (area != getLocalBounds())
                fitArea(area.getWidth(), area.getHeight(), scale);
        }
        if (getLocalBounds() != physical())
            fitEditor();
    }

    // The editor's size in the host's units.
    juce::Rectangle<int> inHostUnits() const
    {
        const auto area = physical();
        return { juce::roundToInt(float(area.getWidth()) / units), juce::roundToInt(float(area.getHeight()) / units) };
    }

    // The window's size hints, which suil's GTK embedding reads as the UI's
    // natural and least size. JUCE writes its own with every change of the
    // window's bounds, so they are written again after each.
    void resized() override
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr || ! isOnDesktop())
            return;
        const auto size = inHostUnits();
        XSizeHints hints {};
        hints.flags = PBaseSize | PMinSize;
        hints.base_width = hints.min_width = size.getWidth();
        hints.base_height = hints.min_height = size.getHeight();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSetWMNormalHints(display, ::Window(getWindowHandle()), &hints);
        // The host reads them through its own connection to the display.
        juce::X11Symbols::getInstance()->xSync(display, False);
    }

    // The hints, then a resize request.
    void tellHost()
    {
        resized();
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize(hostResize->handle, inHostUnits().getWidth(), inHostUnits().getHeight());
    }

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        // The editor resized itself (its corner, its panel): tell the host.
        if (! wasResized || fitting)
            return;
        fitEditor();
        tellHost();
    }

    size_t positionOf(int parameterIndex) const noexcept
    {
        for (size_t i = 0; i < Plugin::kParameters; ++i)
            if (plugin.parameter(i).getParameterIndex() == parameterIndex)
                return i;
        return Plugin::kParameters;
    }

    // The editor's changes and the curve's reach the host's ports (message
    // thread); the values the host set itself are not sent back.
    void parameterValueChanged(int index, float) override
    {
        if (plugin.deliveringHostValues() || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        if (const auto i = positionOf(index); i < Plugin::kParameters)
        {
            auto& p = plugin.parameter(i);
            const float value = p.plain();
            write(controller, Plugin::portIndex(i), sizeof(float), 0, &value);
        }
    }

    // An edit in the editor is a touch of the host's control (automation in
    // touch mode), and the host's echoes during it are not taken.
    void parameterGestureChanged(int index, bool starting) override
    {
        if (const auto i = positionOf(index); i < Plugin::kParameters)
        {
            plugin.setEditing(i, starting);
            if (touch != nullptr)
                touch->touch(touch->handle, Plugin::portIndex(i), starting);
        }
    }

    Plugin& plugin;
    ::Window parent;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* touch;
    float scale = 1.0f, units = 1.0f;
    juce::Rectangle<int> parentSize;
};

LV2_URID scaleFactorKey(LV2_URID_Map* map) { return map->map(map->handle, LV2_UI__scaleFactor); }

// The host's UI thread is JUCE's message thread from before the editor is
// made until after it is gone.
struct Handle
{
    hosting::HostDrivenLoop loop;
    std::unique_ptr<Ui> ui;
    LV2_URID_Map* map = nullptr;
    float reportedScale = 1.0f;
};

std::optional<float> hostScaleFrom(const LV2_Options_Option* options, LV2_URID_Map* map)
{
    if (options == nullptr)
        return {};
    const auto key = scaleFactorKey(map);
    const auto atomFloat = map->map(map->handle, LV2_ATOM__Float);
    for (auto* o = options; o->key != 0; ++o)
        if (o->key == key && o->type == atomFloat && o->size == sizeof(float) && o->value != nullptr)
            if (const float s = *static_cast<const float*>(o->value); s > 0.0f)
                return s;
    return {};
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = static_cast<Plugin*>(const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI)));
    const auto parent = reinterpret_cast<juce::pointer_sized_uint>(feature(features, LV2_UI__parent));
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    if (plugin == nullptr || parent == 0 || map == nullptr || widget == nullptr)
        return nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    auto handle = std::make_unique<Handle>();
    handle->map = map;
    handle->ui = std::make_unique<Ui>(*plugin, ::Window(parent), write, controller,
                                      static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)),
                                      static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch)),
                                      hostScaleFrom(options, map));
    *widget = handle->ui->widget();
    return handle.release();
}

Ui& uiOf(LV2UI_Handle handle) { return *static_cast<Handle*>(handle)->ui; }

uint32_t getOptions(LV2_Handle handle, LV2_Options_Option* options)
{
    auto* h = static_cast<Handle*>(handle);
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == scaleFactorKey(h->map))
        {
            h->reportedScale = h->ui->currentScale();
            o->size = sizeof(float);
            o->type = h->map->map(h->map->handle, LV2_ATOM__Float);
            o->value = &h->reportedScale;
        }
    return LV2_OPTIONS_SUCCESS;
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options)
{
    auto* h = static_cast<Handle*>(handle);
    if (const auto s = hostScaleFrom(options, h->map))
        h->ui->setScale(*s);
    return LV2_OPTIONS_SUCCESS;
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idle { [](LV2UI_Handle h) { return uiOf(h).idle(); } };
    static const LV2UI_Resize resize { nullptr, [](LV2UI_Feature_Handle h, int width, int height) {
                                          return uiOf(h).resizedByHost(width, height);
                                      } };
    static const LV2_Options_Interface options { getOptions, setOptions };
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &options;
    return nullptr;
}
} // namespace

const LV2UI_Descriptor* uiDescriptor() noexcept
{
    static const juce::String uri = juce::String(VORLUNE_LV2_URI) + uiSuffix;
    static const LV2UI_Descriptor descriptor {
        uri.toRawUTF8(),
        [](const LV2UI_Descriptor* d, const char* pluginUri, const char* bundle, LV2UI_Write_Function write,
           LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
            return hosting::guarded<LV2UI_Handle>(
                nullptr, [&] { return instantiate(d, pluginUri, bundle, write, controller, widget, features); });
        },
        [](LV2UI_Handle handle) { hosting::guarded([handle] { delete static_cast<Handle*>(handle); }); },
        // Port changes need no forwarding: the editor shows the processor's
        // parameters, which the plug-in takes from the ports.
        [](LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        extensionData,
    };
    return &descriptor;
}
} // namespace vorlune::lv2
