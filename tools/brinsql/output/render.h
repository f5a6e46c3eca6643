// What the commands print: the text tables and the JSON documents of every command, in one place.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "batch/schedule.h"
#include "brinsql/brinsql.h"
#include "jobs/queue.h"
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

// `script --json`: the planned statements.
nlohmann::json planned_json(const std::vector<PlannedStep>& steps);

// `upgrade-plan` and `info`: the listing as JSON, and as a bordered table with a heading of key facts;
// `facts` come first in the heading.
nlohmann::json listing_json(const UpgradeListing& listing);
std::string format_listing(const UpgradeListing& listing,
                           const std::vector<std::pair<std::string, std::string>>& facts);

// A bordered table: a row of titles, then the rows; columns whose flag in `right` is set are aligned right.
std::string bordered_table(const std::vector<std::string>& titles,
                           const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

// `jobs list`.
nlohmann::json jobs_json(const std::vector<Job>& jobs);
std::string jobs_table(const std::vector<Job>& jobs);

// `batch list`: the reports, each with its runs, their states and result tables.
nlohmann::json reports_json(const std::vector<ListedReport>& reports);
std::string reports_text(const std::vector<ListedReport>& reports);

}  // namespace brinsql::tool
