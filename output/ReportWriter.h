#pragma once

// The printable report: one self-contained HTML page (inline styles, images as data URIs) with
// the result, the link, the comparison, the notes, tables of controls and buttons and an image
// of every card in print colours. Headless; the report site renders it too. Any one thread.

#include "analysis/RecordTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace kw
{

class ReportWriter final
{
public:
    /** The whole document, "\n" line ends. before is the compared earlier test or null. */
    static std::string build (const TestRecord& record, const TestRecord* before, const juce::Image& logo);

    /** The same document with the cards' images made by the caller: cardUris holds the
        pngDataUri of cardImage for each control, in the record's order (a caller that encodes
        them on several threads). Draws nothing but the logo. */
    static std::string build (const TestRecord& record, const TestRecord* before, const juce::Image& logo,
                              std::vector<std::string> cardUris);

    /** The same document from images made beforehand: logoUri is what logoUri() gives (empty:
        no logo), cardUris as above. Draws nothing, so any thread may build it. */
    static std::string buildFromImages (const TestRecord& record, const TestRecord* before, const std::string& logoUri,
                                        std::vector<std::string> cardUris);

    /** The logo as the document's header shows it: a 64-pixel data URI, or empty for an invalid
        image. */
    static std::string logoUri (const juce::Image& logo);

    /** The image of one control's card as the document shows it: print colours, at twice its
        width. Draws text, so it shares the framework's typefaces with every other drawing. */
    static juce::Image cardImage (const ControlRecord& control);

    /** Writes the document as UTF-8 without a byte-order mark, every line end as "\r\n",
        replacing the file through a temporary. False when it could not be written. */
    static bool writeFile (std::string document, const juce::File& file);

private:
    ReportWriter() = delete;
};

/** "&" first, then "<", ">" and the double quote become entities; nothing else changes. */
std::string escapeHtml (const std::string& text);

/** "data:image/png;base64," and the image encoded as PNG, in standard Base64 without line breaks. */
std::string pngDataUri (const juce::Image& image);

} // namespace kw
