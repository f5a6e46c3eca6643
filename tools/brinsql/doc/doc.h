// doc and diagram: the schema reference and its ER diagrams, drawn from the library's own statements
// without a server.
#pragma once

#include <filesystem>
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

// Where the diagram's tables link to: a page per table, in a directory relative to the diagram.
struct DiagramLinks {
  std::string prefix;  // "../"
  std::string suffix;  // ".html"
};

// The ER diagram in Graphviz's language: the tables of a group (with the tables outside it that its
// foreign keys reach, dashed), or of the whole schema with each group a cluster; each foreign key an edge
// from the referring to the referenced table, labelled with its name. Throws ModelError for an unknown
// group.
std::string diagram_dot(const SchemaModel& model, const std::string& group,
                        const std::optional<DiagramLinks>& links = std::nullopt);

// The pages of the reference: index, one page per table, the views, the sequence, the stored functions.
// The index links the diagrams under diagrams/ when `diagrams` is set.
std::vector<Page> reference_pages(const SchemaModel& model, bool html, bool diagrams);

// Renders Graphviz text as SVG with the dot program into the file `out` (or to standard output when
// empty), written under a new name beside it and renamed over it: a symbolic link at `out` is replaced,
// not written through. Returns the failure as a message, nullopt on success.
std::optional<std::string> render_svg(const std::string& dot, const std::filesystem::path& out);

// Writes the reference into the directory args.out and its diagrams/, each file written as render_svg
// writes one; either directory being a symbolic link is refused before anything is written.
int doc_command(const DocArgs& args, const std::string& library);
int diagram_command(const DiagramArgs& args, const std::string& library);

}  // namespace brinsql::tool
