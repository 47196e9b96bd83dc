/*
 * Keeps copies of the live test's status, colour, counts and overall result; update refreshes them
 * and reports whether anything shown changed, and paint draws from these copies. The
 * untested-kinds line and the controller text are the exceptions: they are read from the live test
 * directly. update also sets statusArea, the hit box that hover, the tooltip and the inputs menu
 * all test against, so clicks there do nothing before the first update. resized only positions
 * buttons that the Toolbar owns.
 */
#include "ui/HeaderView.h"

#include "analysis/Verdicts.h"
#include "live/LiveTest.h"
#include "paint/Fonts.h"
#include "paint/Logo.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/Utf8Text.h"
#include "ui/Toolbar.h"
#include "ui/WindowLayout.h"

#include <cmath>

namespace kw
{

namespace
{
    // update repaints only this band, so a change of status never redraws the toolbar row below
    // it.
    constexpr int headerHeight = 104; // the title, status and instruction rows, above the toolbar's

    // Fills or strokes a small shape with the clip narrowed to the shape's own pixels. The
    // renderer builds a shape's edge table as tall as the whole clip, which for a repaint of the
    // header is most of a megabyte to clear and walk for a 10-pixel dot.
    template <typename Draw>
    void drawWithin (juce::Graphics& g, juce::Rectangle<float> shapeBounds, Draw&& draw)
    {
        // The saved state puts the clip back when the lambda returns; when the shape lies wholly
        // outside the clip, reduceClipRegion returns false and nothing is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (shapeBounds.getSmallestIntegerContainer()))
            draw();
    }
} // namespace

HeaderView::HeaderView (LiveTest& liveTest, Toolbar& commands)
    : live (liveTest)
    , toolbar (commands)
{
    // The header paints every pixel of its area: the window behind need not paint first.
    setOpaque (true);

    // Right-justified so the word sits against the make-and-model field that follows it in the
    // toolbar's flow.
    controllerLabel.setFont (Fonts::ui (13.0f));
    controllerLabel.setColour (juce::Label::textColourId, Palette::get().dim);
    controllerLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (controllerLabel);

    makeModelEditor.setFont (Fonts::ui (14.0f));
    makeModelEditor.setTooltip ("The controller's make and model, as you'd write it in a listing. Shown on the picture and report.");
    makeModelEditor.setText (live.controllerText());
    // Each keystroke is written to the live test. A suggestion that is picked sets only the live
    // test's text; the field catches up on the next update, which compares the two.
    makeModelEditor.onTextChange = [this]
    { live.setControllerText (makeModelEditor.getText()); };
    makeModelEditor.setPlaceholder ("Make and model");
    addAndMakeVisible (makeModelEditor);
    // layoutSuggestions is declared after makeModelEditor, so it is destroyed before the field it
    // holds and before the lambdas that capture this can run on a dead header.
    layoutSuggestions = std::make_unique<LayoutSuggestions> (
        makeModelEditor, [this]
        { return live.layouts().knownNames(); },
        [this] (const juce::String& name)
        { live.setControllerText (name); });

    // The label and field were added above; together with these buttons they are all placed in
    // resized.
    addAndMakeVisible (toolbar.button (WindowCommand::resetAll));
    addAndMakeVisible (toolbar.button (WindowCommand::messages));
    for (auto* b : toolbar.rowButtons())
        addAndMakeVisible (b);
}

int HeaderView::heightFor (int width)
{
    // Example: the toolbar row's top at 105, plus however tall the row flows at this width, plus
    // one pixel for the edge line that paint draws at the bottom.
    return toolbarTop + WindowLayout::layoutToolbar (width, toolbarTop).height + 1;
}

void HeaderView::showControllerText()
{
    makeModelEditor.setText (live.controllerText());
}

bool HeaderView::update()
{
    // A replay that waited for a save names its controller when it starts.
    if (makeModelEditor.getText() != live.controllerText())
        showControllerText();

    // While no make and model is typed, the placeholder names the connected devices, or shows the
    // generic hint when none are connected.
    const auto names = fromUtf8 (live.devices().connectedNames());
    makeModelEditor.setPlaceholder (names.isNotEmpty() ? names : juce::String ("Make and model"));

    const auto text = live.statusText();
    const auto colour = Palette::get().severityColour (live.statusSeverity());
    const auto counts = live.countsText();
    // The header is left alone unless the text, the colour or the counts differ from the cached
    // ones, or the live test flags a header change.
    if (text == statusText && colour == statusColour && counts == countsText && ! live.lastChanges().header)
        return false;

    statusText = text;
    statusColour = colour;
    countsText = counts;

    // The whole test's result in words, in its outcome's colour.
    if (const auto& outcome = live.overallOutcome(); outcome.has_value())
    {
        // overallText stays empty until the live test has an outcome, and paint skips the pill
        // while it is empty.
        overallText = fromUtf8 (headlineWithNoteOf (live.overallTally()));
        overallColour = Palette::get().severityColour (severityOf (*outcome));
    }
    else
        overallText = {};
    // The dot and the text open the inputs menu.
    const int textWidth = (int) std::ceil (Fonts::ui (15.0f, true).getStringWidthFloat (statusText));
    statusArea = { 14, 46, juce::jmax (0, juce::jmin (toolbar.button (WindowCommand::resetAll).getX() - 30, 22 + textWidth + 8 + 16)), 22 };
    repaint (0, 0, getWidth(), headerHeight);
    return true;
}

std::vector<juce::Component*> HeaderView::toolbarItems()
{
    // resized pairs these by index with the rectangles from layoutToolbar, so this order must
    // match the slots that layout flows.
    std::vector<juce::Component*> items{ &controllerLabel, &makeModelEditor };
    for (auto* b : toolbar.rowButtons())
        items.push_back (b);
    return items;
}

void HeaderView::resized()
{
    const int w = getWidth();
    auto& resetAll = toolbar.button (WindowCommand::resetAll);
    resetAll.setBounds (w - 128, 16, 110, 30);
    // Reset all hangs 18 pixels in from the right edge, and Messages sits 8 pixels to its left.
    toolbar.button (WindowCommand::messages).setBounds (resetAll.getX() - 118, 16, 110, 30);

    const auto flow = WindowLayout::layoutToolbar (w, toolbarTop);
    const auto items = toolbarItems();
    // layoutToolbar must return at least one rectangle for each item, because the loop indexes
    // flow.items by the item count.
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds (flow.items[i]);
}

//==================================================================================================
// The status line's inputs menu

void HeaderView::showInputsMenu()
{
    // Each item's id is its entry index plus one, since 0 comes back when the menu is dismissed.
    // Entries that are not present are skipped but keep their index, so an id still maps to its
    // input. A tick marks each input that is not switched off.
    juce::PopupMenu menu;
    menu.addSectionHeader ("Inputs in the test");
    const auto& entries = live.devices().getEntries();
    bool any = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (! entries[i].present)
            continue;
        any = true;
        menu.addItem ((int) i + 1, fromUtf8 (entries[i].name), true, ! live.isInputSwitchedOff ((int) i));
    }
    // The placeholder is disabled and uses id -1, so it never comes back as a choice.
    if (! any)
        menu.addItem (-1, "No inputs", false, false);
    // The menu shows after this call has returned, so the callback uses the SafePointer to check
    // that the header still exists before touching it.
    juce::Component::SafePointer<HeaderView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (statusArea)), [safe] (int result)
                        {
        if (safe == nullptr || result <= 0)
            return;
        const int index = result - 1;
        // A choice flips that input between switched off and taking part.
        safe->live.setInputSwitchedOff (index, ! safe->live.isInputSwitchedOff (index));
        // A switched-off input's cards and buttons go at once.
        if (safe->onInputsChanged)
            safe->onInputsChanged(); });
}

void HeaderView::mouseUp (const juce::MouseEvent& e)
{
    // Only events on the header itself count, not ones relayed from other components.
    if (e.eventComponent == this && statusArea.contains (e.getPosition()))
        showInputsMenu();
}

void HeaderView::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setStatusHovered (statusArea.contains (e.getPosition()));
}

void HeaderView::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setStatusHovered (false);
}

void HeaderView::setStatusHovered (bool hovered)
{
    // Moves inside the same area cause no repaint. Only a change of state swaps the cursor and
    // redraws the status area, with a 4-pixel margin around it.
    if (hovered == statusHovered)
        return;
    statusHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (statusArea.expanded (4));
}

juce::String HeaderView::getTooltip()
{
    // Elsewhere the empty string means no tooltip shows.
    return statusHovered ? "Click to choose which inputs take part in the test" : juce::String();
}

//==================================================================================================
// Painting

int HeaderView::textRight()
{
    // Measured from where Reset all stands, so resized must have placed it before paint runs.
    return toolbar.button (WindowCommand::resetAll).getX() - 16;
}

void HeaderView::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const int w = getWidth();
    // The last pixel row is taken by the edge line; the panel fills everything above it.
    const int toolbarBottom = getHeight() - 1;
    const double nowMs = juce::Time::getMillisecondCounterHiRes();

    g.setColour (palette.panel);
    g.fillRect (0, 0, w, toolbarBottom);
    g.setColour (palette.edge);
    g.drawHorizontalLine (toolbarBottom, 0.0f, (float) w);
    g.setColour (palette.edge.withMultipliedAlpha (0.5f));
    // The faint divider under the text rows, inset 18 pixels at each end.
    g.drawHorizontalLine (headerHeight, 18.0f, (float) (w - 18));

    int r = textRight();

    paintLogo (g, { 18, 12 });

    const auto leftCentred = juce::Justification::centredLeft;
    const auto titleFont = Fonts::ui (24.0f, true);
    paint::drawTextIn (g, "Knobwright", titleFont, palette.text, { 58.0f, 12.0f, 400.0f, 30.0f }, leftCentred);

    // The whole test's result beside the title, in its outcome's colour.
    if (overallText.isNotEmpty())
    {
        const auto font = Fonts::ui (14.0f, true);
        // The pill starts 18 pixels after the measured title and is drawn only when more than 40
        // pixels fit before textRight. It is as wide as its text plus 14 pixels on each side, or
        // narrower if the room runs out.
        const float x = 58.0f + std::ceil (paint::measuredWidth (titleFont, "Knobwright")) + 18.0f;
        const float room = (float) textRight() - x;
        const float width = juce::jmin (paint::measuredWidth (font, overallText) + 28.0f, room);
        if (width > 40.0f)
        {
            const juce::Rectangle<float> pill (x, 15.0f, width, 24.0f);
            drawWithin (g, pill, [&]
                        {
                // A faint fill at alpha 46 of 255, then an outline inset half a pixel so the
                // 1-pixel stroke lands on whole pixels.
                g.setColour (overallColour.withAlpha ((juce::uint8) 46));
                g.fillRoundedRectangle (pill, 12.0f);
                g.setColour (overallColour);
                g.drawRoundedRectangle (pill.reduced (0.5f), 12.0f, 1.0f); });
            paint::drawTextIn (g, overallText, font, overallColour, pill.reduced (14.0f, 0.0f), juce::Justification::centred);
        }
    }

    const juce::Rectangle<float> dot (18.0f, 52.0f, 10.0f, 10.0f);
    drawWithin (g, dot, [&]
                {
        g.setColour (statusColour);
        g.fillEllipse (dot); });
    const auto statusFont = Fonts::ui (15.0f, true);
    // The status row is clipped at textRight. r is narrowed by the untested line only after this,
    // so only the instruction row below gives way to it.
    const auto statusBox = juce::Rectangle<int> (36, 46, r - 36, 22).toFloat();
    paint::drawTextIn (g, statusText, statusFont, statusColour, statusBox, leftCentred);
    // On a narrow window the counts start after the status text instead of running under it.
    const float statusEnd = 36.0f + juce::jmin (paint::measuredWidth (statusFont, statusText), juce::jmax (0.0f, statusBox.getWidth()));
    paintStatusCue (g, statusEnd, (float) r);

    // The untested line shares its band (y 80 to 100) with the instruction (y 74 to 94), so the
    // instruction box must end where that line begins.
    r = paintUntestedLine (g, r, nowMs);

    // The instruction keeps whole sentences: the second goes first when the line is short.
    const auto instructionFont = Fonts::ui (14.0f);
    const juce::String sweepText ("Sweep every knob and fader slowly from end to end and back a few times, then let go.");
    const juce::String pressText (" Press every button, pad and key.");
    const auto instructionBox = juce::Rectangle<int> (18, 74, r - 18, 20).toFloat();
    // If both sentences do not fit, only the sweep sentence is drawn, never a sentence cut in
    // half.
    const bool bothFit = paint::measuredWidth (instructionFont, sweepText + pressText) <= instructionBox.getWidth();
    paint::drawTextIn (g, bothFit ? sweepText + pressText : sweepText, instructionFont, palette.dim, instructionBox, leftCentred);

    // The counts box starts at whichever is further right: 620 pixels from the right edge, or 24
    // pixels after the visible status text. The text is right-aligned inside it.
    const float countsLeft = juce::jmax ((float) (w - 620), statusText.isEmpty() ? 0.0f : statusEnd + 24.0f);
    paint::drawTextIn (g, countsText, Fonts::ui (13.0f), palette.dim, { countsLeft, 60.0f, (float) (w - 18) - countsLeft, 20.0f },
                       juce::Justification::centredRight);
}

void HeaderView::paintLogo (juce::Graphics& g, juce::Point<int> topLeft)
{
    // Drawn once at the size it is shown and then copied: scaling the stored 128-pixel picture
    // down resamples every pixel of it on each header repaint.
    constexpr int size = 30;
    // Example: at a physical scale of 2, a 60-pixel image is drawn and shown at 30 by scaling it
    // by 0.5. The image is rebuilt only on the first paint or when the scale changes.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! logo.isValid() || logoScale != scale)
    {
        // At least one pixel, so a zero scale still gives a valid image.
        const int pixels = juce::jmax (1, juce::roundToInt ((float) size * scale));
        logo = juce::Image (juce::Image::ARGB, pixels, pixels, true, juce::SoftwareImageType());
        juce::Graphics lg (logo);
        Logo::draw (lg, (float) pixels);
        logoScale = scale;
    }
    g.drawImageTransformed (logo, juce::AffineTransform::scale ((float) size / (float) logo.getWidth())
                                      .translated ((float) topLeft.x, (float) topLeft.y));
}

void HeaderView::paintStatusCue (juce::Graphics& g, float statusEnd, float right)
{
    // Without status text there is no cue at all, no underline and no chevron.
    if (statusText.isEmpty())
        return;
    if (statusHovered)
    {
        g.setColour (statusColour);
        g.fillRect (juce::Rectangle<float> (36.0f, 66.0f, statusEnd - 36.0f, 1.0f));
    }
    const float x = statusEnd + 7.0f;
    // The chevron is 8 pixels wide and is dropped entirely if it would pass the right limit.
    if (x + 8.0f > right)
        return;
    juce::Path chevron;
    chevron.startNewSubPath (x, 55.0f);
    chevron.lineTo (x + 4.0f, 59.0f);
    chevron.lineTo (x + 8.0f, 55.0f);
    g.setColour (statusHovered ? statusColour : Palette::get().dim);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

int HeaderView::paintUntestedLine (juce::Graphics& g, int right, double nowMs)
{
    const auto& untested = live.session().untested();
    if (untested.empty())
        return right;

    const auto& palette = Palette::get();
    const auto plain = Fonts::ui (13.0f), bold = Fonts::ui (13.0f, true);
    const juce::String label ("Heard but not tested:");
    // The label and names may take up to 55% of the width. The first name is always taken even
    // past that limit; later names stop at the first one that would cross it.
    const float limit = (float) getWidth() * 0.55f;
    const float labelWidth = plain.getStringWidthFloat (label);
    float e = labelWidth;

    size_t taken = 0;
    for (; taken < untested.size(); ++taken)
    {
        // Each name costs 26 pixels: a 14-pixel gap, then the 7-pixel dot and 5 pixels more, plus
        // the name's bold width.
        const float f = e + 26.0f + bold.getStringWidthFloat (fromUtf8 (untested[taken].name));
        if (taken > 0 && f > limit)
            break;
        e = f;
    }

    juce::String more;
    if (taken < untested.size())
    {
        // Example: five untested kinds with three fitted give "+2 more", whose width plus a
        // 14-pixel gap is added to the line.
        more = "+" + juce::String ((int) (untested.size() - taken)) + " more";
        e += plain.getStringWidthFloat (more) + 14.0f;
    }

    // The line is right-aligned 18 pixels from the edge. The returned right end leaves the
    // instruction a 24-pixel gap before it.
    float x = (float) getWidth() - 18.0f - e;
    right = juce::jmin (right, (int) x - 24);

    g.setColour (palette.dim);
    g.setFont (plain);
    g.drawText (label, juce::Rectangle<float> (x, 80.0f, labelWidth + 2.0f, 20.0f), juce::Justification::centredLeft, false);
    x += labelWidth;

    for (size_t i = 0; i < taken; ++i)
    {
        const auto name = fromUtf8 (untested[i].name);
        // A lit kind gets a warning-coloured dot and full-colour text; the others are drawn faint
        // and dim.
        const bool lit = untested[i].isLit (nowMs);
        x += 14.0f;
        g.setColour (lit ? palette.warn : palette.faint);
        g.fillEllipse (x, 86.5f, 7.0f, 7.0f);
        x += 12.0f;
        const float nameWidth = bold.getStringWidthFloat (name);
        g.setColour (lit ? palette.text : palette.dim);
        g.setFont (bold);
        g.drawText (name, juce::Rectangle<float> (x, 80.0f, nameWidth + 2.0f, 20.0f), juce::Justification::centredLeft, false);
        x += nameWidth;
    }

    if (more.isNotEmpty())
    {
        g.setColour (palette.dim);
        g.setFont (plain);
        g.drawText (more, juce::Rectangle<float> (x + 14.0f, 80.0f, plain.getStringWidthFloat (more) + 2.0f, 20.0f),
                    juce::Justification::centredLeft, false);
    }
    return right;
}

} // namespace kw
