#include "cli/preflight.h"

#include "printable.h"

namespace brinsql::tool {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The schema exists and may be used; the refusals every operation shares.
void check_schema(const TargetState& t) {
  // The order is needed: existence means nothing without a schema name, and a missing privilege
  // means nothing on a schema that does not exist.
  if (t.schema.empty())
    throw Refused("the search path (" + t.search_path + ") names no schema that exists; give --schema",
                  kExitNoRepository);
  if (!t.exists) throw Refused("schema " + schema_shown(t.schema) + " does not exist", kExitNoRepository);
  if (!t.usage)
    throw Refused("permission denied for schema " + schema_shown(t.schema) + ": role " + t.role +
                      " lacks USAGE on it (its owner " + t.owner + " grants it)",
                  kExitDenied);
}

}  // namespace

std::string standin_missing(const StandinState& s) {
  if (!s.supported || s.current || s.may_install) return {};
  return "the stand-in schema " + s.schema + " is " + (s.installed ? "out of date" : "not installed") +
         " in database " + s.database + "; its owner " + s.database_owner +
         " installs it with: brinsql standin install";
}

std::optional<TargetState> preflight_read(Session& session, const ServerDialect& dialect,
                                          const Target& target) {
  std::optional<TargetState> t = dialect.read_target(session, target, {});
  if (t) check_schema(*t);
  return t;
}

std::optional<TargetState> preflight(Session& session, const ServerDialect& dialect, const Operation& op,
                                     const Target& target, const std::vector<std::string>& tables) {
  std::optional<TargetState> state = dialect.read_target(session, target, tables);
  if (!state) return state;
  const TargetState& t = *state;
  if (const std::string missing = standin_missing(t.standin); !missing.empty())
    throw Refused(missing, kExitDenied);
  check_schema(t);
  const std::string schema = schema_shown(t.schema);
  const bool creates = op.id == OperationId::Create || op.id == OperationId::DemoCreate;
  if (creates && !t.create)
    throw Refused("permission denied for schema " + schema + ": role " + t.role +
                      " lacks CREATE on it (its owner " + t.owner + " grants it)",
                  kExitDenied);
  std::vector<std::string> present;
  // Only the names matter here; the row counts are used later, when run describes what a removal
  // takes away.
  for (const auto& [table, rows] : t.tables) present.push_back(table);
  switch (op.id) {
    case OperationId::Create:
      // The test is whether a release is present, not what it says: an empty string still means a
      // repository is there, and is shown as "unreadable".
      if (t.release)
        throw Refused("schema " + schema + " already holds a repository (release " +
                      (t.release->empty() ? "unreadable" : *t.release) + ")");
      if (t.prior_release)
        throw Refused("schema " + schema + " holds a repository of the prior release (" +
                      (t.prior_release->empty() ? "unreadable" : *t.prior_release) +
                      "); bring it to the current one with brinsql run upgrade");
      break;
    case OperationId::Grant:
    case OperationId::Revoke:
    case OperationId::Drop:
      // A schema holding only the prior release gives kExitRefused, since an upgrade can cure it;
      // one with no repository gives kExitNoRepository.
      if (!t.release)
        throw Refused(
            "schema " + schema + " holds no repository" +
                (t.prior_release ? " of the current release (VOR4_VERSIONS); it holds one of the prior "
                                   "release, which run upgrade brings to the current one"
                                 : ""),
            t.prior_release ? kExitRefused : kExitNoRepository);
      // Dropping needs ownership. Granting and revoking need only may_grant, which a role can have
      // without being the owner.
      if (op.id == OperationId::Drop && !t.owns)
        throw Refused("permission denied for the repository of schema " + schema + ": role " + t.role +
                          " is not its owner " + t.repository_owner + " (nor a member of that role)",
                      kExitDenied);
      if (op.id != OperationId::Drop && !t.may_grant)
        throw Refused("permission denied for the repository of schema " + schema + ": role " + t.role +
                          " neither owns it (its owner " + t.repository_owner +
                          " grants and revokes) nor holds its privileges with grant option",
                      kExitDenied);
      break;
    case OperationId::DemoCreate:
      // A single table already there is enough to refuse.
      if (!present.empty())
        throw Refused("schema " + schema + " already holds the demonstration tables " + joined(present));
      break;
    case OperationId::DemoDrop:
      // Only a complete absence refuses, so a partly removed set can still be dropped.
      if (present.empty()) throw Refused("schema " + schema + " holds no demonstration table");
      break;
    // Upgrade ends up here: run_upgrade_operation tests release and prior_release itself on the
    // returned state.
    default:
      break;
  }
  return state;
}

}  // namespace brinsql::tool
