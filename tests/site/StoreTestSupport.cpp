#include "StoreTestSupport.h"

namespace kw::test
{

std::string freshDatabase (StoreKind kind, const TempDir& dir, std::string& whyNot)
{
    whyNot.clear();

    if (kind == StoreKind::sqlite)
        return dir.file ("site.db");

    whyNot = "PostgreSQL runs are not available in this build.";
    return {};
}

} // namespace kw::test
