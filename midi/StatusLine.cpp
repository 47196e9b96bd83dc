#include "midi/StatusLine.h"

namespace kw
{

namespace
{
    std::string join (const std::vector<std::string>& names)
    {
        std::string out;
        for (const auto& n : names)
        {
            if (! out.empty())
                out += ", ";
            out += n;
        }
        return out;
    }
} // namespace

StatusCounts StatusCounts::from (const std::vector<Verdict>& cardVerdicts, const std::vector<ButtonRecord>& buttonList)
{
    StatusCounts c;
    c.controls = (int) cardVerdicts.size();
    for (auto v : cardVerdicts)
    {
        if (v == Verdict::smooth)
            ++c.smooth;
        else if (v == Verdict::suspect)
            ++c.suspect;
        else if (v == Verdict::dirty)
            ++c.dirty;
    }
    c.buttons = (int) buttonList.size();
    for (const auto& b : buttonList)
        if (b.status == ButtonStatus::chatter)
            ++c.chatter;
    return c;
}

StatusLine::Shown StatusLine::deviceStatus (const std::vector<std::string>& blocked, const std::vector<std::string>& listening,
                                            const StatusColours& colours)
{
    if (! blocked.empty())
        return { join (blocked) + (blocked.size() == 1 ? " is" : " are") + " in use by another program. Close it (DAW, editor) and it will connect.",
                 colours.bad };
    if (! listening.empty())
        return { "Listening to " + join (listening), colours.good };
    return { "No MIDI controller found. Plug one in.", colours.warn };
}

StatusLine::Shown StatusLine::deviceStatus (const DeviceList& devices, const StatusColours& colours)
{
    std::vector<std::string> blocked, listening;
    for (const auto& e : devices.getEntries())
    {
        if (! e.present)
            continue;
        if (e.inUse)
            blocked.push_back (e.name);
        else if (e.input != nullptr || e.simulated)
            listening.push_back (e.name);
    }
    return deviceStatus (blocked, listening, colours);
}

std::string StatusLine::countsText (const StatusCounts& c)
{
    std::string out;
    if (c.controls > 0)
    {
        out += std::to_string (c.controls) + (c.controls == 1 ? " control" : " controls");
        out += "   smooth " + std::to_string (c.smooth);
        out += "   suspect " + std::to_string (c.suspect);
        out += "   dirty " + std::to_string (c.dirty);
    }
    if (c.buttons > 0)
    {
        if (! out.empty())
            out += "   \xc2\xb7   ";
        out += std::to_string (c.buttons) + (c.buttons == 1 ? " button" : " buttons");
        if (c.chatter > 0)
            out += ", " + std::to_string (c.chatter) + " double-triggering";
    }
    return out;
}

void StatusLine::showNotice (const std::string& t, std::uint32_t c, double nowMs)
{
    noticeText = t;
    noticeColour = c;
    noticeEnd = nowMs + noticeMs;
}

bool StatusLine::update (const DeviceList& devices, const StatusCounts& counts, double nowMs, const StatusColours& colours)
{
    auto shown = deviceStatus (devices, colours);
    if (nowMs < noticeEnd)
        shown = { noticeText, noticeColour };
    else if (! noticeText.empty())
        noticeText.clear();

    auto newCounts = countsText (counts);
    if (shown.text == statusText && shown.colour == statusColour && newCounts == countsTextValue)
        return false;

    statusText = std::move (shown.text);
    statusColour = shown.colour;
    countsTextValue = std::move (newCounts);
    return true;
}

} // namespace kw
