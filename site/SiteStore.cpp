#include "site/SiteStore.h"

#include "site/PgSiteStore.h"
#include "site/SqliteSiteStore.h"

namespace kw
{

bool SiteStore::isPostgresUri (const std::string& where)
{
    return where.rfind ("postgresql://", 0) == 0 || where.rfind ("postgres://", 0) == 0;
}

std::string SiteStore::describe (const std::string& where)
{
    if (! isPostgresUri (where))
        return where;

    // postgresql://user:password@host/db?options: the password sits between the first ':'
    // after the scheme and the last '@' of the authority. A password may also come as an
    // option ("password=..."), which is hidden the same way.
    const auto schemeEnd = where.find ("://") + 3;
    auto authorityEnd = where.find_first_of ("/?", schemeEnd);

    if (authorityEnd == std::string::npos)
        authorityEnd = where.size();

    auto shown = where;
    const auto at = shown.rfind ('@', authorityEnd);

    if (at != std::string::npos && at >= schemeEnd)
    {
        const auto colon = shown.find (':', schemeEnd);

        if (colon != std::string::npos && colon < at)
            shown.replace (colon + 1, at - colon - 1, "***");
    }

    for (std::size_t from = shown.find ('?'); from != std::string::npos;)
    {
        const auto key = shown.find ("password=", from);

        if (key == std::string::npos)
            break;

        const auto valueStart = key + 9;
        const auto valueEnd = shown.find ('&', valueStart);
        const auto before = shown[key - 1];

        if (before == '?' || before == '&')
            shown.replace (valueStart, (valueEnd == std::string::npos ? shown.size() : valueEnd) - valueStart, "***");

        from = valueStart;
    }

    return shown;
}

std::unique_ptr<SiteStore> SiteStore::open (const std::string& where, std::string& error)
{
    error.clear();

    if (where.empty())
    {
        error = "no database was named";
        return nullptr;
    }

    if (isPostgresUri (where))
        return std::make_unique<PgSiteStore> (where);

    return std::make_unique<SqliteSiteStore> (where);
}

bool SiteStore::loadBatches (std::int64_t num, std::vector<Batch>& out)
{
    out.clear();
    const bool ok = forEachBatch (num, [&out] (const Batch& batch)
                                  {
                                      out.push_back (batch);
                                      return true; });

    if (! ok)
        out.clear();

    return ok;
}

} // namespace kw
