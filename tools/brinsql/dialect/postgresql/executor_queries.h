// The PL/SQL executor on PostgreSQL: its statements and spellings, and its stand-in objects
// (plsql_standin.sql).
#pragma once

#include "dialect/executor_queries.h"

namespace brinsql::tool {

const ExecutorQueries& postgresql_executor();

}  // namespace brinsql::tool
