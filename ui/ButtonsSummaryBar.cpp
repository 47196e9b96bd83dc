/*
 * Turns the button records into three texts: a count summary, the names of double-triggering or
 * held buttons, and the names of untouched ones. It paints them left to right on a panel beside a
 * Show button, which calls onShow when set. setRecords rebuilds all three texts and repaints only
 * when one of them changed.
 */
#include "ui/ButtonsSummaryBar.h"

#include "analysis/ButtonTest.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

ButtonsSummaryBar::ButtonsSummaryBar()
{
    WindowLookAndFeel::styleButton (showButton, false);
    showButton.setTooltip ("Scroll down to the buttons, pads and keys");
    showButton.onClick = [this]
    {
        if (onShow)
            onShow();
    };
    addAndMakeVisible (showButton);
}

juce::String ButtonsSummaryBar::summaryText (const std::vector<ButtonRecord>& records)
{
    // Untouched records count only as untouched, whatever their status. The rest fall into four
    // buckets by status, with the index clamped to 0 through 3. Three ok, one chatter and two
    // untouched give "6 buttons, pads and keys: 3 work, 1 double-triggering, 2 not touched".
    int counts[4] = {};
    int untouched = 0;
    for (const auto& r : records)
    {
        if (r.untouched)
            ++untouched;
        else
            ++counts[juce::jlimit (0, 3, static_cast<int> (r.status))];
    }

    const auto n = static_cast<int> (records.size());
    juce::String text;
    // An empty list still gives "0 buttons, pads and keys: " with nothing after the colon.
    text << n << (n == 1 ? " button, pad or key: " : " buttons, pads and keys: ");
    juce::StringArray parts;
    if (counts[static_cast<int> (ButtonStatus::ok)] > 0)
        parts.add (juce::String (counts[static_cast<int> (ButtonStatus::ok)])
                   + (counts[static_cast<int> (ButtonStatus::ok)] == 1 ? " works" : " work"));
    if (counts[static_cast<int> (ButtonStatus::chatter)] > 0)
        parts.add (juce::String (counts[static_cast<int> (ButtonStatus::chatter)]) + " double-triggering");
    if (counts[static_cast<int> (ButtonStatus::held)] > 0)
        parts.add (juce::String (counts[static_cast<int> (ButtonStatus::held)]) + " still held");
    if (counts[static_cast<int> (ButtonStatus::pressed)] > 0)
        parts.add (juce::String (counts[static_cast<int> (ButtonStatus::pressed)]) + " "
                   + fromUtf8 (buttonStatusWord (ButtonStatus::pressed)));
    if (untouched > 0)
        parts.add (juce::String (untouched) + " not touched");
    return text + parts.joinIntoString (", ");
}

juce::String ButtonsSummaryBar::faultText (const std::vector<ButtonRecord>& records)
{
    juce::StringArray chatter, held;
    for (const auto& r : records)
    {
        // Untouched records are skipped here, so they never show as faults.
        if (r.untouched)
            continue;
        if (r.status == ButtonStatus::chatter)
            chatter.add (fromUtf8 (buttonTitle (r)));
        else if (r.status == ButtonStatus::held)
            held.add (fromUtf8 (buttonTitle (r)));
    }
    juce::StringArray parts;
    if (! chatter.isEmpty())
        parts.add ("Double-triggers: " + chatter.joinIntoString (", "));
    if (! held.isEmpty())
        parts.add ("Still held: " + held.joinIntoString (", "));
    // An empty result leaves anyFault false in setRecords.
    return parts.joinIntoString ("   " + paint::middleDot() + "   ");
}

juce::String ButtonsSummaryBar::untouchedText (const std::vector<ButtonRecord>& records)
{
    juce::StringArray names;
    for (const auto& r : records)
        if (r.untouched)
            names.add (fromUtf8 (buttonTitle (r)));
    return names.isEmpty() ? juce::String() : "Not touched yet: " + names.joinIntoString (", ");
}

void ButtonsSummaryBar::setRecords (const std::vector<ButtonRecord>& records)
{
    const auto newSummary = summaryText (records);
    const auto newFaults = faultText (records);
    const auto newUntouched = untouchedText (records);
    // Comparing all three texts before assigning keeps unchanged records from causing a repaint.
    if (newSummary == summary && newFaults == faults && newUntouched == untouched)
        return;
    untouched = newUntouched;
    summary = newSummary;
    faults = newFaults;
    anyFault = faults.isNotEmpty();
    repaint();
}

void ButtonsSummaryBar::resized()
{
    // The button is 100 by 24, ends 18 from the right edge and is centred vertically.
    showButton.setBounds (getWidth() - 118, (getHeight() - 24) / 2, 100, 24);
}

void ButtonsSummaryBar::paint (juce::Graphics& g)
{
    const auto& p = Palette::get();
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.fillAll (p.panel);
    g.setColour (p.edge);
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);

    const auto left = juce::Justification::centredLeft;
    const auto summaryFont = Fonts::ui (13.0f, true);
    const float right = static_cast<float> (showButton.getX()) - 16.0f;
    // The summary's width is capped at the space before the button, so the next text never starts
    // past it. At width 800 the button sits at 682 and the texts must end by 666, so a 300-wide
    // summary puts the faults at 336.
    const float summaryWidth = juce::jmin (paint::measuredWidth (summaryFont, summary), juce::jmax (0.0f, right - 18.0f));
    paint::drawTextIn (g, summary, summaryFont, p.text, { 18.0f, 0.0f, right - 18.0f, h }, left);
    float x = 18.0f + summaryWidth + 18.0f;
    if (anyFault)
    {
        const auto faultFont = Fonts::ui (13.0f, true);
        paint::drawTextIn (g, faults, faultFont, p.bad, { x, 0.0f, right - x, h }, left);
        // The fault text moves x by its full measured width, uncapped, so the untouched names
        // appear only if x is still short of right.
        x += paint::measuredWidth (faultFont, faults) + 18.0f;
    }
    // The buttons of the layout never heard, quietly: they are still to do, not faults.
    if (untouched.isNotEmpty() && x < right)
        paint::drawTextIn (g, untouched, Fonts::ui (13.0f), p.dim, { x, 0.0f, right - x, h }, left);
}

} // namespace kw
