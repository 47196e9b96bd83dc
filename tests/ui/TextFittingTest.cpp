// Every text of the window fits its box at the smallest width and up to 2560, and no two texts
// run into each other: the header, every card, the chips, the footer and the empty state are
// painted with the drawn-text log switched on and each text's extent is checked.
#include "ui/MainComponent.h"

#include "ui/BenchTestSupport.h"

#include "analysis/MidiEvent.h"
#include "paint/FindingsLegend.h"
#include "paint/PaintText.h"
#include "records/LabelStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using kw::MainComponent;
using kw::paint::DrawnText;

// Builds launch options as if from a command line; the data folder and "--size=720x880" become
// "--data=<folder>" --size=720x880, with the path quoted as one argument.
kw::LaunchOptions optionsFor (const juce::File& data, const juce::String& extra)
{
    return kw::LaunchOptions::parse ("\"--data=" + data.getFullPathName() + "\" " + extra, data);
}

// A busy test: ten swept knobs (one with spikes, one labelled), an encoder, pitch bend on
// channel 2, a pedal, four pads (one double-triggering) and an untested kind.
void feedBusyTest (MainComponent& m, double t)
{
    auto& q = m.getLiveTest().queue();
    for (int cc = 20; cc < 30; ++cc)
        for (int pass = 0; pass < 2; ++pass)
            for (int v = 0; v <= 127; v += 2)
            {
                const int value = pass == 0 ? v : 127 - v;
                // Each pass takes 64 steps 10 ms apart, and the second pass starts 1500 ms after
                // the first and runs back down. For cc 20, pass 0 spans t-5980 to t-4720 and pass
                // 1 spans t-4480 to t-3220. The + cc term staggers the ten controllers by 1 ms so
                // their events never share a time.
                double at = t - 6000.0 + pass * 1500.0 + v * 10.0 + cc;
                q.push ({ 0, at, 0xb0, (std::uint8_t) cc, (std::uint8_t) value });
                // v steps by 2, so v % 40 == 20 hits v = 20, 60 and 100. That gives three jumps
                // per pass on cc 22, six in all; each goes to 5 or 120 and returns to the swept
                // value 3 ms later.
                if (cc == 22 && v % 40 == 20)
                {
                    q.push ({ 0, at + 3.0, 0xb0, (std::uint8_t) cc, (std::uint8_t) (value > 60 ? 5 : 120) });
                    q.push ({ 0, at + 6.0, 0xb0, (std::uint8_t) cc, (std::uint8_t) value });
                }
            }
    // Sixty events 20 ms apart from t-3000, all 1 except where i % 7 == 3 (i = 3, 10, … 59, nine
    // times), which are 127.
    for (int i = 0; i < 60; ++i)
        q.push ({ 0, t - 3000.0 + i * 20.0, 0xb0, 30, (std::uint8_t) (i % 7 == 3 ? 127 : 1) });
    // A second run over the same sixty times: 1 for the first thirty, 127 for the rest.
    for (int i = 0; i < 60; ++i)
        q.push ({ 0, t - 3000.0 + i * 20.0, 0xb0, 30, (std::uint8_t) (i < 30 ? 1 : 127) });
    // The 14-bit value is split into two 7-bit data bytes, low first. Since v steps by 256, the
    // low byte is always 0 and the high byte runs 0, 2, … 126, one event every 4 ms over 252 ms.
    for (int v = 0; v < 16384; v += 256)
        q.push ({ 0, t - 2000.0 + v / 64.0, 0xe1, (std::uint8_t) (v & 0x7f), (std::uint8_t) (v >> 7) });
    // Four presses 200 ms apart, each held 50 ms: 127 at t-900, t-700, t-500 and t-300, then 0 50
    // ms after each.
    for (int i = 0; i < 4; ++i)
    {
        q.push ({ 0, t - 900.0 + i * 200.0, 0xb0, 64, 127 });
        q.push ({ 0, t - 850.0 + i * 200.0, 0xb0, 64, 0 });
    }
    for (int n = 36; n < 40; ++n)
    {
        q.push ({ 0, t - 700.0 + n, 0x99, (std::uint8_t) n, 100 });
        q.push ({ 0, t - 600.0 + n, 0x89, (std::uint8_t) n, 0 });
        // Note 39 starts again at t-551, 10 ms after its release at t-561, and ends at t-541.
        if (n == 39)
        {
            q.push ({ 0, t - 590.0 + n, 0x99, (std::uint8_t) n, 90 });
            q.push ({ 0, t - 580.0 + n, 0x89, (std::uint8_t) n, 0 });
        }
    }
    q.push ({ 0, t - 100.0, 0xd0, 40, 0 });
}

// A logged text paired with the rectangle that extentOf gives for its glyphs.
struct Placed
{
    DrawnText text;
    juce::Rectangle<float> extent;
};

// Where a text's glyphs go in its box, by its justification.
juce::Rectangle<float> extentOf (const DrawnText& d)
{
    const float w = kw::paint::measuredWidth (d.font, d.text);
    const float h = d.font.getHeight();
    const auto flags = d.justification.getFlags();
    float x = d.box.getX();
    // right is tested before horizontallyCentred, and verticallyCentred before bottom; with
    // neither flag the text sits at the box's left or top. A 40-wide text in a box at x 10 of
    // width 100 starts at 70 when right-justified and at 40 when centred.
    if ((flags & juce::Justification::right) != 0)
        x = d.box.getRight() - w;
    else if ((flags & juce::Justification::horizontallyCentred) != 0)
        x = d.box.getCentreX() - w / 2.0f;
    float y = d.box.getY();
    if ((flags & juce::Justification::verticallyCentred) != 0)
        y = d.box.getCentreY() - h / 2.0f;
    else if ((flags & juce::Justification::bottom) != 0)
        y = d.box.getBottom() - h;
    return { x, y, w, h };
}

// Paints one component (without its children) with the log on and returns what it drew.
template <typename Paint>
std::vector<Placed> textsOf (int w, int h, Paint&& paint)
{
    std::vector<Placed> drawn;
    std::function<void (const DrawnText&)> log = [&drawn] (const DrawnText& d)
    { drawn.push_back ({ d, extentOf (d) }); };
    // drawnTextLog is a global that points at the local log only while paint runs; it is reset
    // before log goes out of scope.
    kw::paint::drawnTextLog = &log;
    // juce::Image needs positive sizes, so a zero-sized component still gets a 1 x 1 image. Only
    // paint's own body runs, so children are not drawn.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    paint (g);
    kw::paint::drawnTextLog = nullptr;
    return drawn;
}

void expectFitted (const std::vector<Placed>& texts, juce::Rectangle<float> bounds, const juce::String& where)
{
    for (const auto& p : texts)
    {
        // The 0.01 and 0.5 margins absorb float rounding. Only the left and right edges are
        // checked against bounds; vertical fit is checked only through overlaps between texts.
        EXPECT_LE (p.extent.getWidth(), p.text.box.getWidth() + 0.01f) << where << ": \"" << p.text.text << "\" is wider than its box";
        EXPECT_GE (p.extent.getX(), bounds.getX() - 0.5f) << where << ": \"" << p.text.text << "\"";
        EXPECT_LE (p.extent.getRight(), bounds.getRight() + 0.5f) << where << ": \"" << p.text.text << "\"";
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            // A text redrawn in the same place (a count and its label) is not an overlap.
            const auto overlap = texts[i].extent.getIntersection (texts[j].extent);
            // An intersection under half a pixel in either direction counts as touching, not
            // overlapping.
            EXPECT_TRUE (overlap.getWidth() < 0.5f || overlap.getHeight() < 0.5f)
                << where << ": \"" << texts[i].text.text << "\" runs into \"" << texts[j].text.text << "\"";
        }
}

kw::FindingsLegendView* footerOf (MainComponent& m)
{
    // Returns the first direct child of that type, or nullptr, which the test asserts against.
    for (auto* child : m.getChildren())
        if (auto* footer = dynamic_cast<kw::FindingsLegendView*> (child))
            return footer;
    return nullptr;
}

TEST (TextFitting, EveryTextFitsItsBoxFromTheSmallestWidthTo2560)
{
    kw::test::TempFolder tmp;
    // A long label on cc 21 of channel 1, one of the swept knobs, so that a card's label text is
    // also measured.
    kw::setLabel ("MIDI input", "ch1|cc|21", "Volume of the second channel strip (RV12, the worn one)");
    for (const int width : { 720, 1360, 1920, 2560 })
    {
        SCOPED_TRACE (width);
        // Each width builds a new window over the same data folder.
        MainComponent m (optionsFor (tmp.get(), "--size=" + juce::String (width) + "x880"));
        const double t = juce::Time::getMillisecondCounterHiRes();
        feedBusyTest (m, t);
        // A single tick at t takes in everything queued, all of it stamped before t.
        m.tick (t);
        ASSERT_GE (m.getCards().getNumCards(), 11);
        ASSERT_GE (m.getLiveTest().buttons().size(), 5u);

        auto& headerView = m.getHeader();
        const auto header = textsOf (width, 110, [&headerView] (juce::Graphics& g)
                                     { headerView.paint (g); });
        EXPECT_GE (header.size(), 4u) << "title, status, instruction, counts";
        expectFitted (header, { 0.0f, 0.0f, (float) width, 104.0f }, "header at " + juce::String (width));

        for (auto* child : m.getCards().getViewport().getViewedComponent()->getChildren())
            if (auto* card = dynamic_cast<kw::ControlCard*> (child))
            {
                const auto texts = textsOf (card->getWidth(), card->getHeight(), [card] (juce::Graphics& g)
                                            { card->paint (g); });
                EXPECT_GE (texts.size(), 5u);
                // The finding line keeps clear of the card's Label and Reset buttons.
                auto bounds = card->getLocalBounds().toFloat().reduced (1.0f, 0.0f);
                expectFitted (texts, bounds, "card at " + juce::String (width));
                for (const auto& p : texts)
                {
                    // A text whose box starts in the card's last 32 px is the finding line. It
                    // must end left of the Label button, whose x is in the card's own coordinates.
                    if (p.text.box.getY() >= (float) card->getHeight() - 32.0f)
                    {
                        EXPECT_LE (p.extent.getRight(), (float) card->getLabelButton().getX()) << p.text.text;
                    }
                }
            }

        auto& chips = m.getCards().getButtonsView();
        const auto chipTexts = textsOf (chips.getWidth(), chips.getHeight(), [&chips] (juce::Graphics& g)
                                        { chips.paint (g); });
        expectFitted (chipTexts, chips.getLocalBounds().toFloat(), "chips at " + juce::String (width));

        auto* footer = footerOf (m);
        ASSERT_NE (footer, nullptr);
        const auto footerTexts = textsOf (footer->getWidth(), footer->getHeight(), [footer] (juce::Graphics& g)
                                          { footer->paint (g); });
        EXPECT_GE (footerTexts.size(), 2u) << "the key and the legend";
        expectFitted (footerTexts, footer->getLocalBounds().toFloat(), "footer at " + juce::String (width));
        // Every entry of the key and of the legend is shown whole.
        juce::String all;
        // The texts are joined with newlines, so an entry matches only within one drawn text and
        // never across two.
        for (const auto& p : footerTexts)
            all << p.text.text << "\n";
        for (const auto& entry : kw::FindingsLegend::entries())
            EXPECT_TRUE (all.contains (entry)) << entry;
        for (const auto& entry : kw::FindingsLegend::keyEntries())
            EXPECT_TRUE (all.contains (entry)) << entry;
    }
}

TEST (TextFitting, TheEmptyWindowFitsToo)
{
    kw::test::TempFolder tmp;
    for (const int width : { 720, 1360, 1920, 2560 })
    {
        MainComponent m (optionsFor (tmp.get(), "--size=" + juce::String (width) + "x880"));
        m.tick (juce::Time::getMillisecondCounterHiRes());
        // The header's texts and the empty state's, in the window's points, so that none runs
        // into another across the two parts.
        auto& header = m.getHeader();
        auto& cards = m.getCards();
        auto texts = textsOf (width, 880, [&header] (juce::Graphics& g)
                              { header.paint (g); });
        for (auto placed : textsOf (width, 880, [&cards] (juce::Graphics& g)
                                    { cards.paint (g); }))
        {
            // Both the box and the extent are shifted, since expectFitted reads the box's width
            // and the extent's position.
            placed.text.box += cards.getPosition().toFloat();
            placed.extent += cards.getPosition().toFloat();
            texts.push_back (placed);
        }
        EXPECT_GE (texts.size(), 6u) << "title, status and instruction; the empty state's three lines";
        expectFitted (texts, m.getLocalBounds().toFloat(), "empty window at " + juce::String (width));
    }
}
} // namespace
