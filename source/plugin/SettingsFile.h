// The settings files Vorlune reads from the user's folders (the plug-in's
// preferences, the app's window, device and plug-in state): checked with
// the bounded reader before JUCE's properties reader, which trusts what it
// reads and overflows the stack or aborts on a damaged file. Any thread but
// the audio thread.
#pragma once

#include <juce_core/juce_core.h>

namespace vorlune::settings
{
// Whether JUCE's properties reader may read the file: it is missing (there
// is nothing to read), or it is a JUCE properties document in XML within the
// limits of a settings file. A file in JUCE's binary properties form, which
// Vorlune never writes, is not.
bool readable(const juce::File& file);

// Whether JUCE's standalone app can read its settings file in full: the
// file itself (as readable() has it), the plug-in's state in it (JUCE's
// base64 of a state block) and the window's position (plain integers of a
// sane size: JUCE adds the window's size to them in int).
bool appSettingsReadable(const juce::File& file);

// Moves an unreadable file aside, beside itself with ".unreadable-" and the
// time in its name, so that it is kept for its owner and the next start
// finds none. The new file; an invalid one if it could not be moved.
juce::File setAside(const juce::File& file);
} // namespace vorlune::settings
