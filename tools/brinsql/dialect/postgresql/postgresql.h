// PostgreSQL as the stand-in for the native server.
#pragma once

#include <vector>

#include "dialect/dialect.h"

namespace brinsql::tool {

const ServerDialect& postgresql_dialect();

// The stand-in's expansion profile for a kind of connection, with the install rewrites.
Profile postgresql_profile(Connection connection);
// The rewrites of the upgrade chain's native spellings, for chain statements only.
std::vector<Rewrite> postgresql_chain_rewrites();

}  // namespace brinsql::tool
