#include "cli/target_options.h"

#include "cli/context.h"

namespace brinsql::tool {

void TargetOptions::add_to(CLI::App& cmd) {
  cmd.add_option("--schema", schema, "the repository owner's schema, qualifying granted objects");
  cmd.add_option("--grantee", grantee, "the user who gains or loses access (grant, revoke)");
  cmd.add_option("--index-storage", index_storage, "storage clause for the indexes of keys");
}

void TargetOptions::check_for(const Operation& op) const {
  if (op.needs_grantee && grantee.empty())
    throw UsageError("the " + std::string(op.name) + " operation needs --grantee");
}

Target TargetOptions::target(Dialect dialect, Connection connection) const {
  return make_target(make_profile(dialect, connection), schema, grantee, index_storage);
}

}  // namespace brinsql::tool
