// The upgrade's preflight: before anything changes, every table, view and column of the prior release that
// the chain's statements and the tool's own operations read is looked up in the repository's schema, and
// everything missing is named at once. What the chain's statements read the generator derives from them
// (catalogue_facts.h, prior_reads()); what the operations read, each operation's entry declares
// (upgrade/actions.h). The catalog query is the dialect's (CatalogQueries::missing_columns).
#pragma once

#include <string>
#include <vector>

#include "session.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

class CatalogQueries;

// A table or view of the prior release and the columns an upgrade reads from it.
struct PriorRelation {
  std::string name;
  bool view = false;
  std::vector<std::string> columns;
};

// The prior release's layout that the upgrade reads, relations and columns in the order the chain first
// reads them.
const std::vector<PriorRelation>& prior_layout();

// What the schema first on the session's search path lacks of the prior layout, within the session's open
// transaction: "table VOR_OBJS" or "view KEM_GRANTS" for a missing relation (its columns are not listed
// again), "column VOR_OBJS.OBJ_NAME" for a missing column. Empty when everything is there.
std::vector<std::string> missing_prior_objects(Session& session);

// The upgrade refused because the prior repository lacks what it reads.
class PriorLayoutIncomplete : public UpgradeRefused {
 public:
  explicit PriorLayoutIncomplete(const std::vector<std::string>& missing);
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  std::vector<std::string> missing_;
};

// Throws PriorLayoutIncomplete naming everything missing; the hook of the upgrade run.
void check_prior_layout(Session& session);

// Keeps every writer out of the prior tables the upgrade reads, for the rest of the session's open
// transaction, so that no row written during the run is left behind: one lock on them all, waited for at
// most `timeout_seconds`, after which the upgrade is refused (UpgradeRefused) with nothing read or changed.
void lock_prior_tables(Session& session, const CatalogQueries& catalog, int timeout_seconds);

// The preflight's finding for info: the missing objects of the repository in `schema` (empty: the search
// path's first), read in a transaction of its own that is rolled back.
std::vector<std::string> preflight_upgrade(Session& session, const std::string& schema);

}  // namespace brinsql::tool
