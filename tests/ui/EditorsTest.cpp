// The notes dialog and the label alert window, driven as a user would: typing, buttons, keys.
#include "ui/LabelEditor.h"
#include "ui/NotesEditor.h"

#include "link/MessagePump.h"
#include "ui/BenchTestSupport.h"
#include "paint/Fonts.h"
#include "paint/Palette.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

// Returns null when the dialog is null or its content is not a NotesEditor.
kw::NotesEditor* editorIn (juce::DialogWindow* dialog)
{
    return dialog == nullptr ? nullptr : dynamic_cast<kw::NotesEditor*> (dialog->getContentComponent());
}

// Searches the whole child tree depth first and returns the first TextButton with the given text,
// or nullptr when none matches.
juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* found = buttonNamed (*child, text))
            return found;
    }
    return nullptr;
}

class EditorsTest : public ::testing::Test
{
protected:
    // The owner is put on the desktop so that the dialogs have a visible parent to open over.
    void SetUp() override
    {
        kw::Fonts::installAsDefault();
        owner.setSize (800, 600);
        owner.addToDesktop (0);
        owner.setVisible (true);
    }

    void TearDown() override
    {
        // Nothing may stay open for the next test.
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);
        kw::test::pumpMessages (50);
    }

    juce::Component owner;
};

} // namespace

TEST_F (EditorsTest, NotesSaveOnlyOnSave)
{
    enum class Close
    {
        save,
        cancel,
        escape,
        titleBarClose
    };
    struct Case
    {
        const char* name;
        Close how;
        bool saves;
    };
    // Only Save should deliver the text; the other three ways of closing must discard it.
    const Case cases[] = {
        { "Save", Close::save, true },
        { "Cancel", Close::cancel, false },
        { "Escape", Close::escape, false },
        { "the window's close button", Close::titleBarClose, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The optional tells a callback that never ran apart from one that ran with empty text.
        std::optional<juce::String> saved;
        // The SafePointer becomes null when the dialog deletes itself, and pumpUntil waits for
        // that below.
        juce::Component::SafePointer<juce::DialogWindow> dialog (
            kw::NotesEditor::launch (&owner, "Serial 42", [&] (const juce::String& text)
                                     { saved = text; }));
        ASSERT_NE (dialog.getComponent(), nullptr);
        EXPECT_EQ (dialog->getName(), "Notes");
        EXPECT_TRUE (dialog->isCurrentlyModal());

        auto* editor = editorIn (dialog);
        ASSERT_NE (editor, nullptr);
        // It starts with the notes it was given and edits a copy.
        EXPECT_EQ (editor->editor.getText(), "Serial 42");
        editor->editor.setText ("Serial 42\nCleaned all faders.");

        switch (c.how)
        {
            case Close::save:
                editor->saveButton.triggerClick();
                break;
            case Close::cancel:
                editor->cancelButton.triggerClick();
                break;
            case Close::escape:
                // Calling through a Component reference uses Component's public declaration of
                // keyPressed, while virtual dispatch still reaches the dialog's own handling.
                static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
            case Close::titleBarClose:
                // Simulates the native title bar's close button.
                dialog->closeButtonPressed();
                break;
        }

        // The dialog deletes itself (and its editor) when it closes.
        ASSERT_TRUE (kw::test::pumpUntil ([&]
                                          { return dialog == nullptr; },
                                          5000));
        EXPECT_EQ (saved.has_value(), c.saves);
        if (c.saves)
        {
            EXPECT_EQ (*saved, "Serial 42\nCleaned all faders.");
        }
    }
}

TEST_F (EditorsTest, NotesEditorLooksAsItShould)
{
    juce::Component::SafePointer<juce::DialogWindow> dialog (kw::NotesEditor::launch (&owner, {}, {}));
    auto* editor = editorIn (dialog);
    ASSERT_NE (editor, nullptr);

    // The layout uses 16 px margins: 560 - 32 = 528 wide, and the text box ends at y 244. The
    // buttons are 30 high at y 256, leaving 14 px below them. Save ends at 544, and Cancel ends at
    // 436, 8 px before Save.
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 300);
    EXPECT_EQ (editor->editor.getBounds(), juce::Rectangle<int> (16, 36, 528, 208));
    EXPECT_EQ (editor->saveButton.getBounds(), juce::Rectangle<int> (444, 256, 100, 30));
    EXPECT_EQ (editor->cancelButton.getBounds(), juce::Rectangle<int> (346, 256, 90, 30));
    EXPECT_TRUE (editor->editor.isMultiLine());
    EXPECT_TRUE (editor->editor.getReturnKeyStartsNewLine());
    EXPECT_EQ (editor->editor.getTextToShowWhenEmpty(), kw::NotesEditor::placeholder);
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());

    // Typing Return in the text makes a new line rather than saving.
    editor->editor.grabKeyboardFocus();
    editor->editor.insertTextAtCaret ("one");
    editor->editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    editor->editor.insertTextAtCaret ("two");
    EXPECT_EQ (editor->editor.getText(), "one\ntwo");
    // The dialog is still alive after Return, which shows that Return did not close it.
    EXPECT_NE (dialog.getComponent(), nullptr);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The explanation line is drawn above the text box.
    EXPECT_GT (kw::test::countPixelsNotNear (image, { 16, 10, 300, 20 }, kw::Palette::get().panel), 40);
    kw::test::saveSnapshot (image, "notes-dialog");
}

TEST_F (EditorsTest, LabelEditorSavesItsFieldOnSaveOrReturnOnly)
{
    enum class Close
    {
        saveButton,
        returnKey,
        cancelButton,
        escapeKey
    };
    struct Case
    {
        const char* name;
        Close how;
        bool saves;
    };
    const Case cases[] = {
        { "Save", Close::saveButton, true },
        { "Return", Close::returnKey, true },
        { "Cancel", Close::cancelButton, false },
        { "Escape", Close::escapeKey, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<juce::String> saved;
        // The label editor is a JUCE AlertWindow, so its field and buttons are found by name and
        // text.
        juce::Component::SafePointer<juce::AlertWindow> alert (
            kw::LabelEditor::launch (&owner, "CC 7", "RV1", [&] (const juce::String& text)
                                     { saved = text; }));
        ASSERT_NE (alert.getComponent(), nullptr);
        EXPECT_EQ (alert->getName(), "Label for CC 7");
        EXPECT_TRUE (alert->isCurrentlyModal());

        // The text field is registered under the name "label".
        auto* field = alert->getTextEditor ("label");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "RV1");
        EXPECT_EQ (field->getPasswordCharacter(), 0);
        // Leading and trailing spaces are kept so that the check below can show the callback
        // receives the text exactly as typed.
        field->setText (" RV2 volume ");

        switch (c.how)
        {
            case Close::saveButton:
                buttonNamed (*alert, "Save")->triggerClick();
                break;
            case Close::returnKey:
                // Unlike in the notes dialog, Return on this window saves.
                static_cast<juce::Component&> (*alert).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                break;
            case Close::cancelButton:
                buttonNamed (*alert, "Cancel")->triggerClick();
                break;
            case Close::escapeKey:
                static_cast<juce::Component&> (*alert).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
        }

        ASSERT_TRUE (kw::test::pumpUntil ([&]
                                          { return alert == nullptr; },
                                          5000));
        EXPECT_EQ (saved.has_value(), c.saves);
        if (c.saves)
        {
            EXPECT_EQ (*saved, " RV2 volume "); // the store trims it
        }
    }
}
