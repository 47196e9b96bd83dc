#pragma once

// The window's header: the logo and title with the whole test's result beside it, the status line
// (a click there chooses the inputs in the test), the untested-kinds line, the instruction and the
// counts, and below them the toolbar's row with the make-and-model field, which suggests the known
// layouts as it is typed. It places the toolbar's buttons, which the Toolbar makes. Drawn from the live test; message thread only.

#include "ui/EditableField.h"
#include "ui/LayoutSuggestions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kw
{

class LiveTest;
class Toolbar;

class HeaderView final : public juce::Component, public juce::TooltipClient
{
public:
    HeaderView (LiveTest& live, Toolbar& toolbar);

    /** The header's height at a width: the toolbar's row wraps on a narrow window. */
    static int heightFor (int width);

    /** Catches up with the live test's status, counts and result; true when any of them changed
        (and the header is repainted). */
    bool update();

    /** Shows the live test's make and model, after it changed elsewhere (a replay). */
    void showControllerText();

    /** Runs after the inputs menu switched an input in or out of the test. */
    std::function<void()> onInputsChanged;

    /** What the header shows: the status line, the counts and the whole test's result in words
        ("Faults found", ..., empty while nothing is tested), each as last updated. */
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Colour getStatusColour() const noexcept { return statusColour; }
    const juce::String& getCountsText() const noexcept { return countsText; }
    const juce::String& getOverallText() const noexcept { return overallText; }
    juce::Colour getOverallColour() const noexcept { return overallColour; }

    EditableField& getMakeModelEditor() noexcept { return makeModelEditor; }

    /** The toolbar row's items in flow order: the label, the editor and the eight buttons. */
    std::vector<juce::Component*> toolbarItems();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    /** Over the status line: that a click there chooses the inputs in the test. */
    juce::String getTooltip() override;

    static constexpr int toolbarTop = 105;

private:
    void showInputsMenu();
    void setStatusHovered (bool hovered);
    /** The logo at the header's top left, drawn once at its shown size and kept. */
    void paintLogo (juce::Graphics& g, juce::Point<int> topLeft);
    /** The cue that the status line opens the inputs menu: a chevron after its text, and while
        the pointer is over it an underline and a pointing hand. */
    void paintStatusCue (juce::Graphics& g, float statusEnd, float right);
    /** The untested-kinds line at the header's right; returns the new right end of the lines it
        shares the row with. */
    int paintUntestedLine (juce::Graphics& g, int right, double nowMs);
    /** Where the header's texts stop, short of "Messages" and "Reset all". */
    int textRight();

    LiveTest& live;
    Toolbar& toolbar;

    juce::Label controllerLabel{ {}, "Controller" };
    EditableField makeModelEditor;
    std::unique_ptr<LayoutSuggestions> layoutSuggestions; // the known layouts, as the make and model is typed

    juce::String statusText, countsText, overallText;
    juce::Colour statusColour, overallColour;
    juce::Rectangle<int> statusArea; // a click here opens the inputs menu
    bool statusHovered = false;
    juce::Image logo; // the logo at its size in the header, for logoScale
    float logoScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderView)
};

} // namespace kw
