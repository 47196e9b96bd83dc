// The safe JSON reader and the test-file reader and writer on arbitrary text: the reader never
// crashes, and a test it reads is written back as a file it reads again, unchanged from the
// second round on.

#include "records/SafeJson.h"
#include "records/TestFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const bool safe = kw::isSafeJson (text, size);
    const auto value = kw::parseJsonBytesSafely (text, size);

    // Anything the check refuses is never parsed.
    if (! safe && ! value.isVoid())
        std::abort();

    if (! kw::isJsonObject (value))
        return 0;

    const auto first = kw::jsonFileText (kw::testToJson (kw::testFromJson (value)));
    const auto reread = kw::parseJsonSafely (first);

    if (! kw::isJsonObject (reread))
        std::abort(); // the program wrote a test it cannot read back

    // Reading may round or clamp what the first file held; from then on nothing changes.
    const auto second = kw::jsonFileText (kw::testToJson (kw::testFromJson (reread)));

    if (kw::jsonFileText (kw::testToJson (kw::testFromJson (kw::parseJsonSafely (second)))) != second)
        std::abort();

    return 0;
}
