// The run package of a scheduled report: VOR4_BATCH_PACKAGE<time stamp>, whose procedure RUN the report's
// job calls. It calls the batch user package in the order every run follows: the report's validity, its
// owner's limits, the owner's expired runs, the run opened, each query into its result table, and last
// the next run scheduled, with `error` TRUE when opening the run or a query raised.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brinsql::tool {

struct RunPackageQuery {
  std::string query_id;  // BQ_ID
  int number = 0;        // within the report, from 1: part of its views' and tables' names
  std::string create_table_cols;
  std::string insert_values;           // in terms of batch_rec, the current row of the view
  std::optional<std::string> sumo_id;  // when the query has a summary view
};

struct RunPackage {
  std::string time_stamp;  // YYMMDDHHMISS
  std::string repository_schema;
  std::string report_id;  // BR_ID
  std::string report_name;
  std::vector<RunPackageQuery> queries;
};

// "VOR4_BATCH_PACKAGE" and the time stamp.
std::string run_package_name(const std::string& time_stamp);
// "VOR4_B" + time stamp + "Q" + query number, and its base ("V1") and summary ("V2") views.
std::string query_prefix(const std::string& time_stamp, int query_number);

// The package as a script in the native client's form: specification, "/", body, "/".
std::string run_package_script(const RunPackage& package);

}  // namespace brinsql::tool
