#include "operation.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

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

std::string read_script(const std::filesystem::path& dir, const std::string& name) {
  // The name comes from the library; it must stay a plain file name inside the script directory.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == "." || name == "..")
    throw std::runtime_error("the data script name \"" + name + "\" is not a plain file name");
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the data script " + (dir / name).string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
    static const std::string kForeignKey = " FOREIGN KEY ";
    static const std::string kAdd = " ADD CONSTRAINT ";
    std::vector<PlannedStep> key_drops;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::string_view sql = steps[i].sqlText;
      const auto add = sql.find(kAdd);
      if (steps[i].stepClass != DemoCreateIndex || add == sql.npos || sql.find(kForeignKey) == sql.npos)
        continue;
      const auto name_start = add + kAdd.size();
      const std::string name(sql.substr(name_start, sql.find(' ', name_start) - name_start));
      key_drops.push_back({i, DemoCreateIndex, steps[i].objectName,
                           "ALTER TABLE " + std::string(steps[i].objectName) + " DROP CONSTRAINT " + name,
                           true});
    }
    auto first_drop = std::find_if(out.begin(), out.end(),
                                   [](const PlannedStep& p) { return p.step_class == DemoDropTable; });
    out.insert(first_drop, key_drops.begin(), key_drops.end());
  }
  return out;
}

std::string script_statement(const PlannedStep& step, Dialect dialect) {
  if (step.step_class == DemoDataScript)
    return dialect == Dialect::PostgreSql ? "\\ir " + step.sql + "\n" : "@@" + step.sql + "\n";
  // A PL/SQL unit ends in its own semicolon; the native client runs it at the slash that follows.
  if (dialect == Dialect::Native && step.step_class == CreateFunction) return step.sql + "\n/\n";
  return step.sql + ";\n";
}

std::vector<std::string> split_script(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  enum { Code, Quote, LineComment, BlockComment, Dollar } state = Code;
  std::string dollar_tag;  // the tag of a dollar-quoted body, "$$" or "$name$"
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '\'')
          state = Quote;
        else if (c == '-' && next == '-')
          state = LineComment;
        else if (c == '/' && next == '*')
          state = BlockComment;
        else if (c == '$') {
          std::size_t end = text.find('$', i + 1);
          bool tag = end != std::string::npos;
          for (std::size_t k = i + 1; tag && k < end; ++k)
            tag = std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_';
          if (tag) {
            dollar_tag = text.substr(i, end - i + 1);
            current += dollar_tag;
            i = end;
            state = Dollar;
            continue;
          }
        } else if (c == ';') {
          auto first = current.find_first_not_of(" \t\r\n");
          if (first != std::string::npos) out.push_back(current.substr(first));
          current.clear();
          continue;
        }
        break;
      case Quote:
        if (c == '\'') state = Code;  // a doubled quote re-enters Quote at once
        break;
      case LineComment:
        if (c == '\n') state = Code;
        break;
      case Dollar:
        if (c == '$' && text.compare(i, dollar_tag.size(), dollar_tag) == 0) {
          current += dollar_tag;
          i += dollar_tag.size() - 1;
          state = Code;
          continue;
        }
        break;
      case BlockComment:
        if (c == '*' && next == '/') {
          current += "*/";
          ++i;
          state = Code;
          continue;
        }
        break;
    }
    current += c;
  }
  auto first = current.find_first_not_of(" \t\r\n");
  if (first != std::string::npos) {
    // Trailing text that is only comments is no statement.
    std::string rest = current.substr(first);
    bool only_comments = true;
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line);) {
      auto f = line.find_first_not_of(" \t\r");
      if (f != std::string::npos && line.compare(f, 2, "--") != 0) only_comments = false;
    }
    if (!only_comments) out.push_back(rest);
  }
  return out;
}

std::string prelude_installer(const Profile& profile) {
  if (profile.prelude.empty()) return {};
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the text: its version
  for (unsigned char c : profile.prelude) h = (h ^ c) * 1099511628211ull;
  const std::string marker = fmt::format("brinsql stand-in {:016x}", h);
  const std::string current = fmt::format(
      "coalesce(pg_catalog.obj_description(pg_catalog.to_regnamespace('{}'), 'pg_namespace'), '') = '{}'",
      profile.prelude_schema, marker);
  static const std::string kTag = "$brinsql_standin$";
  std::string body;
  for (const std::string& statement : split_script(profile.prelude)) {
    if (statement.find(kTag) != std::string::npos)
      throw ExpandError("the stand-in prelude holds the quoting tag " + kTag);
    body += "  EXECUTE " + kTag + statement + kTag + ";\n";
  }
  return fmt::format(
      "DO $brinsql_prelude$\nBEGIN\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "  PERFORM pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('{1}'));\n"
      "  IF {0} THEN RETURN; END IF;\n"
      "{2}"
      "  EXECUTE 'COMMENT ON SCHEMA {1} IS ''{3}''';\n"
      "END $brinsql_prelude$",
      current, profile.prelude_schema, body, marker);
}

RunOptions run_options(const Operation& op, const Target& target, std::filesystem::path script_dir) {
  RunOptions options;
  options.script_dir = std::move(script_dir);
  if (target.profile.dialect == Dialect::PostgreSql) options.schema = target.schema;
  options.prelude = prelude_installer(target.profile);
  options.prelude_schema = target.profile.prelude_schema;
  options.prologue = operation_prologue(op.name, target);
  options.epilogue = operation_epilogue(op.name, target);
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
  if (!options.schema.empty() || !options.prelude_schema.empty()) {
    std::string path = options.schema.empty() ? "\"$user\", public" : options.schema;
    if (!options.prelude_schema.empty()) path += ", " + options.prelude_schema;
    add_owned("SET LOCAL search_path TO " + path, nullptr);
  }
  for (std::string& statement : split_script(options.prelude)) add_owned(std::move(statement), nullptr);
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
