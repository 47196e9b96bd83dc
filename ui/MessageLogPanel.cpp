/*
 * Shows a scrolling, filterable list of the messages held in a MessageLog, with buttons, an input
 * chooser and a search box above it. Every filter lives in the log itself; the panel changes it,
 * then calls filtersChanged, which goes back to following the newest line and calls refresh to set
 * the scroll position and repaint. A selection is kept as two message numbers rather than line
 * indexes, and log.lineFrom turns them back into lines, so the selection stays on the same
 * messages while lines are added or dropped. The Source supplies the callbacks: close, notices,
 * input names and control titles. A shared alive flag and SafePointers guard the pop-up menus and
 * the file chooser, which answer later.
 */
#include "ui/MessageLogPanel.h"

#include "paint/Fonts.h"
#include "paint/Palette.h"
#include "records/SafeFile.h"
#include "records/Utf8Text.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

namespace
{
    // Column starts of a row: time, input, channel, type, value, control, bytes.
    struct Columns
    {
        // X positions where each column starts; end is the right edge of the last column.
        int time, input, channel, type, value, title, bytes, end;
    };

    // Every column has a fixed width except the input column, which takes a seventh of the width,
    // kept between 110 and 220. For width 1000: time x+8, input x+92, channel x+242, type x+276,
    // value x+392, title x+592, bytes x+692, end x+992. On a narrow panel the later starts can
    // pass end; cell() in paint skips those columns.
    Columns columnsFor (int x, int width)
    {
        Columns c;
        c.time = x + 8;
        c.input = c.time + 84;
        const int inputWidth = juce::jlimit (110, 220, width / 7);
        c.channel = c.input + inputWidth + 8;
        c.type = c.channel + 34;
        c.value = c.type + 116;
        c.title = c.value + 200;
        c.bytes = c.title + 100;
        c.end = x + width - 8;
        return c;
    }

    // Commas go in from the right, so each insertion leaves the positions still to be used
    // unchanged: "1234567" becomes "1234,567" at 4, then "1,234,567" at 1.
    juce::String countText (std::uint64_t n)
    {
        // 12345 -> "12,345"
        auto digits = juce::String ((juce::int64) n);
        for (int at = digits.length() - 3; at > 0; at -= 3)
            digits = digits.substring (0, at) + "," + digits.substring (at);
        return digits;
    }
} // namespace

MessageLogPanel::MessageLogPanel (MessageLog& l, Source s)
    : log (l)
    , source (std::move (s))
{
    // The panel takes keyboard focus and its buttons never do, so Ctrl+C, Ctrl+A and the arrow
    // keys always reach keyPressed.
    setWantsKeyboardFocus (true);
    for (auto* b : { &pauseButton, &clearButton, &typesButton, &closeButton, &realTimeButton, &copyButton, &saveButton, &showAllButton })
    {
        WindowLookAndFeel::styleButton (*b, false);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    // The button's text follows the log's paused state, both here and after each click.
    pauseButton.setClickingTogglesState (true);
    pauseButton.setToggleState (log.isPaused(), juce::dontSendNotification);
    pauseButton.setTooltip ("Stop adding messages to the list; the test goes on");
    pauseButton.onClick = [this]
    {
        log.setPaused (pauseButton.getToggleState());
        pauseButton.setButtonText (log.isPaused() ? "Resume" : "Pause");
        repaint();
    };
    pauseButton.setButtonText (log.isPaused() ? "Resume" : "Pause");
    clearButton.setTooltip ("Empty the list");
    // Clearing drops the stored message numbers of the selection and returns to the top and to
    // following new lines, because the old numbers no longer name any line.
    clearButton.onClick = [this]
    {
        log.clear();
        firstLine = 0;
        followNewest = true;
        hasSelection = false;
        refresh();
        repaint();
    };
    typesButton.setTooltip ("Choose which kinds of message are listed");
    typesButton.onClick = [this]
    { showTypesMenu(); };
    realTimeButton.setClickingTogglesState (true);
    // The real-time button mirrors a filter held in the log; filtersChanged sets it again whenever
    // the filters change elsewhere.
    realTimeButton.setToggleState (log.isTypeShown (MessageLog::Type::realTime), juce::dontSendNotification);
    realTimeButton.setTooltip ("List clock, active sensing and the other real-time messages. Off, they are only counted.");
    realTimeButton.onClick = [this]
    {
        log.setTypeShown (MessageLog::Type::realTime, realTimeButton.getToggleState());
        filtersChanged();
    };
    copyButton.setTooltip ("Copy the selected messages as text (Ctrl+C)");
    copyButton.onClick = [this]
    { copySelection(); };
    saveButton.setTooltip ("Save the listed messages as text or as a MIDI file");
    saveButton.onClick = [this]
    { showSaveMenu(); };
    showAllButton.setTooltip ("Turn every filter off");
    // The panel's own copies of the filters (control title, search text, input choice) are reset
    // without notifications, so filtersChanged runs once instead of once per control.
    showAllButton.onClick = [this]
    {
        log.clearFilters();
        controlTitle.clear();
        searchBox.setText ({}, juce::dontSendNotification);
        inputBox.setSelectedId (1, juce::dontSendNotification);
        filtersChanged();
    };
    closeButton.onClick = [this]
    {
        // The callback is copied into a local before the call, so the call does not depend on
        // source while closing runs.
        if (auto close = source.close)
            close();
    };

    const auto& p = Palette::get();
    inputBox.setColour (juce::ComboBox::backgroundColourId, p.card);
    inputBox.setColour (juce::ComboBox::textColourId, p.text);
    inputBox.setColour (juce::ComboBox::outlineColourId, p.edge);
    inputBox.setTooltip ("List the messages of one input only");
    inputBox.setWantsKeyboardFocus (false);
    // Combo ids are shifted by two: id 1 is "All inputs" (filter -1) and input i has id i+2, so id
    // 2 is input 0. An id of 0, meaning no choice, also gives -1.
    inputBox.onChange = [this]
    {
        const int id = inputBox.getSelectedId();
        log.setInputFilter (id <= 1 ? -1 : id - 2);
        filtersChanged();
    };
    addAndMakeVisible (inputBox);

    searchBox.setFont (Fonts::ui (13.5f));
    searchBox.setTextToShowWhenEmpty (juce::String::fromUTF8 ("Find: CC 7, C4, NRPN 261, F0 7E\xe2\x80\xa6"), p.faint);
    searchBox.setColour (juce::TextEditor::backgroundColourId, p.card);
    searchBox.setColour (juce::TextEditor::textColourId, p.text);
    searchBox.setColour (juce::TextEditor::outlineColourId, p.edge);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    searchBox.setTooltip ("List only the messages whose words or bytes contain this text");
    searchBox.onTextChange = [this]
    {
        // The trimmed words go to the log together with the title function, so the log matches
        // them itself.
        log.setSearch (searchBox.getText().trim().toStdString(), source.titleFor);
        filtersChanged();
    };
    searchBox.onEscapeKey = [this]
    { searchBox.setText ({}, true); };
    addAndMakeVisible (searchBox);

    scrollBar.addListener (this);
    scrollBar.setAutoHide (false);
    addAndMakeVisible (scrollBar);

    // A search typed before the panel was closed keeps its words, but a title is needed again.
    if (! log.search().empty())
        log.setSearch (log.search(), source.titleFor);
    // The text is set without notification so that onTextChange does not set the search and the
    // filters again.
    searchBox.setText (fromUtf8 (log.search()), juce::dontSendNotification);
    // The control title is rebuilt from the log's key, because the panel's copy of the title does
    // not survive closing.
    if (log.controlFilter().has_value())
        controlTitle = kw::controlTitle (*log.controlFilter());

    // fillInputBox has to run before refresh, which only fills it again when the names have
    // changed.
    fillInputBox();
    refresh();
}

// Clearing the shared flag makes a file chooser callback that arrives after this point return
// without doing anything.
MessageLogPanel::~MessageLogPanel()
{
    *alive = false;
    scrollBar.removeListener (this);
}

// A notice is only shown when the source gave a notice callback; good tells it whether the text
// reports success.
void MessageLogPanel::tell (const juce::String& text, bool good)
{
    if (source.notice)
        source.notice (text, good);
}

// A negative source index or one past the known names gives unknownDeviceName, so a message from
// an input that has since gone still has a name.
std::string MessageLogPanel::inputNameOf (std::int32_t s) const
{
    return s >= 0 && (size_t) s < inputNames.size() ? inputNames[(size_t) s] : std::string (unknownDeviceName);
}

// The names are read again and the box is rebuilt without notifications, so the log's input filter
// stays as it is and is only shown again.
void MessageLogPanel::fillInputBox()
{
    inputNames = source.inputNames ? source.inputNames() : std::vector<std::string>{};
    const int selected = log.inputFilter();
    inputBox.clear (juce::dontSendNotification);
    inputBox.addItem ("All inputs", 1);
    for (size_t i = 0; i < inputNames.size(); ++i)
        inputBox.addItem (fromUtf8 (inputNames[i]), (int) i + 2);
    inputBox.setSelectedId (selected < 0 ? 1 : selected + 2, juce::dontSendNotification);
}

// Every filter change returns to following the newest line. Show all is visible only while a
// filter is on, and the real-time toggle is set from the log in case Show all turned it back on.
void MessageLogPanel::filtersChanged()
{
    followNewest = true;
    showAllButton.setVisible (log.isFiltered());
    realTimeButton.setToggleState (log.isTypeShown (MessageLog::Type::realTime), juce::dontSendNotification);
    refresh();
    repaint();
}

// Flips whether one kind of message is shown; the types menu calls this.
void MessageLogPanel::toggleType (MessageLog::Type type)
{
    log.setTypeShown (type, ! log.isTypeShown (type));
    filtersChanged();
}

// The title is kept for the filter sign, which otherwise builds one from the key.
void MessageLogPanel::filterToControl (const ControlKey& key, const std::string& title)
{
    log.setControlFilter (key);
    controlTitle = title;
    filtersChanged();
}

// Builds the warning text shown while any filter is on. Real-time messages are left out of the
// hidden-type count because their own button and hiddenText report them. Example: search "C4", two
// types hidden, 40 listed of 1200 kept gives: Filter on: 2 types hidden, "C4". 40 of 1,200
// messages listed.
juce::String MessageLogPanel::filterSignText() const
{
    if (! log.isFiltered())
        return {};
    juce::StringArray parts;
    if (log.inputFilter() >= 0)
        parts.add (fromUtf8 (inputNameOf (log.inputFilter())));
    if (log.controlFilter().has_value())
        parts.add (fromUtf8 (controlTitle.empty() ? kw::controlTitle (*log.controlFilter()) : controlTitle));
    int hiddenTypes = 0;
    for (int t = 0; t < MessageLog::numTypes; ++t)
        if ((MessageLog::Type) t != MessageLog::Type::realTime && ! log.isTypeShown ((MessageLog::Type) t))
            ++hiddenTypes;
    if (hiddenTypes > 0)
        parts.add (juce::String (hiddenTypes) + (hiddenTypes == 1 ? " type hidden" : " types hidden"));
    if (! log.search().empty())
        parts.add ("\"" + fromUtf8 (log.search()) + "\"");
    return "Filter on: " + parts.joinIntoString (", ") + ". " + countText (log.size()) + " of " + countText (log.totalKept())
           + " messages listed.";
}

// Counts the real-time messages that were not listed, split by status byte: 0xF8 is MIDI clock and
// 0xFE is active sensing, and the rest are reported together. Example: 500 hidden, 480 clock and
// 20 sensing gives "Not listed: 480 clock, 20 active sensing." with no "other" part, because
// nothing is left over.
juce::String MessageLogPanel::hiddenText() const
{
    const auto total = log.hiddenTotal();
    if (total == 0)
        return {};
    const auto clock = log.hiddenCount (0xF8), sensing = log.hiddenCount (0xFE);
    juce::StringArray parts;
    if (clock > 0)
        parts.add (countText (clock) + " clock");
    if (sensing > 0)
        parts.add (countText (sensing) + " active sensing");
    if (total > clock + sensing)
        parts.add (countText (total - clock - sensing) + " other real-time");
    return "Not listed: " + parts.joinIntoString (", ") + ".";
}

// Item ids are the type plus one, because a result of 0 means the menu was dismissed; real-time is
// left out since it has its own button.
void MessageLogPanel::showTypesMenu()
{
    juce::PopupMenu menu;
    for (int t = 0; t < MessageLog::numTypes; ++t)
    {
        const auto type = (MessageLog::Type) t;
        if (type != MessageLog::Type::realTime)
            menu.addItem (t + 1, MessageLog::typeWord (type), true, log.isTypeShown (type));
    }
    // The menu answers later, so the callback checks the SafePointer in case the panel has been
    // deleted by then.
    juce::Component::SafePointer<MessageLogPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&typesButton), [safe] (int result)
                        {
        if (safe != nullptr && result > 0)
            safe->toggleType ((MessageLog::Type) (result - 1)); });
}

// Result 1 saves text and result 2 saves a MIDI file; 0 is a dismissed menu.
void MessageLogPanel::showSaveMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save as text (tab-separated)...");
    menu.addItem (2, "Save as MIDI file...");
    juce::Component::SafePointer<MessageLogPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&saveButton), [safe] (int result)
                        {
        if (safe != nullptr && result > 0)
            safe->chooseFileAndSave (result == 2); });
}

// Proposes a time-stamped name in the user's documents folder. The chooser is kept in a member
// because launchAsync needs it to stay alive until its callback runs.
void MessageLogPanel::chooseFileAndSave (bool midi)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto name = juce::String ("Messages ") + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S")
                      + (midi ? ".mid" : ".txt");
    chooser = std::make_unique<juce::FileChooser> (midi ? "Save the listed messages as a MIDI file" : "Save the listed messages as text",
                                                   folder.getChildFile (name), midi ? "*.mid" : "*.txt", true);
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;
    // Two guards: the weak alive flag is cleared by the destructor, and the SafePointer is cleared
    // when the component is deleted.
    std::weak_ptr<bool> weakAlive = alive;
    juce::Component::SafePointer<MessageLogPanel> safe (this);
    chooser->launchAsync (chooserFlags, [weakAlive, safe, midi] (const juce::FileChooser& fc)
                          {
        const auto stillHere = weakAlive.lock();
        // An empty File is the result of a cancelled chooser.
        if (stillHere == nullptr || ! *stillHere || safe == nullptr || fc.getResult() == juce::File())
            return;
        // The extension is forced, so a name typed with another extension or none still gets .txt
        // or .mid.
        const auto file = fc.getResult().withFileExtension (midi ? "mid" : "txt");
        if (midi)
            safe->saveMidiFile (file);
        else
            safe->saveText (file); });
}

// Writes every listed line, with the filters applied, using the panel's input names and the
// source's control titles; the count in the notice is the number of listed lines.
bool MessageLogPanel::saveText (const juce::File& file)
{
    const auto text = log.toText ([this] (std::int32_t s)
                                  { return inputNameOf (s); },
                                  source.titleFor);
    const bool written = writeBytesSafely (file, text.data(), text.size());
    tell (written ? "Saved " + juce::String ((int) log.size()) + " messages as " + file.getFileName() + "."
                  : "Couldn't save " + file.getFileName() + ". Try another folder.",
          written);
    return written;
}

// Writes the listed messages as a MIDI file; the input names go with it, but control titles do
// not.
bool MessageLogPanel::saveMidiFile (const juce::File& file)
{
    const auto bytes = log.toMidiFile ([this] (std::int32_t s)
                                       { return inputNameOf (s); });
    const bool written = writeBytesSafely (file, bytes.data(), bytes.size());
    tell (written ? "Saved " + juce::String ((int) log.size()) + " messages as " + file.getFileName() + "."
                  : "Couldn't save " + file.getFileName() + ". Try another folder.",
          written);
    return written;
}

// Both ends are clamped to the list and stored as message numbers, then the caret line is scrolled
// into view. An empty list clears the selection.
void MessageLogPanel::selectLines (int anchor, int caret)
{
    const int total = (int) log.size();
    if (total == 0)
    {
        hasSelection = false;
        return;
    }
    anchor = juce::jlimit (0, total - 1, anchor);
    caret = juce::jlimit (0, total - 1, caret);
    hasSelection = true;
    anchorNumber = log.numberOf ((std::size_t) anchor);
    caretNumber = log.numberOf ((std::size_t) caret);
    scrollToLine (caret);
    repaint (listArea);
}

// Walks forward from the line log.lineFrom gives for the lower number, collecting lines until a
// message number passes the higher one. Messages that have left the list are simply not in the
// result.
std::vector<std::size_t> MessageLogPanel::selectedLines() const
{
    std::vector<std::size_t> lines;
    if (! hasSelection)
        return lines;
    const auto from = log.lineFrom (std::min (anchorNumber, caretNumber));
    const auto last = std::max (anchorNumber, caretNumber);
    for (auto i = from; i < log.size() && log.numberOf (i) <= last; ++i)
        lines.push_back (i);
    return lines;
}

std::string MessageLogPanel::selectedText() const
{
    return log.toText (
        selectedLines(), [this] (std::int32_t s)
        { return inputNameOf (s); },
        source.titleFor, false);
}

// With nothing selected, a notice explains how to select instead of copying an empty text.
void MessageLogPanel::copySelection()
{
    const auto lines = selectedLines();
    if (lines.empty())
    {
        tell ("Select messages to copy: click one, Shift+click or Shift+arrow keys for more, Ctrl+A for all.", false);
        return;
    }
    juce::SystemClipboard::copyTextToClipboard (fromUtf8 (selectedText()));
    tell ("Copied " + juce::String ((int) lines.size()) + (lines.size() == 1 ? " message." : " messages."), true);
}

void MessageLogPanel::scrollToLine (int line)
{
    const int rows = visibleRows();
    if (line < firstLine)
        firstLine = line;
    else if (line >= firstLine + rows)
        firstLine = line - rows + 1;
    firstLine = juce::jlimit (0, juce::jmax (0, (int) log.size() - rows), firstLine);
    followNewest = firstLine + rows >= (int) log.size() && line == (int) log.size() - 1;
    updateScrollBar();
    repaint (listArea);
}

// At least one row, so the scroll range and paging stay valid before the first layout.
int MessageLogPanel::visibleRows() const
{
    return juce::jmax (1, listArea.getHeight() / rowHeight);
}

// Returns -1 outside the list area and below the last line.
int MessageLogPanel::lineAt (juce::Point<int> point) const
{
    if (! listArea.contains (point))
        return -1;
    const int line = firstLine + (point.y - listArea.getY()) / rowHeight;
    return line < (int) log.size() ? line : -1;
}

// Picks up changed input names, pins the view to the newest lines while following, and keeps
// firstLine in range.
void MessageLogPanel::refresh()
{
    if (source.inputNames)
    {
        auto names = source.inputNames();
        if (names != inputNames)
            fillInputBox();
    }

    // While following, the last page is shown: 500 lines and 20 rows give firstLine 480.
    const int rows = visibleRows();
    const int total = (int) log.size();
    if (followNewest)
        firstLine = juce::jmax (0, total - rows);
    firstLine = juce::jlimit (0, juce::jmax (0, total - rows), firstLine);
    updateScrollBar();
    showAllButton.setVisible (log.isFiltered());
    // Only new lines (or a different place in the list) need the rows painted again; the counts
    // above them change with every message.
    if (log.addedCount() != lastAdded || firstLine != lastFirstLine)
    {
        // The band from y 40 down to the column headings holds the subtitle and the filter sign,
        // which carry the counts.
        repaint (listArea);
        repaint (0, 40, getWidth(), headerHeight - 40);
    }
    // The last count and position are remembered so the next refresh can tell whether anything
    // moved.
    lastAdded = log.addedCount();
    lastFirstLine = firstLine;
}

// The range is at least one page long, so with fewer lines than rows the thumb fills the bar.
void MessageLogPanel::updateScrollBar()
{
    scrollBar.setRangeLimits (0.0, (double) juce::jmax ((int) log.size(), visibleRows()), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) firstLine, (double) visibleRows(), juce::dontSendNotification);
}

// Dragging the thumb to the bottom turns following back on, and dragging it up turns it off.
void MessageLogPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    firstLine = (int) newRangeStart;
    followNewest = firstLine + visibleRows() >= (int) log.size();
    repaint (listArea);
}

// Only the wheel's direction is used, three lines per event; a positive deltaY scrolls back
// towards older lines.
void MessageLogPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const int step = wheel.deltaY > 0 ? -3 : 3;
    firstLine = juce::jlimit (0, juce::jmax (0, (int) log.size() - visibleRows()), firstLine + step);
    followNewest = firstLine + visibleRows() >= (int) log.size();
    updateScrollBar();
    repaint (listArea);
}

// A click takes keyboard focus for the keys. A Shift-click extends from the stored anchor; a plain
// click starts a new one-line selection.
void MessageLogPanel::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const int line = lineAt (e.getPosition());
    if (line < 0)
        return;
    if (e.mods.isShiftDown() && hasSelection)
        selectLines ((int) log.lineFrom (anchorNumber), line);
    else
        selectLines (line, line);
}

// A drag above or below the list gives a line outside the view, and selectLines then scrolls to
// it, so holding the drag past an edge keeps extending the selection.
void MessageLogPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasSelection)
        return;
    const int total = (int) log.size();
    const int line = juce::jlimit (0, juce::jmax (0, total - 1), firstLine + (e.getPosition().y - listArea.getY()) / rowHeight);
    selectLines ((int) log.lineFrom (anchorNumber), line);
}

// Ctrl+C and Ctrl+A are handled even on an empty list; Ctrl+A there selects nothing, because
// selectLines clears the selection when there are no lines.
bool MessageLogPanel::keyPressed (const juce::KeyPress& key)
{
    const int total = (int) log.size();
    const auto mods = key.getModifiers();
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        copySelection();
        return true;
    }
    if (key == juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
    {
        selectLines (0, total - 1);
        return true;
    }
    if (total == 0)
        return false;

    // With no selection the caret counts as the last line, so Up and Down first select the newest
    // message. lineFrom can point past the end, so it is clamped.
    const int caret = hasSelection ? (int) juce::jmin ((std::size_t) total - 1, log.lineFrom (caretNumber)) : total - 1;
    // A page is one row less than the view, so one line stays in sight after paging.
    const int page = juce::jmax (1, visibleRows() - 1);
    int to = -1;
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::upKey)
        to = hasSelection ? caret - 1 : total - 1;
    else if (code == juce::KeyPress::downKey)
        to = hasSelection ? caret + 1 : total - 1;
    else if (code == juce::KeyPress::pageUpKey)
        to = caret - page;
    else if (code == juce::KeyPress::pageDownKey)
        to = caret + page;
    else if (code == juce::KeyPress::homeKey)
        to = 0;
    else if (code == juce::KeyPress::endKey)
        to = total - 1;
    else
        return false;

    to = juce::jlimit (0, total - 1, to);
    // Shift extends from the anchor; without it, or with no selection, the target line becomes the
    // whole selection.
    if (mods.isShiftDown() && hasSelection)
        selectLines ((int) log.lineFrom (anchorNumber), to);
    else
        selectLines (to, to);
    return true;
}

// The tooltip gives the type, the value and every byte of the line under the mouse, which the
// row's columns may cut off.
juce::String MessageLogPanel::getTooltip()
{
    const int line = lineAt (getMouseXYRelative());
    if (line < 0)
        return {};
    const auto l = lineText ((std::size_t) line);
    auto tip = fromUtf8 (l.type);
    if (! l.value.empty())
        tip << ": " << fromUtf8 (l.value);
    if (! l.allBytes.empty())
        tip << "\n"
            << fromUtf8 (l.allBytes);
    return tip;
}

// Looks up the input's name and, when the source gives one, the control's title for the event.
MessageLog::Line MessageLogPanel::lineText (std::size_t line) const
{
    const auto& e = log.event (line);
    return log.describe (line, inputNameOf (e.source), source.titleFor ? source.titleFor (e) : std::string());
}

// The top row of buttons is laid out right to left from Close; the filter row goes left to right
// from the input box, with Show all pinned to the right.
void MessageLogPanel::resized()
{
    const int w = getWidth();
    closeButton.setBounds (w - 98, 16, 80, 30);
    clearButton.setBounds (closeButton.getX() - 88, 16, 80, 30);
    pauseButton.setBounds (clearButton.getX() - 98, 16, 90, 30);
    saveButton.setBounds (pauseButton.getX() - 88, 16, 80, 30);
    copyButton.setBounds (saveButton.getX() - 88, 16, 80, 30);

    inputBox.setBounds (18, 64, 200, 30);
    typesButton.setBounds (inputBox.getRight() + 8, 64, 80, 30);
    realTimeButton.setBounds (typesButton.getRight() + 8, 64, 130, 30);
    searchBox.setBounds (realTimeButton.getRight() + 8, 64, juce::jlimit (120, 260, w / 5), 30);
    showAllButton.setBounds (w - 108, 64, 90, 30);

    // The list starts one row below the header, leaving room for the column headings; 12 px on the
    // right are left for the scroll bar and a margin.
    listArea = { 12, headerHeight + rowHeight, juce::jmax (0, w - 24 - 12), juce::jmax (0, getHeight() - headerHeight - rowHeight - 8) };
    scrollBar.setBounds (listArea.getRight(), listArea.getY(), 12, listArea.getHeight());
    // The number of visible rows may have changed, so the scroll position is checked again.
    refresh();
}

void MessageLogPanel::paint (juce::Graphics& g)
{
    const auto& p = Palette::get();
    g.fillAll (p.background);

    g.setColour (p.text);
    g.setFont (Fonts::ui (20.0f, true));
    g.drawText ("Messages", juce::Rectangle<int> (18, 12, 200, 28), juce::Justification::centredLeft, true);
    g.setColour (p.dim);
    g.setFont (Fonts::ui (13.5f));
    // Paused, the subtitle says so; otherwise it gives the log's capacity. The hidden real-time
    // counts are added in both cases.
    auto subtitle = log.isPaused() ? juce::String ("Paused: new messages are not listed. The test goes on.")
                                   : "The latest " + countText (MessageLog::capacity) + " messages, newest last.";
    const auto hiddenWords = hiddenText();
    if (hiddenWords.isNotEmpty())
        subtitle << "  " << hiddenWords;
    g.drawText (subtitle, juce::Rectangle<int> (18, 40, juce::jmax (0, copyButton.getX() - 30), 20), juce::Justification::centredLeft, true);

    // The filter sign: while any filter is on, the list is not everything that arrived.
    const auto sign = filterSignText();
    if (sign.isNotEmpty())
    {
        // The sign fills the space between the search box and Show all, and is not drawn when that
        // space is empty.
        const int x = searchBox.getRight() + 12;
        const auto box = juce::Rectangle<int> (x, 64, juce::jmax (0, showAllButton.getX() - 8 - x), 30);
        if (! box.isEmpty())
        {
            g.setColour (p.warn.withAlpha (0.16f));
            g.fillRoundedRectangle (box.toFloat(), 6.0f);
            g.setColour (p.warn);
            g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 6.0f, 1.0f);
            g.setFont (Fonts::ui (13.5f, true));
            g.drawText (sign, box.reduced (10, 0), juce::Justification::centredLeft, true);
        }
    }

    const auto c = columnsFor (listArea.getX(), listArea.getWidth());
    const int headY = headerHeight;
    g.setColour (p.dim);
    g.setFont (Fonts::ui (12.5f, true));
    auto cell = [&g] (const juce::String& text, int x, int right, int y)
    {
        if (right > x)
            g.drawText (text, juce::Rectangle<int> (x, y, right - x - 6, rowHeight), juce::Justification::centredLeft, true);
    };
    const auto& names = MessageLog::columnNames();
    // end is appended so that heading i spans starts[i] to starts[i+1]; columnNames must therefore
    // have at most seven entries.
    const int starts[] = { c.time, c.input, c.channel, c.type, c.value, c.title, c.bytes, c.end };
    for (size_t i = 0; i < names.size(); ++i)
        cell (names[i], starts[i], starts[i + 1], headY);

    // lastPainted counts the rows drawn in this paint.
    lastPainted = 0;
    if (log.size() == 0)
    {
        g.setFont (Fonts::ui (15.0f));
        // A filtered list that hides kept messages gets a different text from a log with nothing
        // in it.
        g.drawText (log.isFiltered() && log.totalKept() > 0 ? "No message matches the filter. \"Show all\" turns it off."
                                                            : "No messages yet. Move a control, or check that its input is switched on.",
                    listArea.withTrimmedTop (12), juce::Justification::centredTop, true);
        return;
    }

    // Only the rows inside the clip are made into words and drawn.
    const auto clip = g.getClipBounds().getIntersection (listArea);
    if (clip.isEmpty())
        return;
    // Only rows that meet the clip are drawn. Example, if rowHeight were 20: clip from 45 to 85 px
    // into the list with firstLine 100 gives rows 102 to 104.
    const int from = firstLine + (clip.getY() - listArea.getY()) / rowHeight;
    const int to = juce::jmin ((int) log.size(), firstLine + (clip.getBottom() - listArea.getY() + rowHeight - 1) / rowHeight,
                               firstLine + visibleRows());
    const auto mono = Fonts::mono (12.5f);
    const auto plain = Fonts::ui (13.0f);
    // With no selection low is 1 and high is 0, so no message number falls inside the range.
    const auto low = hasSelection ? std::min (anchorNumber, caretNumber) : 1;
    const auto high = hasSelection ? std::max (anchorNumber, caretNumber) : 0;
    for (int i = from; i < to; ++i)
    {
        const int y = listArea.getY() + (i - firstLine) * rowHeight;
        const auto number = log.numberOf ((size_t) i);
        // The selection colour takes the place of the stripe on odd rows, so a selected row never
        // shows both.
        if (number >= low && number <= high)
        {
            g.setColour (p.accent.withAlpha (0.28f));
            g.fillRect (listArea.getX(), y, listArea.getWidth(), rowHeight);
        }
        else if (i % 2 == 1)
        {
            g.setColour (p.panel);
            g.fillRect (listArea.getX(), y, listArea.getWidth(), rowHeight);
        }
        // The row's words are made only here, for rows that are drawn; time and bytes use the mono
        // font.
        const auto line = lineText ((size_t) i);
        g.setColour (p.dim);
        g.setFont (mono);
        cell (fromUtf8 (line.time), c.time, c.input, y);
        g.setFont (plain);
        cell (fromUtf8 (line.input), c.input, c.channel, y);
        g.setColour (p.text);
        cell (fromUtf8 (line.channel), c.channel, c.type, y);
        cell (fromUtf8 (line.type), c.type, c.value, y);
        cell (fromUtf8 (line.value), c.value, c.title, y);
        g.setColour (p.accent);
        cell (fromUtf8 (line.title), c.title, c.bytes, y);
        g.setColour (p.dim);
        g.setFont (mono);
        cell (fromUtf8 (line.bytes), c.bytes, c.end, y);
        ++lastPainted;
    }
}

} // namespace kw
