// The built-in packages of the executor.
#pragma once

#include <memory>

#include "executor.h"

namespace brinsql::plsql {

std::unique_ptr<BuiltinPackage> make_dbms_sql();
std::unique_ptr<BuiltinPackage> make_dbms_output();
std::unique_ptr<BuiltinPackage> make_dbms_assert();
// Until the job queue is built: every call is a clear runtime error.
std::unique_ptr<BuiltinPackage> make_dbms_job();

}  // namespace brinsql::plsql
