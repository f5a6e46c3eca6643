// The built-in packages of the executor.
#pragma once

#include <memory>

#include "executor.h"

namespace brinsql::plsql {

std::unique_ptr<BuiltinPackage> make_dbms_sql();
std::unique_ptr<BuiltinPackage> make_dbms_output();
std::unique_ptr<BuiltinPackage> make_dbms_assert();
// SUBMIT, REMOVE, NEXT_DATE and BROKEN over the stand-in's job table, in the caller's transaction.
std::unique_ptr<BuiltinPackage> make_dbms_job();

}  // namespace brinsql::plsql
