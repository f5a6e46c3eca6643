/*
 * Turns a schema model into a reference of Markdown or HTML pages with Graphviz diagrams, and
 * prints single diagrams on standard output. doc_command reads the model, writes the diagrams and
 * then the pages, since the pages link or hold SVG only when the program dot could be run.
 * diagram_dot makes the text of each diagram, and render_svg_onto hands it to dot as a child
 * process. The page functions gather their text in a Writer, which knows the format, and return it
 * as Page values. OutputDir puts each of the reference's files on disk under its final name only
 * once it is whole.
 */
#include "doc.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include "doc_groups.h"
#include "exit_status.h"
#include "loader.h"
#include "printable.h"

// Handed to dot as its environment in render_svg_onto; POSIX leaves the declaration of this
// variable to the program.
extern char** environ;

namespace brinsql::tool {

namespace {

// Makes a double-quoted Graphviz string. Doubling the backslash keeps a sequence such as \n in a
// name or purpose from being read as an escape of the label; a quote inside becomes \" and does
// not end the string.
std::string quoted_id(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string join(const std::vector<std::string>& items, const std::string& between = ", ") {
  std::string out;
  // The separator depends on whether anything has been gathered yet, not on the position, so empty
  // items at the front add none.
  for (const std::string& i : items) out += (out.empty() ? "" : between) + i;
  return out;
}

// Text inside a Graphviz HTML-like label.
std::string html_label_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    // One pass over the input, so the ampersands of the entities added here are not escaped again:
    // a<b becomes a&lt;b.
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// What keys a column of a table belongs to: "PK", "FK", "PK FK" or "".
std::string key_marks(const ModelTable& t, const std::string& column) {
  // Unique keys and checks give no mark. The diagrams rely on the empty result: a column without a
  // mark gets no row and no port in its table's node, and is only counted.
  bool primary = false, foreign = false;
  for (const ModelConstraint& k : t.constraints)
    if (std::find(k.columns.begin(), k.columns.end(), column) != k.columns.end()) {
      primary = primary || k.kind == ModelConstraint::PrimaryKey;
      foreign = foreign || k.kind == ModelConstraint::ForeignKey;
    }
  return std::string(primary ? "PK" : "") + (primary && foreign ? " " : "") + (foreign ? "FK" : "");
}

// A string as a JavaScript literal that may stand inside a script element.
std::string js_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f)
      out += fmt::format("\\u{:04x}", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------------------------------------
// Pages in either format.

class Writer {
 public:
  // The format is fixed for the life of a Writer. text, code and link return inline pieces that
  // are already escaped, and para, raw and the cells of table take such pieces as they are.
  // heading, the head of table, the title of finish and, in HTML, pre escape what they are given:
  // pass them plain text, or it is escaped twice.
  explicit Writer(bool html) : html_(html) {}

  std::string suffix() const { return html_ ? ".html" : ".md"; }
  std::string page(const std::string& name) const { return name + suffix(); }

  // Escapes plain text for the format: A_B stays as it is in HTML and becomes A\_B in Markdown,
  // where the underscore could otherwise start emphasis and a bar could end a table cell.
  std::string text(const std::string& s) const {
    std::string out;
    for (char c : s) {
      if (html_ && c == '&')
        out += "&amp;";
      else if (html_ && c == '<')
        out += "&lt;";
      else if (html_ && c == '>')
        out += "&gt;";
      else if (html_ && c == '"')
        out += "&quot;";
      else if (!html_ && (c == '|' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']' || c == '<'))
        out += std::string("\\") + c;
      else
        out += c;
    }
    return out;
  }
  std::string code(const std::string& s) const {
    if (html_) return "<code>" + text(s) + "</code>";
    std::string out;
    // Inside a Markdown code span the other special characters stand for themselves, but a bar
    // would still end the table cell that holds the span, so it alone is escaped.
    for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return "`" + out + "`";
  }
  // Only the label is escaped; the target goes in as it is given, so the caller must pass one that
  // is fit for an attribute or for Markdown's parentheses.
  std::string link(const std::string& label, const std::string& target) const {
    return html_ ? "<a href=\"" + target + "\">" + text(label) + "</a>"
                 : "[" + text(label) + "](" + target + ")";
  }
  // In HTML the anchor is the heading's own id. Markdown has no standard form for that, so an
  // empty element carrying the id is written ahead of the heading.
  void heading(int level, const std::string& s, const std::string& anchor = {}) {
    if (html_)
      out_ += fmt::format("<h{0}{2}>{1}</h{0}>\n", level, text(s),
                          anchor.empty() ? "" : " id=\"" + anchor + "\"");
    else
      out_ += (anchor.empty() ? "" : "<a id=\"" + anchor + "\"></a>\n\n") + std::string(level, '#') + " " +
              text(s) + "\n\n";
  }
  // A paragraph of already formatted inline text.
  void para(const std::string& inline_text) {
    out_ += html_ ? "<p>" + inline_text + "</p>\n" : inline_text + "\n\n";
  }
  // A table of already formatted cells; in HTML each row may have an anchor (`row_ids`, "" for none).
  void table(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows,
             const std::vector<std::string>& row_ids = {}) {
    // With no rows the table is replaced by the word none, so that callers can write a heading and
    // its table without first asking whether there is anything to list.
    if (rows.empty()) return para(html_ ? "<em>none</em>" : "*none*");
    if (html_) {
      out_ += "<table>\n<tr>";
      for (const std::string& h : head) out_ += "<th>" + text(h) + "</th>";
      out_ += "</tr>\n";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // row_ids runs parallel to rows but may be shorter or left out: a row past its end, or
        // with an empty id, gets no anchor.
        out_ += i < row_ids.size() && !row_ids[i].empty() ? "<tr id=\"" + row_ids[i] + "\">" : "<tr>";
        for (const std::string& cell : r) out_ += "<td>" + cell + "</td>";
        out_ += "</tr>\n";
      }
      out_ += "</table>\n";
      return;
    }
    // Markdown needs the rule of dashes under the head to read the lines as a table. row_ids has
    // no use in this branch.
    std::string line = "|", rule = "|";
    for (const std::string& h : head) {
      line += " " + text(h) + " |";
      rule += " --- |";
    }
    out_ += line + "\n" + rule + "\n";
    for (const auto& r : rows) {
      std::string row = "|";
      for (const std::string& cell : r) row += " " + cell + " |";
      out_ += row + "\n";
    }
    out_ += "\n";
  }
  void pre(const std::string& s) {
    // A Markdown fence shows its content literally, so the text is escaped in HTML only.
    out_ += html_ ? "<pre>" + text(s) + "</pre>\n" : "```sql\n" + s + "\n```\n\n";
  }
  void raw(const std::string& s) { out_ += s; }

  // Leaves the Writer unchanged and returns the gathered body under its file name. Markdown takes
  // the body alone and has no use for the title; HTML wraps it in a document with its styles
  // inline, so that a page needs no other file for its looks. The tr:target rule highlights the
  // column's row that a link from the search leads to.
  Page finish(const std::string& name, const std::string& title) const {
    if (!html_) return {page(name), out_};
    return {page(name),
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + text(title) +
                "</title>\n<style>body{font-family:sans-serif;max-width:72em;margin:2em auto;padding:0 1em}"
                "table{border-collapse:collapse;margin-bottom:1em}td,th{border:1px solid #ccc;padding:"
                "2px 6px;text-align:left}th{background:#eee}pre{background:#f6f6f6;padding:1em;"
                "overflow-x:auto}.diagram{overflow:auto;margin-bottom:1em}.diagram "
                "svg{display:block;max-width:100%;height:auto}"
                "tr:target{background:#ffd}#found li{margin:2px 0}</style>\n</head>\n<body>\n" +
                out_ + "</body>\n</html>\n"};
  }

 private:
  bool html_;
  // The body so far: each block method appends to it, so the order of calls is the order on the
  // page.
  std::string out_;
};

// The anchor of a column's row on its table's page.
std::string column_anchor(const std::string& column) { return "col-" + column; }

std::string kind_name(ModelConstraint::Kind k) {
  // There is no default label, so that a compiler can warn about a kind added later and not
  // handled here; the question mark answers for a value outside the enumeration.
  switch (k) {
    case ModelConstraint::PrimaryKey:
      return "primary key";
    case ModelConstraint::Unique:
      return "unique key";
    case ModelConstraint::ForeignKey:
      return "foreign key";
    case ModelConstraint::Check:
      return "check";
  }
  return "?";
}

// Builds the page of one table from the model alone. Each section fills the rows anew from the
// same list of constraints, filtered by kind, so a constraint appears only in the section of its
// kind. The keys that point at this table come from the model's own search, since they belong to
// other tables.
Page table_page(const SchemaModel& model, const ModelTable& t, bool html, bool diagrams,
                const std::map<std::string, std::string>& inline_svgs) {
  Writer w(html);
  w.heading(1, t.name);
  if (!t.purpose.empty()) w.para(w.text(t.purpose));
  // The anchor must match the one that index_page gives the group's heading, which is the group's
  // name after "group-".
  std::string facts = "Group: " + w.link(t.group, w.page("index") + "#group-" + t.group);
  if (t.statistics) facts += " (a statistics table)";
  // Both forms are a line break within one paragraph; in Markdown it is the two spaces at the end
  // of the line that make it.
  facts += html ? "<br>\n" : "  \n";
  facts += "Seed rows: " + std::to_string(t.seed_rows);
  w.para(facts);
  // The caller passes true only when the SVG files were written, so the link has a file behind it.
  // Markdown pages keep to the link; HTML pages also hold the drawing itself, where the map has
  // one for the group.
  if (diagrams) {
    w.para(w.link("Diagram of the group", "diagrams/" + t.group + ".svg"));
    if (html)
      if (const auto svg = inline_svgs.find(t.group); svg != inline_svgs.end())
        w.raw("<div class=\"diagram\">\n" + svg->second + "</div>\n");
  }

  w.heading(2, "Columns");
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const ModelColumn& c = t.columns[i];
    rows.push_back({std::to_string(i + 1), w.code(c.name), w.text(c.type), w.text(c.width),
                    c.not_null ? "not null" : "null", w.text(c.meaning)});
    // Pushed together with the row, so that the anchor at an index belongs to the row at the same
    // index.
    ids.push_back(column_anchor(c.name));
  }
  w.table({"#", "Column", "Type", "Width", "Nullability", "Meaning"}, rows, ids);

  w.heading(2, "Keys");
  rows.clear();
  for (const ModelConstraint& k : t.constraints)
    if (k.kind == ModelConstraint::PrimaryKey || k.kind == ModelConstraint::Unique)
      rows.push_back({w.code(k.name), kind_name(k.kind), w.code(join(k.columns))});
  w.table({"Name", "Kind", "Columns"}, rows);

  w.heading(2, "Checks");
  rows.clear();
  for (const ModelConstraint& k : t.constraints)
    if (k.kind == ModelConstraint::Check)
      rows.push_back({w.code(k.name), w.code(k.condition), k.disabled ? "created disabled" : "enforced"});
  w.table({"Name", "Condition", "State"}, rows);

  w.heading(2, "Foreign keys to other tables");
  rows.clear();
  for (const ModelConstraint& k : t.constraints)
    if (k.kind == ModelConstraint::ForeignKey)
      rows.push_back({w.code(k.name), w.code(join(k.columns)), w.link(k.references, w.page(k.references)),
                      w.code(join(k.referenced_columns))});
  w.table({"Name", "Columns", "References", "Referenced columns"}, rows);

  w.heading(2, "Foreign keys from other tables");
  rows.clear();
  // Here the table named is the one that holds the key, so the link leads to the referring table's
  // page, and the columns are the referring ones.
  for (const ModelConstraint* k : model.referring(t.name))
    rows.push_back({w.code(k->name), w.link(k->table, w.page(k->table)), w.code(join(k->columns))});
  w.table({"Name", "From table", "Columns"}, rows);

  w.heading(2, "Indexes");
  rows.clear();
  for (const ModelIndex& x : t.indexes) rows.push_back({w.code(x.name), w.code(join(x.columns))});
  w.table({"Name", "Columns"}, rows);
  w.para(w.link("Back to the index", w.page("index")));
  return w.finish(t.name, t.name);
}

Page texts_page(const std::string& name, const std::string& title, const std::vector<ModelText>& texts,
                bool html) {
  Writer w(html);
  w.heading(1, title);
  for (const ModelText& t : texts) {
    // The name serves as heading and as anchor, without a prefix, so a single text can be linked
    // to as the page's name, a number sign and the text's name.
    w.heading(2, t.name, t.name);
    w.pre(t.text);
  }
  w.para(w.link("Back to the index", w.page("index")));
  return w.finish(name, title);
}

// The search of the index page: the tables with their columns as data, and a few lines that list the
// tables and columns whose names hold what is typed, each a link to the table's page (and the column's row).
std::string search_box(const SchemaModel& model) {
  // The data is written as a JavaScript array, one entry per table of name, group and column
  // names; the comma after the last entry is allowed there. The script builds its links itself
  // from the table's name, ".html" and "#col-", so it must change together with Writer::page and
  // column_anchor. Typed text and names are compared in upper case, and a table is listed when its
  // own name or at least one of its columns matches.
  std::string data = "const tables = [\n";
  for (const ModelTable& t : model.tables) {
    std::string columns;
    for (const ModelColumn& c : t.columns) columns += (columns.empty() ? "" : ",") + js_string(c.name);
    data += "  [" + js_string(t.name) + "," + js_string(t.group) + ",[" + columns + "]],\n";
  }
  data += "];\n";
  return "<p><label for=\"search\">Search tables and columns:</label>\n"
         "<input id=\"search\" type=\"search\" autocomplete=\"off\" placeholder=\"part of a name\"></p>\n"
         "<ul id=\"found\"></ul>\n<script>\n" +
         data +
         "const search = document.getElementById('search'), found = document.getElementById('found');\n"
         "function link(text, target) {\n"
         "  const a = document.createElement('a');\n"
         "  a.href = target;\n"
         "  a.textContent = text;\n"
         "  return a;\n"
         "}\n"
         "search.addEventListener('input', () => {\n"
         "  const wanted = search.value.trim().toUpperCase();\n"
         "  found.replaceChildren();\n"
         "  if (!wanted) return;\n"
         "  for (const [table, group, columns] of tables) {\n"
         "    const matching = columns.filter((c) => c.toUpperCase().includes(wanted));\n"
         "    if (!table.toUpperCase().includes(wanted) && !matching.length) continue;\n"
         "    const item = document.createElement('li');\n"
         "    item.append(link(table, table + '.html'), ' (' + group + ')');\n"
         "    for (const c of matching) item.append(' ', link(c, table + '.html#col-' + c));\n"
         "    found.append(item);\n"
         "  }\n"
         "  if (!found.children.length) found.append(Object.assign(document.createElement('li'), "
         "{textContent: 'no table or column name holds ' + search.value.trim()}));\n"
         "});\n"
         "</script>\n";
}

// Builds the entry page: counts and links, the contents, one section per group and, with diagrams,
// the link to the whole schema's drawing. The order of groups and of tables within them comes from
// table_groups, not from the model.
Page index_page(const SchemaModel& model, bool html, bool diagrams,
                const std::map<std::string, std::string>& inline_svgs) {
  Writer w(html);
  w.heading(1, "The repository schema");
  std::size_t keys = 0;
  // The comparison counts as 1 or 0, so this adds up the foreign keys of all tables; the number is
  // used again in the text beside the whole schema's diagram.
  for (const ModelTable& t : model.tables)
    for (const ModelConstraint& k : t.constraints) keys += k.kind == ModelConstraint::ForeignKey;
  w.para(w.text(fmt::format(
             "{} tables in {} groups, {} foreign keys, {} views, {} sequence, {} stored functions.",
             model.tables.size(), table_groups().size(), keys, model.views.size(), model.sequences.size(),
             model.functions.size())) +
         " " + w.link("Views", w.page("views")) + ", " + w.link("sequence", w.page("sequence")) + ", " +
         w.link("stored functions", w.page("functions")) + ".");
  // The search needs a script, so it is left out of Markdown pages.
  if (html) w.raw(search_box(model));

  // The contents: each group with its tables, then the other pages and the whole schema's diagram.
  w.heading(2, "Contents", "contents");
  std::string contents;
  for (const TableGroup& g : table_groups()) {
    std::string tables;
    for (std::string_view name : g.tables)
      tables += (tables.empty() ? "" : ", ") + w.link(std::string(name), w.page(std::string(name)));
    // The anchor is the one given to the group's heading further down; both are formed from the
    // group's name and must stay alike.
    const std::string item = w.link(std::string(g.name), "#group-" + std::string(g.name)) + ": " + tables;
    contents += html ? "<li>" + item + "</li>\n" : "- " + item + "\n";
  }
  std::vector<std::string> others = {w.link("Views", w.page("views")), w.link("Sequence", w.page("sequence")),
                                     w.link("Stored functions", w.page("functions"))};
  if (diagrams) others.push_back(w.link("The whole schema", "#whole-schema"));
  for (const std::string& item : others) contents += html ? "<li>" + item + "</li>\n" : "- " + item + "\n";
  w.raw(html ? "<ul>\n" + contents + "</ul>\n" : contents + "\n");

  for (const TableGroup& g : table_groups()) {
    const std::string name(g.name);
    w.heading(2, name, "group-" + name);
    w.para(w.text(std::string(g.summary)) +
           (diagrams ? " (" + w.link("diagram", "diagrams/" + name + ".svg") + ")" : ""));
    if (diagrams && html)
      if (const auto svg = inline_svgs.find(name); svg != inline_svgs.end())
        w.raw("<div class=\"diagram\">\n" + svg->second + "</div>\n");
    std::vector<std::vector<std::string>> rows;
    // A table that the group names but the model does not hold gives no row.
    for (std::string_view table : g.tables)
      if (const ModelTable* t = model.table(std::string(table)))
        rows.push_back({w.link(t->name, w.page(t->name)), w.text(t->purpose),
                        std::to_string(t->columns.size()), std::to_string(t->seed_rows)});
    w.table({"Table", "Purpose", "Columns", "Seed rows"}, rows);
  }
  if (diagrams) {
    w.heading(2, "The whole schema", "whole-schema");
    w.para(w.link("Diagram of the whole schema", "diagrams/schema.svg") +
           w.text(fmt::format(": the {} tables by name, each in its group's box, and the {} foreign keys as "
                              "arrows from the referring table; a click on a table opens its page.",
                              model.tables.size(), keys)));
  }
  return w.finish("index", "The repository schema");
}

// The diagrams of the reference: the whole schema and each group.
std::vector<std::pair<std::string, std::string>> diagrams_of(const SchemaModel& model,
                                                             const DiagramLinks& links) {
  // These names become the file names under the diagrams directory, so they must agree with the
  // links of the pages: "schema" for the whole and the group's own name for each group.
  std::vector<std::pair<std::string, std::string>> out = {{"schema", diagram_dot(model, "", links)}};
  for (const TableGroup& g : table_groups())
    out.emplace_back(std::string(g.name), diagram_dot(model, std::string(g.name), links));
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Writing the files of the reference.

// A directory that the reference's files are written into, held open: each file goes whole into a new file
// of its own there, created exclusively and not through a link, which is then renamed over the file's name,
// so that a symbolic link of that name is replaced and never written through.
class OutputDir {
 public:
  // The directory at `path`, created where it is missing (with its parents). With `own_only`, `path`
  // itself may not be a symbolic link.
  OutputDir(const std::filesystem::path& path, bool own_only) : shown_(path.string()) {
    // lstat looks at the entry itself and not at what a link points to. The check comes before
    // create_directories, which would accept a link to an existing directory. A path that does not
    // exist yet fails the lstat and goes on to be created.
    struct stat st {};
    if (own_only && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refuse_link();
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
      throw std::runtime_error("cannot create the directory " + tool::in_quotes(shown_) + ": " +
                               ec.message());
    // Opens with O_NOFOLLOW where links are refused, so the rule also holds if the entry has
    // changed since the check above.
    open(AT_FDCWD, path.c_str(), own_only);
  }
  // The subdirectory `name` of `parent`, created where it is missing; it may not be a symbolic link.
  OutputDir(const OutputDir& parent, const std::string& name) : shown_(parent.shown(name)) {
    // Must come before mkdirat, where a name with a slash or ".." would reach outside the parent.
    plain_name(name);
    // An entry that exists already is accepted at this point, whatever it is; the open that
    // follows fails unless it is a directory and not a link. The parent is used through its
    // descriptor, and only during construction.
    if (::mkdirat(parent.fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create the directory " + tool::in_quotes(shown_) + ": " +
                               std::strerror(errno));
    open(parent.fd_, name.c_str(), true);
  }
  // Runs only for an object whose constructor finished, and then fd_ is open: open either sets it
  // or throws. Copies are deleted because two owners would close the same descriptor.
  ~OutputDir() { ::close(fd_); }
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // The file `name` with the bytes that `fill` writes into the descriptor it is given; `fill` returns why
  // it failed, and then the file is left as it was. Throws when the file cannot be written.
  std::optional<std::string> write(const std::string& name,
                                   const std::function<std::optional<std::string>(int fd)>& fill) {
    plain_name(name);
    std::string temporary;
    int fd = -1;
    std::random_device random;
    // Tries a new random suffix only when the temporary name is taken. Any other error, such as a
    // missing permission, would come back each time and ends the loop at once, with errno left for
    // the message.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      temporary = fmt::format(".{}.{:08x}", name, random());
      // O_EXCL makes the call fail on an existing entry, a link included, so the bytes never go
      // into a file that was there before. The leading dot and the suffix keep the name apart from
      // the final one, and the umask narrows the mode as for an ordinary new file.
      fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) fail(name, std::strerror(errno));
    std::optional<std::string> failure;
    // If fill throws, the temporary file is closed and removed before the exception goes on, so no
    // partial file stays behind.
    try {
      failure = fill(fd);
    } catch (...) {
      ::close(fd);
      ::unlinkat(fd_, temporary.c_str(), 0);
      throw;
    }
    // Closed before the rename because some write errors are reported only by close. Its errno is
    // kept at once, since later calls may overwrite it.
    const bool closed = ::close(fd) == 0;
    const int close_error = errno;
    // The tests run in order, so the rename happens only after fill succeeded and the file closed
    // without error. Until then the file of the final name is untouched.
    if (failure || !closed || ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
      const int error = closed ? errno : close_error;
      ::unlinkat(fd_, temporary.c_str(), 0);
      // A failure that fill reported goes back to the caller as a value; a failed close or rename
      // is thrown.
      if (!failure) fail(name, std::strerror(error));
    }
    return failure;
  }
  // Writes bytes that are already in memory. The callback throws on errors and returns no failure,
  // so the result of the other overload holds nothing here and is dropped.
  void write(const std::string& name, const std::string& bytes) {
    write(name, [&](int fd) -> std::optional<std::string> {
      // One call may take fewer bytes than asked: of 10 bytes it may accept 4, and the next round
      // then starts at offset 4. An interrupted call is repeated from the same offset, and empty
      // text runs no round but still makes an empty file.
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(name, std::strerror(errno));
        done += static_cast<std::size_t>(n);
      }
      return std::nullopt;
    });
  }

  // For messages only; the files themselves are reached through fd_, not through this path.
  std::string shown(const std::string& name) const { return (std::filesystem::path(shown_) / name).string(); }

 private:
  void open(int at, const char* path, bool own_only) {
    fd_ = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own_only ? O_NOFOLLOW : 0));
    if (fd_ >= 0) return;
    struct stat st {};
    // The error of the failed open need not tell a link from another kind of entry, so the entry
    // is looked at once more to give the clearer message.
    if (own_only && ::fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) refuse_link();
    throw std::runtime_error("cannot open the directory " + tool::in_quotes(shown_) + ": " +
                             std::strerror(errno));
  }
  [[noreturn]] void refuse_link() const {
    throw std::runtime_error(tool::in_quotes(shown_) +
                             " is a symbolic link; the reference is written into a directory itself, not "
                             "through a link");
  }
  // The reference's file names are its own, from the library's table and group names: each must name a
  // file in this directory.
  void plain_name(const std::string& name) const {
    // A zero byte is refused because the system calls take the name as a C string and would see
    // only the part before it. A table named A/B would be refused for its slash.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
      throw std::runtime_error("the reference's file name " + tool::in_quotes(name) +
                               " is not a plain file name; nothing is written outside " +
                               tool::in_quotes(shown_));
  }
  [[noreturn]] void fail(const std::string& name, const char* why) const {
    throw std::runtime_error("cannot write " + tool::in_quotes(shown(name)) + ": " + why);
  }

  std::string shown_;
  // The directory that all files are created and renamed in. It stays the same directory even if
  // its path is renamed or replaced while the files are written.
  int fd_ = -1;
};

// Also serves as a signal: doc_command compares a failure with this exact text to tell a missing
// dot from a failed rendering, so render_svg_onto must return it with nothing added.
constexpr const char* kNoDot = "the Graphviz program dot is not installed (Debian: apt-get install graphviz)";

// Renders Graphviz text as SVG with the dot program onto the descriptor `out` (standard output when -1).
// Returns the failure as a message, nullopt on success; kNoDot where there is no dot to run.
std::optional<std::string> render_svg_onto(const std::string& dot, int out) {
  // The text goes to the program through a file of its own; no shell is involved.
  std::string input = (std::filesystem::temp_directory_path() / "brinsql-diagram-XXXXXX").string();
  // mkstemp fills in the X characters of the string in place, so input holds the real file name
  // from here on.
  const int fd = mkstemp(input.data());
  if (fd < 0) return "cannot create a temporary file for the diagram";
  const bool written = ::write(fd, dot.data(), dot.size()) == static_cast<ssize_t>(dot.size());
  ::close(fd);
  std::optional<std::string> failure;
  if (!written) {
    failure = "cannot write the diagram's temporary file";
  } else {
    std::vector<std::string> args = {"dot", "-Tsvg", input};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay unchanged until the
    // program has been started; the null pointer ends the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // dot may write to the same standard output, so what this process has buffered goes out first
    // and stays ahead of the SVG.
    std::fflush(stdout);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made in the child does not inherit the close-on-exec flag, so dot keeps it as
    // its standard output while the original descriptor closes when it starts.
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawnp finds dot on the PATH and returns its error number directly rather than through
    // errno.
    if (const int error = posix_spawnp(&pid, "dot", &actions, nullptr, argv.data(), environ); error != 0) {
      failure =
          error == ENOENT ? std::string(kNoDot) : std::string("cannot run dot: ") + std::strerror(error);
    } else {
      int status = 0;
      // Waits for dot to end before the status is read and the input file is removed.
      waitpid(pid, &status, 0);
      if (WIFSIGNALED(status))
        failure = fmt::format("dot failed to render the diagram (ended by signal {})", WTERMSIG(status));
      else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = fmt::format("dot failed to render the diagram (exit status {})", WEXITSTATUS(status));
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  std::remove(input.c_str());
  return failure;
}

// Renders Graphviz text as SVG into `svg`, for a page to hold inline: the XML prologue and comments before
// the svg element are left out. Returns the failure as render_svg_onto does.
std::optional<std::string> render_inline_svg(const std::string& dot, std::string& svg) {
  std::string output = (std::filesystem::temp_directory_path() / "brinsql-diagram-svg-XXXXXX").string();
  const int fd = mkstemp(output.data());
  if (fd < 0) return "cannot create a temporary file for the diagram";
  std::optional<std::string> failure = render_svg_onto(dot, fd);
  if (!failure) {
    // dot wrote through a duplicate of this descriptor, and the two share one file offset, which
    // now stands after the last byte. It is set back to the start before reading, or the first
    // read would find the end of the file.
    svg.clear();
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    // A read of 0 bytes is the end of the file and ends the loop; an interrupted read is repeated.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = "cannot read the diagram's temporary file";
        break;
      }
      svg.append(buffer, static_cast<std::size_t>(n));
    }
    // What stands before the svg element belongs to a document of its own and has no place inside
    // an HTML page. Output without such an element counts as a failure, so that no page gets an
    // empty drawing.
    if (const auto start = svg.find("<svg"); !failure && start != std::string::npos)
      svg.erase(0, start);
    else if (!failure)
      failure = "dot wrote no svg element";
  }
  ::close(fd);
  std::remove(output.c_str());
  return failure;
}

}  // namespace

// Returns the Graphviz text for one group, or for the whole schema when group is empty. The whole
// schema shows tables by name only, boxed by group; a group shows its tables with their key
// columns, and the tables outside it that share a foreign key with it as dashed boxes. Without
// links the nodes carry no URL.
std::string diagram_dot(const SchemaModel& model, const std::string& group,
                        const std::optional<DiagramLinks>& links) {
  const TableGroup* chosen = nullptr;
  for (const TableGroup& g : table_groups())
    if (g.name == group) chosen = &g;
  // chosen only tells whether the name exists. An unknown name is an error that lists the valid
  // ones, rather than an empty diagram.
  if (!group.empty() && chosen == nullptr) {
    std::string known;
    for (const TableGroup& g : table_groups()) known += (known.empty() ? "" : ", ") + std::string(g.name);
    throw ModelError("no group of tables is named \"" + group + "\" (known: " + known + ")");
  }
  const bool whole = group.empty();
  // The tables drawn as the diagram's own: all of them for the whole schema. Ports and outside
  // tables are decided by membership in this set.
  std::set<std::string> inside;
  for (const ModelTable& t : model.tables)
    if (whole || t.group == group) inside.insert(t.name);

  auto link = [&](const ModelTable& t) {
    // The result starts with a comma because it is appended to attributes already written. The
    // target _top makes a followed link replace the whole window, even where the SVG is shown
    // inside a frame.
    std::string attrs = ", tooltip=" + quoted_id(t.purpose.empty() ? t.name : t.name + ": " + t.purpose);
    if (links) attrs += ", URL=" + quoted_id(links->prefix + t.name + links->suffix) + ", target=\"_top\"";
    return attrs;
  };
  // A table by name: every table of the whole schema's diagram, and the tables outside a group that its
  // keys reach. Nodes are filled, so that a click anywhere on one follows its link.
  auto name_node = [&](const ModelTable& t, bool outside) {
    std::string attrs = "label=" + quoted_id(t.name) + link(t);
    if (outside) attrs += ", style=\"rounded,dashed,filled\", fontcolor=gray40";
    return "    " + quoted_id(t.name) + " [" + attrs + "];\n";
  };
  // A table of the group: its name over its primary-key and foreign-key columns, each a port the edges of
  // its foreign keys leave from, and how many other columns it has; filled, so that a click anywhere on it
  // follows its link.
  auto column_node = [&](const ModelTable& t) {
    std::string label =
        "<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\" BGCOLOR=\"white\">"
        "<TR><TD BGCOLOR=\"gray92\"><B>" +
        html_label_text(t.name) + "</B></TD></TR>";
    std::size_t others = 0;
    // The port's number is the column's position in the full list, hidden columns included, so
    // that the port function below arrives at the same number on its own. With keys in columns 1
    // and 4 the ports are c1 and c4.
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const std::string marks = key_marks(t, t.columns[i].name);
      if (marks.empty()) {
        ++others;
        continue;
      }
      label += fmt::format(
          "<TR><TD ALIGN=\"LEFT\" PORT=\"c{}\"><FONT POINT-SIZE=\"8\" COLOR=\"gray30\">{}</FONT>&#160;"
          "{}</TD></TR>",
          i + 1, marks, html_label_text(t.columns[i].name));
    }
    // Of 5 columns with 2 shown the line reads "3 other columns"; a table of one column that is in
    // no key reads "1 column", since there is nothing for "other" to refer to.
    if (others > 0)
      label += fmt::format("<TR><TD ALIGN=\"LEFT\"><FONT COLOR=\"gray40\">{} {}column{}</FONT></TD></TR>",
                           others, others == t.columns.size() ? "" : "other ", others == 1 ? "" : "s");
    label += "</TABLE>>";
    // The label is already enclosed in angle brackets as an HTML-like label. Passed through
    // quoted_id it would be shown as plain text.
    return "    " + quoted_id(t.name) + " [shape=plain, label=" + label + link(t) + "];\n";
  };
  // The port of a column that a table's node shows, "" where it shows none.
  auto port = [&](const std::string& table, const std::string& column) -> std::string {
    // The whole schema's nodes and the outside tables are drawn by name and have no ports, so
    // their edges end at the node itself. The test on key_marks repeats the one that column_node
    // shows a column by; the two must agree, or an edge would name a port that does not exist.
    if (whole || !inside.count(table)) return "";
    const ModelTable* t = model.table(table);
    for (std::size_t i = 0; t && i < t->columns.size(); ++i)
      if (t->columns[i].name == column && !key_marks(*t, column).empty())
        return ":" + quoted_id(fmt::format("c{}", i + 1));
    return "";
  };

  // The id is formed from the diagram's name, so that the drawings of several groups held inline
  // on the index page have different ids.
  std::string out = "digraph " + quoted_id(whole ? "schema" : group) +
                    " {\n  graph [id=" + quoted_id("diagram-" + (whole ? std::string("schema") : group)) +
                    ", rankdir=LR, newrank=true, fontname=\"Helvetica\", fontsize=12, " +
                    (whole ? "nodesep=0.15, ranksep=1.2" : "nodesep=0.3, ranksep=0.9") +
                    "];\n"
                    "  node [shape=box, style=\"rounded,filled\", fillcolor=white, fontname=\"Helvetica\", "
                    "fontsize=10];\n"
                    "  edge [fontname=\"Helvetica\", fontsize=7, color=gray30, arrowsize=0.6];\n";
  if (whole) {
    for (const TableGroup& g : table_groups()) {
      out += "  subgraph " + quoted_id("cluster_" + std::string(g.name)) +
             " {\n    label=" + quoted_id(std::string(g.name)) + "; style=rounded; color=gray60;\n";
      for (std::string_view name : g.tables)
        if (const ModelTable* t = model.table(std::string(name))) out += name_node(*t, false);
      out += "  }\n";
    }
  } else {
    for (const ModelTable& t : model.tables)
      if (inside.count(t.name)) out += column_node(t);
  }
  // Which outside tables are needed is known only after all keys have been seen, so the edges are
  // gathered apart and the nodes of those tables can be written ahead of them. The set keeps a
  // table reached by several keys from being written twice.
  std::set<std::string> outside;
  std::string edges;
  for (const ModelTable& t : model.tables)
    for (const ModelConstraint& k : t.constraints) {
      if (k.kind != ModelConstraint::ForeignKey) continue;
      // A key is drawn when at least one of its ends is in the diagram, so a group also shows the
      // keys that point into it from other groups.
      if (!inside.count(k.table) && !inside.count(k.references)) continue;
      for (const std::string& end : {k.table, k.references})
        if (!inside.count(end)) outside.insert(end);
      // Out of the referring column's right side, into the referenced column's left; a key of a table
      // to itself leaves and enters on the right.
      std::string from = k.columns.empty() ? "" : port(k.table, k.columns.front());
      std::string to = k.referenced_columns.empty() ? "" : port(k.references, k.referenced_columns.front());
      if (!from.empty()) from += ":e";
      if (!to.empty()) to += k.table == k.references ? ":e" : ":w";
      // A key of several columns is one edge between the first columns of each side, and the
      // tooltip lists all the referring ones. Key K from column 3 of T to column 1 of U gives
      // "T":"c3":e -> "U":"c1":w. The whole schema leaves the label out and keeps the tooltip.
      edges += "  " + quoted_id(k.table) + from + " -> " + quoted_id(k.references) + to + " [" +
               (whole ? "" : "label=" + quoted_id(k.name) + ", ") +
               "tooltip=" + quoted_id(k.name + " (" + join(k.columns) + ")") + "];\n";
    }
  for (const std::string& name : outside)
    if (const ModelTable* t = model.table(name)) out += name_node(*t, true);
  return out + edges + "}\n";
}

// Returns the pages as text and touches no file, so a caller can look at them without writing. The
// index comes first, then a page per table in the model's order, then the three pages of texts,
// whose names the index links to.
std::vector<Page> reference_pages(const SchemaModel& model, bool html, bool diagrams,
                                  const std::map<std::string, std::string>& inline_svgs) {
  std::vector<Page> pages = {index_page(model, html, diagrams, inline_svgs)};
  for (const ModelTable& t : model.tables) pages.push_back(table_page(model, t, html, diagrams, inline_svgs));
  pages.push_back(texts_page("views", "Views", model.views, html));
  pages.push_back(texts_page("sequence", "Sequence", model.sequences, html));
  pages.push_back(texts_page("functions", "Stored functions", model.functions, html));
  return pages;
}

// Renders to standard output for an empty path, else to the file. Failures from creating or
// writing the file are thrown inside and returned here as messages, so the caller has one way to
// look for them. A link as the parent directory is accepted; a link as the file itself is
// replaced. A path that ends in a slash has no file name and is reported as a failure.
std::optional<std::string> render_svg(const std::string& dot, const std::filesystem::path& out) {
  if (out.empty()) return render_svg_onto(dot, -1);
  try {
    OutputDir dir(out.has_parent_path() ? out.parent_path() : std::filesystem::path("."), false);
    return dir.write(out.filename().string(), [&](int fd) { return render_svg_onto(dot, fd); });
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

int doc_command(const DocArgs& args, const std::string& library) {
  if (args.format != "markdown" && args.format != "html")
    throw std::invalid_argument("the reference's format is markdown or html, not \"" + args.format + "\"");
  if (args.out.empty()) throw UsageError("doc --out takes a directory; an empty name names none");
  // The library is opened and the model read before any directory is made, so that an error there
  // leaves the disk as it was.
  Library lib(library);
  const SchemaModel model = read_schema_model(lib.install());
  const bool html = args.format == "html";
  OutputDir dir(args.out, true);
  OutputDir diagrams(dir, "diagrams");
  // Without dot the diagrams are Graphviz text only and the pages link none; any other failure of an SVG
  // ends the command there, before the pages.
  std::size_t texts = 0, rendered = 0;
  bool no_dot = false;
  // The files lie one level below the pages, so their links climb with "../": a table T is reached
  // as ../T.html or ../T.md.
  for (const auto& [name, dot] : diagrams_of(model, {"../", html ? ".html" : ".md"})) {
    diagrams.write(name + ".dot", dot);
    ++texts;
    // Once dot has been found missing it is not tried again, but the text files of the remaining
    // diagrams are still written.
    if (no_dot) continue;
    const std::string& text = dot;  // a structured binding cannot be captured in C++20
    const std::optional<std::string> failure =
        diagrams.write(name + ".svg", [&](int fd) { return render_svg_onto(text, fd); });
    // Because the callback reported a failure, write removed its temporary file, and no empty SVG
    // is left behind.
    if (failure && *failure == kNoDot) {
      no_dot = true;
    } else if (failure) {
      // The count covers files of both kinds. If the second diagram fails, two texts and one SVG
      // have been written, so the message says 3.
      throw CommandEnded(
          kExitFailed,
          fmt::format("cannot write {}: {}; the reference is not complete: {} diagram file{} written before "
                      "it and no page",
                      tool::in_quotes(diagrams.shown(name + ".svg")), *failure, texts + rendered,
                      texts + rendered == 1 ? "" : "s"));
    } else {
      ++rendered;
    }
  }
  const bool svgs = !no_dot;
  // The HTML pages hold each group's diagram inline, its links relative to the pages beside the index.
  std::map<std::string, std::string> inline_svgs;
  for (const TableGroup& g : table_groups()) {
    if (!html || !svgs) break;
    const std::string name(g.name);
    // These drawings are rendered a second time because their links differ: held in a page, they
    // start beside the other pages and need no "../". The map's entry is created by the call and
    // filled by reference; a failure ends the command, so no empty entry reaches a page.
    if (const std::optional<std::string> failure =
            render_inline_svg(diagram_dot(model, name, DiagramLinks{"", ".html"}), inline_svgs[name]))
      throw CommandEnded(
          kExitFailed, fmt::format("cannot draw the diagram of the group {} for the pages: {}; the reference "
                                   "is not complete: {} diagram files written and no page",
                                   name, *failure, texts + rendered));
  }
  std::size_t pages = 0;
  // The pages come last, when it is settled whether they may link to SVG files.
  for (const Page& p : reference_pages(model, html, svgs, inline_svgs)) {
    dir.write(p.file, p.text);
    ++pages;
  }
  fmt::print("doc: {} pages and {} diagrams ({}) written to {}\n", pages, texts,
             svgs ? "Graphviz text and SVG" : "Graphviz text only", tool::printable(args.out));
  // A missing dot is a note on standard error and not a failure: the reference is usable without
  // drawings, and the command still returns 0.
  if (no_dot) std::fprintf(stderr, "brinsql: the diagrams were written as Graphviz text only: %s\n", kNoDot);
  return 0;
}

// Prints one diagram on standard output and creates no file of its own there. No links are passed,
// since a single diagram has no pages beside it to lead to.
int diagram_command(const DiagramArgs& args, const std::string& library) {
  if (args.format != "dot" && args.format != "svg")
    throw std::invalid_argument("the diagram's format is dot or svg, not \"" + args.format + "\"");
  Library lib(library);
  const std::string dot = diagram_dot(read_schema_model(lib.install()), args.group);
  if (args.format == "dot") {
    fmt::print("{}", dot);
    return 0;
  }
  // The empty path selects standard output in render_svg. Here a missing dot is an error like the
  // others, because the SVG was what was asked for.
  if (auto failure = render_svg(dot, {})) throw std::runtime_error(*failure);
  return 0;
}

}  // namespace brinsql::tool
