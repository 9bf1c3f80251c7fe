#include "plugin/Presets.h"

#include "plugin/Macro.h"

#include <cctype>

namespace vorlune::presets
{
namespace
{
constexpr float c = kCurve;

// Chosen by their impulse responses (MIX 100, measured with the tool): the
// reverberation time (T30), the spectral centroid of the first half second,
// and how soon the echoes grow dense. The room presets keep OPENING's curve;
// the others move one or more of the six away from it. From the shortest to
// the longest:
//   name              RT60    centroid  dense from
//   Slap Echoes       0.7 s   2.6 kHz   200 ms (distinct early echoes)
//   Close Room        1.2 s   3.0 kHz   50 ms
//   Bright Chamber    2.0 s   3.9 kHz   50 ms
//   Studio Hall       3.8 s   3.4 kHz   50 ms (OPENING at its default)
//   Dense Plate       4.5 s   4.0 kHz   50 ms
//   Drifting Hall     6.4 s   4.0 kHz   200 ms (a deep, slow chorus in the tail)
//   Deep Space       14 s     4.9 kHz   200 ms
//   Endless          about 1 min        200 ms
// "Default" comes first: OPENING and MIX at their defaults and the six on the
// curve there, which is where every parameter starts.
const std::array<Preset, 9> kFactory { {
    { "Default", "Default", macro::kDefaultOpening, macro::kDefaultMix, { c, c, c, c, c, c } },
    { "Slap Echoes", "Rooms", 10.0f, 25.0f, { c, 30.0f, c, c, c, c } },
    { "Close Room", "Rooms", 8.0f, 25.0f, { c, c, c, c, c, c } },
    { "Bright Chamber", "Rooms", 15.0f, 30.0f, { c, 100.0f, c, c, c, c } },
    { "Studio Hall", "Halls", 35.0f, 35.0f, { c, c, c, c, c, c } },
    { "Dense Plate", "Halls", 30.0f, 30.0f, { 15.0f, 100.0f, c, 20.0f, c, c } },
    { "Drifting Hall", "Halls", 55.0f, 40.0f, { c, c, c, c, 3.0f, 40.0f } },
    { "Deep Space", "Spaces", 80.0f, 45.0f, { c, c, c, c, c, c } },
    { "Endless", "Spaces", 100.0f, 50.0f, { c, c, c, c, c, c } },
} };

// A name as find() compares it: lower case, with a dash for a space or an
// underscore.
std::string key(std::string_view name)
{
    std::string text(name);
    for (auto& ch : text)
        ch = (ch == ' ' || ch == '_') ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}
} // namespace

const std::array<Preset, 9>& factory() noexcept { return kFactory; }

std::array<float, 8> values(const Preset& preset) noexcept
{
    const auto curve = macro::parameterValues(preset.open);
    std::array<float, 8> v { preset.open, preset.mix };
    for (size_t i = 0; i < 6; ++i)
        v[i + 2] = followsCurve(preset.advanced[i]) ? curve[i] : preset.advanced[i];
    return v;
}

std::string slug(const Preset& preset) { return key(preset.name); }

const Preset* find(std::string_view name)
{
    const auto wanted = key(name);
    for (const auto& p : kFactory)
        if (key(p.name) == wanted)
            return &p;
    return nullptr;
}
} // namespace vorlune::presets
