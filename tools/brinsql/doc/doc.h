// doc and diagram: the schema reference and its ER diagrams, drawn from the library's own statements
// without a server.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "schema_model.h"

namespace brinsql::tool {

struct DocArgs {
  std::string format = "markdown";  // or html
  std::string out = "schema-reference";
};

struct DiagramArgs {
  std::string group;           // empty: the whole schema, the groups as clusters
  std::string format = "dot";  // or svg
};

struct Page {
  std::string file;  // relative to the reference's directory
  std::string text;
};

// Where the diagram's tables link to: a page per table, in a directory relative to the diagram. The links
// open in the window that shows the diagram, not in a frame the diagram is embedded in.
struct DiagramLinks {
  std::string prefix;  // "../"
  std::string suffix;  // ".html"
};

// The ER diagram in Graphviz's language. A group's diagram shows its tables with their primary-key and
// foreign-key columns (and how many others there are), each foreign key an edge labelled with its name
// from its first column to the referenced table, and the tables outside the group that its keys reach,
// dashed, by name. The whole schema's shows each table by name in its group's cluster, each foreign key an
// edge without a label (its name is the edge's tooltip). Throws ModelError for an unknown group.
std::string diagram_dot(const SchemaModel& model, const std::string& group,
                        const std::optional<DiagramLinks>& links = std::nullopt);

// The pages of the reference: index, one page per table, the views, the sequence, the stored functions.
// The index opens with its contents (and, in HTML, a search by table or column name), then each group
// with its diagram and tables, and ends with the whole schema's diagram, which is a file of its own. With
// `diagrams` the pages link the diagrams under diagrams/; an HTML page shows a group's diagram inline
// where `inline_svgs` holds it (the SVG by group name, its links relative to the pages).
std::vector<Page> reference_pages(const SchemaModel& model, bool html, bool diagrams,
                                  const std::map<std::string, std::string>& inline_svgs = {});

// Renders Graphviz text as SVG with the dot program into the file `out` (or to standard output when
// empty), written under a new name beside it and renamed over it: a symbolic link at `out` is replaced,
// not written through. Returns the failure as a message, nullopt on success.
std::optional<std::string> render_svg(const std::string& dot, const std::filesystem::path& out);

// Writes the reference into the directory args.out and its diagrams/, each file written as render_svg
// writes one; either directory being a symbolic link is refused before anything is written.
int doc_command(const DocArgs& args, const std::string& library);
int diagram_command(const DiagramArgs& args, const std::string& library);

}  // namespace brinsql::tool
