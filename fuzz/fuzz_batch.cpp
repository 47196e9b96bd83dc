// A report-site batch body from anyone on the network: the decoder never crashes, what it
// accepts is within its limits, and replaying it through the analysis makes a record that the
// test-file writer turns into a file the reader accepts.

#include "site/BatchDecoder.h"
#include "site/ReportMaker.h"

#include "analysis/RecordTypes.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"

#include <cstdlib>
#include <functional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string body (reinterpret_cast<const char*> (data), size);
    kw::DecodedBatch batch;
    const auto problem = kw::BatchDecoder::decode (body, batch);

    if (! problem.ok())
    {
        if ((problem.status != 400 && problem.status != 413) || problem.error.empty())
            std::abort();

        return 0;
    }

    if (batch.events.size() > kw::BatchDecoder::maxEvents || batch.devices.size() > kw::BatchDecoder::maxDevices)
        std::abort();

    for (const auto& name : batch.devices)
        if (name.size() > kw::BatchDecoder::maxNameBytes)
            std::abort();

    kw::ReportInput input;
    input.reportId = "fuzz";
    input.startedMs = 1700000000000;
    input.endedMs = 1700000600000;

    // Sent twice, as a client that re-sends would, and replayed as the site does on finish: the
    // stored batches are handed over one at a time.
    const std::vector<kw::SiteStore::Batch> stored{ { batch.seq, batch.devices, batch.events },
                                                    { batch.seq + 1, batch.devices, batch.events } };
    input.readBatches = [&stored] (const std::function<bool (const kw::SiteStore::Batch&)>& visit)
    {
        for (const auto& b : stored)
            if (! visit (b))
                return false;
        return true;
    };

    const auto record = kw::ReportMaker::makeRecord (input);
    if (! record)
        std::abort(); // the readings were all there to be read
    const auto text = kw::jsonFileText (kw::testToJson (*record)).toStdString();

    if (! kw::isSafeJson (text.data(), text.size()))
        std::abort();

    return 0;
}
