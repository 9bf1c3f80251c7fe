// The host's bypass, without a click and without a stale tail.
//
// A switch of bypass crossfades between the processed and the dry signal over
// kFadeMs, starting at the first frame of the block in which the host makes
// it. Once the fade to dry has ended the effect is no longer run: the tail is
// cut with the fade, as a bypass should sound (what the listener hears is the
// dry signal, at once). When the host re-enables the effect, it restarts from
// silence, exactly as after a host's flush, and fades in; nothing that was
// sounding when bypass began can come back. A switch back before a fade has
// ended turns the fade around where it stands, with the effect still running.
//
// Every step depends only on the frame's position in the stream, not on how
// the host cuts it into blocks. Plain C++; nothing here allocates or locks.
#pragma once

#include <algorithm>
#include <array>

namespace vorlune
{
class BypassFade
{
public:
    // Long enough that the fade adds less curvature than the signal has even
    // on a 50 Hz bass (a raised cosine of 20 ms), short enough to feel
    // immediate.
    static constexpr double kFadeMs = 20.0;
    // Frames of dry signal held per step of a fade.
    static constexpr int kChunk = 256;

    // Setup thread, audio stopped: the fade's length at the rate. A fade
    // under way ends where it was heading (a flush while bypassed stays dry).
    void prepare(double sampleRate) noexcept;

    // Audio thread: one host block of n stereo frames in place. `engaged` is
    // false while the host bypasses. render(left, right, frames) runs the
    // effect in place; restart() clears it before it is heard again after it
    // was fully bypassed.
    template <class Render, class Restart>
    void process(float* left, float* right, int n, bool engaged, Render&& render, Restart&& restart) noexcept
    {
        heading = engaged;
        for (int done = 0; done < n;)
        {
            float* const l = left + done;
            float* const r = right + done;
            const int rest = n - done;
            if (engaged && position == length)
            {
                render(l, r, rest);
                return;
            }
            if (! engaged && position == 0)
                return; // the dry input passes through; the effect sleeps
            if (engaged && position == 0)
                restart();
            const int frames = std::min({ rest, kChunk, engaged ? length - position : position });
            std::copy(l, l + frames, dryLeft.begin());
            std::copy(r, r + frames, dryRight.begin());
            render(l, r, frames);
            blend(l, r, frames, engaged ? 1 : -1);
            done += frames;
        }
    }

private:
    // The raised-cosine gain of the processed signal at a position of the fade.
    float gainAt(int at) const noexcept;
    // Mixes the frames just rendered with the dry ones held, stepping the
    // position by `step` (+1 towards processed, -1 towards dry) per frame.
    void blend(float* left, float* right, int frames, int step) noexcept;

    int length = 960;      // frames of a whole fade (20 ms at 48 kHz until prepared)
    int position = length; // 0: dry ... length: processed
    bool heading = true;   // what the host asked for last: engaged
    std::array<float, kChunk> dryLeft {}, dryRight {};
};
} // namespace vorlune
