// Reading the release that a repository records.
#pragma once

#include <string>

#include "upgrade/upgrade.h"

namespace brinsql::tool {

// The version row, inside a transaction whose search path is set. With `lock`, locks the version table,
// so that a second upgrade of the same repository waits for the first and then finds it upgraded.
RepositoryRelease read_release(Session& session, const CatalogQueries& catalog, const std::string& schema,
                               bool lock);

}  // namespace brinsql::tool
