// verify on PostgreSQL: its catalog queries (verify/*.sql of this folder).
#pragma once

#include "dialect/verify_queries.h"

namespace brinsql::tool {

const VerifyQueries& postgresql_verify();

}  // namespace brinsql::tool
