/*
 * Drives one output through the stages drawing, writing and ended. advance calls the Work's
 * drawNext on the calling thread until drawingDone, then waits until the queue has no unfinished
 * task. It then queues rest() as the single writing task, whose result lands in the shared written
 * flag. Once that task has finished, end() calls the Ending once and drops the Work. ReportWork
 * draws a logo and then cards, PictureWork draws bands into one image, and RefusedWork starts at
 * writing with nothing queued.
 */
#include "output/OutputJob.h"

#include "output/ReportCards.h"
#include "output/ReportWriter.h"
#include "output/TestPicture.h"
#include "output/WorkQueue.h"

#include <algorithm>

namespace kw
{

struct OutputJob::Work
{
    virtual ~Work() = default;

    /** Draws one piece on the drawing thread; false when nothing can be drawn just now (the
        workers are full) or the drawing is done. */
    virtual bool drawNext (WorkQueue& queue) = 0;

    // True once nothing remains to draw; advance then waits for every queued task before it asks
    // for rest.
    virtual bool drawingDone() const = 0;

    /** Called on the drawing thread once the drawing is done and every worker's task has ended:
        what is left, to run on a worker; true when the file was written. */
    virtual std::function<bool()> rest (const juce::File& file) = 0;
};

namespace
{
    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    class ReportWork final : public OutputJob::Work
    {
    public:
        ReportWork (ComparedTest t, juce::Image l)
            : test (std::move (t))
            , logo (std::move (l))
        {
        }

        bool drawNext (WorkQueue& queue) override
        {
            // The logo's data URI is a piece of its own. The card drawer is made on the next call
            // and given the job's queue, so cards can go to the workers.
            if (! logoDrawn)
            {
                logoUri = ReportWriter::logoUri (logo);
                logoDrawn = true;
                return true;
            }
            if (cards == nullptr)
                cards = std::make_unique<ReportCards> (test.record.controls, queue);
            return cards->drawNext();
        }

        // With no controls no card drawer exists, so an empty control list counts as all drawn.
        bool drawingDone() const override { return logoDrawn && (cards == nullptr ? test.record.controls.empty() : cards->allDrawn()); }

        std::function<bool()> rest (const juce::File& file) override
        {
            auto uris = cards != nullptr ? cards->takeUris() : std::vector<std::string>();
            // The task holds this, so the Work must outlive it. end runs only after the queue has
            // no unfinished task, and the destructor stops the queue first.
            return [this, file, uris = std::move (uris)]() mutable
            {
                return ReportWriter::writeFile (
                    ReportWriter::buildFromImages (test.record, test.beforeOrNull(), logoUri, std::move (uris)), file);
            };
        }

    private:
        ComparedTest test;
        juce::Image logo;
        std::string logoUri;
        bool logoDrawn = false;
        std::unique_ptr<ReportCards> cards;
    };

    class PictureWork final : public OutputJob::Work
    {
    public:
        // At least this many rows per piece: a row of cards, a few milliseconds of drawing.
        static constexpr int bandRows = 96;

        PictureWork (ComparedTest t, juce::Image l, std::function<void (const juce::Image&)> d)
            : test (std::move (t))
            , logo (std::move (l))
            , drawn (std::move (d))
        {
        }

        bool drawNext (WorkQueue&) override
        {
            // The first piece only sizes the picture: bandEdges gives the band boundaries, and the
            // last one is the total height.
            if (height < 0)
            {
                edges = TestPicture::bandEdges (test.record, test.beforeOrNull(), logo);
                height = edges.back();
                // Not cleared: every band fills its own background.
                image = juce::Image (juce::Image::RGB, TestPicture::pictureWidth, height, false, juce::SoftwareImageType());
                return true;
            }
            if (drawingDone())
                return false;
            // Bands end only where nothing is drawn across: a shape cut by a band's edge can come
            // out a level off.
            auto bottom = height;
            // Takes the first edge at least bandRows below top. With edges 40, 130, 250 and top 0,
            // 40 is too near, so 130 ends the band. With no edge far enough, the band runs to the
            // bottom.
            for (const auto edge : edges)
                if (edge >= top + bandRows)
                {
                    bottom = edge;
                    break;
                }
            TestPicture::drawRows (image, top, bottom, test.record, test.beforeOrNull(), logo);
            top = bottom;
            return true;
        }

        bool drawingDone() const override { return height >= 0 && top >= height; }

        std::function<bool()> rest (const juce::File& file) override
        {
            // drawn sees the finished image on the drawing thread before a worker encodes it.
            if (drawn)
                drawn (image);
            return [this, file]
            {
                const auto ok = TestPicture::writePng (image, file);
                // Dropped after writing, so the pixels are freed on the worker instead of being
                // held until the job ends.
                image = {};
                return ok;
            };
        }

    private:
        ComparedTest test;
        juce::Image logo;
        std::function<void (const juce::Image&)> drawn;
        juce::Image image;
        std::vector<int> edges;
        int height = -1, top = 0;
    };

    class RefusedWork final : public OutputJob::Work
    {
    public:
        // Never asked to draw, since refused sets the job straight to writing.
        bool drawNext (WorkQueue&) override { return false; }
        bool drawingDone() const override { return true; }
        std::function<bool()> rest (const juce::File&) override
        {
            return []
            { return false; };
        }
    };
} // namespace

OutputJob::OutputJob (std::unique_ptr<Work> w, juce::File file, Ending e, std::size_t threads)
    : work (std::move (w))
    , target (std::move (file))
    , ending (std::move (e))
    , written (std::make_shared<bool> (false))
    , queue (std::make_unique<WorkQueue> (threads))
{
}

OutputJob::~OutputJob()
{
    // Stopped before work is destroyed, because a task still queued or running uses the Work it
    // came from.
    queue.reset();
}

std::unique_ptr<OutputJob> OutputJob::report (ComparedTest test, juce::Image logo, juce::File file, Ending ending)
{
    return std::unique_ptr<OutputJob> (
        new OutputJob (std::make_unique<ReportWork> (std::move (test), std::move (logo)), std::move (file), std::move (ending),
                       WorkQueue::defaultThreads()));
}

std::unique_ptr<OutputJob> OutputJob::picture (ComparedTest test, juce::Image logo, juce::File file, Ending ending,
                                               std::function<void (const juce::Image&)> drawn)
{
    // One thread is enough here, as PictureWork queues only its single writing task.
    return std::unique_ptr<OutputJob> (new OutputJob (
        std::make_unique<PictureWork> (std::move (test), std::move (logo), std::move (drawn)), std::move (file), std::move (ending), 1));
}

std::unique_ptr<OutputJob> OutputJob::refused (Notice notice)
{
    auto job = std::unique_ptr<OutputJob> (new OutputJob (
        std::make_unique<RefusedWork>(), {}, [notice] (bool)
        { return notice; },
        0));
    // Skips drawing, so the first step finds no unfinished task and ends with the notice.
    job->stage = Stage::writing;
    return job;
}

bool OutputJob::hasEnded() const
{
    return stage == Stage::ended;
}

bool OutputJob::step (double budgetMs)
{
    return advance (budgetMs, false);
}

Notice OutputJob::run()
{
    advance (0.0, true);
    return endNotice;
}

bool OutputJob::advance (double budgetMs, bool wait)
{
    const auto start = now();
    // Stops here, or waits for the workers when the caller has nothing else to do.
    const auto waitForWorkers = [this, wait]
    {
        // waiting becomes true only when a step stops for its workers; run blocks in
        // waitForProgress instead.
        waiting = ! wait;
        if (wait)
            queue->waitForProgress();
        return wait;
    };
    waiting = false;
    try
    {
        while (stage == Stage::drawing)
        {
            if (work->drawingDone())
            {
                if (queue->unfinished() > 0)
                {
                    if (! waitForWorkers())
                        return false;
                    continue;
                }
                // A worker's exception is rethrown here, lands in the catch below and ends the job
                // with nothing written.
                queue->rethrowFailure();
                auto rest = work->rest (target);
                queue->add ([rest = std::move (rest), out = written]
                            { *out = rest(); });
                stage = Stage::writing;
            }
            else if (! work->drawNext (*queue))
            {
                // drawNext returning false before drawing is done means the workers are full, so
                // the step either waits or stops.
                if (! waitForWorkers())
                    return false;
            }
            else if (! wait && now() - start >= budgetMs)
                return false;
        }

        if (stage == Stage::writing)
        {
            while (queue->unfinished() > 0)
                if (! waitForWorkers())
                    return false;
            queue->rethrowFailure();
            // written is read only after the writing task has finished.
            end (*written);
        }
    }
    catch (...)
    {
        // Out of memory for an image or the document: no file, and the job says so.
        end (false);
    }
    waiting = false;
    return true;
}

void OutputJob::end (bool wasWritten)
{
    stage = Stage::ended;
    work.reset();
    // The Work is already dropped when the ending runs. With no ending the notice is empty, and
    // OutputQueue does not pass an empty notice on.
    endNotice = ending ? ending (wasWritten) : Notice{};
}

} // namespace kw
