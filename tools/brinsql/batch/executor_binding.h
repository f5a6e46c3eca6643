// How the job runner and the scheduling tool reach the PL/SQL executor: sessions on which the executor
// and the tool's own statements share one connection and one transaction, and the executor's entries.
#pragma once

#include <memory>
#include <string>

#include "batch/schedule.h"
#include "jobs/queue.h"
#include "session.h"

namespace brinsql::tool {

struct ExecutorBinding {
  // A session over libpq whose connection the executor runs on as well.
  std::function<std::unique_ptr<Session>(const std::string& conninfo)> connect;
  BlockRunner run_block;
  PlsqlPort plsql;
};

const ExecutorBinding& executor_binding();

}  // namespace brinsql::tool
