/*
 * Draws the reverb's window and turns mouse input into parameter changes. Values arrive through
 * parameter attachments, whose callbacks store them in members and ask for a repaint; paint()
 * hands those members to the painters in a View. A press finds its target, opens a host gesture,
 * and drags feed it until mouseUp ends it, so pressedTarget is what ties the three together.
 * Geometry is kept in design units, and scale() converts between them and the window. Safe mode
 * and the panel's visibility live in the processor, and a timer animates the core and notices safe
 * mode changes.
 */
#include "PluginEditor.h"

#include "VorluneBuildSettings.h"
#include "editor/Layout.h"
#include "editor/Painters.h"
#include "editor/Palette.h"
#include "editor/StarField.h"
#include "plugin/ParameterIds.h"

#include <cmath>

namespace
{
using namespace vorlune::palette;
using namespace vorlune::layout;

float clamp01(float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// True for the same kinds for which attachmentFor() returns an attachment; the two lists have to
// change together, or the cursor would promise a drag that moves nothing.
bool isDragTarget(TargetKind k) noexcept
{
    return k == TargetKind::centre || k == TargetKind::openLabel || k == TargetKind::mixLabel
        || k == TargetKind::advancedColumn;
}

} // namespace

VorluneEditor::VorluneEditor(VorluneProcessor& p)
    : juce::AudioProcessorEditor(p), processorRef(p), openAttachment(
                                                          *p.apvts.getParameter(vorlune::ids::open),
                                                          [this](float value) {
                                                              // The parameter runs from 0 to 100 and the picture
                                                              // from 0 to 1: a value of 35 is stored as 0.35.
                                                              openNorm = value * 0.01f;
                                                              repaintAll();
                                                          },
                                                          nullptr),
      mixAttachment(
          *p.apvts.getParameter(vorlune::ids::mix),
          [this](float value) {
              mixNorm = value * 0.01f;
              repaintAll();
          },
          nullptr)
{
    // The index i is shared by advancedInfo, advancedParams, advancedAttachments, advancedValues
    // and the column number in a Target, so their order has to agree.
    for (size_t i = 0; i < 6; ++i)
    {
        advancedParams[i] = processorRef.apvts.getParameter(VorluneProcessor::advancedInfo[i].id);
        advancedAttachments[i] = std::make_unique<juce::ParameterAttachment>(
            *advancedParams[i],
            [this, i](float value) {
                // Stored even while the panel is hidden, so that opening it shows current values;
                // only the repaint is skipped.
                advancedValues[i] = value;
                if (processorRef.advancedVisible)
                    repaintAll();
            },
            nullptr);
        // Runs the callback above with the present value, so advancedValues is filled before the
        // first paint.
        advancedAttachments[i]->sendInitialUpdate();
    }

    stars = makeStarField();

    startTimeMs = juce::Time::getMillisecondCounterHiRes();
    openAttachment.sendInitialUpdate();
    mixAttachment.sendInitialUpdate();

    setResizable(true, true);
    // The first sizing comes after the attachments have delivered their values, and takes the
    // design size instead of keeping a width.
    applySizeRules(false);
    startTimer(33);
}

VorluneEditor::~VorluneEditor()
{
    // A window closed in the middle of a drag still owes the host the end of
    // its gesture; a host in touch automation would keep the parameter held.
    if (auto* attachment = attachmentFor(pressedTarget))
        attachment->endGesture();
}

// Fits size, limits and aspect ratio to the panel being shown or hidden. It reads advancedVisible,
// so the flag has to be changed before the call.
void VorluneEditor::applySizeRules(bool keepWidth)
{
    const int h = designHeight(processorRef.advancedVisible);
    const double aspect = static_cast<double>(kWidth) / h;
    if (keepWidth)
    {
        // The new aspect and the new height come before the new limits: the
        // limits re-constrain the current bounds, and under the old aspect
        // they would move the width (450 would become 585 on opening the
        // panel, 1200 would become 923 on closing it). Every width from 450
        // to 1200 gives a height inside the new limits.
        getConstrainer()->setFixedAspectRatio(aspect);
        setSize(getWidth(), juce::roundToInt(static_cast<float>(h) * scale()));
    }
    // The height may go from three quarters of the design height to twice it: a design height of
    // 400 would allow 300 to 800.
    setResizeLimits(kMinWidth, 3 * h / 4, kMaxWidth, 2 * h);
    getConstrainer()->setFixedAspectRatio(aspect);
    if (! keepWidth)
        setSize(static_cast<int>(kWidth), h);
}

// Taken from the width alone; the fixed aspect ratio lets one factor serve both axes, up to the
// rounding of the height.
float VorluneEditor::scale() const noexcept { return static_cast<float>(getWidth()) / kWidth; }

// The repaints asked for here all pass through this method, so a probe, when set, sees each
// requested area before JUCE gets it.
void VorluneEditor::requestRepaint(juce::Rectangle<int> area)
{
    if (repaintProbe)
        repaintProbe(area);
    repaint(area);
}

void VorluneEditor::repaintAll() { requestRepaint(getLocalBounds()); }

// Parameters keep their default normalised, while the attachments' setters expect plain units,
// hence the conversion.
float VorluneEditor::defaultValueOf(const char* id) const
{
    auto* parameter = processorRef.apvts.getParameter(id);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
}

// The attachment a target drags, or null where it has no parameter. mouseUp() and the destructor
// rely on that null to mean there is no gesture to end. A column's index must be 0 to 5, as
// findTarget() gives it.
juce::ParameterAttachment* VorluneEditor::attachmentFor(Target t) noexcept
{
    switch (t.kind)
    {
        case TargetKind::centre:
        case TargetKind::openLabel:
            return &openAttachment;
        case TargetKind::mixLabel:
            return &mixAttachment;
        case TargetKind::advancedColumn:
            return advancedAttachments[static_cast<size_t>(t.index)].get();
        default:
            return nullptr;
    }
}

// The order of the tests decides overlaps: the centre wins over labels and buttons, and the
// columns come last. The result is an empty Target when nothing is hit.
Target VorluneEditor::findTarget(juce::Point<float> position) const
{
    const float s = scale();
    const float x = position.x / s;
    const float y = position.y / s;

    // In safe mode the centre is a dial of fixed radius; otherwise its hit circle follows the
    // glow, so it changes with OPENING.
    if (processorRef.safeMode)
    {
        if (std::hypot(x - kCentreX, y - kDialY) <= kDialHitRadius)
            return { TargetKind::centre, -1 };
    }
    else if (std::hypot(x - kCentreX, y - kCoreY) <= glowRadius(openNorm))
    {
        return { TargetKind::centre, -1 };
    }

    const juce::Point<float> d { x, y };
    if (safeButton.contains(d))
        return { TargetKind::safeButton, -1 };
    if (openLabel.contains(d))
        return { TargetKind::openLabel, -1 };
    if (mixLabel.contains(d))
        return { TargetKind::mixLabel, -1 };
    if (versionBox.contains(d))
        return { TargetKind::versionBox, -1 };
    if (advancedButton.contains(d))
        return { TargetKind::advancedButton, -1 };

    if (! processorRef.advancedVisible)
        return {};
    if (y < kColumnTop || y >= kColumnBottom)
        return {};
    // Each column includes its left edge and excludes its right, so x equal to kColumnWidth
    // belongs to column 1 and not to both 0 and 1.
    for (int i = 0; i < 6; ++i)
        if (kColumnWidth * static_cast<float>(i) <= x && x < kColumnWidth * static_cast<float>(i + 1))
            return { TargetKind::advancedColumn, i };
    return {};
}

void VorluneEditor::setCursorFor(TargetKind kind)
{
    if (kind == TargetKind::safeButton || kind == TargetKind::versionBox || kind == TargetKind::advancedButton)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else if (isDragTarget(kind))
        setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor(juce::MouseCursor());
}

void VorluneEditor::mouseMove(const juce::MouseEvent& e)
{
    const float s = scale();
    // While the credits are up only their link reacts; the controls beneath neither light up nor
    // change the cursor.
    if (creditsVisible)
    {
        const bool inside = linkBox.contains(e.position / s);
        setMouseCursor(inside ? juce::MouseCursor(juce::MouseCursor::PointingHandCursor) : juce::MouseCursor());
        if (inside != linkHovered)
        {
            linkHovered = inside;
            repaintAll();
        }
        return;
    }

    const Target t = findTarget(e.position);
    setCursorFor(t.kind);
    // Repaints only when the target changes, not on every movement within it.
    if (t != hoverTarget)
    {
        hoverTarget = t;
        repaintAll();
    }
}

void VorluneEditor::mouseExit(const juce::MouseEvent&)
{
    if (hoverTarget.kind != TargetKind::none || linkHovered)
    {
        hoverTarget = {};
        linkHovered = false;
        repaintAll();
    }
}

void VorluneEditor::mouseDown(const juce::MouseEvent& e)
{
    const float s = scale();
    // The credits take the whole press: one outside the link closes them and returns, so the
    // control beneath is not grabbed by the same click.
    if (creditsVisible)
    {
        if (linkBox.contains(e.position / s))
        {
            // The second press of a double click counts 2, so the link opens once.
            if (e.getNumberOfClicks() == 1)
                linkOpener(juce::URL(vorlune::build::websiteUrl));
            return;
        }
        creditsVisible = false;
        linkHovered = false;
        pressedTarget = {};
        setMouseCursor(juce::MouseCursor());
        repaintAll();
        return;
    }

    pressedTarget = findTarget(e.position);
    switch (pressedTarget.kind)
    {
        case TargetKind::centre:
        case TargetKind::openLabel:
        case TargetKind::mixLabel:
            attachmentFor(pressedTarget)->beginGesture();
            break;
        case TargetKind::advancedColumn:
        {
            const auto i = static_cast<size_t>(pressedTarget.index);
            // The drag adds up in normalised units, whatever the parameter's own range, starting
            // from the value now shown.
            advancedDragNorm = advancedParams[i]->convertTo0to1(advancedValues[i]);
            advancedAttachments[i]->beginGesture();
            break;
        }
        case TargetKind::versionBox:
            creditsVisible = true;
            // Cleared so that the coming drag and release find no target and end no gesture that
            // was never begun.
            pressedTarget = {};
            setMouseCursor(juce::MouseCursor());
            repaintAll();
            return;
        case TargetKind::safeButton:
            pressedTarget = {};
            // Without this test a double click would switch the mode twice and leave it where it
            // was.
            if (e.getNumberOfClicks() == 1)
            {
                const bool on = ! processorRef.safeMode;
                processorRef.safeMode = on;
                VorluneProcessor::storeSafeModePreference(on);
                repaintAll();
            }
            return;
        case TargetKind::advancedButton:
            pressedTarget = {};
            if (e.getNumberOfClicks() == 1)
            {
                processorRef.advancedVisible = ! processorRef.advancedVisible;
                applySizeRules(true);
                repaintAll();
            }
            return;
        case TargetKind::none:
            break;
    }
    // The first drag step is measured from the press, so grabbing a control does not make it jump.
    lastDragY = e.position.y;
}

void VorluneEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (pressedTarget.kind == TargetKind::none)
        return;

    const float s = scale();
    // Window y grows downwards, so moving up gives a positive step. Dividing by the scale makes
    // the feel independent of window size: 40 pixels up at scale 2 are 20 design units, which move
    // OPENING by 20 / 200, or 10 points.
    const float step = (lastDragY - e.position.y) / s;
    lastDragY = e.position.y;
    // Shift slows the drag to a fifth. Since each event adds only its own step, pressing it midway
    // causes no jump.
    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;

    switch (pressedTarget.kind)
    {
        case TargetKind::centre:
        case TargetKind::openLabel:
            // Clamping the running value forgets any overshoot, so turning back at the end of the
            // range acts at once.
            openNorm = clamp01(openNorm + step * k / 200.0f);
            openAttachment.setValueAsPartOfGesture(openNorm * 100.0f);
            break;
        case TargetKind::mixLabel:
            mixNorm = clamp01(mixNorm + step * k / 150.0f);
            mixAttachment.setValueAsPartOfGesture(mixNorm * 100.0f);
            break;
        case TargetKind::advancedColumn:
        {
            const auto i = static_cast<size_t>(pressedTarget.index);
            advancedDragNorm = clamp01(advancedDragNorm + step * k / 150.0f);
            advancedAttachments[i]->setValueAsPartOfGesture(advancedParams[i]->convertFrom0to1(advancedDragNorm));
            break;
        }
        default:
            break;
    }
    repaintAll();
}

void VorluneEditor::mouseUp(const juce::MouseEvent&)
{
    // The gesture ends before pressedTarget is cleared, because the attachment is looked up from
    // it.
    if (auto* attachment = attachmentFor(pressedTarget))
        attachment->endGesture();
    pressedTarget = {};
    repaintAll();
}

void VorluneEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (creditsVisible)
        return;

    // JUCE calls this after the second mouseUp(), which has already emptied pressedTarget and
    // closed its gesture; the target is therefore looked up again, and a complete gesture can be
    // sent without nesting.
    const Target t = findTarget(e.position);
    switch (t.kind)
    {
        case TargetKind::centre:
        case TargetKind::openLabel:
            openAttachment.setValueAsCompleteGesture(defaultValueOf(vorlune::ids::open));
            break;
        case TargetKind::mixLabel:
            mixAttachment.setValueAsCompleteGesture(defaultValueOf(vorlune::ids::mix));
            break;
        case TargetKind::advancedColumn:
        {
            // The value the OPENING macro gives this parameter right now.
            const float open = processorRef.parameter(vorlune::ids::open).plain();
            const auto values = vorlune::macro::parameterValues(open);
            const auto i = static_cast<size_t>(t.index);
            advancedAttachments[i]->setValueAsCompleteGesture(values[i]);
            // The curve's very float, as the macro's write-back would leave it
            // (the host was told its normalised image, which this is).
            processorRef.parameter(VorluneProcessor::advancedInfo[i].id).setPlain(values[i]);
            break;
        }
        default:
            break;
    }
}

juce::Rectangle<int> VorluneEditor::coreRepaintArea() const
{
    const float s = scale();
    const float r = coreRadius(openNorm) + 2.0f; // the stars' antialiased edges
    const juce::Rectangle<float> design { kCentreX - r, kCoreY - r, 2.0f * r, 2.0f * r };
    // Rounded outwards so that no partly covered pixel keeps an old star. With a core radius of 50
    // at scale 1.5, r is 52 and the square is 156 pixels wide before clipping to the window.
    return (design * s).getSmallestIntegerContainer().getIntersection(getLocalBounds());
}

void VorluneEditor::timerCallback()
{
    const bool safe = processorRef.safeMode;
    // Compares with the mode last painted, so a change made elsewhere than by the button shows at
    // the next tick.
    if (safe != paintedSafeMode)
    {
        paintedSafeMode = safe;
        repaintAll();
        return;
    }
    if (safe)
        return; // a still picture

    const auto area = coreRepaintArea();
    if (! area.isEmpty())
        requestRepaint(area);
}

// Sets the interaction state directly, without touching parameters, safe mode or the panel. The
// given clock stays in force for later paints, so the stars hold still.
void VorluneEditor::presentForSnapshot(Target hover, Target pressed, bool showCredits, bool hoverLink,
                                       double clockSeconds)
{
    hoverTarget = hover;
    pressedTarget = pressed;
    creditsVisible = showCredits;
    linkHovered = hoverLink;
    frozenClockSeconds = clockSeconds;
    repaintAll();
}

//==============================================================================
void VorluneEditor::paint(juce::Graphics& g)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Read once per paint, so that backdrop, centre and controls agree on the mode.
    paintedSafeMode = processorRef.safeMode;
    if (paintedSafeMode)
        g.fillAll(background);
    else
    {
        // The still backdrop comes from an image drawn once per size: the
        // 30 Hz repaints of the core and full repaints only copy its pixels.
        // It is drawn at the window's own resolution (a host's or the
        // desktop's scale), so that a scaled editor is as sharp as a wide one.
        const float pixels = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto size = (getLocalBounds().toFloat() * pixels).getSmallestIntegerContainer();
        // Differs on the first paint and after a change of window size or pixel scale; the image
        // is then rebuilt.
        if (backdropImage.getBounds() != size)
        {
            backdropImage
                = juce::Image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics still(backdropImage);
            still.fillAll(background);
            // From design units straight to image pixels: a window at scale 2 on a display at 1.5
            // draws the backdrop at 3.
            still.addTransform(juce::AffineTransform::scale(scale() * pixels));
            vorlune::painters::backdrop(still);
        }
        if (pixels == 1.0f)
            g.drawImageAt(backdropImage, 0, 0);
        else
            g.drawImageTransformed(backdropImage, juce::AffineTransform::scale(1.0f / pixels));
    }
    // Comes after the backdrop, which is placed in window coordinates; everything below is drawn
    // in design units.
    g.addTransform(juce::AffineTransform::scale(scale()));

    vorlune::painters::View view;
    view.openNorm = openNorm;
    view.mixNorm = mixNorm;
    view.hover = hoverTarget;
    view.pressed = pressedTarget;
    view.advancedVisible = processorRef.advancedVisible;
    view.safeMode = paintedSafeMode;
    view.linkHovered = linkHovered;
    view.advancedValues = advancedValues;
    for (size_t i = 0; i < advancedValues.size(); ++i)
        view.advancedFill[i] = advancedParams[i]->convertTo0to1(advancedValues[i]);
    // The view only points at the editor's own stars, which outlive this call.
    view.stars = &stars;
    view.seconds = static_cast<float>(frozenClockSeconds ? *frozenClockSeconds : (now - startTimeMs) * 0.001);

    if (view.safeMode)
        vorlune::painters::safeDial(g, view);
    else
        vorlune::painters::openingVisual(g, view);
    // The credits are drawn after the controls so that they lie on top.
    vorlune::painters::controls(g, view);
    if (creditsVisible)
        vorlune::painters::credits(g, view);
}
