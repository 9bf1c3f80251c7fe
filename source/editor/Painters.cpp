/*
 * Paints the whole editor in design units, with each function drawing one layer from the View it
 * is given and keeping nothing between calls. The scale to window pixels has to be on the Graphics
 * already, since nothing here applies it. Within a function the statement order is the stacking
 * order, so moving a fill changes what it hides. The same holds between layers: credits darkens
 * whatever is already there, so it belongs on top of the others. Positions shared with hit testing
 * come from Layout.h, while many purely decorative ones are literals here.
 */
#include "editor/Painters.h"

#include "VorluneBuildSettings.h"
#include "editor/Layout.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace vorlune::painters
{
namespace
{
using namespace vorlune::palette;
using namespace vorlune::layout;

constexpr float kPi = 3.14159265358979f;
// Angles run clockwise from straight up, so the dial starts at the lower left and leaves a quarter
// turn open at the bottom. Half way, -2.356 + 0.5 * 4.712 = 0, which points straight up.
constexpr float kDialStart = -2.3561945f; // -3 pi / 4
constexpr float kDialSpan = 4.712389f;    // 3 pi / 2

// These are sums of JUCE's justification flags: 32 centres vertically, and 1, 2 or 4 added to it
// mean left, right or horizontally centred.
const juce::Justification centredLeft { 33 };
const juce::Justification centredRight { 34 };
const juce::Justification centred { 36 };

// Kerning is a proportion of the font height, not a distance: 0.3636364 at height 22 spaces the
// letters 8 units further apart, and 0.2 at height 10 gives 2.
juce::Font font(float height, bool bold, float kerning = 0.0f)
{
    juce::Font f { juce::FontOptions(height, bold ? juce::Font::bold : juce::Font::plain) };
    return kerning != 0.0f ? f.withExtraKerningFactor(kerning) : f;
}

void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<float> box, juce::Justification j)
{
    // The final false turns ellipses off, so text too wide for its box is cut short without dots.
    // Boxes therefore need a little slack around measured text.
    g.drawText(s, box, j, false);
}

// Radial gradient centred on `from`, reaching position 1 at the distance of `to`.
juce::ColourGradient radial(juce::Colour c0, juce::Point<float> from, juce::Colour c1, juce::Point<float> to)
{
    return juce::ColourGradient(c0, from, c1, to, true);
}

// Dial point at radius r and angle a (0 up, clockwise).
juce::Point<float> dialPoint(float r, float a) { return { kCentreX + r * std::sin(a), kDialY - r * std::cos(a) }; }
} // namespace

void backdrop(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState lifted(g);
    // The shapes below are laid out 32 units lower than they appear. The gap in the crease, y 205
    // to 262, lands at 173 to 230 and so surrounds the core at 201. The saved state undoes the
    // shift on return, so later layers aren't moved.
    g.addTransform(juce::AffineTransform::translation(0.0f, -32.0f));

    const auto lobe = [&g](juce::Rectangle<int> clip, float fromX, float toX, juce::Rectangle<float> ellipse) {
        // Each lobe needs its own saved state because clip regions only ever shrink: without it
        // the right half would be intersected with the left half and nothing would be drawn.
        juce::Graphics::ScopedSaveState side(g);
        g.reduceClipRegion(clip);
        auto gradient = radial(juce::Colour(0xffffd3de), { fromX, 196.0f }, juce::Colour(0xffd9708c), { toX, 196.0f });
        gradient.addColour(0.55, title);
        g.setGradientFill(gradient);
        g.fillEllipse(ellipse);
    };
    // The ellipses overlap between x 224 and 376, and the clips cut both at 300 so that neither
    // covers the other. The gradient centres mirror each other, but the end points needn't: in a
    // radial fill only their distance counts, 231 units on both sides.
    lobe({ 0, 0, 300, 400 }, 167.68f, 398.68f, { 40.0f, 98.0f, 336.0f, 280.0f });
    lobe({ 300, 0, 300, 400 }, 432.32f, 663.32f, { 224.0f, 98.0f, 336.0f, 280.0f });

    g.setColour(juce::Colours::white.withAlpha(0.18f));
    juce::Path leftHighlight, rightHighlight;
    leftHighlight.addEllipse(105.0f, 155.0f, 110.0f, 60.0f);
    // The pivot is the ellipse's own centre, (105 + 55, 155 + 30), so it tilts in place. With y
    // pointing down a negative angle turns it anticlockwise, and the right one mirrors it.
    g.fillPath(leftHighlight, juce::AffineTransform::rotation(-20.0f * kPi / 180.0f, 160.0f, 185.0f));
    rightHighlight.addEllipse(385.0f, 155.0f, 110.0f, 60.0f);
    g.fillPath(rightHighlight, juce::AffineTransform::rotation(20.0f * kPi / 180.0f, 440.0f, 185.0f));

    const juce::PathStrokeType creaseStroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(crease);
    juce::Path upper, lower;
    upper.startNewSubPath(300.0f, 126.0f);
    upper.cubicTo(298.0f, 152.0f, 302.0f, 180.0f, 300.0f, 205.0f);
    g.strokePath(upper, creaseStroke);
    lower.startNewSubPath(300.0f, 262.0f);
    lower.cubicTo(302.0f, 290.0f, 298.0f, 322.0f, 300.0f, 350.0f);
    g.strokePath(lower, creaseStroke);

    g.setColour(fold.withAlpha(0.6f));
    juce::Path folds;
    folds.startNewSubPath(110.0f, 340.0f);
    folds.quadraticTo(200.0f, 372.0f, 285.0f, 352.0f);
    folds.startNewSubPath(490.0f, 340.0f);
    folds.quadraticTo(400.0f, 372.0f, 315.0f, 352.0f);
    g.strokePath(folds, juce::PathStrokeType(2.5f));
}

void openingVisual(juce::Graphics& g, const View& view)
{
    const float v = view.openNorm;
    const float seconds = view.seconds;
    const float glow = glowRadius(v);
    const float core = coreRadius(v);
    // All sizes follow OPENING. From 0 to 1 the arms' inner end goes from 6 to 55.6 and the outer
    // end from 44 to 62, so inner stays below outer, and outer stays within the glow (46 to 70).
    // Changing one slope alone can break that nesting.
    const float armInner = core + 1.0f;
    const float armOuter = 18.0f * v + 44.0f;
    const float armMid = (armInner + armOuter) * 0.5f;
    const float armSweep = 14.0f * v + 10.0f;
    // The arms turn with the control: -81 degrees at 0, none at one half, and +81 at 1.
    const float armBase = 0.6f * (270.0f * v - 135.0f);
    const float armThickness = 2.6f - v;
    const float starWindow = core - 1.5f;

    // The end colour has zero alpha and is reached exactly at the disc's radius, so the glow fades
    // out with no visible rim.
    auto glowFill
        = radial(juce::Colour(0xffb8405e), kCoreCentre, juce::Colour(0x00e98aa3), { kCentreX + glow, kCoreY });
    glowFill.addColour(0.7, juce::Colour(0xffd9708c));
    g.setGradientFill(glowFill);
    g.fillEllipse(kCentreX - glow, kCoreY - glow, 2.0f * glow, 2.0f * glow);

    juce::Path arms;
    // Here 0 degrees points right, unlike dialPoint, where 0 is up. Both run clockwise because y
    // points down.
    const auto at = [](float r, float degrees) {
        const float a = degrees * kPi / 180.0f;
        return juce::Point<float>(kCentreX + r * std::cos(a), kCoreY + r * std::sin(a));
    };
    for (int i = 0; i < 14; ++i)
    {
        const float theta = static_cast<float>(i) / 14.0f * 360.0f + armBase;
        arms.startNewSubPath(at(armInner, theta));
        // The control point sits at the middle radius but only 0.4 of the way through the sweep,
        // which bends the arm: with a sweep of 10 degrees it is at 4.
        arms.quadraticTo(at(armMid, theta + 0.4f * armSweep), at(armOuter, theta + armSweep));
    }
    g.setColour(wrinkle.withAlpha(0.85f));
    g.strokePath(arms, juce::PathStrokeType(armThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The core goes over the arms to hide their round caps. At OPENING 0 an arm starts at 6 with a
    // cap of 1.3, reaching in to 4.7, just under the core's edge at 5.
    auto coreFill = radial(juce::Colours::black, kCoreCentre, juce::Colour(0xff5a1a2c), { kCentreX + core, kCoreY });
    coreFill.addColour(0.75, juce::Colour(0xff14040a));
    g.setGradientFill(coreFill);
    g.fillEllipse(kCentreX - core, kCoreY - core, 2.0f * core, 2.0f * core);

    if (starWindow > 0.0f)
    {
        juce::Graphics::ScopedSaveState window(g);
        juce::Path clip;
        clip.addEllipse(kCentreX - starWindow, kCoreY - starWindow, 2.0f * starWindow, 2.0f * starWindow);
        // Stars have fixed positions, so the clip is what reveals more of them as the core grows.
        // It lies 1.5 units inside the core's edge, which keeps the rim free of stars.
        g.reduceClipRegion(clip);
        for (const auto& star : *view.stars)
        {
            // Alpha swings between 0.25 and 1 every 2.4 seconds. A star is dimmest when seconds
            // equals its phase and brightest 1.2 seconds later, so phase is an offset in seconds.
            // The result replaces any alpha in the star's own colour.
            const float a = (std::cos(2.0f * kPi * (seconds - star.phase) / 2.4f) * -0.5f + 0.5f) * 0.75f + 0.25f;
            g.setColour(star.colour.withAlpha(a));
            g.fillEllipse(star.x - star.radius, star.y - star.radius, 2.0f * star.radius, 2.0f * star.radius);
        }
    }
}

void safeDial(juce::Graphics& g, const View& view)
{
    const float openNorm = view.openNorm;
    const juce::PathStrokeType stroke(8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackPath;
    trackPath.startNewSubPath(dialPoint(138.0f, kDialStart));
    // The track is a chain of short chords, each about 6.9 units long at this radius. The span
    // isn't a whole number of steps, so the exact end point is added after the loop.
    for (float a = kDialStart + 0.05f; a < -kDialStart; a += 0.05f)
        trackPath.lineTo(dialPoint(138.0f, a));
    trackPath.lineTo(dialPoint(138.0f, -kDialStart));
    g.setColour(track);
    g.strokePath(trackPath, stroke);

    const float theta = kDialStart + kDialSpan * openNorm;
    // At this limit the arc is only about 1.3 units long against a stroke width of 8, so anything
    // shorter would be little more than its round caps.
    if (openNorm > 0.002f)
    {
        juce::Path arc;
        arc.addCentredArc(kCentreX, kDialY, 138.0f, 138.0f, 0.0f, kDialStart, theta, true);
        g.setGradientFill(juce::ColourGradient(mauve, 188.0f, 205.0f, title, 412.0f, 205.0f, false));
        g.strokePath(arc, stroke);
    }

    g.setColour(mauve.withAlpha(0.35f));
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven ticks, 27 degrees apart, cover the full 270, so tick i marks where the pointer
        // stands at i * 10 percent.
        const float a = kDialStart + static_cast<float>(i) * (3.0f * kPi / 20.0f);
        g.drawLine(juce::Line<float>(dialPoint(150.0f, a), dialPoint(156.0f, a)), 1.5f);
    }

    g.setColour(juce::Colours::black.withAlpha(0.45f));
    // The shadow has the knob's size but sits 4 units right and 10 down. As the knob is painted
    // over it, only a crescent shows.
    g.fillEllipse(192.0f, 103.0f, 224.0f, 224.0f);

    auto knob = radial(juce::Colour(0xffffd3de), { 265.0f, 161.0f }, crease, { 444.2f, 161.0f });
    knob.addColour(0.45, title);
    g.setGradientFill(knob);
    g.fillEllipse(188.0f, 93.0f, 224.0f, 224.0f);

    // The dial and the OPENING label drive the same highlight, so hovering or pressing either one
    // lightens the knob's cap.
    const auto isActive = [](TargetKind k) { return k == TargetKind::centre || k == TargetKind::openLabel; };
    const bool active = isActive(view.hover.kind) || isActive(view.pressed.kind);
    g.setGradientFill(radial(juce::Colour(active ? 0xfffcc4d2 : 0xfff8b4c5), { 290.0f, 193.0f },
                             juce::Colour(0xffe48aa2), { 379.6f, 193.0f }));
    g.fillEllipse(217.12f, 122.12f, 165.76f, 165.76f);

    const juce::Colour ink { 0xff5a1a2c };
    g.setColour(ink);
    const juce::Point<float> centre = kDialCentre;
    // This vector has the knob's radius, 112, and points at the value. The pointer covers 0.38 to
    // 0.66 of it, about 43 to 74 units from the centre, inside the cap's 82.88. The small discs
    // round off the line's square ends.
    const juce::Point<float> d { 112.0f * std::sin(theta), -112.0f * std::cos(theta) };
    const auto p1 = centre + d * 0.38f;
    const auto p2 = centre + d * 0.66f;
    g.drawLine(juce::Line<float>(p1, p2), 6.0f);
    g.fillEllipse(p1.x - 3.0f, p1.y - 3.0f, 6.0f, 6.0f);
    g.fillEllipse(p2.x - 3.0f, p2.y - 3.0f, 6.0f, 6.0f);

    g.setFont(font(34.0f, true));
    text(g, juce::String(juce::roundToInt(openNorm * 100.0f)), { 240.0f, 183.0f, 120.0f, 40.0f }, centred);
    g.setFont(font(10.0f, true, 0.2f));
    text(g, "OPENING", { 240.0f, 225.0f, 120.0f, 14.0f }, centred);
}

void controls(juce::Graphics& g, const View& view)
{
    const bool advanced = view.advancedVisible;

    g.setColour(title);
    g.setFont(font(22.0f, true, 0.3636364f));
    text(g, "VORLUNE", { 0.0f, 18.0f, 600.0f, 26.0f }, centred);

    const juce::Font small = font(10.0f, false, 0.1f);
    g.setFont(small);
    g.setColour(mauve.withAlpha(view.hover.kind == TargetKind::versionBox ? 0.8f : 0.5f));
    text(g, juce::String("v") + vorlune::build::version, versionBox, centredLeft);

    const float advancedAlpha = view.hover.kind == TargetKind::advancedButton ? 0.85f : (advanced ? 0.7f : 0.5f);
    g.setColour(mauve.withAlpha(advancedAlpha));
    // Trimming 14 units ends the word at x 576, leaving room for the triangle that starts at 580.
    // It points up while the panel is shown and down while it is hidden.
    text(g, "ADVANCED", advancedButton.withTrimmedRight(14.0f), centredRight);
    juce::Path triangle;
    if (advanced)
        triangle.addTriangle(580.0f, 18.0f, 588.0f, 18.0f, 584.0f, 13.0f);
    else
        triangle.addTriangle(580.0f, 14.0f, 588.0f, 14.0f, 584.0f, 19.0f);
    g.fillPath(triangle);

    // A press counts as well as hovering, so a label stays lit while held even if the hover target
    // changes.
    const auto engaged = [&view](TargetKind k) { return view.hover.kind == k || view.pressed.kind == k; };
    g.setFont(font(12.0f, true, 0.1666667f));
    g.setColour(engaged(TargetKind::openLabel) ? hoverText : dimText);
    text(g, "OPENING " + juce::String(juce::roundToInt(view.openNorm * 100.0f)) + " %", openLabel, centredRight);
    g.setColour(dimText);
    text(g, juce::String::charToString(juce::juce_wchar(0x00b7)), { 290.0f, 379.0f, 20.0f, 18.0f }, centred);
    g.setColour(engaged(TargetKind::mixLabel) ? hoverText : dimText);
    text(g, "MIX " + juce::String(juce::roundToInt(view.mixNorm * 100.0f)) + " %", mixLabel.withTrimmedLeft(4.0f),
         centredLeft);

    // The one-unit outline is centred on its path, so insetting by half a unit keeps the stroke
    // inside the button's box.
    const auto box = safeButton.reduced(0.5f);
    const bool hovered = view.hover.kind == TargetKind::safeButton;
    if (view.safeMode)
    {
        g.setColour(title.withAlpha(0.18f));
        g.fillRoundedRectangle(box, 8.0f);
        g.setColour(title.withAlpha(hovered ? 1.0f : 0.9f));
        g.drawRoundedRectangle(box, 8.0f, 1.0f);
        g.setColour(title);
    }
    else
    {
        g.setColour(mauve.withAlpha(hovered ? 0.85f : 0.45f));
        g.drawRoundedRectangle(box, 8.0f, 1.0f);
        // Both branches finish by setting the colour that the dot and the word SAFE below are
        // drawn in.
        g.setColour(mauve.withAlpha(hovered ? 0.85f : 0.55f));
    }
    g.fillEllipse(452.0f, 13.0f, 6.0f, 6.0f);
    g.setFont(font(9.0f, true, 0.1111111f));
    text(g, "SAFE", safeButton.withTrimmedLeft(15.0f), centredLeft);

    if (! advanced)
        return;

    g.setColour(panelBack);
    g.fillRect(0.0f, kPanelTop, kWidth, static_cast<float>(kPanelShown) - kPanelTop);
    g.setColour(track);
    g.fillRect(24.0f, 400.0f, 552.0f, 1.0f);

    const juce::Font labelFont = font(9.0f, true, 0.1666667f);
    const juce::Font valueFont = font(17.0f, true);
    const juce::Font unitFont = font(10.0f, false);
    for (int i = 0; i < 6; ++i)
    {
        const auto& info = VorluneProcessor::advancedInfo[i];
        const auto column = static_cast<size_t>(i);
        const float x0 = 100.0f * static_cast<float>(i);
        const Target me { TargetKind::advancedColumn, i };
        // The comparison takes in the column index, so only the column being pointed at or dragged
        // lights up, not all six.
        const bool highlighted = view.hover == me || view.pressed == me;
        const float value = view.advancedValues[column];

        g.setFont(labelFont);
        g.setColour(highlighted ? hoverText : dimText);
        text(g, juce::String(info.name).toUpperCase(), { x0, 418.0f, 100.0f, 12.0f }, centred);

        const juce::String unit(info.unit);
        const juce::String valueText = unit == "ms" ? juce::String(value, 1) : juce::String(juce::roundToInt(value));
        const float wV = juce::GlyphArrangement::getStringBounds(valueFont, valueText).getWidth();
        const float wU = juce::GlyphArrangement::getStringBounds(unitFont, unit).getWidth();
        // Value, a gap of 3 and unit are centred as one group. With widths 30 and 12 the group is
        // 45 wide and starts at x0 + 50 - 22.5 = x0 + 27.5.
        const float start = x0 + 50.0f - (wV + 3.0f + wU) / 2.0f;

        g.setFont(valueFont);
        g.setColour(highlighted ? brightText : title);
        text(g, valueText, { start, 436.0f, wV + 2.0f, 22.0f }, centredLeft);
        g.setFont(unitFont);
        g.setColour(dimText);
        text(g, unit, { start + wV + 3.0f, 441.0f, wU + 7.0f, 16.0f }, centredLeft);

        g.setColour(track);
        g.fillRoundedRectangle(x0 + 22.0f, 468.0f, 56.0f, 3.0f, 1.5f);
        const float f = view.advancedFill[column];
        g.setColour(title.withAlpha(highlighted ? 1.0f : 0.75f));
        // The bar is never shorter than its height of 3, so an empty one still shows as a round
        // dot; at 0.5 it is 28 units. Only the low end is bounded, so the fill must not exceed 1
        // if it is to stay on its track.
        g.fillRoundedRectangle(x0 + 22.0f, 468.0f, std::max(3.0f, 56.0f * f), 3.0f, 1.5f);
    }

    const juce::String dot = juce::String::charToString(juce::juce_wchar(0x00b7));
    g.setFont(font(9.0f, false, 0.0555556f));
    g.setColour(dimText.withAlpha(0.7f));
    text(g,
         "Drag vertically to adjust  " + dot + "  moving OPENING resets these  " + dot
             + "  double-click: OPENING value",
         { 0.0f, 496.0f, 600.0f, 14.0f }, centred);
}

void credits(juce::Graphics& g, const View& view)
{
    // The veil has to follow the panel's state: 400 units high without it and 520 with it,
    // otherwise the panel would stay bright behind the card.
    const auto h = static_cast<float>(designHeight(view.advancedVisible));
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.fillRect(0.0f, 0.0f, kWidth, h);

    const juce::Rectangle<float> cardBounds { 160.0f, 120.0f, 280.0f, 160.0f };
    g.setColour(card);
    g.fillRoundedRectangle(cardBounds, 10.0f);
    g.setColour(juce::Colour(0xff5a3a52));
    g.drawRoundedRectangle(cardBounds, 10.0f, 1.5f);

    g.setFont(font(18.0f, true, 0.3333333f));
    g.setColour(title);
    text(g, "VORLUNE", { 160.0f, 138.0f, 280.0f, 24.0f }, centred);

    g.setFont(font(11.0f, false));
    g.setColour(dimText);
    text(g, juce::String("Version ") + vorlune::build::version, { 160.0f, 166.0f, 280.0f, 16.0f }, centred);

    g.setFont(font(14.0f, false));
    g.setColour(brightText);
    text(g, juce::String::fromUTF8(vorlune::build::noticeText), { 160.0f, 196.0f, 280.0f, 20.0f }, centred);

    g.setFont(font(11.0f, false));
    g.setColour(dimText);
    text(g, juce::String::fromUTF8(vorlune::build::rightsText), { 160.0f, 218.0f, 280.0f, 16.0f }, centred);

    g.setFont(font(9.0f, false));
    g.setColour(dimText.withAlpha(0.6f));
    text(g, "Click to close", { 160.0f, 260.0f, 280.0f, 14.0f }, centred);

    const juce::Font linkFont = font(11.0f, false, 0.0454545f);
    const juce::Colour linkColour = view.linkHovered ? brightText : title;
    g.setFont(linkFont);
    g.setColour(linkColour);
    const juce::String label = juce::String::fromUTF8(vorlune::build::linkLabel);
    text(g, label, linkBox, centred);
    if (view.linkHovered)
    {
        // The underline is measured with the font the label was drawn in and centred on the same
        // box, so the two line up: a label 80 wide is underlined from x 260 to 340. The literals
        // repeat linkBox and must move with it.
        const float w = juce::GlyphArrangement::getStringBounds(linkFont, label).getWidth();
        g.fillRect(210.0f + 180.0f * 0.5f - w * 0.5f, 236.0f + 16.0f - 2.0f, w, 1.0f);
    }
}
} // namespace vorlune::painters
