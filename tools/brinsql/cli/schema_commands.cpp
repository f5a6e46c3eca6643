// verify, doc and diagram: a live repository against the catalogue; the schema reference and its ER
// diagrams from the library alone.
#include <sstream>

#include "cli/command.h"
#include "doc/doc.h"
#include "doc/doc_groups.h"
#include "verify/verify.h"

namespace brinsql::tool {

// The lambda registers the options and returns the handler that runs after parsing. CLI11 writes
// the parsed values into the shared objects, so the handler holds them by shared_ptr to keep them
// alive once the lambda has returned. The global options are held by reference and must outlive
// the handler.
Command verify_command() {
  return {"verify",
          "compare a repository on a server with what the catalogue makes",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<VerifyArgs>();
            auto server = std::make_shared<ServerOptions>();
            server->add_to(cmd, true);
            cmd.add_option("--schema", o->schema, "the repository's schema (default: the current schema)");
            cmd.add_option("--grantee", o->grantee, "also compare the privileges of this user");
            cmd.add_flag("--json", o->json, "machine-readable output, every detail");
            cmd.add_flag("--not-judged", o->not_judged,
                         "list the seed-table rows and scheduled reports' objects not judged (else counted)");
            return [o, server, &g] {
              // The quiet flag and the server choice are copied here, not while the options are
              // registered, because their values are known only after the command line has been
              // parsed.
              o->quiet = g.quiet;
              server->check_choice();
              o->server = server->server;
              o->odbc = server->odbc;
              std::ostringstream out;
              // This calls the overload that does the comparison, not the function being defined.
              // It takes a callable in place of an open session, so the callee decides when to
              // connect. The report gathers in a string stream and is printed after the call
              // returns, so an exception leaves no part of it on stdout.
              const int code = verify_command(
                  *o, library_path(g), [server] { return server->connect(); }, out);
              say(stdout, "{}", out.str());
              return code;
            };
          },
          {"--schema", "brinsql_probe_none"}};
}

Command doc_command() {
  return {
      "doc", "write the schema reference from the library: pages and ER diagrams",
      [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
        auto o = std::make_shared<DocArgs>();
        cmd.add_option("--format", o->format, "markdown or html")
            ->check(CLI::IsMember({"markdown", "html"}))
            ->capture_default_str();
        cmd.add_option("--out", o->out, "the directory to write the reference into")->capture_default_str();
        return [o, &g] { return doc_command(*o, library_path(g)); };
      }};
}

Command diagram_command() {
  return {"diagram", "print an ER diagram of the schema, or of one group of tables",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto o = std::make_shared<DiagramArgs>();
            // The names accepted by --group are taken from the same table_groups() list that
            // defines the groups, so a new group needs no change here. The check runs just on a
            // value that is given; without the option, o->group keeps its default.
            std::vector<std::string> group_names;
            for (const TableGroup& group : table_groups()) group_names.emplace_back(group.name);
            cmd.add_option("--group", o->group, "one group of tables (default: the whole schema)")
                ->check(CLI::IsMember(group_names));
            cmd.add_option("--format", o->format, "dot or svg (svg needs Graphviz's dot)")
                ->check(CLI::IsMember({"dot", "svg"}))
                ->capture_default_str();
            return [o, &g] { return diagram_command(*o, library_path(g)); };
          }};
}

}  // namespace brinsql::tool
