#include "output/ReportCards.h"

#include "output/ReportWriter.h"

#include <algorithm>

namespace kw
{

ReportCards::ReportCards (const std::vector<ControlRecord>& c, WorkQueue& q)
    : controls (c)
    , queue (q)
    , uris (std::make_shared<std::vector<std::string>> (c.size()))
{
}

bool ReportCards::drawNext()
{
    // Two images per worker wait at most: enough to keep the workers busy, and memory stays at
    // a few megabytes.
    if (allDrawn() || queue.unfinished() >= 2 * std::max<std::size_t> (1, queue.threads()))
        return false;
    const auto index = next++;
    auto image = ReportWriter::cardImage (controls[index]);
    queue.add ([image = std::move (image), index, out = uris]
               { (*out)[index] = pngDataUri (image); });
    return true;
}

void ReportCards::runToEnd()
{
    while (! done())
        if (! drawNext())
            queue.waitForProgress();
}

std::vector<std::string> ReportCards::takeUris()
{
    queue.rethrowFailure();
    return std::move (*uris);
}

} // namespace kw
