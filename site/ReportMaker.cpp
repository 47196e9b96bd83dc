#include "site/ReportMaker.h"

#include "analysis/ButtonList.h"
#include "analysis/MidiEvent.h"
#include "analysis/RecordTypes.h"
#include "analysis/TestSession.h"
#include "analysis/Text.h"
#include "analysis/Verdicts.h"
#include "output/PngEncoder.h"
#include "output/ReportWriter.h"
#include "output/WorkQueue.h"
#include "paint/Logo.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"
#include "records/TestSnapshot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace kw
{

namespace
{
    /** Held while anything draws: the framework's typefaces load glyphs on first use without a
        lock of their own. */
    std::mutex& drawingLock()
    {
        static std::mutex lock;
        return lock;
    }

    /** One stored batch as the analysis takes it. */
    struct ReadBatch
    {
        std::vector<std::string> devices;
        std::vector<MidiEvent> events;
    };

    void convert (const SiteStore::Batch& from, ReadBatch& to)
    {
        to.devices = from.devices;
        // Sized, then written in place: a recycled batch keeps its few hundred kilobytes.
        to.events.resize (from.events.size());
        auto* out = to.events.data();
        for (const auto& e : from.events)
            *out++ = { e.source, e.time, e.status, e.data1, e.data2 };
    }

    /** Reads the stored batches on a thread of its own, at most two batches ahead of the
        analysis, so that the store's reading and unpacking overlap the replay. Batches come out
        in the order they were read; stopping (or destroying it) ends the read at the next batch. */
    class ReadAhead final
    {
    public:
        explicit ReadAhead (const ReportInput& in)
            : input (in)
        {
        }

        ~ReadAhead() { stop(); }

        ReadAhead (const ReadAhead&) = delete;
        ReadAhead& operator= (const ReadAhead&) = delete;

        /** False when no thread could be had: the caller then reads the batches itself. */
        bool start()
        {
            try
            {
                reader = std::thread ([this]
                                      { run(); });
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        /** The next batch into batch (whose storage goes back for reuse); false at the end. */
        bool next (ReadBatch& batch)
        {
            std::unique_lock<std::mutex> guard (lock);
            spare.push_back (std::move (batch));
            wake.notify_all();
            wake.wait (guard, [this]
                       { return ! ready.empty() || finished; });
            if (ready.empty())
                return false;
            batch = std::move (ready.front());
            ready.pop_front();
            wake.notify_all();
            return true;
        }

        /** After next gave false: whether every batch was read. */
        bool readAll()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return succeeded;
        }

        void stop()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                abandoned = true;
            }
            wake.notify_all();
            if (reader.joinable())
                reader.join();
        }

    private:
        static constexpr std::size_t ahead = 2;
        const ReportInput& input;
        std::thread reader;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<ReadBatch> ready, spare;
        bool finished = false, succeeded = false, abandoned = false;

        void run()
        {
            bool read = false;
            try
            {
                read = input.readBatches ([this] (const SiteStore::Batch& stored)
                                          {
                                              ReadBatch batch;
                                              {
                                                  std::unique_lock<std::mutex> guard (lock);
                                                  wake.wait (guard, [this]
                                                             { return ready.size() < ahead || abandoned; });
                                                  if (abandoned)
                                                      return false;
                                                  if (! spare.empty())
                                                  {
                                                      batch = std::move (spare.front());
                                                      spare.pop_front();
                                                  }
                                              }
                                              convert (stored, batch);
                                              {
                                                  const std::lock_guard<std::mutex> guard (lock);
                                                  ready.push_back (std::move (batch));
                                              }
                                              wake.notify_all();
                                              return true; });
            }
            catch (...)
            {
                read = false; // out of memory or the like: the report is not made
            }

            {
                const std::lock_guard<std::mutex> guard (lock);
                succeeded = read && ! abandoned;
                finished = true;
            }
            wake.notify_all();
        }
    };
} // namespace

std::optional<TestRecord> ReportMaker::makeRecord (const ReportInput& input)
{
    // Events are read batch by batch and go straight into the analysis, so memory does not grow
    // with the length of the test. The report names the devices of the last batch that named
    // any; until the end every source may be heard, and the heard list is cut to those names.
    std::vector<std::string> names;
    std::set<std::int32_t> heard;
    bool replaying = true;
    double firstEventMs = 0.0;

    SessionHost host;
    // The session starts at the wall-clock time of its first event, as it does in the app.
    host.wallClockMs = [&]
    { return input.startedMs + static_cast<std::int64_t> (std::llround (firstEventMs)); };
    host.deviceCount = [&]
    { return replaying ? static_cast<std::int32_t> (BatchDecoder::maxDevices) : static_cast<std::int32_t> (names.size()); };
    host.deviceName = [&] (std::int32_t i)
    { return static_cast<std::size_t> (i) < names.size() ? names[static_cast<std::size_t> (i)] : std::string(); };
    host.markHeard = [&] (std::int32_t i)
    { heard.insert (i); };
    host.clearHeard = [&]
    { heard.clear(); };

    TestSession session (host);
    bool sawEvent = false;

    // Each stored batch is one pass of the analysis, much as each timer tick is in the app.
    const auto replay = [&] (const ReadBatch& batch)
    {
        if (! batch.devices.empty())
            names = batch.devices;

        if (! sawEvent && ! batch.events.empty())
        {
            firstEventMs = batch.events.front().time;
            sawEvent = true;
        }

        session.process (batch.events);
    };

    bool read = true;
    if (input.readBatches)
    {
        ReadAhead reading (input);
        ReadBatch batch;

        if (reading.start())
        {
            while (reading.next (batch))
                replay (batch);
            read = reading.readAll();
        }
        else
        {
            read = input.readBatches ([&] (const SiteStore::Batch& stored)
                                      {
                                          convert (stored, batch);
                                          replay (batch);
                                          return true; });
        }
    }

    if (! read)
        return std::nullopt;

    replaying = false;

    // The same snapshot the app takes of its live test.
    SnapshotInputs inputs;
    inputs.current.id = input.reportId;
    inputs.current.reportUrl = input.reportUrl;
    inputs.current.testCode = input.code;
    inputs.buttonList = buildButtonList (session);
    inputs.nowMs = input.endedMs;
    inputs.makeAndModel = input.details.makeAndModel;
    inputs.current.notes = input.details.notes;
    inputs.demo = input.details.input == FinishDetails::Input::demo;
    // Labels are the tester's own, sent with the finish request; the site keeps no label store.
    inputs.labelFor = [&input] (const std::string& device, const std::string& control)
    { return input.details.labelFor (device, control); };

    for (std::size_t i = 0; i < names.size(); ++i)
        inputs.devices.push_back ({ names[i], heard.count (static_cast<std::int32_t> (i)) != 0 });

    inputs.connectedNames = joined (names);

    auto record = makeTestRecord (session, inputs);
    // The controls of the tester's layout that never sent anything are listed as not tested.
    if (input.details.layout)
        applyLayout (record, *input.details.layout, inputs.labelFor);
    return record;
}

std::string ReportMaker::forNarrowScreens (const std::string& html)
{
    // Buyers often open the link on a phone: wide tables scroll inside themselves and long
    // words wrap, so the page itself never needs a sideways scroll.
    const std::string narrow = "<style>\n@media (max-width:640px){main{padding:20px 12px 40px}"
                               "table{display:block;overflow-x:auto}h1,.meta,.summary,.box p{overflow-wrap:anywhere}}\n</style>\n";
    const auto at = html.find ("</style>\n");
    return at == std::string::npos ? html : html.substr (0, at + 9) + narrow + html.substr (at + 9);
}

std::string ReportMaker::withSourceNotice (const std::string& html, const FinishDetails& details)
{
    const auto notice = details.sourceNotice();

    if (notice.empty())
        return html;

    const auto box = "<div class=\"box\"><b>Where the readings came from</b><p>" + escapeHtml (notice) + "</p></div>\n";
    const auto summary = html.find ("<p class=\"summary\">");
    const auto at = summary == std::string::npos ? html.find ("<main>\n") : html.find ("</p>\n", summary);

    if (at == std::string::npos)
        return html + box;

    const auto after = at + (summary == std::string::npos ? 7 : 5);
    return html.substr (0, after) + box + html.substr (after);
}

std::vector<std::string> ReportMaker::cardUris (const TestRecord& record)
{
    const auto& controls = record.controls;
    std::vector<std::string> uris (controls.size());
    // As many encoders as the app's picture and report use.
    const auto threads = WorkQueue::defaultThreads();
    // A few cards at a time: the lock is never held for long, and only a few images of about
    // a megabyte and a half each are held at once, however many controls the test has.
    const auto group = threads * 2;
    std::vector<juce::Image> images;

    for (std::size_t first = 0; first < controls.size(); first += group)
    {
        const auto end = std::min (controls.size(), first + group);
        images.clear();
        {
            const std::lock_guard<std::mutex> guard (drawingLock());
            for (auto i = first; i < end; ++i)
                images.push_back (ReportWriter::cardImage (controls[i]));
        }

        // Encoding draws no text: the group's images are encoded side by side, outside the lock.
        std::atomic<std::size_t> next{ 0 };
        std::atomic<bool> failed{ false };
        const auto encode = [&]
        {
            try
            {
                for (auto k = next++; k < images.size(); k = next++)
                    uris[first + k] = pngDataUri (images[k]);
            }
            catch (...)
            {
                failed = true; // out of memory: the caller gives up on this report
                next = images.size();
            }
        };

        std::vector<std::thread> helpers;
        try
        {
            for (std::size_t t = 1; t < std::min (threads, images.size()); ++t)
                helpers.emplace_back (encode);
        }
        catch (...)
        {
            // No more threads to be had just now: this one encodes what is left.
        }
        encode();
        for (auto& helper : helpers)
            helper.join();

        if (failed)
            throw std::bad_alloc();
    }

    return uris;
}

std::string ReportMaker::cardPng (const ControlRecord& control)
{
    try
    {
        juce::Image image;
        {
            const std::lock_guard<std::mutex> guard (drawingLock());
            image = ReportWriter::cardImage (control);
        }

        const auto png = PngEncoder::encode (image);
        return std::string (static_cast<const char*> (png.getData()), png.getSize());
    }
    catch (...)
    {
        return {}; // out of memory: this card is not served
    }
}

std::shared_ptr<const TestRecord> ReportMaker::recordFromJson (const std::string& json)
{
    const auto parsed = parseJsonBytesSafely (json.data(), json.size());

    if (! isJsonObject (parsed))
        return nullptr;

    return std::make_shared<const TestRecord> (testFromJson (parsed));
}

bool ReportMaker::make (const ReportInput& input, ReportOutput& output, std::string& error)
{
    const auto made = makeRecord (input);

    if (! made)
    {
        error = "The stored readings could not be read.";
        return false;
    }

    const auto& record = *made;
    output.recordJson = jsonFileText (testToJson (record)).toStdString();

    if (input.cardUrlPrefix.empty())
    {
        auto uris = cardUris (record);
        // The rest of the document draws only the logo, but it too draws with the framework.
        const std::lock_guard<std::mutex> guard (drawingLock());
        output.html = forNarrowScreens (withSourceNotice (ReportWriter::build (record, nullptr, Logo::image(), std::move (uris)), input.details));
    }
    else
    {
        // Linked cards: nothing is drawn here but the logo, once for the whole process.
        static const auto logo = []
        {
            const std::lock_guard<std::mutex> guard (drawingLock());
            return ReportWriter::logoUri (Logo::image());
        }();

        std::vector<std::string> links;
        links.reserve (record.controls.size());

        for (std::size_t i = 0; i < record.controls.size(); ++i)
            links.push_back (input.cardUrlPrefix + std::to_string (i));

        output.html = forNarrowScreens (withSourceNotice (ReportWriter::buildFromImages (record, nullptr, logo, std::move (links)), input.details));
    }

    error.clear();
    return ! output.recordJson.empty() && ! output.html.empty();
}

} // namespace kw
