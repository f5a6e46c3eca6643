// steps: the install steps or the upgrade chain, as the library holds them or expanded for a target.
#include <nlohmann/json.hpp>
#include <optional>

#include "classes.h"
#include "cli/command.h"
#include "dialect/dialect.h"
#include "output/render.h"
#include "printable.h"

namespace brinsql::tool {

namespace {

struct StepsOptions {
  std::string class_filter;
  bool json = false;
  bool chain = false;
  std::string expand_for;
  std::string dialect;
  std::string schema;
  std::string grantee;
};

// Text lines are printed as the chain is walked, while JSON entries are collected and printed as
// one array, so an empty chain gives an empty array in JSON and no output as text. The class
// filter and the expansion do not apply to this listing.
int list_chain(const StepsOptions& o, const Library& lib) {
  nlohmann::json out = nlohmann::json::array();
  const auto chain = lib.upgrade();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (o.json)
      out.push_back(chain_json(i, chain[i]));
    else
      fmt::print("{}", chain_line(i, chain[i]));
  }
  if (o.json) fmt::print("{}\n", out.dump(2));
  return kExitOk;
}

int list_steps(const StepsOptions& o, const GlobalOptions& g) {
  std::optional<int> filter;
  // An unknown class is an error rather than a filter that matches nothing, which would look like
  // an empty library. Without --class the filter stays empty and every step passes.
  if (!o.class_filter.empty()) {
    filter = class_code(o.class_filter);
    if (!filter)
      throw UsageError("unknown statement class " + in_quotes(o.class_filter) + " (known: " + class_names() +
                       ")");
  }
  std::optional<Target> target;
  // The schema, grantee and dialect are read only when --expand is given; alone they have no
  // effect. The names are resolved before the library is opened, so a misspelt connection or
  // dialect is reported first.
  if (!o.expand_for.empty()) {
    const Connection connection = connection_named(o.expand_for);
    const Dialect dialect = dialect_named(o.dialect.empty() ? "native" : o.dialect);
    target = make_target(make_profile(dialect, connection), o.schema, o.grantee);
  }
  Library lib(library_path(g));
  if (o.chain) return list_chain(o, lib);
  nlohmann::json out = nlohmann::json::array();
  const auto steps = lib.install();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const InstallStep& s = steps[i];
    // The loop index is the step's place in the whole install list, and filtering does not
    // renumber it: if only steps 3 and 7 match, they are shown as 3 and 7.
    if (filter && s.stepClass != *filter) continue;
    std::string sql = s.sqlText;
    // Expansion works on a copy, so the library's template stays as it was. Steps of the
    // DemoDataScript class are shown as stored even when a target is set.
    if (target && s.stepClass != DemoDataScript) sql = expand(sql, s.stepClass, *target);
    if (o.json)
      out.push_back(step_json(i, s, sql));
    else
      fmt::print("{}", step_line(i, s, sql));
  }
  if (o.json) fmt::print("{}\n", out.dump(2));
  return kExitOk;
}

}  // namespace

Command steps_command() {
  return {
      "steps", "list the install steps: index, class, object, statement",
      [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
        auto o = std::make_shared<StepsOptions>();
        cmd.add_option("--class", o->class_filter, "only the steps of this statement class");
        cmd.add_flag("--json", o->json, "machine-readable output");
        cmd.add_flag("--chain", o->chain, "list the upgrade chain instead of the install steps");
        cmd.add_option("--expand", o->expand_for, "expand the templates for a connection: native or odbc");
        cmd.add_option("--dialect", o->dialect, "with --expand: " + dialect_names() + " (default native)");
        cmd.add_option("--schema", o->schema, "with --expand: the owner's schema");
        cmd.add_option("--grantee", o->grantee, "with --expand: the grantee");
        return [o, &g] { return list_steps(*o, g); };
      }};
}

}  // namespace brinsql::tool
