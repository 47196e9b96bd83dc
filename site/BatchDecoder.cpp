#include "site/BatchDecoder.h"

#include "records/SafeJson.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace kw
{

namespace
{
    /** The whole number a JSON value holds, if it holds one (3 and 3.0 do; "3", true and 3.5
        do not). */
    bool wholeNumber (const juce::var& v, std::int64_t& out)
    {
        if (v.isInt() || v.isInt64())
        {
            out = static_cast<juce::int64> (v);
            return true;
        }

        if (v.isDouble())
        {
            const auto d = static_cast<double> (v);

            if (std::isfinite (d) && std::floor (d) == d && std::abs (d) < 9.0e15)
            {
                out = static_cast<std::int64_t> (d);
                return true;
            }
        }

        return false;
    }

    BatchProblem problem (int status, std::string text)
    {
        return { status, std::move (text) };
    }

    BatchProblem badEvent (std::size_t index, const std::string& what)
    {
        return problem (400, "Event " + std::to_string (index) + " of the batch " + what);
    }
} // namespace

std::string BatchDecoder::cutUtf8 (const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;

    auto end = maxBytes;

    // Step back over continuation bytes so the cut falls before a whole character.
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
        --end;

    return text.substr (0, end);
}

BatchProblem BatchDecoder::decode (const std::string& body, DecodedBatch& out)
{
    out = {};

    // Our batches nest three levels; anything much deeper is not a batch.
    const auto parsed = parseJsonSafely (body.data(), body.size(), 8);
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr)
        return problem (400, "The readings could not be read: the batch is not a valid JSON object.");

    std::int64_t seq = -1;

    if (! wholeNumber (object->getProperty ("seq"), seq) || seq < 0 || seq > maxSeq)
        return problem (400, "The batch number (seq) must be a whole number from 0 to 2147483647.");

    out.seq = seq;

    const auto& devices = object->getProperty ("devices");

    if (! devices.isVoid())
    {
        const auto* list = devices.getArray();

        if (list == nullptr)
            return problem (400, "The device list of the batch must be an array.");

        if (static_cast<std::size_t> (list->size()) > maxDevices)
            return problem (413, "A batch can name at most 64 devices.");

        for (const auto& entry : *list)
        {
            const auto* device = entry.getDynamicObject();

            if (device == nullptr || ! device->getProperty ("name").isString())
                return problem (400, "Every device in the batch must be an object with a \"name\" text.");

            out.devices.push_back (cutUtf8 (device->getProperty ("name").toString().toStdString(), maxNameBytes));
        }
    }

    const auto* events = object->getProperty ("events").getArray();

    if (events == nullptr)
        return problem (400, "The batch must carry its readings in an \"events\" array.");

    if (static_cast<std::size_t> (events->size()) > maxEvents)
        return problem (413, "A batch can hold at most 20000 events.");

    out.events.reserve (static_cast<std::size_t> (events->size()));
    std::size_t index = 0;

    for (const auto& entry : *events)
    {
        const auto* fields = entry.getArray();

        if (fields == nullptr || fields->size() != 5)
            return badEvent (index, "is not an array of five numbers [source, time, status, data1, data2].");

        std::int64_t source = 0, status = 0, data1 = 0, data2 = 0;
        const auto& time = fields->getReference (1);

        if (! wholeNumber (fields->getReference (0), source) || source < 0 || source >= static_cast<std::int64_t> (maxDevices))
            return badEvent (index, "has a source that is not a device index from 0 to 63.");

        if (! (time.isInt() || time.isInt64() || time.isDouble()) || ! std::isfinite (static_cast<double> (time))
            || static_cast<double> (time) < 0.0 || static_cast<double> (time) > maxEventTime)
            return badEvent (index, "has a time that is not a number of milliseconds since the test began.");

        if (! wholeNumber (fields->getReference (2), status) || status < 0x80 || status > 0xEF)
            return badEvent (index, "has a status that is not a channel message (128 to 239).");

        if (! wholeNumber (fields->getReference (3), data1) || ! wholeNumber (fields->getReference (4), data2)
            || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127)
            return badEvent (index, "has a data byte outside 0 to 127.");

        StoredEvent e;
        e.source = static_cast<std::uint8_t> (source);
        e.time = static_cast<double> (time);
        e.status = static_cast<std::uint8_t> (status);
        e.data1 = static_cast<std::uint8_t> (data1);
        e.data2 = static_cast<std::uint8_t> (data2);
        out.events.push_back (e);
        ++index;
    }

    return {};
}

} // namespace kw
