// The stereo buffer a plug-in format's adapter renders the host's blocks in.
// Sized outside the audio thread, and written through once there as the
// audio thread writes it: the allocator hands out memory the system maps
// only when it is first written, and the copy's code is mapped on its first
// run, each a page fault the audio thread's first block would otherwise
// take.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace vorlune::hosting
{
// Setup thread: `frames` frames of two channels, every page in place.
inline void sizeBlockBuffer(juce::AudioBuffer<float>& buffer, int frames)
{
    buffer.setSize(2, frames);
    std::fill_n(buffer.getWritePointer(0), frames, 0.0f);
    buffer.copyFrom(1, 0, buffer, 0, 0, frames);
}
} // namespace vorlune::hosting
