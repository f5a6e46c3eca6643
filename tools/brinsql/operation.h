// Selecting, expanding and executing the steps of one operation.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

class StepFailed : public std::runtime_error {
 public:
  // `statement`: the position of the failing statement in the transaction.
  StepFailed(const PlannedStep& step, const std::string& message, std::size_t statement = 0);
  const PlannedStep& step() const { return step_; }
  const std::string& server_message() const { return message_; }
  std::size_t statement() const { return statement_; }

 private:
  PlannedStep step_;
  std::string message_;
  std::size_t statement_;
};

// A data script that cannot be read (missing, unreadable, not a regular file): input refused before
// any statement is sent.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The step for messages: "step 12 (CreateTable, VOR4_BAS)".
std::string describe(const PlannedStep& step);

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

// The statements of a data script, in order. Refuses (ScriptError, naming the file and the line) a
// script that holds a statement of transaction control: BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK,
// ABORT, SAVEPOINT, RELEASE, PREPARE TRANSACTION or SET TRANSACTION.
std::vector<std::string> data_script_statements(const std::filesystem::path& dir, const std::string& name);

// Every statement of an operation's transaction, in the order it is sent: the options' prologue, each
// step's statement (a data script's statements in place of its step), the options' epilogue.
class Transaction {
 public:
  // Reads the data scripts and applies the options' substitutions; ScriptError for a data script that
  // the tool will not run.
  Transaction(const std::vector<PlannedStep>& steps, const RunOptions& options);
  std::size_t size() const { return origin_.size(); }
  std::string_view statement(std::size_t i) const;
  // The step a statement belongs to; null for the target's own statements around the steps.
  const PlannedStep* step(std::size_t i) const { return origin_[i].second; }
  std::vector<std::string_view> statements() const;

 private:
  std::vector<std::string> owned_;  // texts not held by the steps: the search path, prelude, scripts
  std::vector<std::pair<std::size_t, const PlannedStep*>> origin_;  // into `owned_` or the step's sql
};

// A failure outside the steps: the target's own statements around them, or the commit.
class TransactionFailed : public DatabaseError {
 public:
  TransactionFailed(std::size_t statement, bool at_commit, const std::string& message)
      : DatabaseError(message), statement_(statement), at_commit_(at_commit) {}
  std::size_t statement() const { return statement_; }  // its position in the transaction
  bool at_commit() const { return at_commit_; }

 private:
  std::size_t statement_;
  bool at_commit_;
};

// Executes the transaction's statements inside one transaction: all of them take effect, or none. Throws
// StepFailed naming the step whose statement the server refused or during which the connection was lost,
// after rolling back; a failure outside the steps (the prologue, the epilogue, the commit) is a
// TransactionFailed. `steps` are those the transaction was built from.
void run(Session& session, const std::vector<PlannedStep>& steps, const Transaction& transaction,
         const RunOptions& options);
// The same, building the transaction first.
void run(Session& session, const std::vector<PlannedStep>& steps, const RunOptions& options);

// The first line of a server's or a driver's message, without its severity word: what the tool shows.
std::string first_line(std::string_view message);

}  // namespace brinsql::tool
