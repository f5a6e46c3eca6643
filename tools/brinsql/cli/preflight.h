// What a command reads of its target before it sends any statement, and the refusals that follow from
// it: each names the schema the user meant and says what is missing.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "classes.h"
#include "dialect/dialect.h"
#include "exit_status.h"
#include "operation.h"
#include "printable.h"
#include "session.h"

namespace brinsql::tool {

// Refused before any statement of the operation was sent: the target is not as it needs to be (its
// exit status says how: missing, not the connected user's to use, or in the wrong state).
struct Refused : CommandEnded {
  explicit Refused(const std::string& message, ExitCode code = kExitRefused) : CommandEnded(code, message) {}
};

// Reads the target's state and refuses (Refused) where the operation cannot run on it: the search path
// names no schema, the schema does not exist, the user may not use it (or create in it, for create and
// demo-create), the repository is there already (create) or missing (grant, revoke, drop, upgrade), the
// demonstration tables are there already or missing, or the stand-in objects are missing and the user may
// not install them. Null where the dialect reads no state. `tables`: the demonstration tables to look for.
std::optional<TargetState> preflight(Session& session, const ServerDialect& dialect, const Operation& op,
                                     const Target& target, const std::vector<std::string>& tables = {});

// The state read for `info`: the schema must exist and be usable; the repository's presence is for the
// reader to judge.
std::optional<TargetState> preflight_read(Session& session, const ServerDialect& dialect,
                                          const Target& target);

// The refusal where the stand-in objects are missing or out of date and the user may not install them;
// empty where there is none.
std::string standin_missing(const StandinState& standin);

}  // namespace brinsql::tool
