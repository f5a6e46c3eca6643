// The schema reference and its diagrams, drawn from the library under test: what a few pages say against
// the catalogue's own statements, every table in exactly one group, every link of the pages resolving,
// every diagram accepted by Graphviz, and no file written through a symbolic link.
#include "doc.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "doc_groups.h"
#include "exit_status.h"
#include "loader.h"
#include "scheduler/batch_definition.h"
#include "schema_model.h"
#include "tool_process.h"

namespace brinsql::tool {
namespace {

const SchemaModel& model() {
  static const Library lib(BRINSQL_TEST_LIBRARY);
  static const SchemaModel m = read_schema_model(lib.install());
  return m;
}

const Page& page(const std::vector<Page>& pages, const std::string& file) {
  for (const Page& p : pages)
    if (p.file == file) return p;
  throw std::runtime_error("no page " + file);
}

bool have_dot() { return std::system("dot -V >/dev/null 2>&1") == 0; }

TEST(SchemaModel, HoldsEveryTableViewFunctionAndTheSequence) {
  EXPECT_EQ(model().tables.size(), 47u);
  EXPECT_EQ(model().views.size(), 3u);
  EXPECT_EQ(model().functions.size(), 2u);
  ASSERT_EQ(model().sequences.size(), 1u);
  EXPECT_EQ(model().sequences[0].name, "VOR4_ID_SEQ");
  std::set<std::string> functions;
  for (const ModelText& f : model().functions) functions.insert(f.name);
  EXPECT_EQ(functions, (std::set<std::string>{"VOR4_GET_ITEM_NAME", "VOR4_GET_OBJECT_NAME"}));
}

TEST(SchemaModel, EveryTableIsInExactlyOneGroup) {
  std::map<std::string, int> seen;
  for (const TableGroup& g : table_groups())
    for (std::string_view t : g.tables) ++seen[std::string(t)];
  EXPECT_EQ(seen.size(), model().tables.size());
  for (const ModelTable& t : model().tables) EXPECT_EQ(seen[t.name], 1) << t.name;
  for (const auto& [name, n] : seen) EXPECT_NE(model().table(name), nullptr) << name << " is in a group only";
}

TEST(SchemaModel, ReadsColumnsKeysChecksAndSeedRows) {
  const ModelTable* docs = model().table("VOR4_DOCUMENTS");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->group, "users");
  ASSERT_GE(docs->columns.size(), 2u);
  EXPECT_EQ(docs->columns[0].name, "DOC_ID");
  EXPECT_EQ(docs->columns[0].type, "NUMBER");
  EXPECT_EQ(docs->columns[0].width, "10");
  EXPECT_TRUE(docs->columns[0].not_null);
  // Seed rows as the install inserts them.
  EXPECT_EQ(model().table("VOR4_FUNCTIONS")->seed_rows, 222u);
  EXPECT_EQ(model().table("VOR4_VERSIONS")->seed_rows, 1u);
  EXPECT_EQ(docs->seed_rows, 0u);
  // The one check that is created disabled.
  std::vector<std::string> disabled;
  for (const ModelTable& t : model().tables)
    for (const ModelConstraint& k : t.constraints)
      if (k.disabled) disabled.push_back(k.name);
  EXPECT_EQ(disabled, std::vector<std::string>{"VOR4_SEG_CHECK_3"});
}

// The scheduling tool refuses a report's numbers that its columns cannot hold: its bounds are the
// precisions the definitions give those columns.
TEST(SchemaModel, TheSchedulingToolsBoundsAreTheColumnsPrecisions) {
  struct Case {
    const char* table;
    const char* column;
    int digits;
  };
  const Case cases[] = {
      {"VOR4_BATCH_REPORTS", "BR_NUM_FREQ_UNITS", scheduler::kScheduleDigits},
      {"VOR4_BATCH_REPORTS", "BR_EXPIRY", scheduler::kScheduleDigits},
      {"VOR4_BQ_DEPS", "BID_IT_ID", scheduler::kElementDigits},
      {"VOR4_BQ_DEPS", "BFILD_FIL_ID", scheduler::kElementDigits},
      {"VOR4_BQ_DEPS", "BFUND_FUN_ID", scheduler::kElementDigits},
      {"VOR4_SUMMARY_OBJS", "SUMO_ID", scheduler::kElementDigits},
  };
  for (const Case& c : cases) {
    const ModelTable* t = model().table(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    const auto column = std::find_if(t->columns.begin(), t->columns.end(),
                                     [&](const ModelColumn& m) { return m.name == c.column; });
    ASSERT_NE(column, t->columns.end()) << c.column;
    EXPECT_EQ(column->type, "NUMBER") << c.column;
    EXPECT_EQ(column->width, std::to_string(c.digits)) << c.column;
  }
}

TEST(Reference, TablePagesShowForeignKeysBothWaysChecksAndSeedCounts) {
  for (bool html : {false, true}) {
    const auto pages = reference_pages(model(), html, true);
    const std::string ext = html ? ".html" : ".md";
    const std::string& docs = page(pages, "VOR4_DOCUMENTS" + ext).text;
    const std::string& users = page(pages, "VOR4_VOR_USERS" + ext).text;
    const std::string to_users = html ? "<a href=\"VOR4_VOR_USERS.html\">" : "](VOR4_VOR_USERS.md)";
    const std::string to_docs = html ? "<a href=\"VOR4_DOCUMENTS.html\">" : "](VOR4_DOCUMENTS.md)";
    // VOR4_DOC_EU_FK: out of the documents, into the users.
    EXPECT_NE(docs.find("VOR4_DOC_EU_FK"), std::string::npos);
    EXPECT_NE(docs.find(to_users), std::string::npos) << ext;
    EXPECT_NE(users.find("VOR4_DOC_EU_FK"), std::string::npos);
    EXPECT_NE(users.find(to_docs), std::string::npos) << ext;
    // A check with its condition as the statement gives it, and the disabled one so marked.
    const std::string& segments = page(pages, "VOR4_SEGMENTS" + ext).text;
    EXPECT_NE(segments.find("seg_seg_type IN (0,1,2,3,4,5,6,7,8)"), std::string::npos) << ext;
    EXPECT_NE(segments.find("created disabled"), std::string::npos) << ext;
    EXPECT_NE(page(pages, "VOR4_FUNCTIONS" + ext).text.find("Seed rows: 222"), std::string::npos) << ext;
    EXPECT_NE(page(pages, "views" + ext).text.find("VOR4_NAMED_ELEMS"), std::string::npos);
    EXPECT_NE(page(pages, "functions" + ext).text.find("VOR4_GET_ITEM_NAME"), std::string::npos);
  }
}

// The purpose under a table's heading and each column's meaning in its row, escaped like the page's other
// texts; a column that the definitions say nothing of has an empty cell.
TEST(Reference, TablePagesShowPurposeAndColumnMeanings) {
  const ModelTable* reports = model().table("VOR4_BATCH_REPORTS");
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->purpose, "One row per scheduled report: owner, job, next run and refresh frequency");
  std::size_t purposes = 0;
  for (const ModelTable& t : model().tables) purposes += !t.purpose.empty();
  EXPECT_EQ(purposes, model().tables.size());
  EXPECT_EQ(model().table("VOR4_PLAN_TABLE")->columns[0].meaning, "");
  struct Case {
    bool html;
    std::string heading_then_purpose, owner_row, empty_cell, index_row;
  };
  const Case cases[] = {
      {false,
       "# VOR4\\_BATCH\\_REPORTS\n\nOne row per scheduled report: owner, job, next run and refresh "
       "frequency\n",
       "| 10 | `BR_EU_ID` | NUMBER | 10 | not null | Owner (a VOR4\\_VOR\\_USERS row); the package takes the "
       "owner's user name, commit size and row fetch limit from it |",
       "| 1 | `STATEMENT_ID` | VARCHAR2 | 30 | null |  |",
       "(VOR4_BATCH_REPORTS.md) | One row per scheduled report: owner, job, next run and refresh frequency | "
       "19 | "
       "0 |"},
      {true,
       "<h1>VOR4_BATCH_REPORTS</h1>\n<p>One row per scheduled report: owner, job, next run and refresh "
       "frequency</p>",
       "<td>not null</td><td>Owner (a VOR4_VOR_USERS row); the package takes the owner's user name, commit "
       "size "
       "and row fetch limit from it</td></tr>",
       "<td>null</td><td></td></tr>",
       "VOR4_BATCH_REPORTS</a></td><td>One row per scheduled report: owner, job, next run and refresh "
       "frequency</td><td>19</td><td>0</td></tr>"},
  };
  for (const Case& c : cases) {
    const auto pages = reference_pages(model(), c.html, false);
    const std::string ext = c.html ? ".html" : ".md";
    const std::string& text = page(pages, "VOR4_BATCH_REPORTS" + ext).text;
    EXPECT_NE(text.find(c.heading_then_purpose), std::string::npos) << ext;
    EXPECT_NE(text.find(c.owner_row), std::string::npos) << ext;
    EXPECT_NE(text.find("Meaning"), std::string::npos) << ext;
    EXPECT_NE(page(pages, "VOR4_PLAN_TABLE" + ext).text.find(c.empty_cell), std::string::npos) << ext;
    // The index lists each table with its purpose.
    EXPECT_NE(page(pages, "index" + ext).text.find(c.index_row), std::string::npos) << ext;
  }
}

// Writes the reference with the doc command and follows every link of every page.
TEST(Reference, EveryLinkResolves) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz's dot is not installed (scripts/install-deps.sh)";
  for (const std::string format : {"markdown", "html"}) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("brinsql-doc-test-" + std::to_string(getpid()) + "-" + format);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(doc_command({format, dir.string()}, BRINSQL_TEST_LIBRARY), 0);
    const std::regex link(format == "html" ? "(?:href|data)=\"([^\"]+)\"" : "\\]\\(([^)]+)\\)");
    const std::regex url("URL=\"([^\"]+)\"");
    std::size_t pages = 0, followed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      const bool is_page = name.ends_with(format == "html" ? ".html" : ".md");
      if (!is_page && !name.ends_with(".dot")) continue;
      pages += is_page;
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), is_page ? link : url);
           it != std::sregex_iterator(); ++it) {
        std::string target = (*it)[1];
        std::string anchor;
        if (const auto hash = target.find('#'); hash != std::string::npos) {
          anchor = target.substr(hash + 1);
          target = target.substr(0, hash);
        }
        // An anchor alone is one on the page itself.
        const auto file = target.empty() ? entry.path() : entry.path().parent_path() / target;
        ASSERT_TRUE(std::filesystem::exists(file)) << entry.path() << " links to " << (*it)[1];
        if (!anchor.empty()) {
          std::ifstream t(file);
          std::stringstream ts;
          ts << t.rdbuf();
          EXPECT_NE(ts.str().find("id=\"" + anchor + "\""), std::string::npos) << (*it)[1];
        }
        ++followed;
      }
    }
    EXPECT_EQ(pages, 51u) << format;  // index, 47 tables, views, sequence, functions
    EXPECT_GT(followed, 500u) << format;
    std::filesystem::remove_all(dir);
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A symbolic link where the reference writes a file is replaced by the file; what it pointed to stays as it
// was, and no file is left besides the reference's own.
TEST(Reference, ReplacesASymbolicLinkAndNeverWritesThroughIt) {
  const ScratchDir scratch("doc-links");
  const auto outside = scratch / "outside";
  std::ofstream(outside) << "not the reference's\n";
  const auto dir = scratch / "reference";
  std::filesystem::create_directories(dir / "diagrams");
  std::vector<std::filesystem::path> links = {dir / "index.md", dir / "VOR4_DOCUMENTS.md",
                                              dir / "diagrams" / "schema.dot"};
  if (have_dot()) links.push_back(dir / "diagrams" / "schema.svg");
  for (const auto& link : links) std::filesystem::create_symlink(outside, link);
  ASSERT_EQ(doc_command({"markdown", dir.string()}, BRINSQL_TEST_LIBRARY), 0);
  EXPECT_EQ(read_text(outside), "not the reference's\n");
  for (const auto& link : links)
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link))) << link;
  EXPECT_TRUE(read_text(dir / "index.md").starts_with("# The repository schema\n"))
      << read_text(dir / "index.md");
  EXPECT_TRUE(read_text(dir / "diagrams" / "schema.dot").starts_with("digraph \"schema\" {"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// The reference's directory, or its diagrams' directory, as a symbolic link: refused in one line, with
// nothing written where the link points.
TEST(Reference, RefusesADirectoryThatIsASymbolicLink) {
  const ScratchDir scratch("doc-link-dir");
  const auto elsewhere = scratch / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    std::string out, link, says;
  };
  const Case cases[] = {
      {"ref", "ref", "brinsql: \"" + (scratch / "ref").string() + "\" is a symbolic link;"},
      {"li\nnk", "li\nnk", "brinsql: \"" + (scratch / "li\\nnk").string() + "\" is a symbolic link;"},
      {"with", "with/diagrams",
       "brinsql: \"" + (scratch / "with" / "diagrams").string() + "\" is a symbolic link;"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories((scratch / c.link).parent_path());
    std::filesystem::create_directory_symlink(elsewhere, scratch / c.link);
    const ToolRun r = run_tool_process(
        scratch.path(), {"--library", BRINSQL_TEST_LIBRARY, "doc", "--out", (scratch / c.out).string()});
    EXPECT_EQ(r.exit_code, 1) << c.link;
    EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.link;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "with"), {}), 1);
}

// An empty --out names no directory: refused in one line before anything is written, not taken for the
// current directory.
TEST(Reference, RefusesAnEmptyOutputDirectory) {
  const ScratchDir scratch("doc-empty-out");
  const auto was = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  const ToolRun r = run_tool_process(scratch.path(), {"--library", BRINSQL_TEST_LIBRARY, "doc", "--out", ""});
  std::filesystem::current_path(was);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "brinsql: doc --out takes a directory; an empty name names none\n");
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
    written.insert(entry.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"out", "err"}));  // the tool's own streams only
}

// PATH set for the life of the object, then as it was.
class PathFor {
 public:
  explicit PathFor(const std::string& path) : was_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathFor() { setenv("PATH", was_.c_str(), 1); }
  PathFor(const PathFor&) = delete;
  PathFor& operator=(const PathFor&) = delete;

 private:
  std::string was_;
};

// How the SVG files of the diagrams end when Graphviz's dot cannot draw them: without dot the reference is
// written with its diagrams as Graphviz text only, and says so; a dot that fails ends the command with
// its failure, before the pages, and no page claims a diagram.
TEST(Reference, SaysWhatBecameOfTheDiagrams) {
  struct Case {
    const char* what;
    const char* dot;      // the program found as dot, nullptr: none
    const char* failure;  // nullptr: written
  };
  const Case cases[] = {
      {"no dot", nullptr, nullptr},
      {"a dot that fails", "#!/bin/sh\nexit 3\n", "dot failed to render the diagram (exit status 3)"},
      {"a dot that is killed", "#!/bin/sh\nkill -9 $$\n",
       "dot failed to render the diagram (ended by signal 9)"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch("doc-dot");
    std::filesystem::create_directories(scratch / "bin");
    if (c.dot) {
      std::ofstream(scratch / "bin" / "dot") << c.dot;
      std::filesystem::permissions(scratch / "bin" / "dot", std::filesystem::perms::owner_all);
    }
    const auto dir = scratch / "reference";
    const PathFor path((scratch / "bin").string());
    if (!c.failure) {
      EXPECT_EQ(doc_command({"markdown", dir.string()}, BRINSQL_TEST_LIBRARY), 0) << c.what;
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / "diagrams" / "schema.dot")) << c.what;
      EXPECT_FALSE(std::filesystem::exists(dir / "diagrams" / "schema.svg")) << c.what;
      EXPECT_EQ(read_text(dir / "index.md").find(".svg"), std::string::npos) << c.what;
      continue;
    }
    try {
      doc_command({"markdown", dir.string()}, BRINSQL_TEST_LIBRARY);
      ADD_FAILURE() << c.what << ": the reference was said to be written";
    } catch (const CommandEnded& e) {
      EXPECT_EQ(e.code(), kExitFailed) << c.what;
      EXPECT_EQ(std::string(e.what()),
                "cannot write \"" + (dir / "diagrams" / "schema.svg").string() + "\": " + c.failure +
                    "; the reference is not complete: 1 diagram file written before it and no page")
          << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "index.md")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "diagrams" / "schema.svg")) << c.what;
  }
}

TEST(Diagram, EveryDiagramRendersWithGraphviz) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz's dot is not installed (scripts/install-deps.sh)";
  const auto svg =
      std::filesystem::temp_directory_path() / ("brinsql-diagram-test-" + std::to_string(getpid()));
  std::vector<std::string> groups = {""};
  for (const TableGroup& g : table_groups()) groups.emplace_back(g.name);
  for (const std::string& g : groups) {
    const std::string dot = diagram_dot(model(), g);
    EXPECT_EQ(render_svg(dot, svg), std::nullopt) << (g.empty() ? "the whole schema" : g);
    std::ifstream in(svg);
    std::string first;
    std::getline(in, first);
    EXPECT_TRUE(first.starts_with("<?xml")) << g;
  }
  std::filesystem::remove(svg);
}

// The whole schema's diagram: each table by name in its group's cluster, each foreign key one edge with
// no label (its name is the edge's tooltip), so that no label overlaps another. A group's diagram: each
// foreign key that reaches into or out of the group one edge labelled with its name.
TEST(Diagram, EachForeignKeyIsOneEdgeAndGroupsAreClusters) {
  const std::string whole = diagram_dot(model(), "");
  std::map<std::string, std::string> of_group;
  for (const TableGroup& g : table_groups())
    of_group[std::string(g.name)] = diagram_dot(model(), std::string(g.name));
  std::size_t keys = 0;
  for (const ModelTable& t : model().tables)
    for (const ModelConstraint& k : t.constraints)
      if (k.kind == ModelConstraint::ForeignKey) {
        ++keys;
        EXPECT_NE(whole.find("\"" + t.name + "\" -> \"" + k.references + "\" [tooltip=\"" + k.name + " ("),
                  std::string::npos)
            << k.name;
        for (const ModelTable* end : {&t, model().table(k.references)}) {
          const std::string& dot = of_group[end->group];
          const auto at = dot.find("[label=\"" + k.name + "\"");
          EXPECT_NE(at, std::string::npos) << k.name << " in " << end->group;
          const std::string line = dot.substr(dot.rfind('\n', at) + 1, at - dot.rfind('\n', at) - 1);
          EXPECT_TRUE(line.starts_with("  \"" + t.name + "\"")) << line;
          EXPECT_NE(line.find(" -> \"" + k.references + "\""), std::string::npos) << line;
        }
      }
  EXPECT_EQ(keys, 93u);
  std::regex edge_label("\" -> \"[^\\n]*label=");
  EXPECT_FALSE(std::regex_search(whole, edge_label));
  for (const TableGroup& g : table_groups())
    EXPECT_NE(whole.find("subgraph \"cluster_" + std::string(g.name) + "\""), std::string::npos) << g.name;
  EXPECT_THROW(diagram_dot(model(), "nope"), ModelError);
}

// A group's tables show their primary-key and foreign-key columns, marked, and how many others they have;
// an edge leaves from the foreign key's column and reaches the referenced key's column where the node
// shows it. The tables outside the group that its keys reach are dashed, by name.
TEST(Diagram, GroupNodesShowTheKeyAndForeignKeyColumns) {
  const std::string users = diagram_dot(model(), "users");
  const auto node = users.find("    \"VOR4_DOCUMENTS\" [shape=plain, label=<<TABLE");
  ASSERT_NE(node, std::string::npos) << users;
  const std::string documents = users.substr(node, users.find('\n', node) - node);
  struct Case {
    const char* mark;
    int port;
    const char* column;
  };
  // DOC_ID is the first column and the primary key; DOC_EU_ID, the fifth, refers to VOR4_VOR_USERS.
  for (const Case& c : {Case{"PK", 1, "DOC_ID"}, Case{"FK", 5, "DOC_EU_ID"}})
    EXPECT_NE(documents.find(fmt::format("<TD ALIGN=\"LEFT\" PORT=\"c{}\"><FONT POINT-SIZE=\"8\" "
                                         "COLOR=\"gray30\">{}</FONT>&#160;{}</TD>",
                                         c.port, c.mark, c.column)),
              std::string::npos)
        << documents;
  const std::size_t others = model().table("VOR4_DOCUMENTS")->columns.size() - 2;
  EXPECT_NE(documents.find(std::to_string(others) + " other columns"), std::string::npos) << documents;
  EXPECT_EQ(documents.find("DOC_NAME"), std::string::npos) << "a column of no key is shown: " << documents;
  EXPECT_NE(
      users.find("  \"VOR4_DOCUMENTS\":\"c5\":e -> \"VOR4_VOR_USERS\":\"c1\":w [label=\"VOR4_DOC_EU_FK\""),
      std::string::npos)
      << users;
  EXPECT_NE(users.find("\"VOR4_BAS\" [label=\"VOR4_BAS\", tooltip=\"VOR4_BAS: "), std::string::npos) << users;
  EXPECT_NE(users.find("style=\"rounded,dashed,filled\""), std::string::npos) << users;
}

// Every table of a diagram with links opens its page in the window that shows the diagram, not inside the
// frame of an embedded diagram: each link of the drawn SVG has target="_top".
TEST(Diagram, LinksOpenInTheWindowThatShowsTheDiagram) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz's dot is not installed (scripts/install-deps.sh)";
  const ScratchDir scratch("diagram-links");
  for (const std::string group : {"", "users"}) {
    const std::string dot = diagram_dot(model(), group, DiagramLinks{"../", ".html"});
    ASSERT_EQ(render_svg(dot, scratch / "d.svg"), std::nullopt);
    const std::string svg = read_text(scratch / "d.svg");
    const std::regex anchor("<a xlink:href=\"([^\"]+)\"[^>]*>");
    std::size_t links = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), anchor); it != std::sregex_iterator(); ++it) {
      ++links;
      EXPECT_NE(it->str().find(" target=\"_top\""), std::string::npos) << it->str();
      EXPECT_TRUE((*it)[1].str().starts_with("../VOR4_")) << it->str();
    }
    EXPECT_GE(links, group.empty() ? model().tables.size() : 5u) << group;
  }
}

// The HTML index opens with the search and the contents (every group with its tables), then each group
// with its diagram inline before its tables, and ends with the whole schema's diagram, which it links
// but does not hold; no diagram is embedded as an object. A table's page holds its group's diagram inline
// and an anchor on each column's row.
TEST(Reference, IndexOpensWithContentsAndEndsWithTheWholeSchema) {
  std::map<std::string, std::string> svgs;
  for (const TableGroup& g : table_groups())
    svgs[std::string(g.name)] = "<svg id=\"drawn-" + std::string(g.name) + "\"></svg>\n";
  const auto pages = reference_pages(model(), true, true, svgs);
  const std::string& index = page(pages, "index.html").text;
  const auto search = index.find("<input id=\"search\"");
  const auto contents = index.find("<h2 id=\"contents\">Contents</h2>");
  ASSERT_NE(search, std::string::npos);
  ASSERT_NE(contents, std::string::npos);
  EXPECT_LT(search, contents);
  std::size_t at = contents;
  for (const TableGroup& g : table_groups()) {
    const std::string name(g.name);
    const auto item = index.find("<li><a href=\"#group-" + name + "\">" + name + "</a>: ", contents);
    ASSERT_NE(item, std::string::npos) << name;
    const std::string line = index.substr(item, index.find('\n', item) - item);
    for (std::string_view t : g.tables)
      EXPECT_NE(line.find("<a href=\"" + std::string(t) + ".html\">"), std::string::npos) << line;
    const auto heading = index.find("<h2 id=\"group-" + name + "\">", at);
    const auto drawn = index.find("<div class=\"diagram\">\n<svg id=\"drawn-" + name + "\">", heading);
    const auto tables = index.find("<table>", heading);
    ASSERT_NE(heading, std::string::npos) << name;
    EXPECT_LT(contents, heading);
    EXPECT_LT(drawn, tables) << name;
    at = tables;
  }
  const auto whole = index.find("<h2 id=\"whole-schema\">");
  EXPECT_LT(at, whole);
  EXPECT_NE(index.find("<a href=\"diagrams/schema.svg\">", whole), std::string::npos);
  EXPECT_EQ(index.find("<a href=\"diagrams/schema.svg\">"),
            index.find("<a href=\"diagrams/schema.svg\">", whole));
  for (const Page& p : pages) EXPECT_EQ(p.text.find("<object"), std::string::npos) << p.file;
  const std::string& documents = page(pages, "VOR4_DOCUMENTS.html").text;
  EXPECT_NE(documents.find("<div class=\"diagram\">\n<svg id=\"drawn-users\">"), std::string::npos);
  EXPECT_NE(documents.find("<tr id=\"col-DOC_EU_ID\"><td>5</td><td><code>DOC_EU_ID</code>"),
            std::string::npos);
  // Markdown has the same contents, and no search.
  const std::string& md = page(reference_pages(model(), false, true), "index.md").text;
  EXPECT_NE(md.find("## Contents\n\n- [system](#group-system): [VOR4\\_GATEWAYS](VOR4_GATEWAYS.md), "),
            std::string::npos)
      << md;
  EXPECT_LT(md.find("## Contents"), md.find("## system"));
  EXPECT_LT(md.find("## batch-reports"), md.find("## The whole schema"));
  EXPECT_EQ(md.find("<script"), std::string::npos);
}

// The index's search runs over a list in the page of every table with its group and columns, held as
// script literals that cannot end the script element.
TEST(Reference, IndexSearchListsEveryTableAndColumn) {
  const std::string& index = page(reference_pages(model(), true, false), "index.html").text;
  const auto script = index.find("<script>\nconst tables = [\n");
  ASSERT_NE(script, std::string::npos);
  const auto end = index.find("</script>", script);
  const std::string code = index.substr(script, end - script);
  for (const ModelTable& t : model().tables) {
    std::string row = "  [\"" + t.name + "\",\"" + t.group + "\",[";
    for (std::size_t i = 0; i < t.columns.size(); ++i) row += (i ? ",\"" : "\"") + t.columns[i].name + "\"";
    EXPECT_NE(code.find(row + "]],\n"), std::string::npos) << row;
  }
  EXPECT_EQ(code.find('<', 1), std::string::npos) << "a literal could end the script";
  EXPECT_NE(code.find("'.html#col-'"), std::string::npos);
}

}  // namespace
}  // namespace brinsql::tool
