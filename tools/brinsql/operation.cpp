/*
 * Turns a catalogue of install steps into SQL and runs it as one transaction. plan picks and
 * expands the steps of an operation, run_options gathers the statements sent around them, and
 * Transaction flattens both into one ordered list that remembers the step behind each statement.
 * run uses that record to report progress and to name the step that failed. A Transaction points
 * into the vector of steps it was built from, so that vector must stay alive and unchanged while
 * it is used.
 */
#include "operation.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>

#include "catalogue_facts.h"
#include "dialect/dialect.h"
#include "printable.h"
#include "regular_file.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

// Where a statement of a transaction is held: in the step's own text rather than among the owned texts.
constexpr std::size_t kStepText = static_cast<std::size_t>(-1);

// Where a statement's first word stands, past the blanks and comments that lead it.
std::size_t first_word(std::string_view sql) {
  // Ends at sql.size() when there is nothing but blanks and comments, or when a comment is never
  // closed. For "-- x" with COMMIT on the next line it returns 5.
  std::size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      const auto end = sql.find('\n', i);
      i = end == sql.npos ? sql.size() : end + 1;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const auto end = sql.find("*/", i + 2);
      i = end == sql.npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

// The statement's words of transaction control, upper case ("COMMIT", "SET TRANSACTION"); empty for any
// other statement.
std::string transaction_control(std::string_view sql) {
  std::vector<std::string> words;
  std::size_t i = first_word(sql);
  while (words.size() < 2 && i < sql.size()) {
    std::size_t end = i;
    while (end < sql.size() && (std::isalpha(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
    if (end == i) break;
    words.push_back(upper(std::string(sql.substr(i, end - i))));
    i = end;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  }
  if (words.empty()) return {};
  static const char* const kAlone[] = {"BEGIN", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT", "RELEASE"};
  for (const char* w : kAlone)
    if (words[0] == w) return words[0];
  // These also begin ordinary statements, so the second word decides: "SET search_path" is let
  // through, "set transaction read only" is not.
  static const char* const kWithTransaction[] = {"START", "SET", "PREPARE"};
  if (words.size() == 2 && words[1] == "TRANSACTION")
    for (const char* w : kWithTransaction)
      if (words[0] == w) return words[0] + " TRANSACTION";
  return {};
}

constexpr std::uint64_t kMaxScriptSize = std::uint64_t{1} << 30;

std::string read_script(const std::filesystem::path& dir, const std::string& name) {
  // The name comes from the library; it must stay a plain file name inside the script directory.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == "." || name == "..")
    throw ScriptError("the data script name " + in_quotes(name) + " is not a plain file name");
  std::string fault;
  std::string text = read_regular_file((dir / name).string(), kMaxScriptSize, fault);
  if (!fault.empty())
    throw ScriptError("cannot read the data script " + in_quotes((dir / name).string()) + ": " + fault);
  return text;
}

}  // namespace

// The number is the step's place in the catalogue, not in the plan: "step 12 (?, T)" is catalogue
// index 12 on object T, of a class without a name.
std::string describe(const PlannedStep& s) {
  auto name = class_name(s.step_class);
  std::string out = std::string(s.derived ? "the drop of the key added by step " : "step ") +
                    std::to_string(s.index) + " (" + std::string(name ? *name : "?");
  if (!s.object.empty()) out += ", " + s.object;
  return out + ")";
}

std::vector<std::string> data_script_statements(const std::filesystem::path& dir, const std::string& name) {
  const std::string text = read_script(dir, name);
  std::vector<std::string> statements = split_script(text);
  // Each statement is the script's own text from its first non-blank character on, in order.
  std::size_t at = 0;
  for (const std::string& statement : statements) {
    // Searching from the end of the previous statement ties repeated statements to their own
    // occurrences, which keeps the reported line right.
    const std::size_t found = text.find(statement, at);
    if (found != std::string::npos) at = found;
    const std::string control = transaction_control(statement);
    if (!control.empty()) {
      const std::size_t word = at + first_word(statement);
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(word), '\n');
      throw ScriptError("the data script " + (dir / name).string() + " holds transaction control (" +
                        control + ") at line " + std::to_string(line) +
                        "; the tool runs the script inside the operation's own transaction");
    }
    if (found != std::string::npos) at += statement.size();
  }
  return statements;
}

// Text such as "ERROR:  no such table" with more lines below becomes "no such table"; a severity
// with nothing after it leaves an empty string.
std::string first_line(std::string_view message) {
  std::string line(message.substr(0, message.find('\n')));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  for (const char* severity : {"ERROR:", "FATAL:", "PANIC:"})
    if (line.rfind(severity, 0) == 0) {
      line.erase(0, std::string_view(severity).size());
      line.erase(0, line.find_first_not_of(' '));
    }
  return line;
}

StepFailed::StepFailed(const PlannedStep& step, const std::string& message, std::size_t statement)
    : std::runtime_error(describe(step) + " failed: " + first_line(message)),
      step_(step),
      message_(message),
      statement_(statement) {}

std::vector<PlannedStep> plan(std::span<const InstallStep> steps, const Operation& op, const Target& target) {
  std::vector<PlannedStep> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InstallStep& s = steps[i];
    if (std::find(op.classes.begin(), op.classes.end(), s.stepClass) == op.classes.end()) continue;
    PlannedStep p{i, s.stepClass, s.objectName, {}};
    try {
      // For a data script sqlText is a file name rather than SQL, so it is kept unexpanded for
      // Transaction to resolve against the script directory.
      p.sql = s.stepClass == DemoDataScript ? std::string(s.sqlText) : expand(s.sqlText, s.stepClass, target);
    } catch (const ExpandError& e) {
      throw ExpandError(describe(p) + ": " + e.what());
    }
    out.push_back(std::move(p));
  }
  // True also when no table is dropped. A single drop without the word, in any letter case, makes
  // it false and brings in the key drops below.
  const bool cascades = std::all_of(out.begin(), out.end(), [](const PlannedStep& p) {
    if (p.step_class != DemoDropTable) return true;
    std::string lower = p.sql;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("cascade") != std::string::npos;
  });
  if (!cascades) {
    install_facts(steps);  // the demonstration keys below are those of this catalogue
    // Each entry carries the index of the step that added the key, and the final true marks it as
    // derived, which describe words differently.
    std::vector<PlannedStep> key_drops;
    for (const DemoForeignKeyFact& key : demo_foreign_keys())
      key_drops.push_back({key.step, DemoCreateIndex, key.table,
                           "ALTER TABLE " + std::string(key.table) + " DROP CONSTRAINT " + key.name, true});
    // Without CASCADE a table cannot be dropped while another's foreign key refers to it, so the
    // keys go first. A drop step is sure to be found, because `cascades` is false only if there is
    // one.
    auto first_drop = std::find_if(out.begin(), out.end(),
                                   [](const PlannedStep& p) { return p.step_class == DemoDropTable; });
    out.insert(first_drop, key_drops.begin(), key_drops.end());
  }
  return out;
}

RunOptions run_options(const Operation& op, const Target& target, std::filesystem::path script_dir) {
  const ServerDialect& dialect = dialect_for(target.profile.dialect);
  RunOptions options;
  options.script_dir = std::move(script_dir);
  options.prologue = dialect.session_setup(target);
  if (std::string installer = dialect.prelude_installer(target.profile); !installer.empty())
    options.prologue.push_back(std::move(installer));
  for (std::string& statement : dialect.prologue(op.id, target))
    options.prologue.push_back(std::move(statement));
  options.epilogue = dialect.epilogue(op.id, target);
  return options;
}

Transaction::Transaction(const std::vector<PlannedStep>& steps, const RunOptions& options) {
  auto add_owned = [&](std::string sql, const PlannedStep* step) {
    // The slot number is taken before the push, so the first text gets 0. A number stays valid
    // when owned_ moves its strings as it grows; a pointer would not.
    origin_.emplace_back(owned_.size(), step);
    owned_.push_back(std::move(sql));
  };
  for (const std::string& statement : options.prologue) add_owned(statement, nullptr);
  for (const PlannedStep& s : steps) {
    // A substitute wins over the other cases, so a replaced data script is not even opened here.
    if (auto instead = options.substitute ? options.substitute(s) : std::nullopt) {
      add_owned(std::move(*instead), &s);
    } else if (s.step_class == DemoDataScript) {
      for (std::string& statement : data_script_statements(options.script_dir, s.sql))
        add_owned(std::move(statement), &s);
    } else {
      origin_.emplace_back(kStepText, &s);
    }
  }
  for (const std::string& statement : options.epilogue) add_owned(statement, nullptr);
}

std::string_view Transaction::statement(std::size_t i) const {
  const auto& [at, step] = origin_[i];
  return at == kStepText ? std::string_view(step->sql) : std::string_view(owned_[at]);
}

std::vector<std::string_view> Transaction::statements() const {
  std::vector<std::string_view> out;
  out.reserve(origin_.size());
  for (std::size_t i = 0; i < origin_.size(); ++i) out.push_back(statement(i));
  return out;
}

// The Transaction is complete before the session is used, so an unreadable script, or one with
// transaction control, throws before this call sends any statement.
void run(Session& session, const std::vector<PlannedStep>& steps, const RunOptions& options) {
  run(session, steps, Transaction(steps, options), options);
}

void run(Session& session, const std::vector<PlannedStep>& steps, const Transaction& transaction,
         const RunOptions& options) {
  // Progress counts steps: a step is done when its last statement is.
  std::function<void(std::size_t)> done;
  if (options.progress && !steps.empty()) {
    // n counts the statements done, so n - 1 is the last one and n the next. With two prologue
    // statements, a step A of one statement, a script B of three and one epilogue statement, n = 3
    // reports A as 1 of 2, n = 4 and 5 report nothing, and n = 6 reports B as 2 of 2.
    done = [&](std::size_t n) {
      const PlannedStep* step = transaction.step(n - 1);
      const bool last_of_step = step && (n == transaction.size() || transaction.step(n) != step);
      // The subtraction is valid only if `transaction` was built from this same `steps` vector.
      if (last_of_step)
        options.progress(static_cast<std::size_t>(step - steps.data()) + 1, steps.size(), *step);
    };
  }
  try {
    session.run_transaction(transaction.statements(), done);
  } catch (const BatchFailed& e) {
    const bool at_commit = e.index() >= transaction.size();
    const PlannedStep* step = at_commit ? nullptr : transaction.step(e.index());
    // Prologue and epilogue statements belong to no step, so their failures end up here along with
    // a failed commit.
    if (step == nullptr) throw TransactionFailed(e.index(), at_commit, first_line(e.what()));
    throw StepFailed(*step, e.what(), e.index());
  }
}

}  // namespace brinsql::tool
