/*
 * Keeps the earlier test record and a comparing flag, and reaches the owner's window only through
 * the optional hooks, each checked for null before it is called. keepAsBefore, compareWith and
 * compareWithFile set both fields together, and stopComparing clears both, so before holds a real
 * record only while comparing is true; beforeId, markCard, bannerText and paintBanner all test the
 * flag first. menuItems builds the menu from that state and handleMenuResult routes the chosen id
 * back to the same actions. Loading a file is split so readCompareFile can run on any thread and
 * only compareWithFile, the assignment, has to run on the message thread.
 */
#include "live/BeforeAfter.h"

#include "paint/Fonts.h"
#include "paint/PaintText.h"
#include "paint/Palette.h"
#include "records/Comparison.h"
#include "records/TestFile.h"

namespace kw
{

BeforeAfter::BeforeAfter (Hooks h)
    : hooks (std::move (h))
{
}

BeforeAfter::~BeforeAfter() = default;

std::string BeforeAfter::beforeId() const
{
    return comparing ? before.id : std::string();
}

void BeforeAfter::markCard (ControlRecord& record) const
{
    if (comparing)
        markBefore (record, before);
}

void BeforeAfter::keepAsBefore()
{
    // Without a makeTestRecord hook the "before" is a default-constructed, empty record.
    auto record = hooks.makeTestRecord != nullptr ? hooks.makeTestRecord() : TestRecord();

    // If the save fails the comparison still starts, under the id the save chose.
    if (hooks.saveTest != nullptr)
        hooks.saveTest (record);

    // Assigned after saveTest because the hook takes the record by reference and may write an id
    // into it; before then carries that id.
    before = record;
    comparing = true;

    // The test just saved is not saved again; the new one gets a folder of its own.
    if (hooks.resetTestWithoutSaving != nullptr)
        hooks.resetTestWithoutSaving();

    if (hooks.showNotice != nullptr)
        hooks.showNotice (keptNotice, Severity::good);

    if (hooks.layout != nullptr)
        hooks.layout();
}

void BeforeAfter::compareWith (const TestRecord& record)
{
    // A copy first: the record may belong to the history panel that is closed below.
    before = TestRecord (record);
    comparing = true;

    if (hooks.layout != nullptr)
        hooks.layout();

    // The text is built from the copy in before, not from record, which closeHistory below may
    // destroy.
    if (hooks.showNotice != nullptr)
        hooks.showNotice (fromUtf8 (comparingNoticeText (before)), Severity::good);

    if (hooks.closeHistory != nullptr)
        hooks.closeHistory();
}

void BeforeAfter::stopComparing()
{
    // Clearing before releases the earlier record; layout still runs when nothing was being
    // compared, which costs only a repaint.
    if (comparing)
    {
        before = TestRecord();
        comparing = false;
    }

    if (hooks.layout != nullptr)
        hooks.layout();
}

bool BeforeAfter::loadCompareFile (const juce::File& file)
{
    auto record = readCompareFile (file);
    if (! record)
        return false;
    compareWithFile (std::move (*record));
    return true;
}

std::optional<TestRecord> BeforeAfter::readCompareFile (const juce::File& file)
{
    // An object that is not a test (no id, nothing tested) would show a made-up comparison.
    TestRecord record;
    // A file that reads but has an empty id is refused, as is one with an id and neither controls
    // nor buttons; a record with buttons only is accepted.
    if (! readTestFile (file, record) || record.id.empty() || (record.controls.empty() && record.buttons.empty()))
        return std::nullopt;
    return record;
}

void BeforeAfter::compareWithFile (TestRecord record)
{
    // Unlike compareWith, no hook is called here: no notice, no layout, no history panel closed.
    before = std::move (record);
    comparing = true;
}

std::vector<BeforeAfter::Item> BeforeAfter::menuItems() const
{
    // Keep is disabled when the hasContent hook is missing or returns false; the saved-test item
    // is always enabled.
    const bool canKeep = hooks.hasContent != nullptr && hooks.hasContent();

    std::vector<Item> items{ { keepItem, "Keep these results as \"before\", then test again", canKeep },
                             { savedTestItem, "Compare with a saved test...", true } };

    // The list has two items, or three while comparing.
    if (comparing)
        items.push_back ({ stopItem, "Stop comparing", true });

    return items;
}

void BeforeAfter::handleMenuResult (int itemId)
{
    switch (itemId)
    {
        case keepItem:
            keepAsBefore();
            break;
        case savedTestItem:
            if (hooks.openHistory != nullptr)
                hooks.openHistory();
            break;
        case stopItem:
            stopComparing();
            break;
        // 0 from a dismissed menu, and any unknown id, does nothing.
        default:
            break;
    }
}

juce::String BeforeAfter::bannerText() const
{
    return comparing ? fromUtf8 (compareBannerText (before)) : juce::String();
}

void BeforeAfter::paintBanner (juce::Graphics& g, juce::Rectangle<int> banner, int stopButtonX) const
{
    if (! comparing || banner.isEmpty())
        return;

    const auto& p = Palette::get();
    const float x = (float) banner.getX();
    const float y = (float) banner.getY();
    // The panel is inset 12 px on each side and 4 px top and bottom, clamped at zero so a
    // too-small banner gives an empty panel, not a negative size. Example: banner (0, 100, 800 x
    // 44) gives panel (12, 104, 776 x 36).
    const auto panel = juce::Rectangle<float> (x + 12.0f, y + 4.0f, juce::jmax ((float) banner.getWidth() - 24.0f, 0.0f),
                                               juce::jmax ((float) banner.getHeight() - 8.0f, 0.0f));

    g.setColour (p.card);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (p.violet.withAlpha (0.8f));
    g.drawRoundedRectangle (panel, 8.0f, 1.0f);

    // Text starts at x + 28, 16 px inside the panel, and is stopButtonX - x - 44 wide, so it ends
    // at stopButtonX - 16. Example: x = 0, stopButtonX = 700 gives left 28, width 656, right edge
    // 684.
    paint::drawTextIn (g, bannerText(), Fonts::ui (14.0f), p.text,
                       { x + 28.0f, y + 4.0f, (float) stopButtonX - (x + 12.0f) - 32.0f, panel.getHeight() },
                       juce::Justification::centredLeft);
}

} // namespace kw
