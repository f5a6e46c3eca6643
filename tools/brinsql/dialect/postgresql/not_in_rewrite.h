// NOT IN over a subquery, rewritten so that the stand-in plans it as an anti-join.
//
// `x NOT IN (SELECT c FROM t WHERE p)` is executed here as a sub-plan: hashed while the planner expects the
// subquery's rows to fit the hash memory, and otherwise a materialised subquery scanned once per outer row,
// which makes the statement quadratic. NOT EXISTS over the same rows is an anti-join whatever the estimate.
// The two differ on nulls; the form built here keeps the meaning of NOT IN exactly, nulls included:
//
//   x NOT IN (S) holds when S is empty, or when x is not null and S holds neither x nor a null.
//
// Two filters are rebuilt, each making up the whole WHERE clause of a query over one source:
//
//   x NOT IN (SELECT c FROM t [WHERE p])
//     -> NOT EXISTS (SELECT 1 FROM t r WHERE (p) AND r.c = q.x)      the anti-join
//        AND NOT EXISTS (SELECT 1 FROM t WHERE (p) AND c IS NULL)    evaluated once
//        AND (x IS NOT NULL OR NOT EXISTS (SELECT 1 FROM t WHERE (p)))
//
//   x IS NULL OR x NOT IN (SELECT c FROM t [WHERE p])
//     -> NOT EXISTS (SELECT 1 FROM t r WHERE (p) AND r.c = q.x)
//        AND (x IS NULL OR NOT EXISTS (SELECT 1 FROM t WHERE (p) AND c IS NULL))
//
// where q is the outer source's name or alias, so that x cannot be taken for a column of t. A WHERE clause
// only filters rows, so a filter that is false where NOT IN is unknown selects the same rows.
#pragma once

#include <optional>
#include <string>

#include "expand.h"

namespace brinsql::tool {

// The statement with its NOT IN filter rebuilt; nothing when the statement is not an INSERT ... SELECT or
// SELECT whose WHERE clause is one of the two filters above.
std::optional<std::string> not_in_as_anti_join(const std::string& sql);

// The named rewrite of the chain statements that filter with NOT IN.
Rewrite not_in_anti_join_rewrite(int chain_statement_class);

}  // namespace brinsql::tool
