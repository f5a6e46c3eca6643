// Reading the release that a repository records: the current layout's VOR4_VERSIONS or the prior
// release's VOR_VERSIONS, through the dialect's catalog queries.
#include "upgrade/probe.h"

#include "upgrade/actions.h"

namespace brinsql::tool {

namespace {

// The catalog query must yield exactly one value, since scalar() throws a DatabaseError for
// anything else; absence is therefore a value other than "1", not an empty result.
bool relation_exists(Session& session, const CatalogQueries& catalog, const char* name) {
  return scalar(session, catalog.relation_exists(name)) == "1";
}

}  // namespace

RepositoryRelease read_release(Session& session, const CatalogQueries& catalog, const std::string& schema,
                               bool lock) {
  RepositoryRelease r;
  r.schema = scalar(session, catalog.current_schema());
  // With no current schema reported, the caller's name stands in, so that messages still name one.
  if (r.schema.empty()) r.schema = schema;
  for (const char* table : {"VOR4_VERSIONS", "VOR_VERSIONS"})
    if (lock && relation_exists(session, catalog, table)) session.execute(catalog.lock_exclusive(table));
  // Asked again after the locks: waiting for one may have let another upgrade commit, and the
  // layout must be judged by what it left. Where both tables exist, the current layout wins.
  const bool current = relation_exists(session, catalog, "VOR4_VERSIONS");
  if (!current && !relation_exists(session, catalog, "VOR_VERSIONS"))
    throw NoRepository("schema \"" + r.schema +
                       "\" holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists");
  r.layout = current ? "current" : "prior";
  const std::string table = current ? "VOR4_VERSIONS" : "VOR_VERSIONS";
  // The current layout is taken to have the column; in the prior one it is looked up, because
  // selecting a missing column would fail the query.
  const bool has_min =
      current || scalar(session, catalog.column_exists("VOR_VERSIONS", "VER_MIN_CODE_VER")) == "1";
  const ResultRows rows = session.query("SELECT VER_RELEASE" +
                                        std::string(has_min ? ", VER_MIN_CODE_VER" : "") + " FROM " + table);
  if (rows.size() != 1)
    throw UpgradeRefused(table + " holds " + std::to_string(rows.size()) +
                         " rows; a repository records one release");
  // A NULL release becomes "", which is left to the caller to judge. The second field exists only
  // if the column was selected.
  r.release = rows[0][0].value_or("");
  if (has_min) r.min_code_version = rows[0][1];
  return r;
}

RepositoryRelease read_repository(Session& session, const CatalogQueries& catalog,
                                  const std::string& schema) {
  return read_and_roll_back(session, [&] {
    session.execute(catalog.set_search_path(schema));
    return read_release(session, catalog, schema, false);
  });
}

}  // namespace brinsql::tool
