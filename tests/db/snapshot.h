// What a database holds, as text lines that two states can be compared by: every schema outside the
// server's own, with its owner, privileges and comment; every relation with its kind, privileges and
// columns; constraints, indexes, views, functions, triggers and sequences as the server prints their
// definitions; and the content of every table as a row count and a digest of its rows in order.
#pragma once

#include <set>
#include <string>

#include "session.h"

namespace brinsql::test {

struct SnapshotOptions {
  // Only this schema, with its name taken out of every line (as a qualifier, and where a definition names
  // it, such as a function's pinned search path), so that repositories in different schemas compare
  // equal; empty: every schema.
  std::string schema;
  // Leave the columns that the clock fills (timestamps, and the version row's creation stamp) out of the
  // table digests, so that repositories created at different times compare equal.
  bool without_clock = false;
};

using Snapshot = std::set<std::string>;

// Read over `session`, which should be a connection of its own (outside any transaction of the code under
// test).
Snapshot take_snapshot(tool::Session& session, const SnapshotOptions& options = {});

// The lines only in `before` and only in `after` (at most `limit` of each), or "" when the two are equal.
std::string snapshot_difference(const Snapshot& before, const Snapshot& after, std::size_t limit = 20);

// The lines of one category ("table", "column", "constraint", ...).
std::size_t count_lines(const Snapshot& snapshot, const std::string& category);

}  // namespace brinsql::test
