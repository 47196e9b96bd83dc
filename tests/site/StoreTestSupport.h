#pragma once

// Stores for the site's tests: each test gets an empty database of its own in every kind of store
// the site can use, named the way the site's --db option names it.

#include "SiteTestSupport.h"

#include "site/SiteIds.h"
#include "site/SiteStore.h"

#include <string>

namespace kw::test
{

enum class StoreKind
{
    sqlite,
    postgresql
};

inline std::string storeKindName (const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::sqlite ? "SQLite" : "PostgreSQL";
}

/** The --db value of a fresh, empty database of the given kind; empty (with a reason in
    whyNot) when that kind cannot be run here. */
std::string freshDatabase (StoreKind kind, const TempDir& dir, std::string& whyNot);

/** Runs one statement as the test server's superuser in the given database (fails the calling
    test if it fails). */
bool runOnTestPostgres (const std::string& sql, const std::string& database = "postgres");

/** The database name in a URI made by freshDatabase. */
std::string databaseNameOf (const std::string& uri);

/** Stops (SIGSTOP) or resumes (SIGCONT) every process of the test's PostgreSQL server, as a
    frozen machine would leave it: connections stay open and nothing answers. */
void freezeTestPostgres (bool frozen);

/** The password of the test's PostgreSQL server (it reaches the site through PGPASSFILE). */
std::string testPostgresPassword();

/** Opens the store named by where and fails the calling test when it cannot. */
inline std::unique_ptr<SiteStore> openStore (const std::string& where)
{
    std::string error;
    auto store = SiteStore::open (where, error);
    EXPECT_TRUE (store != nullptr) << error;
    EXPECT_TRUE (store != nullptr && store->isOpen()) << (store != nullptr ? store->openError() : error);
    return store;
}

/** A test run once per kind of store, each time on a fresh database. */
class StoreTest : public ::testing::TestWithParam<StoreKind>
{
protected:
    void SetUp() override
    {
        std::string whyNot;
        where = freshDatabase (GetParam(), dir, whyNot);

        if (where.empty())
            GTEST_SKIP() << whyNot;
    }

    TempDir dir;
    std::string where;
};

} // namespace kw::test
