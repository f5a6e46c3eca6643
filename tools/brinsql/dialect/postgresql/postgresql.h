// PostgreSQL as the stand-in for the native server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue_facts.h"
#include "dialect/dialect.h"

namespace brinsql::tool {

const ServerDialect& postgresql_dialect();

// The stand-in's expansion profile for a kind of connection, with the install rewrites.
Profile postgresql_profile(Connection connection);
// The rewrites of the upgrade chain's native spellings, for chain statements only.
std::vector<Rewrite> postgresql_chain_rewrites();

// A unique key statement ("ALTER TABLE t ADD CONSTRAINT k UNIQUE (a, b ) <INDCONSTORE>") in the form that
// enforces the native rule for nulls here, given which of its columns may be null (nullopt: not known).
// nullopt when the statement is not of that shape.
std::optional<std::string> unique_key_for_native_nulls(const std::string& sql, std::optional<KeyNulls> nulls);

}  // namespace brinsql::tool
