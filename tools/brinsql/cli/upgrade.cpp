// info and upgrade-plan: where a repository stands, and what an upgrade from a release would run.
#include "upgrade/upgrade.h"

#include <fmt/ranges.h>

#include "cli/command.h"
#include "cli/preflight.h"
#include "dialect/dialect.h"
#include "dialect/staging.h"
#include "output/render.h"
#include "preflight/upgrade_preflight.h"
#include "printable.h"
#include "upgrade/staged.h"

namespace brinsql::tool {

namespace {

// The dialect whose catalog the upgrade is planned and run with: the stand-in's.
const CatalogQueries& upgrade_catalog() { return *server_dialect().catalog(); }

// Success where the chain brings the release to its end, or the release is there already; a release
// above the chain's end has its own status, and one out of the chain's reach is refused.
int listing_exit_code(const UpgradeListing& l) {
  if (l.state == UpgradeState::Newer) return kExitNewerRepository;
  return l.state == UpgradeState::Pending || l.state == UpgradeState::UpToDate ? kExitOk : kExitRefused;
}

struct PlanOptions {
  std::string release;
  bool json = false;
};

int plan_from_release(const PlanOptions& o, const GlobalOptions& g) {
  Library lib(library_path(g));
  const UpgradeListing listing = list_upgrade(lib.upgrade(), o.release, upgrade_catalog().upgrade_profile());
  if (listing.state == UpgradeState::NotALabel)
    throw UsageError(in_quotes(o.release) +
                     " is not a version label (five numbers joined by dots, as 3.1.14.0.10)");
  if (o.json)
    say(stdout, "{}\n", listing_json(listing).dump(2));
  else
    say(stdout, "{}", format_listing(listing, {}));
  return listing_exit_code(listing);
}

// The staging schema that an upgrade over several connections, cut short, left behind for the repository
// in `schema`; empty where there is none.
std::string staging_left_behind(Session& session, const CatalogQueries& catalog, const std::string& schema) {
  const StagingQueries& queries = catalog.staging();
  const ResultRows number = session.query(queries.schema_number(schema));
  if (number.empty() || number[0].empty() || !number[0][0]) return {};
  const std::string staging = staging_schema_name(*number[0][0]);
  const ResultRows comment = session.query(queries.schema_comment(staging));
  return !comment.empty() && comment[0][0] && *comment[0][0] == kStagingComment ? staging : "";
}

struct InfoOptions {
  ServerOptions server;
  std::string schema;
  bool json = false;
};

int show_info(const InfoOptions& o, const GlobalOptions& g) {
  if (!o.schema.empty()) check_identifier(server_dialect().profile(Connection::Native), o.schema, "schema");
  Library lib(library_path(g));
  std::unique_ptr<Session> session = o.server.connect();
  const CatalogQueries& catalog = upgrade_catalog();
  RepositoryRelease repository;
  try {
    // The schema meant exists and may be read, before its repository is looked for.
    preflight_read(*session, server_dialect(),
                   make_target(server_dialect().profile(Connection::Native), o.schema, ""));
    repository = read_repository(*session, catalog, o.schema);
  } catch (const NoRepository& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return kExitNoRepository;
  } catch (const Refused& e) {
    say(stderr, "brinsql: {}\n", e.what());
    return e.code();
  } catch (const std::runtime_error& e) {
    say(stderr, "brinsql: {}\n", first_line(e.what()));
    return kExitFailed;
  }
  UpgradeListing listing = list_upgrade(lib.upgrade(), repository.release, catalog.upgrade_profile());
  listing.min_code_version = repository.min_code_version;
  const std::vector<std::string> missing =
      repository.layout == "prior" ? preflight_upgrade(*session, o.schema) : std::vector<std::string>{};
  const std::string left_behind = staging_left_behind(*session, catalog, repository.schema);
  if (o.json) {
    nlohmann::json out = listing_json(listing);
    out["schema"] = repository.schema;
    out["layout"] = repository.layout;
    out["preflightMissing"] = missing;
    if (!left_behind.empty()) out["stagingLeftBehind"] = left_behind;
    say(stdout, "{}\n", out.dump(2));
  } else {
    const std::string layout =
        repository.layout == "current" ? "current release (VOR4_VERSIONS)" : "prior release (VOR_VERSIONS)";
    say(stdout, "{}", format_listing(listing, {{"Schema", repository.schema}, {"Layout", layout}}));
    if (repository.layout == "prior")
      say(stdout, "Preflight: {}\n",
          missing.empty() ? "the prior objects that the upgrade reads are there"
                          : fmt::format("missing {}", fmt::join(missing, ", ")));
    if (!left_behind.empty())
      say(stdout,
          "Staging: schema {} was left by an upgrade cut short; the next run upgrade removes it, or its "
          "owner with DROP SCHEMA {} CASCADE\n",
          left_behind, left_behind);
  }
  return missing.empty() ? listing_exit_code(listing) : static_cast<int>(kExitRefused);
}

}  // namespace

Command info_command() {
  return {"info",
          "the repository's release and the steps an upgrade would run",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<InfoOptions>();
            o->server.add_to(cmd, true);
            cmd.add_option("--schema", o->schema,
                           "the schema that holds the repository (default: the connection's current schema)");
            cmd.add_flag("--json", o->json, "machine-readable output");
            return [o, &g] { return show_info(*o, g); };
          },
          {"--schema", "brinsql_probe_none"}};
}

Command upgrade_plan_command() {
  return {"upgrade-plan", "the steps an upgrade from a release would run",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<PlanOptions>();
            cmd.add_option("--release", o->release, "the repository's release, a version label")->required();
            cmd.add_flag("--json", o->json, "machine-readable output");
            return [o, &g] { return plan_from_release(*o, g); };
          }};
}

}  // namespace brinsql::tool
