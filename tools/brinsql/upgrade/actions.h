// The tool's own operations of the upgrade chain, by their action codes, and the state they share while
// the chain runs.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brinsql/brinsql.h"
#include "catalogue_facts.h"
#include "dialect/dialect.h"
#include "expand.h"
#include "session.h"

namespace brinsql::tool {

// The sequence that numbers the repository's rows.
inline constexpr const char* kIdSequence = "VOR4_ID_SEQ";

// What the operations of one run share.
struct Run {
  Session& session;
  std::span<const InstallStep> install;
  std::span<const InstallFact> facts;  // of the install steps, index by index
  const Target& target;
  const CatalogQueries& catalog;
  std::set<std::string> copied_tables;  // the tables that the chain's copies fill
  std::vector<bool> executed;           // the install steps that the operations have executed
  std::string detail;                   // what the current operation is executing
};

// A column of the prior repository that an operation reads; column "" for the relation itself.
struct PriorColumn {
  std::string relation;
  std::string column;
  bool operator==(const PriorColumn&) const = default;
};

// One action code of the chain: its name, what it does and, for a code that carries no statement, the
// operation that the tool performs for it and what that operation reads of the prior repository. The one
// table of these (chain_actions()) is where the tool names, describes and performs every code.
struct ToolOperation {
  UpgradeAction code;
  std::string_view name;     // "CreateTables"
  std::string_view summary;  // what a step of the code does
  void (*perform)(Run&);     // null for the codes that carry a statement
  // The prior repository's columns that `perform` reads, in the order it reads them; null for none.
  std::vector<PriorColumn> (*reads)() = nullptr;
};

// Every action code of the chain, in the order of the codes.
std::span<const ToolOperation> chain_actions();

// The operation of an action code; null for a code that names no operation.
const ToolOperation* find_tool_operation(int code);

// Actions 1, 2 and 3 carry a statement (the codes of chain_actions() without an operation); every other
// action is an operation of the tool.
bool carries_statement(const UpgradeStep& s);

// Runs one step of the chain on `run.session`: `instead` where given, else the step's statement (expanded
// as `statement`), else its operation.
void run_chain_step(Run& run, const UpgradeStep& s, const std::string& statement,
                    const std::optional<std::string>& instead);

// What a failed step was doing, for its message: its operation's summary and `detail`, either of them.
std::string step_detail(const UpgradeStep& s, const std::string& detail);

// The single value of a query; a DatabaseError where the query gives anything else.
std::string scalar(Session& session, const std::string& sql);

// A description of install step `i` for messages: "install step 12 CreateTable VOR4_BAS".
std::string describe_install_step(std::span<const InstallStep> install, std::size_t i);
// The same for the steps of one statement, which are of one class and one object: "install steps 262, 263
// and 264 AddConstraint VOR4_VOR_USERS" (one step: as above).
std::string describe_install_steps(std::span<const InstallStep> install, std::span<const std::size_t> steps);

// What each step of the chain does, in a few words: for a copy the table it fills ("fills
// VOR4_VOR_USERS"), for another statement its verb and object, for an operation its action's name
// ("CreateTables"). `facts` are the chain's (upgrade_facts()), step by step.
std::vector<std::string> step_labels(std::span<const UpgradeStep> chain, std::span<const UpgradeFact> facts);

// The tables the chain's copies fill.
std::set<std::string> copied_tables(std::span<const UpgradeFact> chain);

}  // namespace brinsql::tool
