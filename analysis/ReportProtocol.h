#pragma once

// The report-link protocol as both ends speak it: the app's client (link/) writes these requests
// and reads the replies, the report site (site/) reads the requests and writes the replies. The
// request paths, every JSON member, and the limits the site holds a test to are named here once,
// so the two ends cannot drift apart. Constant data; any thread.
//
//   POST sessionPath                           -> { id, code }
//   POST sessionPath/<id>/batch  { seq, devices: [{ i, name, manufacturer }], events: [[source,
//                                  time, status, data1, data2]] }  -> { seq, stored }
//   POST sessionPath/<id>/finish { makeAndModel, notes, labels: [{ device, control, label }],
//                                  layout, input }  -> { url }
//   Any refusal                                -> { error }

#include <cstddef>
#include <cstdint>

namespace kw::protocol
{

// Paths
constexpr const char* sessionPath = "/api/session";
constexpr const char* batchSuffix = "/batch";
constexpr const char* finishSuffix = "/finish";

// Members of every reply
constexpr const char* error = "error"; // the sentence the user reads when a request is refused

// Opening a test: the reply
constexpr const char* id = "id"; // the session id, for the paths of the later requests
constexpr const char* code = "code"; // the test code the user photographs

// A batch
constexpr const char* seq = "seq"; // its number, from 0 (the reply names it back)
constexpr const char* devices = "devices";
constexpr const char* deviceIndex = "i";
constexpr const char* deviceName = "name";
constexpr const char* deviceManufacturer = "manufacturer";
constexpr const char* events = "events";
constexpr const char* stored = "stored"; // reply: false when the batch had come before

// Finishing
constexpr const char* makeAndModel = "makeAndModel";
constexpr const char* notes = "notes";
constexpr const char* labels = "labels";
constexpr const char* labelDevice = "device";
constexpr const char* labelControl = "control";
constexpr const char* labelText = "label";
constexpr const char* layout = "layout";
constexpr const char* input = "input";
constexpr const char* inputDevice = "device";
constexpr const char* inputDemo = "demo";
constexpr const char* inputFile = "file";
constexpr const char* url = "url"; // reply: the report's path on the site

// Limits
/** Events in one batch. */
constexpr std::size_t maxBatchEvents = 20000;
/** Inputs a test can name; an event's source is an index below this. */
constexpr std::size_t maxDevices = 64;
/** Events one test may hold in all (about three hours at the full rate of a MIDI cable). */
constexpr std::int64_t maxSessionEvents = 10'000'000;
/** A request's head and body. A full batch is well under the body's limit. */
constexpr std::size_t maxRequestLineBytes = 8 * 1024;
constexpr std::size_t maxHeaderLines = 64;
constexpr std::size_t maxHeadBytes = 32 * 1024;
constexpr std::size_t maxBodyBytes = 2 * 1024 * 1024;

} // namespace kw::protocol
