// A controller's layout through the live test: learnt from a saved test, then a new test of the
// same model that moves only some of its controls. The untouched ones are counted, listed as not
// tested in every document and keep the outcome from reading as a pass; a control outside the
// layout is marked; a damaged layout file is kept aside and the test goes on without it.
#include "live/LiveTest.h"

#include "LiveTestSupport.h"
#include "TempFolder.h"

#include "analysis/Summaries.h"
#include "analysis/Verdicts.h"
#include "midi/FakeMidiBackend.h"
#include "output/ReportWriter.h"
#include "output/UnattendedExport.h"
#include "records/Comparison.h"
#include "records/LayoutStore.h"
#include "records/SafeFile.h"
#include "records/TestFile.h"

#include <gtest/gtest.h>

namespace kw
{
namespace
{
    using TempFolder = test::TempFolder;
    using test::now;
    using test::optionsFor;

    ControlKey ccKey (int cc)
    {
        return { 0, 1, ControlKind::cc, cc };
    }

    // Up to the top and back down to 0, slowly, over three seconds ending at endMs: smooth.
    void fullSweep (LiveTest& live, int cc, double endMs)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int v = 0; v <= 127; v += 2)
                live.queue().push ({ 0, endMs - 3000.0 + pass * 1500.0 + v * 10.0, 0xb0, (std::uint8_t) cc,
                                     (std::uint8_t) (pass == 0 ? v : 127 - v) });
    }

    // Two clean presses of a pad.
    void pad (LiveTest& live, int note, double at)
    {
        live.queue().push ({ 0, at, 0x99, (std::uint8_t) note, 100 });
        live.queue().push ({ 0, at + 60.0, 0x89, (std::uint8_t) note, 0 });
        live.queue().push ({ 0, at + 300.0, 0x99, (std::uint8_t) note, 90 });
        live.queue().push ({ 0, at + 360.0, 0x89, (std::uint8_t) note, 0 });
    }

    const char* const model = "Mixer X MkII";

    /** A live test of one fake controller, "Mixer X" (or as the system names it this time), in a
        data folder that outlives it. */
    std::unique_ptr<LiveTest> liveTest (const juce::File& data, FakeMidiBackend*& fake, const juce::String& extra = {},
                                        const std::string& portName = "Mixer X")
    {
        auto backend = std::make_unique<FakeMidiBackend>();
        fake = backend.get();
        fake->addInput ("mx-1", portName);
        return std::make_unique<LiveTest> (optionsFor (data, extra), std::move (backend));
    }

    /** A first unit tested in full: CC 21, 22 and 23 swept, pads 36 and 37 pressed; saved. */
    TestRecord firstUnit (const juce::File& data)
    {
        FakeMidiBackend* fake = nullptr;
        auto live = liveTest (data, fake);
        live->setControllerText (model);
        const double t = now();
        for (int cc : { 21, 22, 23 })
            fullSweep (*live, cc, t);
        pad (*live, 36, t - 900.0);
        pad (*live, 37, t - 800.0);
        live->tick (t);
        return live->saveLiveRecord();
    }
} // namespace

TEST (Layout, LearntFromASavedTestThenUntouchedControlsAreCountedAndNotTestedEverywhere)
{
    TempFolder tmp;
    const auto saved = firstUnit (tmp.folder);
    ASSERT_EQ (saved.controls.size(), 3u);
    ASSERT_EQ (saved.buttons.size(), 2u);
    ASSERT_EQ (outcomeOf (saved), Outcome::ok);

    FakeMidiBackend* fake = nullptr;
    auto live = liveTest (tmp.folder, fake);
    live->tick (now());
    EXPECT_EQ (live->layout(), nullptr) << "no make and model typed yet";

    // Learnt from the saved test (the history row's action), kept under its make and model.
    ASSERT_TRUE (live->useAsLayout (saved));
    const auto file = tmp.folder.getChildFile ("layouts").getChildFile ("mixer-x-mkii.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (live->layout(), nullptr) << "another make and model is on screen";

    // Typing the make and model brings the layout into force: nothing touched yet.
    live->setControllerText ("mixer x  mkII");
    live->tick (now());
    ASSERT_NE (live->layout(), nullptr);
    EXPECT_EQ (live->layout()->name, model);
    EXPECT_EQ (live->untouchedControls().size(), 3u);
    EXPECT_EQ (live->untouchedButtons().size(), 2u);
    EXPECT_FALSE (live->overallOutcome().has_value()) << "nothing heard is no result at all";

    // The second unit: only CC 21 swept and pad 36 pressed.
    const double t = now();
    fullSweep (*live, 21, t);
    pad (*live, 36, t - 900.0);
    live->tick (t);

    ASSERT_EQ (live->shownControls(), (std::set<ControlKey>{ ccKey (21) }));
    ASSERT_EQ (live->untouchedControls().size(), 2u);
    EXPECT_EQ (live->untouchedControls()[0].title, "CC 22") << "in the layout's order";
    EXPECT_EQ (live->untouchedControls()[1].title, "CC 23");
    EXPECT_EQ (live->untouchedControls()[0].finding, "Not touched yet");
    EXPECT_EQ (cardWordOf (live->untouchedControls()[0]), "NOT TOUCHED");
    ASSERT_EQ (live->untouchedButtons().size(), 1u);
    EXPECT_EQ (live->untouchedButtons()[0].number, 37);

    // The header: counted, and never a pass while anything of the layout is untouched.
    const auto& counts = live->overallTally();
    EXPECT_EQ (counts.controls, 3);
    EXPECT_EQ (counts.untouched, 2);
    EXPECT_EQ (counts.buttonsUntouched, 1);
    ASSERT_TRUE (live->overallOutcome().has_value());
    EXPECT_EQ (*live->overallOutcome(), Outcome::partial);
    EXPECT_EQ (headlineWithNoteOf (counts),
               "No faults found   \xc2\xb7   1 of 3 controls tested, 1 button not tested");
    // The status line's own counts take them in too.
    EXPECT_EQ (live->countsText(),
               "1 of 3 controls tested   smooth 1   suspect 0   dirty 0   \xc2\xb7   1 of 2 buttons tested");

    // The saved record: the same counts, the untouched controls after the tested one.
    const auto record = live->makeRecord();
    EXPECT_EQ (record.layout, model);
    ASSERT_EQ (record.controls.size(), 3u);
    EXPECT_FALSE (record.controls[0].untouched);
    EXPECT_FALSE (record.controls[0].outsideLayout);
    EXPECT_EQ (record.controls[0].verdict, Verdict::smooth);
    for (size_t i : { 1u, 2u })
    {
        EXPECT_TRUE (record.controls[i].untouched);
        EXPECT_EQ (resultWordOf (record.controls[i]), "NOT TESTED");
        EXPECT_EQ (resultFindingOf (record.controls[i]), "Not tested");
    }
    EXPECT_EQ (outcomeOf (record), Outcome::partial);
    EXPECT_EQ (*live->overallOutcome(), outcomeOf (record));
    EXPECT_EQ (summaryOf (record),
               "3 knobs and faders: 1 smooth, 2 not tested   \xc2\xb7   2 buttons, pads and keys: 1 works, 1 not tested");

    // test.json keeps them and the layout's name, and reads them back.
    const auto json = jsonFileText (testToJson (record));
    EXPECT_TRUE (json.contains ("\"layout\": \"Mixer X MkII\""));
    EXPECT_TRUE (json.contains ("\"untouched\": true"));
    const auto back = testFromJson (juce::JSON::parse (json));
    EXPECT_EQ (back.layout, model);
    EXPECT_EQ (tally (back).untouched, 2);
    EXPECT_EQ (tally (back).buttonsUntouched, 1);
    EXPECT_EQ (outcomeOf (back), Outcome::partial);

    // The report names the layout and lists each untouched control as not tested.
    const auto html = ReportWriter::build (record, nullptr, juce::Image());
    EXPECT_NE (html.find ("Layout: Mixer X MkII"), std::string::npos);
    EXPECT_NE (html.find ("<tr><td>CC 22<br>"), std::string::npos);
    EXPECT_NE (html.find (">NOT TESTED</td><td>Not tested"), std::string::npos);
    EXPECT_NE (html.find ("1 of 3 controls tested"), std::string::npos);
    EXPECT_EQ (html.find ("Everything tested works"), std::string::npos);

    // result.txt of an unattended run says the same.
    const auto result = UnattendedExport::resultText (record, {}, false, false);
    EXPECT_TRUE (result.contains ("outcome: partial"));
    EXPECT_TRUE (result.contains ("2 not tested"));
}

TEST (Layout, AControlOutsideTheLayoutIsMarkedAndTheNextTestStartsAgainst)
{
    TempFolder tmp;
    const auto saved = firstUnit (tmp.folder);
    FakeMidiBackend* fake = nullptr;
    auto live = liveTest (tmp.folder, fake, juce::String ("\"--controller=") + model + "\"");
    ASSERT_TRUE (live->useAsLayout (saved));
    live->tick (now());
    ASSERT_NE (live->layout(), nullptr) << "the make and model on screen is the learnt one";

    const double t = now();
    fullSweep (*live, 50, t);
    live->tick (t);
    EXPECT_TRUE (live->isOutsideLayout (ccKey (50)));
    EXPECT_TRUE (live->cardRecord (ccKey (50), t).outsideLayout);
    EXPECT_EQ (live->untouchedControls().size(), 3u);

    const auto record = live->makeRecord();
    ASSERT_EQ (record.controls.size(), 4u);
    EXPECT_TRUE (record.controls[0].outsideLayout);
    EXPECT_EQ (record.controls[0].title, "CC 50");
    EXPECT_TRUE (jsonFileText (testToJson (record)).contains ("\"outsideLayout\": true"));
    EXPECT_NE (ReportWriter::build (record, nullptr, juce::Image()).find ("not in the layout"), std::string::npos);
    EXPECT_NE (outcomeOf (record), Outcome::ok);

    // A new test keeps the layout: every control is untouched again.
    live->resetTest (false);
    live->tick (now());
    EXPECT_EQ (live->untouchedControls().size(), 3u);
    EXPECT_EQ (live->untouchedButtons().size(), 2u);
}

TEST (Layout, ADamagedLayoutFileIsKeptAsideAndTheTestGoesOnWithout)
{
    TempFolder tmp;
    const auto folder = tmp.folder.getChildFile ("layouts");
    folder.createDirectory();
    const auto file = folder.getChildFile ("mixer-x-mkii.json");
    const std::pair<const char*, std::string> damages[] = {
        { "not JSON", "{ \"layout\": 1, \"controls\": [" },
        { "too deep", std::string (5000, '[') },
        { "a test file's array", "[1, 2, 3]" },
        { "a layout without its lists", "{ \"layout\": 1, \"name\": \"x\" }" },
    };
    for (const auto& [name, text] : damages)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (file.replaceWithText (text));
        FakeMidiBackend* fake = nullptr;
        auto live = liveTest (tmp.folder, fake, juce::String ("\"--controller=") + model + "\"");
        live->tick (now());
        EXPECT_EQ (live->layout(), nullptr);
        EXPECT_FALSE (file.exists()) << "kept aside, never written over";
        EXPECT_TRUE (live->statusText().contains ("could not be read")) << live->statusText();

        // The test itself goes on.
        const double t = now();
        fullSweep (*live, 21, t);
        live->tick (t);
        EXPECT_EQ (live->shownControls().size(), 1u);
        EXPECT_TRUE (live->untouchedControls().empty());
        EXPECT_EQ (*live->overallOutcome(), Outcome::ok);
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "mixer-x-mkii.json.damaged-*").size(), 4);
}

TEST (Layout, NamedAtLaunchByFileByTestFileOrByName)
{
    TempFolder tmp;
    const auto saved = firstUnit (tmp.folder);
    const auto testFile = tmp.folder.getChildFile ("unit1.json");
    ASSERT_TRUE (writeFileSafely (testFile, testToJson (saved)));
    {
        FakeMidiBackend* fake = nullptr;
        auto probe = liveTest (tmp.folder, fake);
        ASSERT_TRUE (probe->useAsLayout (saved));
    }
    const auto layoutFile = tmp.folder.getChildFile ("layouts").getChildFile ("mixer-x-mkii.json");

    const std::pair<const char*, juce::String> ways[] = {
        { "a saved test.json", "\"--layout=" + testFile.getFullPathName() + "\"" },
        { "a layout file", "\"--layout=" + layoutFile.getFullPathName() + "\"" },
        { "a make and model", "\"--layout=mixer x mkii\"" },
    };
    for (const auto& [name, option] : ways)
    {
        SCOPED_TRACE (name);
        FakeMidiBackend* fake = nullptr;
        // Another make and model typed: the layout named at launch still holds.
        auto live = liveTest (tmp.folder, fake, option + " --controller=Other");
        live->tick (now());
        ASSERT_NE (live->layout(), nullptr);
        EXPECT_EQ (live->layout()->name, model);
        EXPECT_EQ (live->untouchedControls().size(), 3u);
        EXPECT_EQ (live->makeRecord().layout, model);
        EXPECT_TRUE (live->unattended().errors().isEmpty());
    }

    // A layout that cannot be found is reported and the test runs without one.
    FakeMidiBackend* fake = nullptr;
    auto live = liveTest (tmp.folder, fake, "--layout=Nothing-like-it");
    live->tick (now());
    EXPECT_EQ (live->layout(), nullptr);
    ASSERT_EQ (live->unattended().errors().size(), 1);
    EXPECT_TRUE (live->unattended().errors()[0].contains ("No layout is kept for Nothing-like-it"));
}

TEST (Layout, ComparisonsMatchOnTheLayout)
{
    TempFolder tmp;
    const auto saved = firstUnit (tmp.folder);

    // The earlier test, held against the layout: CC 21 and 23 swept, CC 22 never touched, and a
    // second controller that also sent CC 21.
    auto before = saved;
    before.id = "before";
    for (auto& c : before.controls)
        if (c.title == "CC 22")
            c = untouchedControlRecord (c.device, "ch1|cc|22", c.title, c.kindText, "", 1, false);
    auto other = before.controls[0];
    other.device = "Pad Y";
    other.key = "Pad Y|ch1|cc|21";
    other.verdict = Verdict::dirty;
    before.controls.push_back (other);

    // This time the system names the port differently: the same device key, another name.
    FakeMidiBackend* fake = nullptr;
    auto live = liveTest (tmp.folder, fake, juce::String ("\"--controller=") + model + "\"", "2- Mixer X");
    ASSERT_TRUE (live->useAsLayout (saved));
    live->comparison().compareWith (before);
    const double t = now();
    fullSweep (*live, 21, t);
    live->tick (t);
    ASSERT_NE (live->layout(), nullptr);

    // CC 21 pairs with Mixer X's, not Pad Y's, though both sent the same message.
    const auto card = live->cardRecord (ccKey (21), t);
    EXPECT_FALSE (card.outsideLayout) << "matched to the layout by its device key";
    EXPECT_TRUE (card.beforeHasVerdict);
    EXPECT_EQ (card.beforeVerdict, Verdict::smooth) << card.beforeText;

    // The stand-ins of the controls not touched yet show how they did before, too.
    const auto& standIns = live->untouchedControls();
    ASSERT_EQ (standIns.size(), 2u);
    EXPECT_EQ (standIns[0].title, "CC 22");
    EXPECT_TRUE (standIns[0].hasBefore);
    EXPECT_FALSE (standIns[0].beforeHasVerdict);
    EXPECT_EQ (standIns[0].beforeText, "not tested") << "untouched then too";
    EXPECT_EQ (standIns[1].title, "CC 23");
    EXPECT_TRUE (standIns[1].beforeHasVerdict);
    EXPECT_EQ (standIns[1].beforeVerdict, Verdict::smooth);

    // The documents pair them the same way.
    auto record = live->makeRecord();
    markBeforeAll (record.controls, before);
    ASSERT_EQ (record.controls.size(), 3u);
    EXPECT_EQ (record.controls[0].beforeVerdict, Verdict::smooth);
    EXPECT_EQ (record.controls[1].beforeText, "not tested");
    EXPECT_EQ (record.controls[2].beforeVerdict, Verdict::smooth);

    // Ending the comparison takes it off the stand-ins as well.
    live->comparison().stopComparing();
    live->tick (now());
    ASSERT_EQ (live->untouchedControls().size(), 2u);
    EXPECT_FALSE (live->untouchedControls()[0].hasBefore);
    EXPECT_FALSE (live->untouchedControls()[1].hasBefore);
}

TEST (Layout, AnUntouchedControlCanBeNamedAndTheNameOutlivesAReset)
{
    TempFolder tmp;
    auto saved = firstUnit (tmp.folder);
    for (auto& c : saved.controls)
        if (c.title == "CC 22")
            c.label = "Gain";
    FakeMidiBackend* fake = nullptr;
    auto live = liveTest (tmp.folder, fake, juce::String ("\"--controller=") + model + "\"");
    ASSERT_TRUE (live->useAsLayout (saved));
    live->tick (now());
    ASSERT_EQ (live->untouchedControls().size(), 3u);
    ASSERT_EQ (live->untouchedControls()[1].label, "Gain") << "the name it was learnt with";

    // Named from its card before it is ever moved.
    live->setUntouchedLabel (live->untouchedControls()[1], "RV2 gain");
    live->tick (now());
    EXPECT_EQ (live->untouchedControls()[1].label, "RV2 gain");
    EXPECT_TRUE (live->lastChanges().shownControls) << "the card is told to draw it";
    EXPECT_EQ (live->makeRecord().controls[1].label, "RV2 gain");

    // A new test: every control stands in again, still named.
    live->resetTest (false);
    live->tick (now());
    ASSERT_EQ (live->untouchedControls().size(), 3u);
    EXPECT_EQ (live->untouchedControls()[1].label, "RV2 gain");

    // Moved at last, the control's card carries the name.
    const double t = now();
    fullSweep (*live, 22, t);
    live->tick (t);
    EXPECT_EQ (live->labelOf (ccKey (22)), "RV2 gain");
    EXPECT_EQ (live->cardRecord (ccKey (22), t).label, "RV2 gain");

    // The next unit of the model, in a later run, finds the name too.
    live.reset();
    auto next = liveTest (tmp.folder, fake, juce::String ("\"--controller=") + model + "\"");
    next->tick (now());
    ASSERT_EQ (next->untouchedControls().size(), 3u);
    EXPECT_EQ (next->untouchedControls()[1].label, "RV2 gain");

    // An emptied name leaves the control unnamed: the one the layout was learnt with does not
    // come back.
    next->setUntouchedLabel (next->untouchedControls()[1], "  ");
    next->tick (now());
    EXPECT_EQ (next->untouchedControls()[1].label, "");
}

} // namespace kw
