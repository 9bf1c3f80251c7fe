// The editor shell: size rules, hit targets, pointer interaction, the star
// field and the repaint timer. Driven headlessly with synthetic mouse events.
#include "PluginEditor.h"
#include "support/Parameters.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// Counts the change gestures a host would see.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    // Held by reference, so the processor that owns the parameter has to outlive the counter. The
    // tests get this by declaring each counter after its Fixture, which makes it go first and
    // detach from a parameter that still exists.
    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    // The conditional picks one of the two counters as an lvalue, so the increment changes the
    // member itself.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begun : ended); }
};

// A processor with its editor, and a pointer that speaks in design units.
struct Fixture
{
    // Declared before the processor so that it is built first and destroyed last: a processor
    // reads its preferences file on construction, and that file has to lie in the temporary home.
    TemporaryHome home;
    VorluneProcessor processor;
    std::unique_ptr<VorluneEditor> editor;
    std::vector<juce::URL> opened;

    // Opens the editor at its design size of 600 and resizes only for other widths. The height
    // follows in proportion: width 900 turns 400 into round(400 * 900 / 600) = 600.
    explicit Fixture(int width = 600, bool advanced = false)
    {
        // Has to come before createEditor, because the opening height depends on it: 520 with the
        // panel, 400 without.
        processor.advancedVisible = advanced;
        // createEditor hands over ownership, which the unique_ptr takes.
        editor.reset(static_cast<VorluneEditor*>(processor.createEditor()));
        // Replaces the opening of a real page with a record of the URL, so that a test can press
        // the link and no browser starts.
        editor->linkOpener = [this](const juce::URL& url) { opened.push_back(url); };
        if (width != 600)
            editor->setSize(width, juce::roundToInt(float(editor->getHeight()) * float(width) / 600.0f));
    }
    // The editor goes before the processor it was created from and before the list that its link
    // callback writes to.
    ~Fixture() { editor.reset(); }

    // Pixels per design unit, read from the current width at each call, so that events stay right
    // after a test has resized the window.
    float scale() const { return float(editor->getWidth()) / 600.0f; }

    // Builds an event at a design point, converted to pixels. The press position passed along is
    // the same point as the current one, so JUCE's own distance from the drag start reads zero
    // here; the editor has to work out movement from the positions it has seen.
    juce::MouseEvent event(juce::Point<float> design, int clicks = 1, bool shift = false) const
    {
        const auto p = design * scale();
        const auto mods = shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, editor.get(), editor.get(), juce::Time::getCurrentTime(), p,
                                juce::Time::getCurrentTime(), clicks, false);
    }

    Target at(float x, float y) const { return editor->findTarget(juce::Point<float>(x, y) * scale()); }

    void click(juce::Point<float> p, int clicks = 1)
    {
        editor->mouseDown(event(p, clicks));
        editor->mouseUp(event(p, clicks));
    }
    // Sends the sequence of a real double click: press and release with count 1, press and release
    // with count 2, then the double-click callback. Controls that act on a press therefore see two
    // presses.
    void doubleClick(juce::Point<float> p)
    {
        click(p, 1);
        click(p, 2);
        editor->mouseDoubleClick(event(p, 2));
    }
    // Drags vertically by dy design units (negative is up) in `steps` moves.
    void drag(juce::Point<float> from, float dy, bool shift = false, int steps = 4)
    {
        // The press is sent without Shift even in a Shift drag; only the moves carry the modifier.
        editor->mouseDown(event(from));
        // Each move is given as an offset from the start, not from the previous move. With dy =
        // -200 and 4 steps the pointer visits -50, -100, -150 and -200, so the last move lands
        // exactly on dy.
        for (int i = 1; i <= steps; ++i)
            editor->mouseDrag(event(from + juce::Point<float>(0.0f, dy * float(i) / float(steps)), 1, shift));
        editor->mouseUp(event(from + juce::Point<float>(0.0f, dy)));
    }
};

const juce::Point<float> kCentre { 300.0f, 201.0f };
const juce::Point<float> kMixLabel { 360.0f, 388.0f };
const juce::Point<float> kOpenLabel { 200.0f, 388.0f };
const juce::Point<float> kVersion { 40.0f, 16.0f };
const juce::Point<float> kSafe { 460.0f, 16.0f };
const juce::Point<float> kAdvanced { 540.0f, 16.0f };
// Lies 43 units below kCentre and so inside the central disc, whose radius is at least 46 at
// OPENING 0. A press here tells whether the credits card takes the pointer before the disc does.
const juce::Point<float> kLink { 300.0f, 244.0f };
} // namespace

TEST(EditorShell, SizeRules)
{
    for (bool advanced : { false, true })
    {
        Fixture f(600, advanced);
        const int h = advanced ? 520 : 400;
        EXPECT_EQ(f.editor->getWidth(), 600);
        EXPECT_EQ(f.editor->getHeight(), h);
        EXPECT_TRUE(f.editor->isResizable());
        auto* c = f.editor->getConstrainer();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getMinimumWidth(), 450);
        EXPECT_EQ(c->getMaximumWidth(), 1200);
        // The width limits 450 and 1200 are 3/4 and 2 times the design width, so the height limits
        // use the same factors to keep the aspect: 300 to 800 without the panel, 390 to 1040 with
        // it.
        EXPECT_EQ(c->getMinimumHeight(), 3 * h / 4);
        EXPECT_EQ(c->getMaximumHeight(), 2 * h);
        EXPECT_DOUBLE_EQ(c->getFixedAspectRatio(), 600.0 / h);
    }
}

TEST(EditorShell, FindTarget)
{
    using K = TargetKind;
    // The rows come in pairs on both sides of an edge. Label boxes include their left and top
    // edges and exclude right and bottom, so x = 100 hits and x = 288 misses. The disc includes
    // its rim: 346 is 46 from the centre and hits, 346.01 misses. In safe mode the disc is not
    // centred on y = 201, since 146 below that is inside while 138.5 above is outside. Panel
    // columns are 100 units wide, so x = 450 is column 4 and x = 600 is past the last.
    const struct
    {
        const char* name;
        int width;
        bool advanced, safe;
        // Normalised 0 to 1, multiplied by 100 for the parameter below.
        float open;
        float x, y; // design units
        // The index counts panel columns from 0 and is -1 for the other kinds.
        Target expected;
    } cases[] = {
        { "centre", 600, false, false, 0.35f, 300, 201, { K::centre, -1 } },
        { "rim of the disc is inside", 600, false, false, 0.0f, 346, 201, { K::centre, -1 } },
        { "just past the rim", 600, false, false, 0.0f, 346.01f, 201, { K::none, -1 } },
        { "60 from the centre at OPENING 58", 600, false, false, 0.58f, 360, 201, { K::none, -1 } },
        { "60 from the centre at OPENING 59", 600, false, false, 0.59f, 360, 201, { K::centre, -1 } },
        { "safe disc is fixed", 600, false, true, 0.0f, 300, 347, { K::centre, -1 } },
        { "safe disc ignores OPENING", 600, false, true, 0.0f, 441, 205, { K::centre, -1 } },
        { "beyond the safe disc", 600, false, true, 1.0f, 300, 62.5f, { K::none, -1 } },
        { "scaled 450", 450, false, false, 0.0f, 300, 201, { K::centre, -1 } },
        { "scaled 1200", 1200, false, false, 0.0f, 300, 201, { K::centre, -1 } },
        { "left edge inside", 600, false, false, 0.35f, 100, 380, { K::openLabel, -1 } },
        { "top edge inside", 600, false, false, 0.35f, 120, 379, { K::openLabel, -1 } },
        { "right edge outside", 600, false, false, 0.35f, 288, 380, { K::none, -1 } },
        { "bottom edge outside", 600, false, false, 0.35f, 120, 397, { K::none, -1 } },
        { "mix", 600, false, false, 0.35f, 308, 379, { K::mixLabel, -1 } },
        { "version", 600, false, false, 0.35f, 10, 8, { K::versionBox, -1 } },
        { "safe", 600, false, false, 0.35f, 487.9f, 23.9f, { K::safeButton, -1 } },
        { "advanced", 600, false, false, 0.35f, 589, 10, { K::advancedButton, -1 } },
        { "panel hidden", 600, false, false, 0.35f, 150, 450, { K::none, -1 } },
        { "panel top row inside", 600, true, false, 0.35f, 0, 406, { K::advancedColumn, 0 } },
        { "panel bottom row outside", 600, true, false, 0.35f, 50, 490, { K::none, -1 } },
        { "x 100 is column 1", 600, true, false, 0.35f, 100, 450, { K::advancedColumn, 1 } },
        { "column 5", 600, true, false, 0.35f, 599.9f, 450, { K::advancedColumn, 5 } },
        { "x 600 is none", 600, true, false, 0.35f, 600, 450, { K::none, -1 } },
        { "scaled column", 900, true, false, 0.35f, 450, 480, { K::advancedColumn, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f(c.width, c.advanced);
        setPlain(f.processor, "open", c.open * 100.0f);
        // Set directly on the processor, without a click or a timer tick, so findTarget has to
        // read the current flag when it is asked.
        f.processor.safeMode = c.safe;
        // Checks the precondition of the row: the editor must already see the new OPENING, or the
        // disc would be tested at the wrong radius.
        ASSERT_NEAR(f.editor->getOpenNorm(), c.open, 1e-6f);
        const Target t = f.at(c.x, c.y);
        EXPECT_EQ(int(t.kind), int(c.expected.kind));
        EXPECT_EQ(t.index, c.expected.index);
    }

    // The pixel examples: at width 450 (225, 150.75) is the centre; at 1200, (600, 402).
    Fixture small(450);
    // Raw pixels, passed without at(), so the result does not lean on the fixture's own scaling:
    // 300 * 0.75 = 225 and 201 * 0.75 = 150.75.
    EXPECT_EQ(small.editor->findTarget({ 225.0f, 150.75f }).kind, TargetKind::centre);
    Fixture large(1200);
    EXPECT_EQ(large.editor->findTarget({ 600.0f, 402.0f }).kind, TargetKind::centre);
}

TEST(EditorShell, DraggingMovesParametersWithOneGesture)
{
    // Full range takes 200 units on OPENING and 150 on MIX and the panel columns, and Shift slows
    // the drag to a fifth. Up raises the value: 50 units down from 50 gives 50 - 100 * 50 / 200 =
    // 25. The feedback row moves half of the normalised range, which is 0.5 * 99 = 49.5.
    const struct
    {
        const char* name;
        int width;
        juce::Point<float> where;
        const char* id;
        float start, dy;
        bool shift;
        float expected;
    } cases[] = {
        { "200 units up: 0 to 100", 600, kCentre, "open", 0.0f, -200.0f, false, 100.0f },
        { "with Shift: 20", 600, kCentre, "open", 0.0f, -200.0f, true, 20.0f },
        { "1200 wide: 400 px", 1200, kCentre, "open", 0.0f, -200.0f, false, 100.0f },
        { "read-out drags too", 600, kOpenLabel, "open", 50.0f, 50.0f, false, 25.0f },
        { "mix: 150 units full range", 600, kMixLabel, "mix", 0.0f, -75.0f, false, 50.0f },
        { "advanced column (normalised)", 600, { 350.0f, 450.0f }, "feedback", 0.0f, -75.0f, false, 49.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The panel is open in each row so that the feedback column can be hit; the disc and the
        // read-outs stay where they are in design units.
        Fixture f(c.width, true);
        setPlain(f.processor, c.id, c.start);
        // Attached after the start value is set, so that only the drag is counted.
        GestureCounter gestures(*f.processor.apvts.getParameter(c.id));
        f.drag(c.where, c.dy, c.shift);
        EXPECT_NEAR(raw(f.processor, c.id), c.expected, 1e-3f);
        // Four moves still make one gesture: it spans the press to the release, which lets a host
        // record the drag as a single edit.
        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
        EXPECT_EQ(f.editor->getPressedTarget().kind, TargetKind::none);
    }
}

TEST(EditorShell, DragPastTheEndMovesBackAtOnceAndAStillPressChangesNothing)
{
    Fixture f;
    setPlain(f.processor, "mix", 90.0f);
    f.editor->mouseDown(f.event(kMixLabel));
    f.editor->mouseDrag(f.event(kMixLabel - juce::Point<float>(0.0f, 60.0f))); // +40 % past the top
    EXPECT_FLOAT_EQ(raw(f.processor, "mix"), 100.0f);
    f.editor->mouseDrag(f.event(kMixLabel - juce::Point<float>(0.0f, 45.0f))); // 15 units back down
    // The 15 units back down are 10 % of MIX, taken from the clamped 100. If the overshoot to 130
    // were kept, the value would only have fallen to 120 and would still read 100.
    EXPECT_NEAR(raw(f.processor, "mix"), 90.0f, 1e-3f);
    // Ends the MIX drag before the next part starts; the position of the release does not matter
    // to the checks.
    f.editor->mouseUp(f.event(kMixLabel));

    setPlain(f.processor, "open", 42.0f);
    GestureCounter gestures(*f.processor.apvts.getParameter("open"));
    // A press without a move still opens and closes a gesture, but must leave the value bit for
    // bit where it was.
    f.click(kCentre);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1);
    EXPECT_FLOAT_EQ(raw(f.processor, "open"), 42.0f);

    // A press on empty space opens no gesture; its drag does nothing.
    GestureCounter mix(*f.processor.apvts.getParameter("mix"));
    f.drag({ 20.0f, 200.0f }, -100.0f);
    // The single gesture is the one from the still click above; the drag over empty space adds
    // none to either parameter.
    EXPECT_EQ(gestures.begun + mix.begun, 1);
    EXPECT_FLOAT_EQ(raw(f.processor, "open"), 42.0f);
}

TEST(EditorShell, DoubleClickValues)
{
    // OPENING and MIX go back to their fixed defaults, 35 and 50. A panel column goes to the macro
    // curve at the current OPENING, which is why diffusion has two answers: 80 at OPENING 0 and
    // 100 at OPENING 100. Mod depth and mod rate are flat on that curve, so they give 0.6 and 15
    // at any OPENING.
    const struct
    {
        juce::Point<float> where;
        const char* id;
        // The OPENING in force before the double click, and the plain value wanted after it.
        float opening, expected;
    } cases[] = {
        { kCentre, "open", 80.0f, 35.0f },
        { kOpenLabel, "open", 10.0f, 35.0f },
        { kMixLabel, "mix", 50.0f, 50.0f },
        { { 150.0f, 450.0f }, "diffusion", 100.0f, 100.0f },
        { { 150.0f, 450.0f }, "diffusion", 0.0f, 80.0f },
        { { 450.0f, 450.0f }, "modDepth", 70.0f, 0.6f },
        { { 550.0f, 450.0f }, "modRate", 20.0f, 15.0f },
        { { 50.0f, 450.0f }, "size", 50.0f, 64.0f },
        { { 350.0f, 450.0f }, "feedback", 100.0f, 91.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        Fixture f(600, true);
        setPlain(f.processor, "open", c.opening);
        // Starts the parameter at 3, which is no row's expected value, so a double click that did
        // nothing would fail. OPENING is left out because its row already sets a start value.
        if (std::string(c.id) != "open")
            setPlain(f.processor, c.id, 3.0f);
        f.doubleClick(c.where);
        EXPECT_NEAR(raw(f.processor, c.id), c.expected, 1e-3f);
    }
}

TEST(EditorShell, TogglesActOnceAndSafeModeIsSavedAtOnce)
{
    Fixture f(900);
    ASSERT_EQ(f.editor->getHeight(), 600);

    // Two presses arrive, yet the flag must end up on: the second press of a double click must not
    // toggle it back.
    f.doubleClick(kSafe);
    EXPECT_TRUE(f.processor.safeMode);
    ASSERT_TRUE(f.home.preferences().existsAsFile());
    {
        // Built while the first processor is still alive, so the setting must have reached the
        // file at the click and not at shutdown.
        VorluneProcessor next; // reads the file written by the click
        EXPECT_TRUE(next.safeMode);
    }

    f.doubleClick(kAdvanced);
    EXPECT_TRUE(f.processor.advancedVisible);
    EXPECT_EQ(f.editor->getWidth(), 900);
    // The width stays at 900, a scale of 1.5, and the height becomes 520 * 1.5 = 780.
    EXPECT_EQ(f.editor->getHeight(), 780);
    // The constrainer must take the new aspect along with the size, or the next resize by the user
    // would force the old shape.
    EXPECT_DOUBLE_EQ(f.editor->getConstrainer()->getFixedAspectRatio(), 600.0 / 520.0);
    f.click(kAdvanced);
    EXPECT_FALSE(f.processor.advancedVisible);
    EXPECT_EQ(f.editor->getHeight(), 600);
}

// Toggling the panel keeps the width and gives the height of the new aspect,
// at every width the window allows and in both directions.
TEST(EditorShell, PanelToggleKeepsTheWidthAtEveryWidth)
{
    // One editor serves the whole sweep, so each width starts from the state the previous one
    // left, with the panel closed.
    Fixture f;
    for (int width = 450; width <= 1200; ++width)
    {
        SCOPED_TRACE(width);
        // Rounds in one step from the design height: at width 601, 400 * 601 / 600 = 400.67 gives
        // 401. A toggle that scaled the already rounded height could end a pixel away.
        const auto heightFor
            = [width](int designHeight) { return juce::roundToInt(float(designHeight) * (float(width) / 600.0f)); };
        f.editor->setSize(width, heightFor(400));
        f.click(kAdvanced);
        ASSERT_TRUE(f.processor.advancedVisible);
        // ASSERT, because a failed toggle would leave the wrong panel state for the widths that
        // follow.
        ASSERT_EQ(f.editor->getWidth(), width);
        ASSERT_EQ(f.editor->getHeight(), heightFor(520));
        f.click(kAdvanced);
        ASSERT_FALSE(f.processor.advancedVisible);
        ASSERT_EQ(f.editor->getWidth(), width);
        ASSERT_EQ(f.editor->getHeight(), heightFor(400));
    }
}

// A host that closes the editor in the middle of a drag still sees the
// gesture end, whichever control was held.
TEST(EditorShell, ClosingDuringADragEndsTheGesture)
{
    const struct
    {
        juce::Point<float> where;
        const char* id;
    } cases[] = { { kCentre, "open" }, { kMixLabel, "mix" }, { { 150.0f, 450.0f }, "diffusion" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        Fixture f(600, true);
        GestureCounter gestures(*f.processor.apvts.getParameter(c.id));
        f.editor->mouseDown(f.event(c.where));
        f.editor->mouseDrag(f.event(c.where + juce::Point<float>(0.0f, -20.0f)));
        // Destroys the editor with no mouseUp sent, while the processor and the counter live on to
        // receive the end of the gesture.
        f.editor.reset();
        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
    }
    // The opposite case: the gesture is already closed by the release, so destroying the editor
    // must not end it a second time.
    Fixture idle;
    GestureCounter gestures(*idle.processor.apvts.getParameter("open"));
    idle.click(kCentre);
    idle.editor.reset();
    EXPECT_EQ(gestures.ended, gestures.begun);
}

TEST(EditorShell, CreditsOverlay)
{
    Fixture f;
    // Away from the default of 35, so that a double click which reached the disc would show as a
    // reset.
    setPlain(f.processor, "open", 50.0f);
    f.click(kVersion);
    EXPECT_TRUE(f.editor->isCreditsVisible());

    // Hovering the link; a press on it opens the page and keeps the card.
    f.editor->mouseMove(f.event(kLink));
    EXPECT_TRUE(f.editor->isLinkHovered());
    f.click(kLink);
    // ASSERT, because the next check indexes the list.
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_TRUE(f.opened[0].toString(false).startsWith("https://"));
    EXPECT_TRUE(f.editor->isCreditsVisible());
    // Sent alone, without the presses of doubleClick(), because a press on the centre would close
    // the card first.
    f.editor->mouseDoubleClick(f.event(kCentre, 2)); // ignored while the card is shown
    EXPECT_FLOAT_EQ(raw(f.processor, "open"), 50.0f);

    // A press elsewhere closes it and reaches nothing beneath.
    GestureCounter gestures(*f.processor.apvts.getParameter("open"));
    f.click(kCentre);
    EXPECT_FALSE(f.editor->isCreditsVisible());
    // Closing the card must also clear the hover, although no mouse move was sent to do it.
    EXPECT_FALSE(f.editor->isLinkHovered());
    EXPECT_EQ(gestures.begun, 0);
    EXPECT_EQ(f.opened.size(), 1u);
}

TEST(EditorShell, HoverFollowsThePointer)
{
    Fixture f;
    int repaints = 0;
    // Installed before the first move, so the counts below cover each change of hover from the
    // initial state.
    f.editor->repaintProbe = [&repaints](juce::Rectangle<int>) { ++repaints; };
    f.editor->mouseMove(f.event(kMixLabel));
    EXPECT_EQ(f.editor->getHoverTarget().kind, TargetKind::mixLabel);
    EXPECT_EQ(repaints, 1);
    f.editor->mouseMove(f.event(kMixLabel + juce::Point<float>(1.0f, 0.0f)));
    EXPECT_EQ(repaints, 1); // same target: no repaint
    f.editor->mouseExit(f.event({ -5.0f, -5.0f }));
    EXPECT_EQ(f.editor->getHoverTarget().kind, TargetKind::none);
    // Leaving the window needs a repaint of its own, to remove the highlight of the label.
    EXPECT_EQ(repaints, 2);
}

// Pins the star field to fixed values, so it has to come out the same for each new editor.
// Anything that alters the sequence of generated values shows up in the first star or in the list
// of rose indices.
TEST(EditorAnimation, StarField)
{
    Fixture f;
    const auto& stars = f.editor->getStars();
    ASSERT_EQ(stars.size(), 45u);
    EXPECT_NEAR(stars[0].x, 300.345f, 1e-3f);
    EXPECT_NEAR(stars[0].y, 200.813f, 1e-3f);
    EXPECT_NEAR(stars[0].radius, 0.497f, 1e-3f);
    EXPECT_NEAR(stars[0].phase, 1.279f, 1e-3f);
    std::vector<int> rose;
    for (int i = 0; i < 45; ++i)
    {
        const auto& s = stars[size_t(i)];
        // Distance from the disc's centre at (300, 201).
        EXPECT_LE(std::hypot(s.x - 300.0f, s.y - 201.0f), 53.0f) << i;
        EXPECT_GE(s.radius, 0.4f);
        EXPECT_LE(s.radius, 2.0f);
        EXPECT_GE(s.phase, 0.0f);
        EXPECT_LE(s.phase, 2.4f);
        if (s.colour == juce::Colour(0xffffd3de))
            rose.push_back(i);
        else
            EXPECT_EQ(s.colour, juce::Colours::white);
    }
    EXPECT_EQ(rose, (std::vector<int> { 3, 5, 13, 15, 19, 20, 35, 41 }));
}

TEST(EditorAnimation, TimerRepaintsOnlyTheCore)
{
    // Each square is centred on (300, 201) and grows with OPENING; the half sides are 7, 25 and 57
    // pixels.
    const struct
    {
        float opening;
        juce::Rectangle<int> area;
    } cases[] = { { 0.0f, { 293, 194, 14, 14 } }, { 35.0f, { 275, 176, 50, 50 } }, { 100.0f, { 243, 144, 114, 114 } } };
    for (const auto& c : cases)
    {
        Fixture f;
        setPlain(f.processor, "open", c.opening);
        std::vector<juce::Rectangle<int>> asked;
        // Installed after OPENING is set, so that only what the ticks ask for is recorded.
        f.editor->repaintProbe = [&asked](juce::Rectangle<int> r) { asked.push_back(r); };
        f.editor->timerCallback();
        // The second tick must ask again although nothing has changed, because the core is
        // animated.
        f.editor->timerCallback();
        EXPECT_EQ(asked, (std::vector<juce::Rectangle<int>> { c.area, c.area })) << c.opening;
    }

    // Safe mode: one whole repaint at the change, then nothing; a restore
    // that turns it off again is noticed at the next tick.
    Fixture f;
    std::vector<juce::Rectangle<int>> asked;
    f.editor->repaintProbe = [&asked](juce::Rectangle<int> r) { asked.push_back(r); };
    // Bypasses the button, so the tick itself has to notice that the flag differs from what was
    // last drawn.
    f.processor.safeMode = true;
    f.editor->timerCallback();
    f.editor->timerCallback();
    f.editor->timerCallback();
    EXPECT_EQ(asked, (std::vector<juce::Rectangle<int>> { f.editor->getLocalBounds() }));

    juce::MemoryBlock block;
    VorluneProcessor other;
    other.getStateInformation(block); // safe mode off
    asked.clear();
    f.processor.setStateInformation(block.getData(), int(block.getSize()));
    f.editor->timerCallback();
    ASSERT_FALSE(asked.empty());
    // Only the last request is pinned, which leaves room for others caused by the restore before
    // the whole repaint.
    EXPECT_EQ(asked.back(), f.editor->getLocalBounds());
}
