#pragma once

// One picture or report being made without holding up the thread that draws: the drawing is
// done a slice at a time by step() on the drawing thread (the message thread in the window:
// the framework's typefaces load glyphs on first use without a lock), while PNG encoding,
// building the document and writing the file run on worker threads. The file is written
// through a temporary and moved into place, so it is never seen half written. run() does it
// all at once for callers with no window to keep alive. The drawing thread calls everything.

#include "output/ComparedTest.h"
#include "output/Notice.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace kw
{

class WorkQueue;

class OutputJob final
{
public:
    /** What the job says at its end, given whether its file was written; it may open the file.
        Called once, on the drawing thread. */
    using Ending = std::function<Notice (bool written)>;

    /** The printable report of test, as ReportWriter::build makes it, written to file. */
    static std::unique_ptr<OutputJob> report (ComparedTest test, juce::Image logo, juce::File file, Ending ending);

    /** The picture of test, as TestPicture::make draws it, written to file as PNG. drawn, when
        given, gets the finished image on the drawing thread before it is written. */
    static std::unique_ptr<OutputJob> picture (ComparedTest test, juce::Image logo, juce::File file, Ending ending,
                                               std::function<void (const juce::Image&)> drawn = {});

    /** A job that cannot be done: it ends at its first step with this notice. */
    static std::unique_ptr<OutputJob> refused (Notice notice);

    /** A job dropped before its end writes nothing more: work not begun is dropped, and a file
        being written is finished first, so no half file is left. */
    ~OutputJob();

    OutputJob (const OutputJob&) = delete;
    OutputJob& operator= (const OutputJob&) = delete;

    /** Draws for about budgetMs (at least one piece) and hands finished pieces to the workers.
        Never waits for them. True once the job has ended and its notice is ready. */
    bool step (double budgetMs);

    /** Does the rest here, waiting for the workers when it must; returns the notice. */
    Notice run();

    bool hasEnded() const;

    /** After a step that did not end the job: true when it stopped because it waits for its
        workers (nothing to draw until they catch up), false when its time was up. */
    bool isWaiting() const { return waiting; }

    /** The ending's notice, once ended. */
    const Notice& notice() const { return endNotice; }

    /** The file being made (none for a refused job). */
    const juce::File& file() const { return target; }

    /** What a kind of output does between its steps. */
    struct Work;

private:
    OutputJob (std::unique_ptr<Work> work, juce::File file, Ending ending, std::size_t threads);

    bool advance (double budgetMs, bool wait);
    void end (bool written);

    std::unique_ptr<Work> work;
    juce::File target;
    Ending ending;
    Notice endNotice;
    enum class Stage
    {
        drawing,
        writing,
        ended
    } stage = Stage::drawing;
    bool waiting = false;
    std::shared_ptr<bool> written;
    // Last, so it is stopped first: its tasks use the members above.
    std::unique_ptr<WorkQueue> queue;
};

} // namespace kw
