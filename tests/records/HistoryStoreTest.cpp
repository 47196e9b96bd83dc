#include "RecordsTestSupport.h"

#include "records/HistoryStore.h"
#include "records/SafeJson.h"
#include "records/TestFile.h"

using namespace kw;
using namespace kw::testing;

namespace
{
// 12 March 2025 at noon UTC: the local date and time are the same whatever the time zone's
// offset within a day, and the folder names are computed through local time anyway.
constexpr std::int64_t someStart = 1741780800000;

TestRecord minimal (std::int64_t started, const std::string& controller = "X")
{
    TestRecord r;
    r.started = started;
    r.controller = controller;
    return r;
}

void saveRaw (const HistoryStore& store, const std::string& folder, const std::string& text)
{
    writeText (store.historyFolder().getChildFile (juce::String::fromUTF8 (folder.c_str())).getChildFile ("test.json"), text);
}
} // namespace

TEST (HistoryStore, FoldersLiveUnderTheDataFolderAndAreCreatedOnTheWay)
{
    TempFolder tmp;
    const auto data = tmp.folder.getChildFile ("deep/er/data");
    HistoryStore store (data);

    EXPECT_EQ (store.historyFolder(), data.getChildFile ("History"));
    EXPECT_TRUE (data.getChildFile ("History").isDirectory());
    EXPECT_EQ (store.testFolder ("t1"), data.getChildFile ("History/t1"));
    EXPECT_FALSE (store.testFolder ("t1").exists());
}

TEST (HistoryStore, SameSecondStartsGetNumberedFoldersAndIdsAreKept)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    const auto name = HistoryStore::folderNameFor (someStart);
    EXPECT_EQ (name, juce::Time (someStart).formatted ("%Y-%m-%d %H-%M-%S").toStdString());
    EXPECT_EQ (name.size(), 19u);

    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
    {
        auto r = minimal (someStart + i * 100);
        ASSERT_TRUE (store.saveTest (r));
        ids.push_back (r.id);
    }

    EXPECT_EQ (ids, (std::vector<std::string>{ name, name + " (2)", name + " (3)" }));

    // A file in the way counts as taken too.
    writeText (store.historyFolder().getChildFile (juce::String (name + " (4)")), "not a folder");
    auto fifth = minimal (someStart);
    ASSERT_TRUE (store.saveTest (fifth));
    EXPECT_EQ (fifth.id, name + " (5)");

    // A record that has its id keeps its folder: saving again rewrites the same file.
    auto again = minimal (someStart, "changed");
    again.id = ids[1];
    ASSERT_TRUE (store.saveTest (again));
    TestRecord back;
    ASSERT_TRUE (store.loadTest (ids[1], back));
    EXPECT_EQ (back.controller, "changed");
}

TEST (HistoryStore, ATestWithoutAStartIsNamedAfterNow)
{
    TempFolder tmp;
    constexpr std::int64_t now = someStart + 86400000;
    HistoryStore store (tmp.folder, []
                        { return now; });

    for (std::int64_t started : { std::int64_t (0), std::int64_t (-5) })
    {
        auto r = minimal (started);
        ASSERT_TRUE (store.saveTest (r));
        EXPECT_EQ (r.id.substr (0, 19), HistoryStore::folderNameFor (now));
    }
}

TEST (HistoryStore, AFailedSaveStillNamesTheRecordAndTheNextSaveMovesOn)
{
    TempFolder tmp;
    const auto name = HistoryStore::folderNameFor (someStart);

    {
        // History cannot be made: a plain file has its name.
        const auto data = tmp.folder.getChildFile ("blocked");
        writeText (data.getChildFile ("History"), "in the way");
        HistoryStore store (data);
        auto r = minimal (someStart);
        EXPECT_FALSE (store.saveTest (r));
        EXPECT_EQ (r.id, name);
    }

    HistoryStore store (tmp.folder);

    // A failed attempt left its folder behind (here with a folder where test.json goes).
    store.historyFolder().getChildFile (juce::String (name)).getChildFile ("test.json").createDirectory();
    auto blocked = minimal (someStart);
    blocked.id = name;
    EXPECT_FALSE (store.saveTest (blocked));
    EXPECT_EQ (blocked.id, name);

    // The next save picks a name again and gets a suffix.
    auto r = minimal (someStart);
    ASSERT_TRUE (store.saveTest (r));
    EXPECT_EQ (r.id, name + " (2)");
}

TEST (HistoryStore, SavedTestsLoadBackWithTheFolderNameAsId)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    auto r = sampleRecord();
    r.id.clear();
    ASSERT_TRUE (store.saveTest (r));

    TestRecord back;
    ASSERT_TRUE (store.loadTest (r.id, back));
    EXPECT_EQ (back.id, r.id);
    EXPECT_EQ (back.controller, r.controller);
    EXPECT_EQ (back.controls.size(), r.controls.size());

    // The stored "id" member loses to the folder name.
    saveRaw (store, "folder name", R"({"id": "something else", "controller": "Y"})");
    ASSERT_TRUE (store.loadTest ("folder name", back));
    EXPECT_EQ (back.id, "folder name");
    EXPECT_EQ (back.controller, "Y");
}

TEST (HistoryStore, LoadRefusesUnsafeIdsBeforeTouchingAFile)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    const std::string valid = R"({"controller": "reachable"})";

    // Each id would reach a readable test.json if it were used as a path.
    writeText (tmp.folder.getChildFile ("test.json"), valid); // History/..
    writeText (store.historyFolder().getChildFile ("test.json"), valid); // History/ + ""
    saveRaw (store, "a/b", valid);
    saveRaw (store, "a\\b", valid);
    saveRaw (store, "x..y", valid);
    saveRaw (store, "ok", valid);

    const char* refused[] = { "", "..", "a/b", "a\\b", "x..y", "../History/ok", "/etc" };
    const auto sentinel = sampleRecord();

    for (auto* id : refused)
    {
        auto record = sentinel;
        EXPECT_FALSE (store.loadTest (id, record)) << id;
        EXPECT_EQ (record.controller, sentinel.controller) << "record left as it was: " << id;
        EXPECT_EQ (record.controls.size(), sentinel.controls.size()) << id;
    }

    TestRecord ok;
    EXPECT_TRUE (store.loadTest ("ok", ok));
    EXPECT_EQ (ok.controller, "reachable");

    // Saving refuses such ids too, so a record read from elsewhere cannot write outside.
    auto outside = minimal (someStart);
    outside.id = "../escaped";
    EXPECT_FALSE (store.saveTest (outside));
    EXPECT_FALSE (tmp.folder.getChildFile ("escaped").exists());
}

TEST (HistoryStore, DamagedTestFilesAreRefusedWithoutHarm)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);

    struct Case
    {
        const char* folder;
        std::string text;
    };
    const Case cases[] = {
        { "empty", "" },
        { "truncated", jsonFileText (testToJson (sampleRecord())).toStdString().substr (0, 700) },
        { "binary", std::string ("\x00\x01\x02\xff\xfe{[", 7) },
        { "array", "[1, 2, 3]" },
        { "string", "\"just text\"" },
        { "nested", std::string (100000, '[') },
        { "nested objects", []
          { std::string s; for (int i = 0; i < 50000; ++i) s += "{\"a\":"; return s; }() },
        { "huge integer", "{\"started\": " + std::string (5000, '7') + "}" },
        { "huge exponent", "{\"started\": 1e99999999999}" },
    };

    for (const auto& c : cases)
    {
        saveRaw (store, c.folder, c.text);
        TestRecord r;
        r.controller = "untouched";
        EXPECT_FALSE (store.loadTest (c.folder, r)) << c.folder;
        EXPECT_EQ (r.controller, "untouched") << c.folder;
    }

    // A folder without test.json, and one whose test.json is a folder.
    store.historyFolder().getChildFile ("no file").createDirectory();
    store.historyFolder().getChildFile ("folder file/test.json").createDirectory();
    TestRecord r;
    EXPECT_FALSE (store.loadTest ("no file", r));
    EXPECT_FALSE (store.loadTest ("folder file", r));
    EXPECT_FALSE (store.loadTest ("missing", r));

    // Big but sane numbers load, clamped.
    saveRaw (store, "big", R"({"started": 1e300, "controls": [{"lastRaw": -1e300}]})");
    ASSERT_TRUE (store.loadTest ("big", r));
    EXPECT_EQ (r.started, std::numeric_limits<std::int64_t>::max());

    // None of it stops the listing; the damaged files are still there, untouched.
    auto good = minimal (someStart);
    ASSERT_TRUE (store.saveTest (good));
    const auto listed = store.listTests (300);
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].id, "big");
    EXPECT_EQ (listed[1].id, good.id);
    EXPECT_EQ (readText (store.testFolder ("nested").getChildFile ("test.json")).size(), 100000u);
}

TEST (HistoryStore, ListingIsNewestFirstInByteOrderSkipsUnreadableAndStopsAtTheCount)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);
    const std::string valid = "{}";

    const char* folders[] = { "2025-03-12 14-05-33", "2025-03-12 14-05-33 (2)", "2025-03-12 14-05-33 (10)", "2025-03-11 09-00-00", "2025-03-13 08-00-00", "2025-03-12 14-05-34", "2025-03-12 \xc3\xa9", "2025-03-12 Z" };
    for (auto* f : folders)
        saveRaw (store, f, valid);
    saveRaw (store, "2025-03-14 00-00-00", "damaged");
    writeText (store.historyFolder().getChildFile ("2025-03-15 plain file"), valid);

    std::vector<std::string> ids;
    for (const auto& r : store.listTests (300))
        ids.push_back (r.id);

    const std::vector<std::string> expected{ "2025-03-13 08-00-00", "2025-03-12 \xc3\xa9", "2025-03-12 Z", "2025-03-12 14-05-34", "2025-03-12 14-05-33 (2)", "2025-03-12 14-05-33 (10)", "2025-03-12 14-05-33", "2025-03-11 09-00-00" };
    EXPECT_EQ (ids, expected);

    // The count: an unreadable folder among the newest does not count, the next takes its place.
    const auto three = store.listTests (3);
    ASSERT_EQ (three.size(), 3u);
    EXPECT_EQ (three[0].id, "2025-03-13 08-00-00");
    EXPECT_EQ (three[2].id, "2025-03-12 Z");
    EXPECT_TRUE (store.listTests (0).empty());
}

TEST (HistoryStore, ThreeHundredAndOneTestsListThreeHundred)
{
    TempFolder tmp;
    HistoryStore store (tmp.folder);

    // Written directly: a save flushes to disk, and 301 of them would only slow the test.
    for (int i = 0; i < 301; ++i)
        saveRaw (store, HistoryStore::folderNameFor (someStart + static_cast<std::int64_t> (i) * 1000), "{}");

    const auto listed = store.listTests (300);
    ASSERT_EQ (listed.size(), 300u);
    EXPECT_EQ (listed.front().id, HistoryStore::folderNameFor (someStart + 300000));
    EXPECT_EQ (listed.back().id, HistoryStore::folderNameFor (someStart + 1000));
}
