// The upgrade over several connections: the chain's work is built in a staging schema of its own, with
// statements that touch different tables running at once, and moved into the repository's schema in one
// transaction at the end. Until that transaction commits, the repository's schema is as it was; a run
// that fails removes the staging schema again, and a run that was cut short leaves it for the next run to
// remove.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "upgrade/actions.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

// The staging schema of an upgrade of the schema with this oid, and the comment that marks it as one.
std::string staging_schema_name(const std::string& schema_oid);
inline constexpr const char* kStagingComment = "brinsql: the staging schema of an upgrade in progress";

// What a unit of work takes while it runs: each relation it names, shared (read; an index built on it)
// or exclusive (written, or altered). A barrier runs alone, after every unit before it and before every
// unit after it.
struct UnitAccess {
  std::map<std::string, bool> relations;  // upper-case name -> exclusive
  bool barrier = false;
  // Runs on the first connection: a unit that draws from a sequence (or may: a barrier), so that the
  // numbers that a connection takes ahead of use continue from one such unit to the next, as they do in
  // one session.
  bool first_lane = false;
};

// A unit that runs alone, on the first connection.
inline UnitAccess barrier_access() { return UnitAccess{{}, true, true}; }

// The access of a unit of DML statements, from the relations that they name among `relations` (upper-case
// names; `sequences` among them are always taken exclusively, so that numbers are drawn in the chain's
// order, on the first connection): the table that a statement inserts into, updates or deletes from is
// exclusive, every other named relation shared. A statement that is not INSERT, UPDATE or DELETE makes the
// unit a barrier.
UnitAccess dml_access(const std::vector<std::string>& statements, const std::set<std::string>& relations,
                      const std::set<std::string>& sequences);

// The access of a unit of one DDL statement: every relation among `relations` that it names, each taken
// exclusively (a key, a check, a foreign key) or shared (an index); a barrier where it names none.
UnitAccess ddl_access(const std::string& sql, const std::set<std::string>& relations, bool exclusive);

// For each unit, the earlier units that it must wait for: those whose access conflicts with its own
// (exclusive against anything on the same relation), and every barrier.
std::vector<std::vector<std::size_t>> unit_dependencies(const std::vector<UnitAccess>& units);

// A unit that failed, with what it was running and what it threw.
struct LaneFailure {
  std::size_t unit = 0;
  std::string detail;
  std::exception_ptr error;
};

// Runs the units over `lanes` threads, each unit once its dependencies (unit_dependencies) have run, the
// earliest ready unit first, a unit marked `first_lane` on lane 0 (which runs no other unit while one of
// those is left): `perform(lane, unit, detail)` runs a unit
// on the lane's connection, saying in `detail` what it runs; `done(unit)` follows each unit that succeeded,
// one at a time. After the first failure no unit starts; the units running end, and every failure is
// returned.
std::vector<LaneFailure> run_in_lanes(
    std::size_t lanes, const std::vector<UnitAccess>& units,
    const std::function<void(std::size_t lane, std::size_t unit, std::string& detail)>& perform,
    const std::function<void(std::size_t unit)>& done);

// The run itself, for upgrade/run.cpp.

// What the single-transaction run has found and prepared when it hands the chain over: the repository's
// schema as the server names it, the first step, and each step's statement expanded.
struct StagedStart {
  Session& guard;  // the run's own connection: it holds the run's lock and moves the work in at the end
  std::span<const InstallStep> install;
  std::span<const InstallFact> install_known;
  std::span<const UpgradeStep> chain;
  const std::vector<std::string>& statements;
  const Target& target;  // the stand-in target, its schema as given
  const CatalogQueries& catalog;
  std::set<std::string> copied_tables;
  std::string schema;   // the repository's schema
  std::string release;  // the release it records
  std::size_t first;
  const char* reached;
  const UpgradeOptions& options;
  const std::vector<std::string>& labels;  // what each step of the chain does, for progress
};

// Whether the chain from `first` can be staged: it runs from the prior release, and the operations that
// move the work in at the end (the stored functions, the views, the completeness check) follow every
// statement that the staging schema takes.
bool can_stage(std::span<const UpgradeStep> chain, std::size_t first, const std::string& layout);

UpgradeResult run_staged_upgrade(const StagedStart& start);

}  // namespace brinsql::tool
