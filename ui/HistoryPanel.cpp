/*
 * Shows saved test records as a scrolling list of card rows. Each row shows a title, a date, a
 * headline and a summary, with buttons that pass a copy of its record to the supplied actions.
 * Rows are built in slices of about 8 ms: showTests builds the first slice at once and a 1 ms
 * timer builds the rest. resized sizes the content for every listed test, so the scroll range
 * stays fixed while rows arrive. A panel made from actions alone is in its reading state and
 * paints readingText until showTests runs; after that, an empty list paints emptyText.
 */
#include "ui/HistoryPanel.h"

#include "analysis/Summaries.h"
#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "ui/WindowLookAndFeel.h"

#include <limits>

namespace kw
{

namespace
{
    // Runs an action with a copy of the record, so that nothing of the button that called it is
    // touched again if the action closes the panel.
    std::function<void()> withRecord (const std::function<void (const TestRecord&)>& action, const TestRecord& record)
    {
        // The action and the record are copied onto the stack before the call. If the call
        // destroys the button that holds this lambda, nothing reads the lambda's captures
        // afterwards.
        return [action, record]
        {
            if (action == nullptr)
                return;
            const auto actionCopy = action;
            const auto recordCopy = record;
            actionCopy (recordCopy);
        };
    }

    // The same guard for actions that take no record; the panel's own two buttons use it.
    std::function<void()> safely (const std::function<void()>& action)
    {
        return [action]
        {
            if (action == nullptr)
                return;
            const auto actionCopy = action;
            actionCopy();
        };
    }

    constexpr auto leftCentred = juce::Justification::centredLeft;
} // namespace

//==============================================================================
HistoryPanel::Row::Row (const TestRecord& r, bool isThisTest, bool hasRecording)
    : record (r)
    , thisTest (isThisTest)
{
    replayButton.setTooltip ("Play this test's recorded messages again as a new test, judged afresh");
    WindowLookAndFeel::styleButton (replayButton, false);
    addChildComponent (replayButton);
    // The replay button exists on every row but shows only when a recording can be replayed;
    // resized and paint check whether it is visible before placing things against it.
    replayButton.setVisible (hasRecording);

    reportButton.setTooltip ("Open as a printable report in your browser");
    pictureButton.setTooltip ("Open as a picture");
    compareButton.setTooltip ("Show how each control did in this test, next to the one you're doing now");
    // Comparing the current test with itself is disabled.
    compareButton.setEnabled (! thisTest);

    for (auto* b : { &reportButton, &pictureButton, &compareButton })
    {
        WindowLookAndFeel::styleButton (*b, false);
        addAndMakeVisible (b);
    }

    layoutButton.setTooltip ("Use as the layout for this make and model: its later tests show every control not touched yet");
    WindowLookAndFeel::styleButton (layoutButton, false);
    // Hidden until addRows shows it, which it does only when a useAsLayout action was given;
    // disabled for a record with no controls and no buttons.
    addChildComponent (layoutButton);
    layoutButton.setEnabled (! record.controls.empty() || ! record.buttons.empty());
}

juce::String HistoryPanel::Row::titleText() const
{
    auto title = fromUtf8 (titleOf (record));

    // The marker is added to demo records unless the title already contains "simulated" in any
    // case.
    if (record.demo && ! title.containsIgnoreCase ("simulated"))
        title << " (simulated)";

    return title;
}

juce::String HistoryPanel::Row::dateLineText() const
{
    auto text = fromUtf8 (dateTextOf (record));
    // Tests saved within the same minute differ by their seconds (the same in every time zone).
    if (record.started > 0 && text.isNotEmpty())
        text << ":" << juce::String ((int) ((record.started / 1000) % 60)).paddedLeft ('0', 2);

    if (thisTest)
        text << "   (this test)";

    if (! record.reportUrl.empty())
        text << "   " << paint::middleDot() << "   report link";

    return text;
}

void HistoryPanel::Row::resized()
{
    const int w = getWidth();
    compareButton.setBounds (w - 96, 16, 84, 30);
    pictureButton.setBounds (compareButton.getX() - 84, 16, 76, 30);
    reportButton.setBounds (pictureButton.getX() - 84, 16, 76, 30);
    replayButton.setBounds (reportButton.getX() - 84, 16, 76, 30);
    // The buttons step leftward from the right edge in 84-pixel slots. The layout button goes 118
    // pixels left of whichever of replay and report is leftmost and visible.
    const int left = replayButton.isVisible() ? replayButton.getX() : reportButton.getX();
    layoutButton.setBounds (left - 118, 16, 110, 30);
}

void HistoryPanel::Row::paint (juce::Graphics& g)
{
    const auto& p = Palette::get();
    // The texts stop at the leftmost visible button.
    const float r = (float) (layoutButton.isVisible()   ? layoutButton.getX()
                             : replayButton.isVisible() ? replayButton.getX()
                                                        : reportButton.getX());

    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                             juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (p.card);
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (p.edge);
    g.drawRoundedRectangle (box, 8.0f, 1.0f);

    const auto titleFont = Fonts::ui (15.0f, true);
    const auto title = titleText();
    paint::drawTextIn (g, title, titleFont, p.text, { 14.0f, 8.0f, r - 26.0f, 22.0f }, leftCentred);
    // The date starts 26 pixels after the title's measured width, truncated to whole pixels, so it
    // follows the title on the same line.
    const float t = (float) ((int) titleFont.getStringWidthFloat (title) + 26);

    paint::drawTextIn (g, dateLineText(), Fonts::ui (13.0f), p.dim, { t, 8.0f, juce::jmax (r - t - 12.0f, 0.0f), 22.0f }, leftCentred);

    const auto colour = p.severityColour (severityOf (outcomeOf (record)));
    const auto headlineFont = Fonts::ui (13.0f, true);
    const auto headline = fromUtf8 (headlineOf (record));
    paint::drawTextIn (g, headline, headlineFont, colour, { 14.0f, 32.0f, 200.0f, 20.0f }, leftCentred);
    // As with the date line, the summary starts 26 pixels after the headline's measured width.
    const float u = (float) ((int) headlineFont.getStringWidthFloat (headline) + 26);

    paint::drawTextIn (g, fromUtf8 (summaryOf (record)), Fonts::ui (13.0f), p.dim,
                       { u, 32.0f, juce::jmax (r - 12.0f - u, 0.0f), 20.0f }, leftCentred);
}

//==============================================================================
HistoryPanel::HistoryPanel (const HistoryStore& store, const std::string& currentId, Actions a)
    : HistoryPanel (store.listTests (maxTests), currentId, std::move (a), [&store] (const TestRecord& test)
                    { return store.canReplay (test); })
{
}

// Builds every row before returning: with an infinite budget addRows never stops on time. The
// timer that showTests may have started finds nothing left on its first tick and stops.
HistoryPanel::HistoryPanel (std::vector<TestRecord> listed, const std::string& currentId, Actions a,
                            std::function<bool (const TestRecord&)> hasRecording)
    : HistoryPanel (std::move (a))
{
    showTests (std::move (listed), currentId, std::move (hasRecording));
    addRows (std::numeric_limits<double>::infinity());
}

// Starts empty and in the reading state, for a list that arrives later through showTests.
HistoryPanel::HistoryPanel (Actions a)
    : actions (std::move (a))
    , reading (true)
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    for (auto* b : { &openFolderButton, &closeButton })
    {
        WindowLookAndFeel::styleButton (*b, false);
        addAndMakeVisible (b);
    }
    openFolderButton.onClick = safely (actions.openFolder);
    closeButton.onClick = safely (actions.close);
}

void HistoryPanel::showTests (std::vector<TestRecord> listed, const std::string& currentId,
                              std::function<bool (const TestRecord&)> hasRecording)
{
    // A new list discards every earlier row and restarts the build from the first test, capped at
    // maxTests.
    reading = false;
    rows.clear();
    content.removeAllChildren();
    tests = std::move (listed);
    if ((int) tests.size() > maxTests)
        tests.resize ((size_t) maxTests);
    thisTestId = currentId;
    // A null checker means no row gets a replay button.
    replayable = std::move (hasRecording);
    rows.reserve (tests.size());

    // A row takes about half a millisecond to make: the ones in view come at once.
    addRows (8.0);
    if (rows.size() < tests.size())
        startTimer (1);
}

void HistoryPanel::timerCallback()
{
    addRows (8.0);
    if (rows.size() >= tests.size())
        stopTimer();
}

void HistoryPanel::addRows (double budgetMs)
{
    // The clock is checked only after a row is made, so each call makes at least one row while any
    // remain, whatever the budget.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (rows.size() < tests.size())
    {
        const auto& test = tests[rows.size()];
        const bool canReplay = replayable != nullptr && actions.replay != nullptr && replayable (test);
        // rows.size() is the index of the next test, so rows[i] always shows tests[i].
        auto row = std::make_unique<Row> (test, test.id == thisTestId, canReplay);
        row->replayButton.onClick = withRecord (actions.replay, test);
        row->reportButton.onClick = withRecord (actions.openReport, test);
        row->pictureButton.onClick = withRecord (actions.openPicture, test);
        row->compareButton.onClick = withRecord (actions.compare, test);
        row->layoutButton.setVisible (actions.useAsLayout != nullptr);
        row->layoutButton.onClick = withRecord (actions.useAsLayout, test);
        content.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
        if (juce::Time::getMillisecondCounterHiRes() - start >= budgetMs)
            break;
    }

    // Lays out the new rows and repaints, which grows nothing because the content was already
    // sized for every test.
    resized();
    repaint();
}

HistoryPanel::~HistoryPanel()
{
    // The timer is stopped so no more rows are built during teardown, and content is detached from
    // the viewport before the members are destroyed.
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
    content.removeAllChildren();
}

HistoryPanel::Row* HistoryPanel::getRow (int index) const noexcept
{
    // Out of range gives nullptr, and so does a row not built yet.
    return juce::isPositiveAndBelow (index, (int) rows.size()) ? rows[(size_t) index].get() : nullptr;
}

void HistoryPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    closeButton.setBounds (w - 98, 16, 80, 30);
    openFolderButton.setBounds (closeButton.getX() - 138, 16, 130, 30);
    viewport.setBounds (0, 70, w, juce::jmax (0, h - 70));

    // The content's height decides whether the scroll bar shows, which changes the width left
    // for the rows: size it, then lay the rows out in the width that remains.
    // Sized for every test, the rows still to be made included, so that the scroll bar stays put.
    const int contentHeight = tests.empty() ? 1 : 68 * (int) tests.size();
    // The first sizing settles whether the scroll bar shows; the second takes the width left after
    // it.
    content.setSize (juce::jmax (0, viewport.getMaximumVisibleWidth()), contentHeight);
    const int v = viewport.getMaximumVisibleWidth();
    content.setSize (v, contentHeight);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (12, 68 * (int) i, juce::jmax (0, v - 24), 62);
}

void HistoryPanel::paint (juce::Graphics& g)
{
    const auto& p = Palette::get();
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (p.background);
    paint::drawTextIn (g, "Saved tests", Fonts::ui (20.0f, true), p.text, { 18.0f, 12.0f, w - 36.0f, 28.0f }, leftCentred);
    paint::drawTextIn (g,
                       "Every test is saved here as you go. Open one as a report or a picture, or compare your "
                       "controller with it (before and after a repair).",
                       Fonts::ui (13.5f), p.dim, { 18.0f, 40.0f, w - 300.0f, 20.0f }, leftCentred);

    // Shown only while there are no tests: the reading text before showTests has run, the empty
    // text after.
    if (tests.empty())
        paint::drawTextIn (g, reading ? readingText : emptyText, Fonts::ui (16.0f), p.dim, { 0.0f, 80.0f, w, juce::jmax (h - 80.0f, 0.0f) },
                           juce::Justification::centredTop);
}

} // namespace kw
