// Selecting, expanding and executing the steps of one operation.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "classes.h"
#include "expand.h"
#include "session.h"
#include "sql_text.h"

namespace brinsql::tool {

// One step of an operation, expanded for its target.
struct PlannedStep {
  std::size_t index = 0;  // position in the install array
  int step_class = 0;
  std::string object;
  std::string sql;       // the expanded statement; for DemoDataScript the script's file name
  bool derived = false;  // not a step of the catalogue: the tool's own, derived from the step at `index`
};

// The steps of the operation in array order, each expanded. Any fault of expansion is raised here,
// before a statement reaches a server.
//
// Removing the demonstration set over a connection whose drop carries no cascade clause (the ODBC branch
// is empty) would stop at the first table another one still refers to; there the plan first drops the
// demonstration foreign keys that the catalogue's own key steps added.
std::vector<PlannedStep> plan(std::span<const InstallStep> steps, const Operation& op, const Target& target);

// The statement as a script line for the dialect's own client, with its terminator.
std::string script_statement(const PlannedStep& step, Dialect dialect);

class StepFailed : public std::runtime_error {
 public:
  StepFailed(const PlannedStep& step, const std::string& message);
  const PlannedStep& step() const { return step_; }
  const std::string& server_message() const { return message_; }

 private:
  PlannedStep step_;
  std::string message_;
};

// A data script that cannot be read (missing, unreadable, not a regular file): input refused before
// any statement is sent.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  std::filesystem::path script_dir;  // where the data scripts named by DemoDataScript steps are found
  // Statements run before the steps, in the same transaction: the dialect's set-up of the session, the
  // installer of its stand-in objects, the operation's own prologue.
  std::vector<std::string> prologue;
  std::vector<std::string> epilogue;  // statements run after the steps, in the same transaction
  std::function<void(std::size_t done, std::size_t total, const PlannedStep&)> progress;
  // A statement submitted in place of a step's own, where it returns one: how tests force a failure (a
  // refused statement, a lost connection) at a chosen step. Unset in normal use.
  std::function<std::optional<std::string>(const PlannedStep&)> substitute;
};

// The options of an operation on a target: what the target's dialect runs before and after the steps,
// and where the data scripts are found.
RunOptions run_options(const Operation& op, const Target& target, std::filesystem::path script_dir);

// Executes the steps inside one transaction: all of them take effect, or none. Throws StepFailed naming
// the step whose statement the server refused or during which the connection was lost, after rolling
// back; a failure outside the steps (the prologue, the epilogue, the commit) is a DatabaseError.
void run(Session& session, const std::vector<PlannedStep>& steps, const RunOptions& options);

}  // namespace brinsql::tool
