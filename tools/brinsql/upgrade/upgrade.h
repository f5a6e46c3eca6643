// The upgrade of a repository: reading the release it records, listing the steps an upgrade would run,
// and running the upgrade chain on a server whose dialect knows its catalog (the PostgreSQL stand-in).
//
// The run is one transaction. It executes every statement of the chain through the dialect's named
// rewrites (the chain is written in the native dialect only), and performs the tool's operations that the
// chain names by their codes, drawing on the install catalogue's own steps for the tables, the sequence,
// the seed rows, the keys, the checks, the indexes, the stored functions and the views. A failure rolls
// everything back and names the step.
//
// The room: versions.h (version labels and where a run starts), actions.h (the tool's operations of the
// chain), probe.cpp (the repository's release), listing.cpp (what would run), run.cpp (the transaction).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinsql/brinsql.h"
#include "dialect/dialect.h"
#include "expand.h"
#include "session.h"

namespace brinsql::tool {

// What an operation of the chain does, by its action code; empty for a code that names no operation. Both
// read the one table of action codes (chain_actions(), upgrade/actions.h).
std::string_view operation_summary(int action);
// The name of an action code ("CreateTables", "Statement"); empty for a code the chain does not use.
std::string_view action_name(int action);

// ---------------------------------------------------------------------------------------------------------
// Listing the steps that an upgrade would run.

enum class UpgradeState {
  Pending,    // steps remain to be run
  UpToDate,   // the release is the one at which the chain ends
  Newer,      // the release is above the end of the chain: a repository newer than the library
  NoStep,     // no step applies: below the chain's first step, "0.0", or in a gap
  NotALabel,  // the release is neither a version label nor "0.0"
};

std::string_view to_string(UpgradeState state);

struct ListedStep {
  std::size_t index = 0;
  std::string version;
  std::optional<std::string> target;
  std::string reaches;  // the release reached once the step has run
  int action = 0;
  std::string action_name;
  int mode = 0;
  std::optional<std::string> statement;  // the native statement, for actions 1, 2 and 3
  std::string description;
  std::vector<std::string> standin_rewrites;  // the rewrites the stand-in applies to the statement
};

struct UpgradeListing {
  std::string release;
  std::optional<std::string> min_code_version;  // when read from a repository that records one
  std::string chain_end;                        // the release at which the chain ends
  UpgradeState state = UpgradeState::NoStep;
  std::vector<ListedStep> steps;  // the steps that would run, in order
};

// The steps an upgrade from `release` would run, each chain statement with the rewrites that `profile`
// (a dialect's upgrade profile) applies to it.
UpgradeListing list_upgrade(std::span<const UpgradeStep> chain, std::string_view release,
                            const Profile& profile);

// ---------------------------------------------------------------------------------------------------------
// Reading a repository's release.

class UpgradeRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The schema holds no repository.
class NoRepository : public UpgradeRefused {
 public:
  using UpgradeRefused::UpgradeRefused;
};

// The repository's release is above the one at which the library's chain ends: it was made or upgraded by
// a newer library, which this one must not touch.
class NewerRepository : public UpgradeRefused {
 public:
  using UpgradeRefused::UpgradeRefused;
};

struct RepositoryRelease {
  std::string schema;   // the schema that holds it
  std::string layout;   // "current" (VOR4_VERSIONS) or "prior" (VOR_VERSIONS)
  std::string release;  // VER_RELEASE of the single version row
  std::optional<std::string> min_code_version;
};

// Reads the version row of the repository in `schema` (empty: the first schema of the connection's search
// path) through the dialect's catalog queries. Throws UpgradeRefused when the schema holds no repository
// or more than one version row.
RepositoryRelease read_repository(Session& session, const CatalogQueries& catalog, const std::string& schema);

// ---------------------------------------------------------------------------------------------------------
// Running the upgrade.

class UpgradeFailed : public std::runtime_error {
 public:
  UpgradeFailed(std::size_t index, std::string version, int action, std::string detail, std::string message);
  std::size_t index() const { return index_; }
  const std::string& version() const { return version_; }
  int action() const { return action_; }
  const std::string& server_message() const { return message_; }

 private:
  std::size_t index_;
  std::string version_;
  int action_;
  std::string message_;
};

// A step of a run that has ended, for its progress.
struct StepEnded {
  std::size_t done = 0;   // the run's steps ended so far, this one among them: 1 to total, each once
  std::size_t total = 0;  // the run's steps
  std::size_t index = 0;  // the step's index in the chain
  const char* version = "";
  std::string what;  // what it does (step_label in upgrade/actions.h)
};

struct UpgradeOptions {
  // Called as each step ends, in the order the steps end (over several connections, not the chain's).
  std::function<void(const StepEnded&)> progress;
  // A statement executed in place of the step at this index (its statement or its operation), where it
  // returns one: how tests force a failure at a chosen step. Unset in normal use.
  std::function<std::optional<std::string>(std::size_t index)> substitute;
  // More than one: the chain from the prior release is built over this many connections of its own,
  // opened with `connect`, in a staging schema, and moved into the repository's schema in one
  // transaction at the end (upgrade/staged.h). The statements sent over them are counted in
  // `statements_elsewhere` where it is set.
  std::size_t connections = 1;
  std::function<std::unique_ptr<Session>()> connect;
  // How long the run waits for the writers of the prior tables to finish before it is refused.
  int lock_timeout_seconds = 60;
  std::atomic<std::size_t>* statements_elsewhere = nullptr;
};

struct UpgradeResult {
  std::string from;     // the release found
  std::string reached;  // the release written
  std::size_t first = 0;
  std::size_t count = 0;  // steps run; 0 when the repository was up to date
};

// The tables whose seed rows an upgrade leaves out: the chain's copies fill them from the prior repository,
// whose own rows stand for the catalogue's.
std::set<std::string> tables_seeded_from_prior(std::span<const UpgradeStep> chain);

// Upgrades the repository in the target's schema (empty: the connection's search path) in one
// transaction. Throws UpgradeRefused, before any change, for a dialect that knows no catalog, a schema
// without a repository (NoRepository), a release above the chain's end (NewerRepository) or a release that
// no step applies to, and PriorLayoutIncomplete (preflight/upgrade_preflight.h) for a prior repository that
// lacks what the upgrade reads; UpgradeFailed, after rolling back, naming the step that failed.
UpgradeResult run_upgrade(Session& session, std::span<const InstallStep> install,
                          std::span<const UpgradeStep> chain, const Target& target,
                          const UpgradeOptions& options = {});

}  // namespace brinsql::tool
