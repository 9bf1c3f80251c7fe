#include "plugin/TailLength.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vorlune
{
namespace
{
// Seconds to sleep after a second of full-scale noise, the longest of four
// modulations (depth 0.6 or 5 ms, rate 0 or 1) at diffusion 0.85, 48 kHz.
constexpr std::array<float, 8> kFeedback { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.9f, 0.95f, 0.99f };
constexpr std::array<float, 3> kSize { 0.0f, 0.5f, 1.0f };
constexpr float kMeasured[8][3] = {
    { 13.8f, 22.6f, 36.7f },    { 32.0f, 61.9f, 94.1f },    { 53.0f, 93.9f, 131.7f },     { 92.0f, 157.5f, 226.5f },
    { 193.6f, 330.2f, 478.3f }, { 357.5f, 619.3f, 900.9f }, { 592.2f, 1051.8f, 1490.1f }, { 1185.0f, 2270.9f, 3415.0f },
};
// Between the points the time grows more slowly than the straight line
// between them; the margin covers the spread of the noise's phase and the
// host's rate (about a tenth).
constexpr double kMargin = 1.25;

// Where x falls on the axis: the cell's first index and the fraction into it.
// Out of range (or not a number) counts as the axis's end that rings longer.
template <size_t N>
std::pair<size_t, float> locate(const std::array<float, N>& axis, float x) noexcept
{
    if (! (x < axis[N - 1]))
        return { N - 2, 1.0f };
    if (! (x > axis[0]))
        return { 0, 0.0f };
    size_t i = 0;
    while (x > axis[i + 1])
        ++i;
    return { i, (x - axis[i]) / (axis[i + 1] - axis[i]) };
}
} // namespace

double tailSeconds(const AdvancedValues& advanced) noexcept
{
    const auto feedback = locate(kFeedback, advanced.feedback);
    const auto size = locate(kSize, advanced.size);
    const auto row = [size](size_t r) {
        const auto* measured = kMeasured[r];
        return measured[size.first] + (measured[size.first + 1] - measured[size.first]) * size.second;
    };
    const size_t f = feedback.first;
    return kMargin * double(row(f) + (row(f + 1) - row(f)) * feedback.second);
}
} // namespace vorlune
