// The editor's picture, probed at points whose colour the design fixes, at
// three widths (the drawing scales uniformly with the width).
#include "PluginEditor.h"
#include "editor/Palette.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
struct Shot
{
    juce::Image image;
    float scale;
    std::vector<VorluneEditor::Star> stars;

    juce::Colour at(float x, float y) const // design units
    {
        return image.getPixelAt(int(x * scale), int(y * scale));
    }
};

struct State
{
    float open = 35.0f;
    bool safe = false, advanced = false, credits = false, linkHover = false;
    Target hover {};
    std::vector<std::pair<const char*, float>> params {};
};

Shot shoot(int width, const State& s)
{
    TemporaryHome home;
    VorluneProcessor p;
    const auto set = [&p](const char* id, float v) {
        auto* parameter = p.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(v));
    };
    set("open", s.open);
    for (const auto& [id, v] : s.params)
        set(id, v);
    p.safeMode = s.safe;
    p.advancedVisible = s.advanced;
    std::unique_ptr<VorluneEditor> editor(static_cast<VorluneEditor*>(p.createEditor()));
    const int h = s.advanced ? 520 : 400;
    editor->setSize(width, juce::roundToInt(float(h) * float(width) / 600.0f));
    editor->presentForSnapshot(s.hover, {}, s.credits, s.linkHover, 0.6);
    return { editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f), float(width) / 600.0f,
             editor->getStars() };
}

::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    const int d
        = std::max({ std::abs(actual.getRed() - expected.getRed()), std::abs(actual.getGreen() - expected.getGreen()),
                     std::abs(actual.getBlue() - expected.getBlue()) });
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

juce::Colour over(juce::Colour top, float alpha, juce::Colour under) { return under.interpolatedWith(top, alpha); }

using namespace vorlune::palette;

class EditorPaint : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P(EditorPaint, BackgroundCoreAndLobes)
{
    const auto shot = shoot(GetParam(), {});
    ASSERT_EQ(shot.image.getWidth(), GetParam());
    EXPECT_TRUE(near(shot.at(1, 1), background));
    EXPECT_TRUE(near(shot.at(2, 398), background));
    EXPECT_TRUE(near(shot.at(598, 2), background));

    // The dark core, away from every star: near black (gradient 0 -> 0xff14040a at 0.75).
    juce::Point<float> probe;
    bool found = false;
    for (float dx = -10.0f; dx <= 10.0f && ! found; dx += 1.0f)
        for (float dy = -10.0f; dy <= 10.0f && ! found; dy += 1.0f)
        {
            probe = { 300.0f + dx, 201.0f + dy };
            found = std::all_of(shot.stars.begin(), shot.stars.end(), [&](const auto& star) {
                return probe.getDistanceFrom({ star.x, star.y }) > star.radius + 2.0f / shot.scale + 1.0f;
            });
        }
    ASSERT_TRUE(found);
    const auto core = shot.at(probe.x, probe.y);
    EXPECT_LE(core.getRed(), 0x1a) << core.toDisplayString(true);
    EXPECT_LE(core.getGreen(), 0x0a);
    EXPECT_LE(core.getBlue(), 0x10);

    // The lobes: rose, mirror images of each other across the seam.
    for (float x : { 250.0f, 200.0f, 120.0f })
    {
        const auto left = shot.at(x, 240.0f), right = shot.at(600.0f - x - 1.0f / shot.scale, 240.0f);
        EXPECT_GT(left.getRed(), 0xd0) << left.toDisplayString(true);
        EXPECT_TRUE(near(left, right, 8)) << x;
    }
}

TEST_P(EditorPaint, SafeDialKnobAndValueArc)
{
    const auto idle = shoot(GetParam(), { 35.0f, true });
    const auto active = shoot(GetParam(), { 35.0f, true, false, false, false, { TargetKind::centre, -1 } });
    const auto a = active.at(290, 178), i = idle.at(290, 178);
    EXPECT_GT(a.getGreen(), i.getGreen() + 8) << a.toDisplayString(true) << " vs " << i.toDisplayString(true);
    EXPECT_TRUE(near(i, juce::Colour(0xfff8b4c5).interpolatedWith(juce::Colour(0xffe48aa2), 15.0f / 89.6f), 8));

    // The value arc starts with a round cap at the track's start: absent up
    // to 0.002, present just above.
    const juce::Point<float> start { 202.4193f, 302.5807f };
    EXPECT_TRUE(near(shoot(GetParam(), { 0.1f, true }).at(start.x, start.y), track, 8));
    EXPECT_TRUE(near(shoot(GetParam(), { 0.3f, true }).at(start.x, start.y), mauve, 12));
    // At OPENING 50 the arc covers the left half: mauve at the far left of the track.
    EXPECT_TRUE(near(shoot(GetParam(), { 50.0f, true }).at(162.0f, 205.0f), mauve, 12));
    EXPECT_TRUE(near(shoot(GetParam(), { 0.0f, true }).at(162.0f, 205.0f), track, 8));
}

TEST_P(EditorPaint, AdvancedPanelBars)
{
    const auto shot
        = shoot(GetParam(), { 35.0f, false, true, false, false, {}, { { "feedback", 0.0f }, { "size", 100.0f } } });
    ASSERT_EQ(shot.image.getHeight(), juce::roundToInt(520.0f * shot.scale));
    EXPECT_TRUE(near(shot.at(10, 512), panelBack));
    const auto fill = over(title, 0.75f, track);
    // Feedback at 0: a 3-unit stub (x 322..325) and track beyond.
    EXPECT_TRUE(near(shot.at(323.5f, 469.5f), fill, 10));
    EXPECT_TRUE(near(shot.at(330.0f, 469.5f), track, 8));
    // Size at 100: the full 56 units.
    EXPECT_TRUE(near(shot.at(75.0f, 469.5f), fill, 10));

    // Without the panel nothing is drawn below 400.
    const auto closed = shoot(GetParam(), {});
    EXPECT_EQ(closed.image.getHeight(), juce::roundToInt(400.0f * closed.scale));
}

TEST_P(EditorPaint, CreditsDimmingAndUnderline)
{
    const auto withPanel = shoot(GetParam(), { 35.0f, false, true, true });
    EXPECT_TRUE(near(withPanel.at(10, 515), over(juce::Colours::black, 0.55f, panelBack), 4));
    EXPECT_TRUE(near(withPanel.at(1, 1), over(juce::Colours::black, 0.55f, background), 4));

    const auto plain = shoot(GetParam(), { 35.0f, false, false, true, false });
    const auto hovered = shoot(GetParam(), { 35.0f, false, false, true, true });
    EXPECT_TRUE(near(plain.at(300.0f, 250.5f), card, 6));
    // A 1-unit line: fully covered from width 600 on, partly at 450.
    const auto line = hovered.at(300.0f, 250.5f);
    if (GetParam() >= 600)
    {
        EXPECT_TRUE(near(line, brightText, 20));
    }
    EXPECT_GT(line.getRed(), plain.at(300.0f, 250.5f).getRed() + 0x40) << line.toDisplayString(true);
    EXPECT_TRUE(near(hovered.at(300.0f, 256.0f), card, 6)); // only the line
}

INSTANTIATE_TEST_SUITE_P(Widths, EditorPaint, ::testing::Values(450, 600, 1200));

// A host that scales the editor (VST3 content scale, LV2 ui:scaleFactor)
// gets a window of the logical size times its scale, drawn at the window's
// own resolution: the same pixels as the editor drawn at that width without
// a host scale, not a smaller picture enlarged.
TEST(EditorHostScale, DrawnAtTheWindowsResolution)
{
    TemporaryHome home;
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE(scale);
        VorluneProcessor p;
        std::unique_ptr<VorluneEditor> scaled(static_cast<VorluneEditor*>(p.createEditor()));
        scaled->setScaleFactor(scale);
        juce::Component window;
        window.addAndMakeVisible(*scaled);
        const auto area = window.getLocalArea(scaled.get(), scaled->getLocalBounds());
        EXPECT_EQ(area.getWidth(), juce::roundToInt(600.0f * scale));
        EXPECT_EQ(area.getHeight(), juce::roundToInt(400.0f * scale));
        scaled->presentForSnapshot({}, {}, false, false, 0.6);
        const auto hosted = scaled->createComponentSnapshot(scaled->getLocalBounds(), true, scale);

        std::unique_ptr<VorluneEditor> wide(static_cast<VorluneEditor*>(p.createEditor()));
        wide->setSize(area.getWidth(), area.getHeight());
        wide->presentForSnapshot({}, {}, false, false, 0.6);
        const auto native = wide->createComponentSnapshot(wide->getLocalBounds(), true, 1.0f);

        ASSERT_EQ(hosted.getBounds(), native.getBounds());
        // The window's resize grip keeps its size in logical pixels: left out.
        const auto grip = native.getBounds()
                              .withTrimmedLeft(native.getWidth() - juce::roundToInt(24.0f * scale))
                              .withTrimmedTop(native.getHeight() - juce::roundToInt(24.0f * scale));
        int worst = 0;
        double total = 0.0;
        for (int y = 0; y < native.getHeight(); ++y)
            for (int x = 0; x < native.getWidth(); ++x)
            {
                if (grip.contains(x, y))
                    continue;
                const auto a = hosted.getPixelAt(x, y), b = native.getPixelAt(x, y);
                const int d = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                         std::abs(a.getBlue() - b.getBlue()) });
                worst = std::max(worst, d);
                total += d;
            }
        const double mean = total / double(native.getWidth() * native.getHeight());
        std::printf("host scale %.1f: mean difference %.4f, largest %d (of 255)\n", double(scale), mean, worst);
        EXPECT_LT(mean, 0.05);
        EXPECT_LE(worst, 8);
    }
}
