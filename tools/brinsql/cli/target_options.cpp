/*
 * Registers the options that describe a target, checks that an operation needing a grantee has
 * one, and turns the parsed values into a Target; check_for must be called separately, as target()
 * does not know the operation.
 */
#include "cli/target_options.h"

#include "cli/context.h"
#include "locate.h"

#ifndef BRINSQL_DATA_DIR
#define BRINSQL_DATA_DIR "/usr/share/brinsql"
#endif

namespace brinsql::tool {

std::filesystem::path data_directory(const std::string& script_dir) {
  // Made absolute, so the result no longer depends on later changes of the working directory.
  return std::filesystem::absolute(locate_data_dir(script_dir));
}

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
