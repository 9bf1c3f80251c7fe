// Puts the plug-in's editor into a host's X11 window. The Gui methods forward to one Window, which
// holds the editor and, where the host offers both timers and file descriptors, hands JUCE's event
// loop to the host. The host's callbacks then come in through onTimer and onFd and end in a
// dispatch of JUCE's messages. The host speaks in physical pixels; the scale kept from setScale
// converts them to the editor's units.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "clap/ClapGui.h"
#include "hosting/EditorHolder.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace vorlune::clap
{
struct Gui::Window final : public hosting::EditorHolder,
                           private juce::ComponentListener,
                           private juce::LinuxEventLoopInternal::Listener
{
    Window(juce::AudioProcessor& processorIn, const clap_host* hostIn) : EditorHolder(processorIn), host(hostIn)
    {
        timers = static_cast<const clap_host_timer_support*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
        fds = static_cast<const clap_host_posix_fd_support*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
        hostGui = static_cast<const clap_host_gui*>(host->get_extension(host, CLAP_EXT_GUI));
        if (timers != nullptr && fds != nullptr && timers->register_timer != nullptr && fds->register_fd != nullptr)
        {
            // From here on a filled hostLoop means that both extensions exist, so later code tests
            // it alone before using them.
            hostLoop.emplace();
            // A tick every 10 ms; if the host refuses, the invalid id keeps the destructor from
            // unregistering a timer that never was.
            if (! timers->register_timer(host, 10, &timer))
                timer = CLAP_INVALID_ID;
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
            // The listener hears only later changes, so descriptors JUCE already watches are given
            // to the host here.
            fdCallbacksChanged();
        }
        createEditor();
        if (editor != nullptr)
            editor->addComponentListener(this);
        fitEditor();
    }

    ~Window() override
    {
        // The listener goes first, so that tearing down the editor cannot call back into a
        // half-destroyed window.
        if (editor != nullptr)
            editor->removeComponentListener(this);
        deleteEditor();
        removeFromDesktop();
        if (hostLoop)
        {
            // No more descriptor changes may arrive while the loop below walks the registered set.
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
            for (const int fd : registered)
                fds->unregister_fd(host, fd);
            if (timer != CLAP_INVALID_ID)
                timers->unregister_timer(host, timer);
        }
    }

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        // The editor resized itself (its corner, its panel): ask the host.
        if (! wasResized || fitting)
            return;
        // The request below sends this window's own size, so it is fitted to the editor first.
        fitEditor();
        if (hostGui != nullptr)
            hostGui->request_resize(host, uint32_t(getWidth()), uint32_t(getHeight()));
    }

    // The host's window is gone with the display: it hears that the
    // editor was destroyed (on its main thread, where it drives the loop).
    void displayLostClosedEditor() override
    {
        if (hostLoop && hostGui != nullptr)
            hostGui->closed(host, true);
    }

    // Brings the host's descriptors in line with JUCE's by difference: with 5 and 7 registered and
    // 7 and 9 wanted, 5 is removed, 9 added and 7 left undisturbed.
    void fdCallbacksChanged() override
    {
        const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
        const std::set<int> now(wanted.begin(), wanted.end());
        for (const int fd : registered)
            if (now.count(fd) == 0)
                fds->unregister_fd(host, fd);
        for (const int fd : now)
            if (registered.count(fd) == 0)
                fds->register_fd(host, fd, CLAP_POSIX_FD_READ);
        registered = now;
    }

    using EditorHolder::editor;
    using EditorHolder::fitArea;
    using EditorHolder::fitEditor;
    using EditorHolder::fitting;
    using EditorHolder::physical;
    const clap_host* host;
    const clap_host_timer_support* timers = nullptr;
    const clap_host_posix_fd_support* fds = nullptr;
    const clap_host_gui* hostGui = nullptr;
    std::optional<hosting::HostDrivenLoop> hostLoop;
    clap_id timer = CLAP_INVALID_ID;
    std::set<int> registered;
    float scale = 1.0f;
};

Gui::Gui(juce::AudioProcessor& processor, const clap_host* host) : window(std::make_unique<Window>(processor, host)) {}

// Defined here because the unique_ptr needs the complete Window to delete it.
Gui::~Gui() = default;

bool Gui::supports(const char* api, bool floating)
{
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}

bool Gui::setScale(double scale)
{
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (! (scale > 0.0) || window->editor == nullptr)
        return false;
    window->scale = static_cast<float>(scale);
    window->editor->setScaleFactor(window->scale);
    window->fitEditor();
    return true;
}

bool Gui::getSize(uint32_t* width, uint32_t* height) const
{
    const auto area = window->physical();
    *width = uint32_t(area.getWidth());
    *height = uint32_t(area.getHeight());
    return true;
}

bool Gui::resizeHints(clap_gui_resize_hints* hints) const
{
    const auto* editor = window->editor.get();
    if (editor == nullptr)
        return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = true;
    // The ratio comes from the editor's present size, so it follows a change of its shape.
    hints->aspect_ratio_width = uint32_t(editor->getWidth());
    hints->aspect_ratio_height = uint32_t(editor->getHeight());
    return true;
}

// At scale 1.5 a proposed 900 by 600 is checked as 600 by 400, and whatever the constrainer leaves
// is multiplied by 1.5 again.
bool Gui::adjustSize(uint32_t* width, uint32_t* height) const
{
    auto* editor = window->editor.get();
    if (editor == nullptr)
        return false;
    // The editor's own rules (its width range, its aspect) in its units.
    auto bounds = juce::Rectangle<int>(juce::roundToInt(float(*width) / window->scale),
                                       juce::roundToInt(float(*height) / window->scale));
    if (auto* constrainer = editor->getConstrainer())
    {
        const auto limits = juce::Rectangle<int>(0, 0, 100000, 100000);
        // The flags name the bottom and right edges as the ones being dragged, so the top left
        // corner stays put.
        constrainer->checkBounds(bounds, editor->getBounds(), limits, false, false, true, true);
    }
    *width = uint32_t(juce::roundToInt(float(bounds.getWidth()) * window->scale));
    *height = uint32_t(juce::roundToInt(float(bounds.getHeight()) * window->scale));
    return true;
}

bool Gui::setSize(uint32_t width, uint32_t height)
{
    if (window->editor == nullptr)
        return false;
    window->fitArea(int(width), int(height), window->scale);
    return true;
}

bool Gui::setParent(const clap_window* parent)
{
    if (parent == nullptr || parent->x11 == 0)
        return false;
    window->addToDesktop(0, reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(parent->x11)));
    window->fitEditor();
    return true;
}

bool Gui::show()
{
    window->setVisible(true);
    return true;
}

bool Gui::hide()
{
    window->setVisible(false);
    return true;
}

void Gui::onTimer(clap_id timer)
{
    if (window->hostLoop && timer == window->timer)
        window->hostLoop->dispatch();
}

void Gui::onFd(int fd)
{
    if (window->hostLoop)
    {
        // The descriptor's callback may post messages; dispatching at once spares them the wait
        // for the next tick.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
        window->hostLoop->dispatch();
    }
}
} // namespace vorlune::clap
