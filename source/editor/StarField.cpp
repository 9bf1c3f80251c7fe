/*
 * Scatters 45 stars from one fixed random sequence, taking six draws for each star.
 */
#include "editor/StarField.h"

#include "editor/Layout.h"

#include <cmath>
#include <cstdint>

std::vector<VorluneEditor::Star> makeStarField()
{
    using vorlune::layout::kCentreX;
    using vorlune::layout::kCoreY;

    std::int64_t state = 7;
    const auto draw = [&state] {
        state = state * 16807 % 2147483647;
        return static_cast<float>(state) * (1.0f / 2147483648.0f);
    };
    std::vector<VorluneEditor::Star> stars;
    stars.reserve(45);
    for (int i = 0; i < 45; ++i)
    {
        // Drawn in a fixed order first: u6 is used ahead of u5 below, so drawing in place would
        // change the picture.
        const float u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw(), u5 = draw(), u6 = draw();
        // The square root spreads the stars evenly by area: u1 = 0.25 gives 26.5, half the radius,
        // which encloses a quarter of the disc.
        const float rho = 53.0f * std::sqrt(u1);
        const float theta = 6.2831855f * u2;
        stars.push_back({ kCentreX + rho * std::cos(theta), kCoreY + rho * std::sin(theta), 0.4f + 1.6f * u3 * u4,
                          2.4f * u6, u5 < 0.2f ? juce::Colour(0xffffd3de) : juce::Colours::white });
    }
    return stars;
}
