// The make-and-model field offers the makes and models that have a layout as they are typed, and
// choosing one brings its layout into force.
#include "ui/LayoutSuggestions.h"
#include "ui/MainComponent.h"

#include "link/MessagePump.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using kw::LayoutSuggestions;

TEST (LayoutSuggestions, NamesThatStartWithTheTextComeFirstThenThoseThatHoldIt)
{
    // Matching ignores case and surrounding spaces. Names that start with the typed text come
    // first, then names that only contain it, each group in the known list's order.
    const juce::StringArray known{ "Akai MIDImix", "Mixer X MkII", "Mixer Y", "Novation Launch Control", "Pad Mixer 4" };
    struct Case
    {
        const char* typed;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "", {} },
        { "   ", {} },
        { "mix", { "Mixer X MkII", "Mixer Y", "Akai MIDImix", "Pad Mixer 4" } },
        { "  MIXER ", { "Mixer X MkII", "Mixer Y", "Pad Mixer 4" } },
        { "launch c", { "Novation Launch Control" } },
        { "Mixer Y", {} }, // typed in full: nothing left to offer
        { "korg", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LayoutSuggestions::matching (known, c.typed), c.expected) << c.typed;

    juce::StringArray many;
    for (int i = 0; i < 20; ++i)
        many.add ("Model " + juce::String (i));
    // Twenty names all match, but no more than maxShown are offered.
    EXPECT_EQ (LayoutSuggestions::matching (many, "model").size(), LayoutSuggestions::maxShown);
}

// Builds a record for the given model with `controls` knobs on consecutive CC numbers from 21, all
// on one fixed device, to be stored as a layout.
kw::TestRecord unitOf (const std::string& model, int controls)
{
    kw::TestRecord record;
    record.controller = model;
    for (int cc = 21; cc < 21 + controls; ++cc)
    {
        kw::ControlRecord c;
        c.device = "Mixer X";
        c.key = c.device + "|ch1|cc|" + std::to_string (cc);
        c.title = "CC " + std::to_string (cc);
        c.kindText = "Knob or fader";
        record.controls.push_back (c);
    }
    return record;
}

// Searches only the window's direct children, so the suggestion list must be added to the main
// component itself.
LayoutSuggestions* suggestionsOf (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* found = dynamic_cast<LayoutSuggestions*> (child))
            return found;
    return nullptr;
}

TEST (LayoutSuggestions, TypingOffersTheKnownLayoutsAndChoosingOnePutsItInForce)
{
    kw::test::TempFolder tmp;
    // The controller is given as "Other", which matches no stored layout, so after the first tick
    // none is in force.
    kw::MainComponent m (kw::LaunchOptions::parse ("\"--data=" + tmp.folder.getFullPathName() + "\" --controller=Other", tmp.folder));
    auto& live = m.getLiveTest();
    ASSERT_TRUE (live.useAsLayout (unitOf ("Mixer X MkII", 3)));
    ASSERT_TRUE (live.useAsLayout (unitOf ("Mixer Y", 2)));
    ASSERT_TRUE (live.useAsLayout (unitOf ("Pad Z", 1)));
    m.tick (juce::Time::getMillisecondCounterHiRes());
    ASSERT_EQ (live.layout(), nullptr);

    // Typed into, the field offers the two mixers, below itself.
    auto& field = m.getHeader().getMakeModelEditor();
    field.startEditing();
    auto* editor = field.getEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("mix", true);
    // The typed text reaches the field through messages, so the test pumps until it arrives before
    // looking for the list.
    ASSERT_TRUE (kw::test::pumpUntil ([&] { return field.getText() == "mix"; }, 5000));
    auto* suggestions = suggestionsOf (m);
    ASSERT_NE (suggestions, nullptr);
    EXPECT_TRUE (suggestions->isVisible());
    EXPECT_EQ (suggestions->shownNames(), juce::StringArray ({ "Mixer X MkII", "Mixer Y" }));
    // The list's top is compared with the field's bottom in window coordinates, so it must open
    // below the field.
    EXPECT_GE (suggestions->getY(), m.getLocalArea (field.getParentComponent(), field.getBounds()).getBottom());
    // Two rows plus 8 of padding, so the height tracks the number of names shown.
    EXPECT_EQ (suggestions->getHeight(), 2 * LayoutSuggestions::rowHeight + 8);

    // Down twice, Up once and Return: the first one, put in the field and in force.
    for (auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::upKey })
        EXPECT_TRUE (suggestions->keyPressed (juce::KeyPress (key), editor));
    // After Down, Down, Up the highlight is on row 0, the first name offered.
    EXPECT_EQ (suggestions->highlightedRow(), 0);
    EXPECT_TRUE (suggestions->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor));
    EXPECT_FALSE (suggestions->isVisible());
    EXPECT_EQ (field.getText(), "Mixer X MkII");
    // Choosing a name only sets the field; the layout comes into force on the next tick, giving
    // three untouched cards for its three controls.
    m.tick (juce::Time::getMillisecondCounterHiRes());
    ASSERT_NE (live.layout(), nullptr);
    EXPECT_EQ (live.layout()->name, "Mixer X MkII");
    EXPECT_EQ (live.controllerText(), "Mixer X MkII");
    EXPECT_EQ (m.getCards().getNumUntouchedCards(), 3);

    // With the list closed, Return is the field's own again.
    EXPECT_FALSE (suggestions->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor));

    // Another name typed over it: Escape closes the list and leaves the text as typed.
    editor->setText ("pad", true);
    ASSERT_TRUE (kw::test::pumpUntil ([&] { return field.getText() == "pad"; }, 5000));
    EXPECT_EQ (suggestions->shownNames(), juce::StringArray ({ "Pad Z" }));
    EXPECT_TRUE (suggestions->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), editor));
    EXPECT_FALSE (suggestions->isVisible());
    EXPECT_EQ (field.getText(), "pad");
    m.tick (juce::Time::getMillisecondCounterHiRes());
    // Escape leaves "pad" in the field, and since that is not a stored name no layout is in force
    // after the tick.
    EXPECT_EQ (live.layout(), nullptr) << "no layout is kept for what is typed";
}
} // namespace
