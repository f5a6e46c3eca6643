#include "output/render.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "classes.h"

namespace brinsql::tool {

std::string one_line(std::string sql) {
  for (char& c : sql)
    if (c == '\n' || c == '\t') c = ' ';
  return sql;
}

std::string step_line(std::size_t index, const InstallStep& step, const std::string& sql) {
  auto name = class_name(step.stepClass);
  return fmt::format("{}\t{}\t{}\t{}\n", index, name ? *name : "?", step.objectName, one_line(sql));
}

nlohmann::json step_json(std::size_t index, const InstallStep& step, const std::string& sql) {
  auto name = class_name(step.stepClass);
  return {{"index", index},
          {"class", name ? std::string(*name) : std::to_string(step.stepClass)},
          {"code", step.stepClass},
          {"object", step.objectName},
          {"statement", sql}};
}

std::string chain_line(std::size_t index, const UpgradeStep& s) {
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", index, s.version, s.targetVersion ? s.targetVersion : "-",
                     s.action, s.mode, s.sqlText ? one_line(s.sqlText) : "-");
}

nlohmann::json chain_json(std::size_t index, const UpgradeStep& s) {
  return {{"index", index},
          {"version", s.version},
          {"targetVersion", s.targetVersion ? nlohmann::json(s.targetVersion) : nlohmann::json()},
          {"action", s.action},
          {"mode", s.mode},
          {"statement", s.sqlText ? nlohmann::json(s.sqlText) : nlohmann::json()}};
}

nlohmann::json transaction_json(const Transaction& transaction) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < transaction.size(); ++i) {
    const PlannedStep* s = transaction.step(i);
    out.push_back({{"index", s ? nlohmann::json(s->index) : nlohmann::json()},
                   {"class", s ? nlohmann::json(std::string(class_name(s->step_class).value_or("?")))
                               : nlohmann::json()},
                   {"object", s ? nlohmann::json(s->object) : nlohmann::json()},
                   {"statement", std::string(transaction.statement(i))}});
  }
  return out;
}

nlohmann::json run_report_json(const RunReport& r) {
  auto optional = [](const std::optional<std::string>& s) {
    return s ? nlohmann::json(*s) : nlohmann::json();
  };
  nlohmann::json out = {
      {"operation", r.operation},
      {"target",
       {{"schema", r.schema.empty() ? nlohmann::json() : nlohmann::json(r.schema)},
        {"connection", r.connection},
        {"dialect", r.dialect}}},
      {"outcome", r.outcome},
      {"statements", r.statements},
      {"seconds", r.seconds},
      {"error", r.error ? nlohmann::json{{"message", *r.error}, {"step", r.step ? *r.step : nlohmann::json()}}
                        : nlohmann::json()}};
  if (!r.removes.empty()) out["removes"] = r.removes;
  if (!r.skipped.empty()) out["skipped"] = r.skipped;
  if (r.release_from)
    out["release"] = {{"from", optional(r.release_from)}, {"reached", optional(r.release_reached)}};
  return out;
}

nlohmann::json listing_json(const UpgradeListing& l) {
  auto optional = [](const std::optional<std::string>& s) {
    return s ? nlohmann::json(*s) : nlohmann::json();
  };
  nlohmann::json steps = nlohmann::json::array();
  for (const ListedStep& s : l.steps)
    steps.push_back({{"index", s.index},
                     {"version", s.version},
                     {"targetVersion", optional(s.target)},
                     {"reaches", s.reaches},
                     {"action", s.action},
                     {"actionName", s.action_name},
                     {"mode", s.mode},
                     {"kind", s.statement ? "statement" : "operation"},
                     {"description", s.description},
                     {"statement", optional(s.statement)},
                     {"standinRewrites", s.standin_rewrites}});
  return {{"release", l.release},
          {"minimumCodeVersion", optional(l.min_code_version)},
          {"chainEnd", l.chain_end},
          {"state", std::string(to_string(l.state))},
          {"steps", steps}};
}

std::string format_listing(const UpgradeListing& listing,
                           const std::vector<std::pair<std::string, std::string>>& facts) {
  std::vector<std::pair<std::string, std::string>> head = facts;
  head.emplace_back("Release", listing.release);
  if (listing.min_code_version) head.emplace_back("Minimum code version", *listing.min_code_version);
  head.emplace_back("Chain ends at", listing.chain_end);
  std::string state;
  switch (listing.state) {
    case UpgradeState::Pending:
      state = listing.steps.size() == 1
                  ? "pending: 1 step, index " + std::to_string(listing.steps.front().index)
                  : "pending: " + std::to_string(listing.steps.size()) + " steps, index " +
                        std::to_string(listing.steps.front().index) + " to " +
                        std::to_string(listing.steps.back().index);
      state += ", reaching " + listing.steps.back().reaches;
      break;
    case UpgradeState::UpToDate:
      state = "up to date: nothing to run";
      break;
    case UpgradeState::Newer:
      state = "newer than this library, whose upgrade chain ends at " + listing.chain_end +
              ": use the library of the repository's release";
      break;
    case UpgradeState::NoStep:
      state = "no step of the chain applies to this release";
      break;
    case UpgradeState::NotALabel:
      state = "not a version label: no step applies";
      break;
  }
  head.emplace_back("State", state);
  std::size_t key_width = 0;
  for (const auto& [key, value] : head) key_width = std::max(key_width, key.size());
  std::ostringstream out;
  for (const auto& [key, value] : head)
    out << key << std::string(key_width - key.size() + 2, ' ') << value << '\n';
  if (listing.steps.empty()) return out.str();

  const std::vector<std::string> titles = {"Index", "Version", "Reaches",    "Action",
                                           "Mode",  "Kind",    "Description"};
  std::vector<std::vector<std::string>> rows;
  for (const ListedStep& s : listing.steps)
    rows.push_back({std::to_string(s.index), s.version, s.reaches,
                    std::to_string(s.action) + (s.action_name.empty() ? "" : " " + s.action_name),
                    std::to_string(s.mode), s.statement ? "statement" : "operation", s.description});
  out << '\n' << bordered_table(titles, rows, {true, false, false, false, true, false, false});
  return out.str();
}

std::string bordered_table(const std::vector<std::string>& titles,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<bool>& right) {
  std::ostringstream out;
  std::vector<std::size_t> width;
  for (const std::string& t : titles) width.push_back(t.size());
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  auto rule = [&] {
    out << '+';
    for (std::size_t w : width) out << std::string(w + 2, '-') << '+';
    out << '\n';
  };
  auto line = [&](const std::vector<std::string>& cells) {
    out << '|';
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string pad(width[c] - cells[c].size(), ' ');
      out << ' ' << (right[c] ? pad + cells[c] : cells[c] + pad) << " |";
    }
    out << '\n';
  };
  rule();
  line(titles);
  rule();
  for (const auto& row : rows) line(row);
  rule();
  return out.str();
}

}  // namespace brinsql::tool
