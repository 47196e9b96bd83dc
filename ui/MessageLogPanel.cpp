#include "ui/MessageLogPanel.h"

#include "paint/Fonts.h"
#include "paint/Palette.h"
#include "records/Utf8Text.h"
#include "ui/WindowLookAndFeel.h"

namespace kw
{

namespace
{
    // Column starts and widths of a row: time, input, channel, type, data, control.
    struct Columns
    {
        int time, input, channel, type, data, title, end;
    };

    Columns columnsFor (int x, int width)
    {
        Columns c;
        c.time = x + 8;
        c.input = c.time + 84;
        const int inputWidth = juce::jlimit (120, 260, width / 5);
        c.channel = c.input + inputWidth + 8;
        c.type = c.channel + 40;
        c.data = c.type + 130;
        c.title = c.data + 80;
        c.end = x + width - 8;
        return c;
    }
} // namespace

MessageLogPanel::MessageLogPanel (MessageLog& l, Source s)
    : log (l)
    , source (std::move (s))
{
    for (auto* b : { &pauseButton, &clearButton, &typesButton, &closeButton })
    {
        WindowLookAndFeel::styleButton (*b, false);
        addAndMakeVisible (*b);
    }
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
    clearButton.onClick = [this]
    {
        log.clear();
        firstLine = 0;
        followNewest = true;
        refresh();
        repaint();
    };
    typesButton.setTooltip ("Choose which kinds of message are listed");
    typesButton.onClick = [this]
    { showTypesMenu(); };
    closeButton.onClick = [this]
    {
        if (auto close = source.close)
            close();
    };

    const auto& p = Palette::get();
    inputBox.setColour (juce::ComboBox::backgroundColourId, p.card);
    inputBox.setColour (juce::ComboBox::textColourId, p.text);
    inputBox.setColour (juce::ComboBox::outlineColourId, p.edge);
    inputBox.setTooltip ("List the messages of one input only");
    inputBox.onChange = [this]
    {
        const int id = inputBox.getSelectedId();
        log.setInputFilter (id <= 1 ? -1 : id - 2);
        followNewest = true;
        refresh();
        repaint (listArea);
    };
    addAndMakeVisible (inputBox);

    scrollBar.addListener (this);
    scrollBar.setAutoHide (false);
    addAndMakeVisible (scrollBar);

    fillInputBox();
    refresh();
}

MessageLogPanel::~MessageLogPanel()
{
    scrollBar.removeListener (this);
}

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

void MessageLogPanel::toggleType (MessageLog::Type type)
{
    log.setTypeShown (type, ! log.isTypeShown (type));
    followNewest = true;
    refresh();
    repaint (listArea);
}

void MessageLogPanel::showTypesMenu()
{
    juce::PopupMenu menu;
    for (int t = 0; t < MessageLog::numTypes; ++t)
    {
        const auto type = (MessageLog::Type) t;
        menu.addItem (t + 1, MessageLog::typeWord (type), true, log.isTypeShown (type));
    }
    juce::Component::SafePointer<MessageLogPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&typesButton), [safe] (int result)
                        {
        if (safe != nullptr && result > 0)
            safe->toggleType ((MessageLog::Type) (result - 1)); });
}

int MessageLogPanel::visibleRows() const
{
    return juce::jmax (1, listArea.getHeight() / rowHeight);
}

void MessageLogPanel::refresh()
{
    if (source.inputNames)
    {
        auto names = source.inputNames();
        if (names != inputNames)
            fillInputBox();
    }

    const int rows = visibleRows();
    const int total = (int) log.size();
    if (followNewest)
        firstLine = juce::jmax (0, total - rows);
    firstLine = juce::jlimit (0, juce::jmax (0, total - rows), firstLine);
    updateScrollBar();
    // Only new lines (or a different place in the list) need the rows painted again.
    if (log.addedCount() != lastAdded || firstLine != lastFirstLine)
        repaint (listArea);
    lastAdded = log.addedCount();
    lastFirstLine = firstLine;
}

void MessageLogPanel::updateScrollBar()
{
    scrollBar.setRangeLimits (0.0, (double) juce::jmax ((int) log.size(), visibleRows()), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) firstLine, (double) visibleRows(), juce::dontSendNotification);
}

void MessageLogPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    firstLine = (int) newRangeStart;
    followNewest = firstLine + visibleRows() >= (int) log.size();
    repaint (listArea);
}

void MessageLogPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const int step = wheel.deltaY > 0 ? -3 : 3;
    firstLine = juce::jlimit (0, juce::jmax (0, (int) log.size() - visibleRows()), firstLine + step);
    followNewest = firstLine + visibleRows() >= (int) log.size();
    updateScrollBar();
    repaint (listArea);
}

MessageLog::Line MessageLogPanel::lineText (std::size_t line) const
{
    const auto& e = log.event (line);
    const auto input = e.source >= 0 && (size_t) e.source < inputNames.size() ? inputNames[(size_t) e.source] : std::string ("MIDI input");
    return log.describe (line, input, source.titleFor ? source.titleFor (e) : std::string());
}

void MessageLogPanel::resized()
{
    const int w = getWidth();
    closeButton.setBounds (w - 98, 16, 80, 30);
    clearButton.setBounds (closeButton.getX() - 88, 16, 80, 30);
    pauseButton.setBounds (clearButton.getX() - 98, 16, 90, 30);
    typesButton.setBounds (pauseButton.getX() - 88, 16, 80, 30);
    inputBox.setBounds (juce::jmax (18, typesButton.getX() - 228), 16, juce::jmin (220, typesButton.getX() - 26), 30);
    listArea = { 12, headerHeight + rowHeight, juce::jmax (0, w - 24 - 12), juce::jmax (0, getHeight() - headerHeight - rowHeight - 8) };
    scrollBar.setBounds (listArea.getRight(), listArea.getY(), 12, listArea.getHeight());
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
    g.drawText (log.isPaused() ? juce::String ("Paused: new messages are not listed. The test goes on.")
                               : "The latest " + juce::String ((int) MessageLog::capacity) + " messages, newest last.",
                juce::Rectangle<int> (18, 40, juce::jmax (0, inputBox.getX() - 30), 20), juce::Justification::centredLeft, true);

    const auto c = columnsFor (listArea.getX(), listArea.getWidth());
    const int headY = headerHeight;
    g.setFont (Fonts::ui (12.5f, true));
    auto cell = [&g] (const juce::String& text, int x, int right, int y)
    {
        if (right > x)
            g.drawText (text, juce::Rectangle<int> (x, y, right - x - 6, rowHeight), juce::Justification::centredLeft, true);
    };
    cell ("Time", c.time, c.input, headY);
    cell ("Input", c.input, c.channel, headY);
    cell ("Ch", c.channel, c.type, headY);
    cell ("Message", c.type, c.data, headY);
    cell ("Data", c.data, c.title, headY);
    cell ("Control", c.title, c.end, headY);

    lastPainted = 0;
    if (log.size() == 0)
    {
        g.setFont (Fonts::ui (15.0f));
        g.drawText ("No messages yet. Move a control, or check that its input is switched on.", listArea.withTrimmedTop (12),
                    juce::Justification::centredTop, true);
        return;
    }

    // Only the rows inside the clip are made into words and drawn.
    const auto clip = g.getClipBounds().getIntersection (listArea);
    if (clip.isEmpty())
        return;
    const int from = firstLine + (clip.getY() - listArea.getY()) / rowHeight;
    const int to = juce::jmin ((int) log.size(), firstLine + (clip.getBottom() - listArea.getY() + rowHeight - 1) / rowHeight,
                               firstLine + visibleRows());
    const auto mono = Fonts::mono (12.5f);
    const auto plain = Fonts::ui (13.0f);
    for (int i = from; i < to; ++i)
    {
        const int y = listArea.getY() + (i - firstLine) * rowHeight;
        if (i % 2 == 1)
        {
            g.setColour (p.panel);
            g.fillRect (listArea.getX(), y, listArea.getWidth(), rowHeight);
        }
        const auto line = lineText ((size_t) i);
        g.setColour (p.dim);
        g.setFont (mono);
        cell (fromUtf8 (line.time), c.time, c.input, y);
        g.setFont (plain);
        cell (fromUtf8 (line.input), c.input, c.channel, y);
        g.setColour (p.text);
        cell (fromUtf8 (line.channel), c.channel, c.type, y);
        cell (fromUtf8 (line.type), c.type, c.data, y);
        g.setFont (mono);
        cell (fromUtf8 (line.data), c.data, c.title, y);
        g.setFont (plain);
        g.setColour (p.accent);
        cell (fromUtf8 (line.title), c.title, c.end, y);
        ++lastPainted;
    }
}

} // namespace kw
