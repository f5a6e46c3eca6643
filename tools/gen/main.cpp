// brinsql-gen: the build-time generator. Reads the catalogue, upgrade and package definitions and writes
// the constant tables of the library as one C++ source file of literal arrays.
//
//   brinsql-gen --source DIR --out FILE [--facts FILE]
//
// DIR is the source tree's src/ directory, from which the views, stored functions and package texts are
// read. --facts writes a second source, for the tool only: what the tool needs to know of the statements
// as structure (tools/brinsql/catalogue_facts.h). Each output is written only when it differs from what is
// there, so that an unchanged catalogue does not rebuild the library.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "catalogue/phases.h"
#include "upgrade/model.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A statement file holds the statement followed by one final line feed, which belongs to the file, not to
// the statement, unless the statement itself ends in a line feed.
std::string read_text(const std::string& path, bool keep_final_newline) {
  std::string text = read_file(path);
  if (!keep_final_newline && !text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> split_lines(const std::string& path) {
  const std::string text = read_file(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) throw std::runtime_error(path + ": the last line has no line feed");
    std::string line = text.substr(start, end - start + 1);
    for (unsigned char c : line)
      if (c >= 0x80 || c == '\r' || (c < 0x20 && c != '\n' && c != '\t'))
        throw std::runtime_error(path + ": line " + std::to_string(lines.size() + 1) +
                                 " holds a character outside 7-bit text");
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string literal(const std::string& s) {
  std::string out = "\"";
  std::size_t run = 0;
  for (char c : s) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '?':  // keep "??x" from ever reading as a trigraph in older dialects
        out += "\\?";
        break;
      default:
        out += c;
    }
    if (++run >= 200 && c == ' ') {  // break long texts into adjacent literals
      out += "\"\n    \"";
      run = 0;
    }
  }
  return out + "\"";
}

void write_if_changed(const std::string& path, const std::string& content) {
  try {
    if (read_file(path) == content) return;
  } catch (const std::exception&) {
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

void emit_lines(std::ostringstream& o, const char* array, const char* count,
                const std::vector<std::string>& lines) {
  o << "extern const char* const " << array << "[] = {\n";
  for (const std::string& l : lines) o << "    " << literal(l) << ",\n";
  if (lines.empty()) o << "    nullptr,\n";
  o << "};\nextern const std::int32_t " << count << " = " << lines.size() << ";\n\n";
}

const char* constraint_fact(const std::optional<brinsql::catalogue::ConstraintKind>& kind) {
  using brinsql::catalogue::ConstraintKind;
  if (!kind) return "ConstraintFact::None";
  switch (*kind) {
    case ConstraintKind::PrimaryKey:
      return "ConstraintFact::PrimaryKey";
    case ConstraintKind::Unique:
      return "ConstraintFact::Unique";
    case ConstraintKind::ForeignKey:
      return "ConstraintFact::ForeignKey";
    case ConstraintKind::Check:
      return "ConstraintFact::Check";
  }
  return "ConstraintFact::None";
}

// A table's purpose or a column's meaning as the schema reference shows it: one line of printable 7-bit
// ASCII.
void check_meaning(const std::string& where, const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f)
      throw std::runtime_error(where + ": the text for the schema reference is not one line of plain ASCII");
}

// The purpose of every table and the meaning of every column that the definitions give one, in table order;
// column "" for the table's purpose.
void emit_meanings(std::ostringstream& o, const std::vector<brinsql::catalogue::Table>& tables) {
  std::size_t n = 0;
  o << "extern const MeaningFact kMeanings[] = {\n";
  for (const auto& t : tables) {
    if (!t.purpose.empty()) {
      check_meaning(t.name, t.purpose);
      o << "    {" << literal(t.name) << ", \"\", " << literal(t.purpose) << "},\n";
      ++n;
    }
    for (const auto& c : brinsql::catalogue::expanded_columns(t))
      if (!c.meaning.empty()) {
        check_meaning(t.name + "." + c.name, c.meaning);
        o << "    {" << literal(t.name) << ", " << literal(c.name) << ", " << literal(c.meaning) << "},\n";
        ++n;
      }
  }
  if (n == 0) o << "    {nullptr, nullptr, nullptr},\n";
  o << "};\nextern const std::size_t kNumMeanings = " << n << ";\n\n";
}

// Every unique key of more than one column, with which of its columns may be null.
void emit_composite_keys(std::ostringstream& o, const std::vector<brinsql::catalogue::Table>& tables) {
  using brinsql::catalogue::Nullability;
  std::size_t n = 0;
  o << "extern const CompositeKeyFact kCompositeKeys[] = {\n";
  for (const auto& t : tables) {
    std::set<std::string> not_null;
    for (const auto& c : brinsql::catalogue::expanded_columns(t))
      if (c.nullability == Nullability::NotNull) not_null.insert(c.name);
    for (const auto& k : brinsql::catalogue::resolved_constraints(t)) {
      if (k.kind != brinsql::catalogue::ConstraintKind::Unique || k.columns.size() < 2) continue;
      const auto held = static_cast<std::size_t>(std::count_if(
          k.columns.begin(), k.columns.end(), [&](const std::string& c) { return not_null.count(c) > 0; }));
      const char* nulls = held == k.columns.size() ? "KeyNulls::NoneNullable"
                          : held > 0               ? "KeyNulls::SomeNotNull"
                                                   : "KeyNulls::AllNullable";
      o << "    {" << literal(k.name) << ", " << nulls << "},\n";
      ++n;
    }
  }
  if (n == 0) o << "    {nullptr, KeyNulls::AllNullable},\n";
  o << "};\nextern const std::size_t kNumCompositeKeys = " << n << ";\n\n";
}

// Every column of a prior-release relation that a statement of the chain reads, by step, and which of those
// relations are views: the layout that the upgrade's preflight checks. A prior relation is one that the
// install catalogue does not create.
void emit_prior_reads(std::ostringstream& o, const std::vector<brinsql::catalogue::Step>& steps,
                      const std::vector<brinsql::upgrade::StepDef>& chain) {
  std::set<std::string> created;
  for (const auto& s : steps)
    if (s.step_class == CreateTable || s.step_class == CreateStatsTable || s.step_class == CreateView)
      created.insert(s.object_name);
  std::set<std::string> read;
  std::size_t n = 0;
  o << "extern const PriorReadFact kPriorReads[] = {\n";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!chain[i].sql) continue;
    std::vector<brinsql::upgrade::ColumnRead> reads;
    try {
      reads = brinsql::upgrade::statement_reads(*chain[i].sql);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error("upgrade step " + std::to_string(i) + ": " + e.what());
    }
    for (const auto& r : reads) {
      if (created.count(r.relation)) continue;
      o << "    {" << i << ", " << literal(r.relation) << ", " << literal(r.column) << "},\n";
      read.insert(r.relation);
      ++n;
    }
  }
  if (n == 0) o << "    {0, nullptr, nullptr},\n";
  o << "};\nextern const std::size_t kNumPriorReads = " << n << ";\n\n";
  const auto views = brinsql::upgrade::prior_views();
  o << "extern const char* const kPriorViews[] = {\n";
  for (const auto& v : views) {
    if (!read.count(v)) throw std::runtime_error("the prior view " + v + " is read by no step of the chain");
    o << "    " << literal(v) << ",\n";
  }
  if (views.empty()) o << "    nullptr,\n";
  o << "};\nextern const std::size_t kNumPriorViews = " << views.size() << ";\n\n";
}

// The groups of tables, as the definition files declare them: each group's tables are a run of
// kGroupTables.
void emit_table_groups(std::ostringstream& o) {
  std::ostringstream names;
  std::size_t first = 0;
  o << "extern const TableGroupFact kTableGroups[] = {\n";
  for (const brinsql::catalogue::TableGroupFile& g : brinsql::catalogue::table_group_files()) {
    const auto tables = g.tables();
    o << "    {" << literal(g.name) << ", " << literal(g.summary) << ", " << first << ", " << tables.size()
      << "},\n";
    for (const auto& t : tables) names << "    " << literal(t.name) << ",\n";
    first += tables.size();
  }
  o << "};\nextern const std::size_t kNumTableGroups = " << brinsql::catalogue::table_group_files().size()
    << ";\n\nextern const char* const kGroupTables[] = {\n"
    << names.str() << "};\n\n";
}

// The tool's facts of the same steps, indexed like the library's arrays.
std::string tool_facts(const std::vector<brinsql::catalogue::Step>& steps,
                       const std::vector<brinsql::upgrade::StepDef>& chain,
                       const std::vector<brinsql::catalogue::Table>& tables) {
  std::ostringstream o;
  o << "// Generated by brinsql-gen from the catalogue and upgrade definitions. Do not edit.\n"
       "#include \"catalogue_facts.h\"\n\nnamespace brinsql::tool::facts {\n\n"
       "extern const InstallFact kInstall[] = {\n";
  for (std::size_t i = 0; i < steps.size(); ++i)
    o << "    /* " << i << " */ {" << steps[i].step_class << ", " << constraint_fact(steps[i].constraint)
      << ", " << literal(steps[i].constraint_name) << ", " << literal(steps[i].insert_table) << "},\n";
  o << "};\nextern const std::size_t kNumInstall = " << steps.size() << ";\n\n";
  o << "extern const UpgradeFact kUpgrade[] = {\n";
  for (std::size_t i = 0; i < chain.size(); ++i)
    o << "    /* " << i << " */ {" << chain[i].action << ", " << literal(chain[i].copy_target) << "},\n";
  o << "};\nextern const std::size_t kNumUpgrade = " << chain.size() << ";\n\n";
  std::size_t keys = 0;
  o << "extern const DemoForeignKeyFact kDemoForeignKeys[] = {\n";
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].step_class == DemoCreateIndex &&
        steps[i].constraint == brinsql::catalogue::ConstraintKind::ForeignKey) {
      o << "    {" << i << ", " << literal(steps[i].object_name) << ", " << literal(steps[i].constraint_name)
        << "},\n";
      ++keys;
    }
  if (keys == 0) o << "    {0, nullptr, nullptr},\n";
  o << "};\nextern const std::size_t kNumDemoForeignKeys = " << keys << ";\n\n";
  emit_composite_keys(o, tables);
  const auto prior = brinsql::upgrade::prior_identifiers();
  o << "extern const PriorIdentifierFact kPriorIdentifiers[] = {\n";
  for (const auto& p : prior) o << "    {" << literal(p.table) << ", " << literal(p.column) << "},\n";
  o << "};\nextern const std::size_t kNumPriorIdentifiers = " << prior.size() << ";\n\n";
  emit_prior_reads(o, steps, chain);
  const auto registry = brinsql::catalogue::function_tables();
  o << "extern const char* const kRegistryTables[] = {\n";
  for (const auto& t : registry) o << "    " << literal(t.name) << ",\n";
  o << "};\nextern const std::size_t kNumRegistryTables = " << registry.size() << ";\n\n";
  emit_meanings(o, tables);
  emit_table_groups(o);
  o << "}  // namespace brinsql::tool::facts\n";
  return o.str();
}

// Every copy of the upgrade fits the table that it fills, as the definitions declare it.
void check_copies(const std::vector<brinsql::catalogue::Table>& tables) {
  std::string faults;
  for (const auto& copy : brinsql::upgrade::copy_defs())
    for (const std::string& fault : brinsql::upgrade::copy_faults(copy, tables)) faults += "\n  " + fault;
  if (!faults.empty()) throw std::runtime_error("the upgrade's copies do not fit their tables:" + faults);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, out, facts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--source")
      source = argv[i + 1];
    else if (a == "--out")
      out = argv[i + 1];
    else if (a == "--facts")
      facts = argv[i + 1];
  }
  if (source.empty() || out.empty()) {
    std::cerr << "usage: brinsql-gen --source DIR --out FILE [--facts FILE]\n";
    return 2;
  }
  try {
    const auto defs =
        brinsql::catalogue::project_definitions([&](const std::string& path, bool keep_final_newline) {
          return read_text(source + "/" + path, keep_final_newline);
        });
    const auto steps = brinsql::catalogue::build_install_catalogue(defs);
    check_copies(defs.tables);
    const auto chain = brinsql::upgrade::upgrade_steps(defs.tables);
    const auto header = split_lines(source + "/batch/vor4_batch_user_spec.sql");
    const auto body = split_lines(source + "/batch/vor4_batch_user_body.sql");

    std::ostringstream o;
    o << "// Generated by brinsql-gen from the catalogue, upgrade and package definitions. Do not edit.\n"
         "#include \"interface/tables.h\"\n\nnamespace brinsql::tables {\n\nnamespace {\n\n";
    // Each distinct object name is stored once and shared by the steps that carry it.
    std::vector<std::string> objects;
    auto object_index = [&](const std::string& name) {
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i] == name) return i;
      objects.push_back(name);
      return objects.size() - 1;
    };
    for (const auto& s : steps) object_index(s.object_name);
    for (std::size_t i = 0; i < objects.size(); ++i)
      o << "constexpr char kObject" << i << "[] = " << literal(objects[i]) << ";\n";
    o << "\n}  // namespace\n\nextern const InstallStep kInstallSteps[] = {\n";
    for (std::size_t i = 0; i < steps.size(); ++i)
      o << "    /* " << i << " */ {" << steps[i].step_class << ", kObject"
        << object_index(steps[i].object_name) << ", " << literal(steps[i].sql_text) << "},\n";
    o << "};\nextern const std::int32_t kNumInstallSteps = " << steps.size() << ";\n\n";

    o << "extern const UpgradeStep kUpgradeSteps[] = {\n";
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto& s = chain[i];
      o << "    /* " << i << " */ {" << literal(s.version) << ", ";
      if (!s.target)
        o << "nullptr";
      else if (*s.target == BRINSQL_CURRENT_RELEASE)
        o << "currentRelease";
      else
        o << literal(*s.target);
      o << ", " << s.action << ", " << s.mode << ", " << (s.sql ? literal(*s.sql) : "nullptr") << "},\n";
    }
    o << "};\nextern const std::int32_t kNumUpgradeSteps = " << chain.size() << ";\n\n";

    emit_lines(o, "kHeaderLines", "kNumHeaderLines", header);
    emit_lines(o, "kBodyLines", "kNumBodyLines", body);
    o << "}  // namespace brinsql::tables\n";
    write_if_changed(out, o.str());
    if (!facts.empty()) write_if_changed(facts, tool_facts(steps, chain, defs.tables));
  } catch (const std::exception& e) {
    std::cerr << "brinsql-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
