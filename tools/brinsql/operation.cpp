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
#include "script_transaction.h"

namespace brinsql::tool {

namespace {

std::string describe(const PlannedStep& s) {
  auto name = class_name(s.step_class);
  std::string out = std::string(s.derived ? "the drop of the key added by step " : "step ") +
                    std::to_string(s.index) + " (" + std::string(name ? *name : "?");
  if (!s.object.empty()) out += ", " + s.object;
  return out + ")";
}

constexpr std::uint64_t kMaxScriptSize = std::uint64_t{1} << 30;

std::string read_script(const std::filesystem::path& dir, const std::string& name) {
  // The name comes from the library; it must stay a plain file name inside the script directory.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == "." || name == "..")
    throw std::runtime_error("the data script name \"" + name + "\" is not a plain file name");
  std::string fault;
  std::string text = read_regular_file((dir / name).string(), kMaxScriptSize, fault);
  if (!fault.empty())
    throw ScriptError("cannot read the data script " + in_quotes((dir / name).string()) + ": " + fault);
  return text;
}

}  // namespace

StepFailed::StepFailed(const PlannedStep& step, const std::string& message)
    : std::runtime_error(describe(step) + " failed: " + message), step_(step), message_(message) {}

std::vector<PlannedStep> plan(std::span<const InstallStep> steps, const Operation& op, const Target& target) {
  std::vector<PlannedStep> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InstallStep& s = steps[i];
    if (std::find(op.classes.begin(), op.classes.end(), s.stepClass) == op.classes.end()) continue;
    PlannedStep p{i, s.stepClass, s.objectName, {}};
    try {
      p.sql = s.stepClass == DemoDataScript ? std::string(s.sqlText) : expand(s.sqlText, s.stepClass, target);
    } catch (const ExpandError& e) {
      throw ExpandError(describe(p) + ": " + e.what());
    }
    out.push_back(std::move(p));
  }
  const bool cascades = std::all_of(out.begin(), out.end(), [](const PlannedStep& p) {
    if (p.step_class != DemoDropTable) return true;
    std::string lower = p.sql;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("cascade") != std::string::npos;
  });
  if (!cascades) {
    install_facts(steps);  // the demonstration keys below are those of this catalogue
    std::vector<PlannedStep> key_drops;
    for (const DemoForeignKeyFact& key : demo_foreign_keys())
      key_drops.push_back({key.step, DemoCreateIndex, key.table,
                           "ALTER TABLE " + std::string(key.table) + " DROP CONSTRAINT " + key.name, true});
    auto first_drop = std::find_if(out.begin(), out.end(),
                                   [](const PlannedStep& p) { return p.step_class == DemoDropTable; });
    out.insert(first_drop, key_drops.begin(), key_drops.end());
  }
  return out;
}

std::string script_statement(const PlannedStep& step, Dialect dialect) {
  const ServerDialect& d = dialect_for(dialect);
  if (step.step_class == DemoDataScript) return d.include_script(step.sql);
  return d.script_statement(step.sql, step.step_class);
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

void run(Session& session, const std::vector<PlannedStep>& steps, const RunOptions& options) {
  // Every statement of the transaction, each with the step it belongs to (none for the target's own).
  std::vector<std::string> owned;  // texts not held by the steps: the search path, prelude, scripts
  std::vector<std::pair<std::size_t, const PlannedStep*>> origin;  // into `owned` or the step's sql
  auto add_owned = [&](std::string sql, const PlannedStep* step) {
    origin.emplace_back(owned.size(), step);
    owned.push_back(std::move(sql));
  };
  for (const std::string& statement : options.prologue) add_owned(statement, nullptr);
  constexpr std::size_t kStepText = static_cast<std::size_t>(-1);
  for (const PlannedStep& s : steps) {
    if (auto instead = options.substitute ? options.substitute(s) : std::nullopt) {
      add_owned(std::move(*instead), &s);
    } else if (s.step_class == DemoDataScript) {
      for (std::string& statement : split_script(read_script(options.script_dir, s.sql))) {
        // The operation's transaction commits at its end, for the script too.
        const ScriptTransaction control = script_transaction(statement);
        if (control == ScriptTransaction::Commit) continue;
        if (control == ScriptTransaction::Other)
          throw std::runtime_error("the data script " + s.sql + " holds \"" + statement +
                                   "\", which would end the operation's transaction");
        add_owned(std::move(statement), &s);
      }
    } else {
      origin.emplace_back(kStepText, &s);
    }
  }
  for (const std::string& statement : options.epilogue) add_owned(statement, nullptr);

  std::vector<std::string_view> statements;
  statements.reserve(origin.size());
  for (const auto& [at, step] : origin) statements.push_back(at == kStepText ? step->sql : owned[at]);

  // Progress counts steps: a step is done when its last statement is.
  std::function<void(std::size_t)> done;
  if (options.progress && !steps.empty()) {
    done = [&](std::size_t n) {
      const PlannedStep* step = origin[n - 1].second;
      const bool last_of_step = step && (n == origin.size() || origin[n].second != step);
      if (last_of_step)
        options.progress(static_cast<std::size_t>(step - steps.data()) + 1, steps.size(), *step);
    };
  }
  try {
    session.run_transaction(statements, done);
  } catch (const BatchFailed& e) {
    const PlannedStep* step = e.index() < origin.size() ? origin[e.index()].second : nullptr;
    if (step == nullptr) throw DatabaseError(e.what());
    throw StepFailed(*step, e.what());
  }
}

}  // namespace brinsql::tool
