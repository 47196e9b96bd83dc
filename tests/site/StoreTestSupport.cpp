#include "StoreTestSupport.h"

#include "TestPostgres.h"

namespace kw::test
{

namespace
{
    TestPostgres& sharedPostgres()
    {
        static TestPostgres server;
        return server;
    }
} // namespace

std::string freshDatabase (StoreKind kind, const TempDir& dir, std::string& whyNot)
{
    whyNot.clear();

    if (kind == StoreKind::sqlite)
        return dir.file ("site.db");

    auto& server = sharedPostgres();

    if (! server.running)
    {
        whyNot = server.whyNot;
        return {};
    }

    return server.freshDatabase (whyNot);
}

bool runOnTestPostgres (const std::string& sql, const std::string& database)
{
    std::string why;
    const bool ok = sharedPostgres().running && sharedPostgres().adminSql (sql, why, database);
    EXPECT_TRUE (ok) << sql << ": " << why;
    return ok;
}

std::string databaseNameOf (const std::string& uri)
{
    const auto start = uri.find ("@/");
    const auto end = uri.find ('?');
    return start == std::string::npos || end == std::string::npos ? std::string() : uri.substr (start + 2, end - start - 2);
}

std::string testPostgresPassword()
{
    return sharedPostgres().password;
}

} // namespace kw::test
