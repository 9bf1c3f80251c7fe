// An X server that goes away under an open editor: Xlib's default is to end
// the process from the plug-in's thread, which ends (or deadlocks) the host.
// Instead the connection is marked lost, JUCE stops listening to it, and the
// editors close; the host lives on. libX11 1.8 lets a program replace that
// exit; with an older one, the default stays.
#pragma once

namespace vorlune::hosting
{
// The thread an editor is made on, once JUCE's display connection exists:
// guards that connection (once; any later call does nothing).
void guardDisplay();

// Any thread: whether the display connection has been lost.
bool displayLost() noexcept;
} // namespace vorlune::hosting
