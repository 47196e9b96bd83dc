// Layouts as values and files: the file name a make and model is kept under never leaves the
// layouts folder, a layout holds at most a test's bounds, hostile or mistyped entries are left
// out, and a record held against a layout marks what is outside it and adds what it lacks.
#include "RecordsTestSupport.h"
#include "TempFolder.h"

#include "analysis/Summaries.h"
#include "records/ControlLayout.h"
#include "records/LayoutStore.h"
#include "records/SafeFile.h"
#include "records/TestFile.h"

using namespace kw;

namespace
{
ControlRecord knob (const std::string& device, int cc, Verdict verdict = Verdict::smooth)
{
    ControlRecord c;
    c.device = device;
    c.key = device + "|ch1|cc|" + std::to_string (cc);
    c.title = "CC " + std::to_string (cc);
    c.kindText = "Knob or fader";
    c.moved = true;
    c.hasValue = true;
    c.verdict = verdict;
    return c;
}

ButtonRecord padOf (const std::string& device, int note)
{
    ButtonRecord b;
    b.device = device;
    b.channel = 10;
    b.number = note;
    b.note = true;
    b.presses = 2;
    b.status = ButtonStatus::ok;
    return b;
}
} // namespace

TEST (ControlLayout, FileNamesAreMadeSafeFromAnyMakeAndModel)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Mixer X MkII", "mixer-x-mkii" },
        { "  mixer  x -- MKII ", "mixer-x-mkii" },
        { "../../etc/passwd", "etc-passwd" },
        { "C:\\Windows\\win.ini", "c-windows-win-ini" },
        { "", "" },
        { "   ", "" },
        { std::string (300, 'a'), std::string (60, 'a') },
    };
    for (const auto& [text, name] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (layoutFileNameOf (text), name);
    }

    // Non-ASCII text gets a name of its own from its hash; never a dot or a separator.
    const auto kana = layoutFileNameOf ("\xe3\x83\xad\xe3\x83\xbc\xe3\x83\xa9\xe3\x83\xb3\xe3\x83\x89");
    EXPECT_EQ (kana.rfind ("layout-", 0), 0u);
    EXPECT_NE (kana, layoutFileNameOf ("\xe3\x83\xad"));
    for (const auto& text : { std::string (".."), std::string ("a/../../b"), std::string ("\xe3\x83\xad/..") })
    {
        const auto name = layoutFileNameOf (text);
        EXPECT_EQ (name.find_first_of ("/\\.:"), std::string::npos) << text;
    }

    kw::test::TempFolder tmp;
    const LayoutStore store (tmp.folder);
    EXPECT_EQ (store.fileFor ("../../x").getParentDirectory(), tmp.folder);
    EXPECT_EQ (store.fileFor ("  "), juce::File());
    ControlLayout unnamed;
    juce::String why;
    EXPECT_FALSE (store.save (unnamed, &why));
    EXPECT_TRUE (why.contains ("make and model"));
}

TEST (ControlLayout, LearntKeptAndReadBackWithinTheBounds)
{
    TestRecord test;
    test.controller = "Mixer X";
    for (int cc = 0; cc < 1100; ++cc)
        test.controls.push_back (knob ("Mixer X", cc % 128)); // each past 128 a repeat
    for (int n = 0; n < 128; ++n)
        test.buttons.push_back (padOf ("Mixer X", n));
    test.controls.push_back (knob ("Mixer X", 7));

    auto layout = layoutFromTest (test, " Mixer X ");
    EXPECT_EQ (layout.name, "Mixer X");
    EXPECT_EQ (layout.controls.size(), 128u) << "each control once";
    EXPECT_EQ (layout.buttons.size(), 128u);

    // A file holding more than a test can: cut at the bounds; mistyped entries left out.
    auto value = layoutToJson (layout);
    auto* controls = value["controls"].getArray();
    for (int i = 0; i < 1100; ++i)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("device", "Other " + juce::String (i));
        o->setProperty ("control", "ch2|nrpn|" + juce::String (i));
        controls->add (juce::var (o));
    }
    for (const char* bad : { "ch0|cc|1", "ch17|cc|1", "ch1|xx|1", "ch1|cc|", "ch1|cc|1|2", "../x" })
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("control", bad);
        controls->insert (0, juce::var (o));
    }
    value["buttons"].getArray()->add (juce::var ("not an object"));

    ControlLayout read;
    ASSERT_TRUE (layoutFromJson (value, read));
    EXPECT_EQ (read.controls.size(), maxLayoutControls);
    EXPECT_EQ (read.controls[0].controlId, "ch1|cc|0") << "the bad ones left out";
    EXPECT_EQ (read.buttons.size(), 128u);

    // Kept and read back through the store.
    kw::test::TempFolder tmp;
    const LayoutStore store (tmp.folder);
    ASSERT_TRUE (store.save (layout));
    const auto kept = store.load ("mixer x");
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (kept->controls.size(), 128u);
    EXPECT_EQ (kept->controls[7].controlId, "ch1|cc|7");
    EXPECT_EQ (store.knownNames(), juce::StringArray ("Mixer X"));

    // Not a layout: refused with a reason.
    juce::String why;
    EXPECT_FALSE (layoutFromJson (juce::JSON::parse ("{\"layout\": 1}"), read, &why));
    EXPECT_FALSE (layoutFromJson (juce::JSON::parse ("[1]"), read, &why));
}

TEST (ControlLayout, ARecordHeldAgainstALayoutMarksWhatIsOutsideAndAddsWhatItLacks)
{
    ControlLayout layout;
    layout.name = "Mixer X";
    TestRecord first;
    for (int cc : { 21, 22, 23 })
        first.controls.push_back (knob ("Mixer X", cc));
    first.buttons = { padOf ("Mixer X", 36), padOf ("Mixer X", 37) };
    layout = layoutFromTest (first, "Mixer X");

    // The same controller on another port name: matched by its device key.
    TestRecord second;
    second.controls = { knob ("MIDIIN2 (Mixer X)", 21), knob ("MIDIIN2 (Mixer X)", 50) };
    second.buttons = { padOf ("MIDIIN2 (Mixer X)", 36) };
    applyLayout (second, layout, [] (const std::string&, const std::string& id)
                 { return id == "ch1|cc|23" ? std::string ("Volume") : std::string(); });

    ASSERT_EQ (second.controls.size(), 4u);
    EXPECT_FALSE (second.controls[0].outsideLayout);
    EXPECT_TRUE (second.controls[1].outsideLayout);
    EXPECT_TRUE (second.controls[2].untouched);
    EXPECT_EQ (second.controls[2].title, "CC 22");
    EXPECT_EQ (second.controls[3].label, "Volume");
    ASSERT_EQ (second.buttons.size(), 2u);
    EXPECT_TRUE (second.buttons[1].untouched);
    EXPECT_EQ (second.layout, "Mixer X");

    const auto t = tally (second);
    EXPECT_EQ (t.controls, 4);
    EXPECT_EQ (t.untouched, 2);
    EXPECT_EQ (t.buttonsUntouched, 1);
    EXPECT_EQ (outcomeOf (second), Outcome::partial) << "two smooth controls, but two never touched";

    // Held against the layout again, the stand-ins are worked out afresh, not doubled.
    applyLayout (second, layout);
    EXPECT_EQ (second.controls.size(), 4u);
    EXPECT_EQ (second.buttons.size(), 2u);

    // Everything untouched is no result, not a pass.
    TestRecord none;
    applyLayout (none, layout);
    EXPECT_EQ (outcomeOf (none), Outcome::empty);

    // Everything touched and smooth is a pass again.
    TestRecord all = first;
    applyLayout (all, layout);
    EXPECT_EQ (outcomeOf (all), Outcome::ok);

    // A saved test.json is a layout too.
    kw::test::TempFolder tmp;
    const auto file = tmp.folder.getChildFile ("test.json");
    first.controller = "Mixer X";
    ASSERT_TRUE (writeFileSafely (file, testToJson (first)));
    ControlLayout fromFile;
    ASSERT_TRUE (readLayoutFile (file, fromFile));
    EXPECT_EQ (fromFile.controls.size(), 3u);
    EXPECT_EQ (fromFile.name, "Mixer X");
}
