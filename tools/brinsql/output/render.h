// What the commands print: the text tables and the JSON documents of every command, in one place.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brinsql/brinsql.h"
#include "operation.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

// A statement on one line: newlines and tabs become blanks.
std::string one_line(std::string sql);

// `steps`: one install step, as a line of the listing and as a JSON object. `sql` is what is shown
// (the template, or its expansion).
std::string step_line(std::size_t index, const InstallStep& step, const std::string& sql);
nlohmann::json step_json(std::size_t index, const InstallStep& step, const std::string& sql);

// `steps --chain`: one upgrade step.
std::string chain_line(std::size_t index, const UpgradeStep& step);
nlohmann::json chain_json(std::size_t index, const UpgradeStep& step);

// `script --json`: every statement of the transaction, each with its step (null for the target's own).
nlohmann::json transaction_json(const Transaction& transaction);

// `run --json`: the outcome of one run.
struct RunReport {
  std::string operation;
  std::string schema;      // the schema meant: --schema, or the connection's current one once read
  std::string connection;  // native or odbc
  std::string dialect;
  std::string outcome;         // committed, up to date, refused (nothing sent), rolled back
  std::size_t statements = 0;  // statements sent, up to the one that failed
  double seconds = 0;
  std::optional<std::string> error;
  std::optional<nlohmann::json> step;                        // the failing step
  std::string removes;                                       // drop, demo-drop: what the run removes
  std::vector<std::string> skipped;                          // drop --skip-missing: the objects not there
  std::optional<std::string> release_from, release_reached;  // upgrade
};
nlohmann::json run_report_json(const RunReport& report);

// `upgrade-plan` and `info`: the listing as JSON, and as a bordered table with a heading of key facts;
// `facts` come first in the heading.
nlohmann::json listing_json(const UpgradeListing& listing);
std::string format_listing(const UpgradeListing& listing,
                           const std::vector<std::pair<std::string, std::string>>& facts);

// A bordered table: a row of titles, then the rows; columns whose flag in `right` is set are aligned right.
std::string bordered_table(const std::vector<std::string>& titles,
                           const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

}  // namespace brinsql::tool
