// The make-and-model field, painted until it is used, and the tooltips that exist only while the
// pointer is in use: they look and behave as the JUCE widgets they stand for.
#include "ui/EditableField.h"
#include "ui/HoverTooltips.h"

#include "link/MessagePump.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"
#include "ui/BenchTestSupport.h"

#include <gtest/gtest.h>

namespace
{

juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             at,
             now,
             1,
             false };
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}

class EditableFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kw::Fonts::installAsDefault();
        // Away from the corner where other tests' windows open, so that the pointer finds it.
        window.setBounds (600, 400, 400, 200);
        window.addAndMakeVisible (field);
        field.setBounds (20, 20, 230, 28);
        field.setFont (kw::Fonts::ui (14.0f));
        field.onTextChange = [this]
        { changes.add (field.getText()); };
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (false);
    }

    void TearDown() override { kw::test::pumpMessages (20); }

    juce::Component window;
    kw::EditableField field;
    juce::StringArray changes;
};

} // namespace

TEST_F (EditableFieldTest, PaintsWhatTheEditorPaints)
{
    // The editor as the field styles it, not focused: the field must not jump when it is clicked.
    const auto& palette = kw::Palette::get();
    struct Case
    {
        const char* text;
        const char* placeholder;
    };
    for (const auto& c : { Case{ "Novation Launch Control XL", "" }, Case{ "", "Make and model" },
                           Case{ "A name far too long to fit in the field, so it is cut at the edge", "" }, Case{ "", "" } })
    {
        SCOPED_TRACE (juce::String (c.text) + "|" + c.placeholder);
        field.setText (c.text);
        field.setPlaceholder (c.placeholder);

        juce::TextEditor editor;
        editor.setFont (kw::Fonts::ui (14.0f));
        editor.setColour (juce::TextEditor::backgroundColourId, palette.well);
        editor.setColour (juce::TextEditor::textColourId, palette.text);
        editor.setColour (juce::TextEditor::outlineColourId, palette.edge);
        editor.setIndents (8, 6);
        editor.setText (c.text, false);
        editor.setCaretPosition (0); // a long name shows its start
        editor.setTextToShowWhenEmpty (c.placeholder, palette.faint);
        editor.setBounds (field.getBounds());

        const auto painted = field.createComponentSnapshot (field.getLocalBounds());
        const auto expected = editor.createComponentSnapshot (editor.getLocalBounds());
        EXPECT_EQ (largestDifference (painted, expected), 0);
        // And there is something to see where there is text.
        const bool anyText = *c.text != 0 || *c.placeholder != 0;
        EXPECT_EQ (kw::test::countPixelsNotNear (painted, { 9, 7, 100, 14 }, palette.well) > 20, anyText);
    }
}

TEST_F (EditableFieldTest, EditsInAnEditorThatComesAndGoes)
{
    field.setText ("Nova");
    EXPECT_EQ (field.getEditor(), nullptr);

    // A click opens the editor with the caret where it was clicked, and typing reaches the owner
    // keystroke by keystroke.
    field.mouseDown (clickAt (field, { 200.0f, 14.0f }));
    ASSERT_TRUE (field.isEditing());
    auto* editor = field.getEditor();
    EXPECT_EQ (editor->getCaretPosition(), 4);
    editor->insertTextAtCaret (" 25");
    kw::test::pumpMessages (20);
    EXPECT_EQ (field.getText(), "Nova 25");
    EXPECT_EQ (changes.joinIntoString ("|"), "Nova 25");

    // Escape puts back the text from before the edit, and tells the owner.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    kw::test::pumpMessages (20);
    EXPECT_FALSE (field.isEditing());
    EXPECT_EQ (field.getText(), "Nova");
    EXPECT_EQ (changes.joinIntoString ("|"), "Nova 25|Nova");
    EXPECT_EQ (field.getEditor(), nullptr);

    // Return keeps the typed text; so does clicking elsewhere.
    field.mouseDown (clickAt (field, { 12.0f, 14.0f }));
    ASSERT_TRUE (field.isEditing());
    EXPECT_EQ (field.getEditor()->getCaretPosition(), 0);
    field.getEditor()->insertTextAtCaret ("Korg ");
    field.getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kw::test::pumpMessages (20);
    EXPECT_FALSE (field.isEditing());
    EXPECT_EQ (field.getText(), "Korg Nova");

    juce::TextButton elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (260, 20, 80, 28);
    field.mouseDown (clickAt (field, { 12.0f, 14.0f }));
    field.getEditor()->insertTextAtCaret ("New ");
    elsewhere.grabKeyboardFocus();
    kw::test::pumpMessages (20);
    EXPECT_FALSE (field.isEditing());
    EXPECT_EQ (field.getText(), "New Korg Nova");

    // A key typed while the field has the focus but no editor starts an edit with it.
    field.grabKeyboardFocus();
    EXPECT_TRUE (field.keyPressed (juce::KeyPress ('!', juce::ModifierKeys(), '!')));
    ASSERT_TRUE (field.isEditing());
    kw::test::pumpMessages (20);
    EXPECT_EQ (field.getText(), "New Korg Nova!");
    field.getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kw::test::pumpMessages (20);

    // Text set from outside does not call back.
    field.setText ("Other");
    EXPECT_EQ (changes.size(), 5);

    // Set from outside during an edit, it is what the edit goes on from and what Escape gives back.
    field.mouseDown (clickAt (field, { 12.0f, 14.0f }));
    ASSERT_TRUE (field.isEditing());
    field.setText ("Replayed");
    EXPECT_EQ (field.getEditor()->getText(), "Replayed");
    field.getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    kw::test::pumpMessages (20);
    EXPECT_EQ (field.getText(), "Replayed");
    EXPECT_EQ (changes.size(), 5);
}

TEST_F (EditableFieldTest, TooltipsExistOnlyWhileThePointerIsInUse)
{
    // The pointer lies outside the window.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (
        window.getScreenBounds().getBottomRight().toFloat() + juce::Point<float> (50.0f, 50.0f));
    kw::test::pumpMessages (50);

    double now = 1000.0;
    kw::HoverTooltips tips (window, 700, [&now]
                            { return now; });
    const auto tooltipWindows = [this]
    {
        int n = 0;
        for (auto* child : window.getChildren())
            n += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
        return n;
    };
    kw::test::pumpMessages (20);
    EXPECT_FALSE (tips.isActive());
    EXPECT_EQ (tooltipWindows(), 0);

    const auto pointerAt = [this] (juce::Point<float> at)
    {
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    // It comes to rest in the window; components change under it, and JUCE repeats its position
    // as a move. None of that is the user moving it.
    pointerAt ({ 5.0f, 5.0f });
    juce::Desktop::getInstance().getMainMouseSource().triggerFakeMove();
    kw::test::pumpMessages (20);
    EXPECT_FALSE (tips.isActive());

    // Then it moves onto a child of the window.
    pointerAt (field.getBounds().getCentre().toFloat());
    ASSERT_TRUE (tips.isActive());
    EXPECT_EQ (tooltipWindows(), 1);

    tips.tick (now + kw::HoverTooltips::idleMs - 1.0);
    EXPECT_TRUE (tips.isActive());
    tips.tick (now + kw::HoverTooltips::idleMs);
    EXPECT_FALSE (tips.isActive());
    EXPECT_EQ (tooltipWindows(), 0);
}
