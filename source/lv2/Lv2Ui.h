// The LV2 plug-in's editor: an X11 window inside the host's (ui:parent),
// reaching the processor through instance-access. The host's UI thread is
// JUCE's message thread while an editor is open, and the host's idle calls
// dispatch JUCE's display events and messages.
//
// Its size is settled by rules, not by watching the host: the editor's scale
// is the host's ui:scaleFactor, else the desktop's; the window is the
// editor's size in pixels; a size told to the host (ui:resize, the window's
// size hints) is in the host's units, which are pixels except in a GTK 3
// host, where they are GTK's scaled units; and when the host gives its area
// a new size, the editor takes it (within its own limits).
#pragma once

#include <lv2/ui/ui.h>

namespace vorlune::lv2
{
const LV2UI_Descriptor* uiDescriptor() noexcept;
} // namespace vorlune::lv2
