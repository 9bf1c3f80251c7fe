/*
 * Works out the fade's length, gain and mix, while process in the header decides when they run and
 * keeps position between 0 and length.
 */
#include "plugin/BypassFade.h"

#include <cmath>
#include <numbers>

namespace vorlune
{
void BypassFade::prepare(double sampleRate) noexcept
{
    // At least one frame, so that the dry end (0) and the processed end (length) stay distinct.
    length = std::max(1, static_cast<int>(std::lround(kFadeMs * 0.001 * sampleRate)));
    position = heading ? length : 0;
}

float BypassFade::gainAt(int at) const noexcept
{
    if (at >= length)
        return 1.0f;
    return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(at) / static_cast<float>(length));
}

void BypassFade::blend(float* left, float* right, int frames, int step) noexcept
{
    for (int k = 0; k < frames; ++k)
    {
        // Stepped before the gain is read, so a fade in ends on gain 1 and a fade out on pure dry.
        position += step;
        const float g = gainAt(position);
        left[k] = g * left[k] + (1.0f - g) * dryLeft[static_cast<size_t>(k)];
        right[k] = g * right[k] + (1.0f - g) * dryRight[static_cast<size_t>(k)];
    }
}
} // namespace vorlune
