// The upgrade over several connections on PostgreSQL: its staging queries, and the two statement forms
// that let a key's index and a foreign key's check run beside others.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dialect/staging.h"

namespace brinsql::tool {

const StagingQueries& postgresql_staging();

// "ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (c, ...)" or "... UNIQUE [NULLS NOT DISTINCT] (c, ...)" as
// "CREATE UNIQUE INDEX k ON t (c, ...) [NULLS NOT DISTINCT]" and "... ADD CONSTRAINT k PRIMARY KEY USING
// INDEX k". Nothing for any other statement.
std::optional<std::pair<std::string, std::string>> key_as_index(const std::string& alter);

// "ALTER TABLE t ADD CONSTRAINT k FOREIGN KEY (...) REFERENCES r (...)" as the key added "NOT VALID" and
// then "ALTER TABLE t VALIDATE CONSTRAINT k", whose check takes a lock on r that lets other checks read
// it. Nothing for any other statement.
std::optional<std::pair<std::string, std::string>> foreign_key_checked_after(const std::string& alter);

}  // namespace brinsql::tool
