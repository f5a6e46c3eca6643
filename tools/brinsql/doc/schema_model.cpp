/*
 * Turns the ordered install steps into a SchemaModel by picking names and bracketed parts out of
 * each statement's text, without a full SQL parser. The reader walks the steps once: a table step
 * adds a table, and later constraint, index and insert steps attach to it by name, so a table's
 * step has to come before those that name it. Small text helpers feed the column and constraint
 * readers, which throw ModelError when a statement lacks a part they need. Groups and meanings are
 * joined in from the generated facts while each table is built.
 */
#include "schema_model.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "catalogue_facts.h"
#include "classes.h"
#include "doc_groups.h"
#include "expand.h"
#include "sql_text.h"

namespace brinsql::tool {

namespace {

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == s.npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// The word that follows `prefix` in `sql`, up to a blank or an opening parenthesis.
std::string word_after(std::string_view sql, std::string_view prefix) {
  // The match is exact in case and blanks; an empty result means the prefix is missing or no word
  // follows it, and callers test for that.
  const auto at = sql.find(prefix);
  if (at == sql.npos) return {};
  const auto start = at + prefix.size();
  const auto end = sql.find_first_of(" (\t\n", start);
  return std::string(sql.substr(start, end == sql.npos ? sql.npos : end - start));
}

std::vector<std::string> names(std::string_view list) {
  std::vector<std::string> out;
  for (const std::string& n : split_list(list))
    if (!n.empty()) out.push_back(n);
  return out;
}

[[noreturn]] void unknown(std::size_t index, std::string_view what) {
  throw ModelError("step " + std::to_string(index) + ": " + std::string(what));
}

// Peels the definition from both ends: "PRICE NUMBER(22,2) NOT NULL" gives the name PRICE, then
// loses its null clause, then yields the width "22,2" and the type NUMBER.
ModelColumn column(const std::string& definition, std::size_t index) {
  ModelColumn c;
  const auto blank = definition.find(' ');
  if (blank == std::string::npos) unknown(index, "a column without a type: " + definition);
  c.name = definition.substr(0, blank);
  std::string rest = trim(definition.substr(blank));
  // NOT NULL is tested first because such text also ends with " NULL"; the shorter cut would leave
  // a stray NOT and lose the flag.
  if (rest.ends_with(" NOT NULL")) {
    c.not_null = true;
    rest.resize(rest.size() - 9);
  } else if (rest.ends_with(" NULL")) {
    rest.resize(rest.size() - 5);
  }
  rest = trim(rest);
  if (const auto open = rest.find('('); open != std::string::npos) {
    c.width = std::string(parenthesised(rest, open));
    rest = trim(rest.substr(0, open));
  }
  c.type = rest;
  return c;
}

ModelConstraint constraint(std::string_view sql, std::size_t index) {
  ModelConstraint k;
  k.table = word_after(sql, "ALTER TABLE ");
  k.name = word_after(sql, " ADD CONSTRAINT ");
  if (k.table.empty() || k.name.empty()) unknown(index, "not an ADD CONSTRAINT statement");
  // The search for the name starts at the ADD CONSTRAINT keyword, so the same text inside the
  // table's name is not taken for it.
  const std::string_view body = sql.substr(sql.find(k.name, sql.find(" ADD CONSTRAINT ")) + k.name.size());
  const auto open = body.find('(');
  if (open == body.npos) unknown(index, "a constraint without a parenthesised part");
  const std::string_view inside = parenthesised(body, open);
  const std::string head = trim(body.substr(0, open));
  if (head == "PRIMARY KEY") {
    k.kind = ModelConstraint::PrimaryKey;
    k.columns = names(inside);
  } else if (head == "UNIQUE") {
    k.kind = ModelConstraint::Unique;
    k.columns = names(inside);
  } else if (head == "FOREIGN KEY") {
    k.kind = ModelConstraint::ForeignKey;
    k.columns = names(inside);
    k.references = word_after(body, "REFERENCES ");
    const auto ref = body.find("REFERENCES ");
    // With REFERENCES absent, ref is npos and this search finds nothing either, so the one check
    // below covers both cases.
    const auto ref_open = body.find('(', ref);
    if (k.references.empty() || ref_open == body.npos) unknown(index, "a foreign key without its reference");
    k.referenced_columns = names(parenthesised(body, ref_open));
  } else if (head == "CHECK") {
    k.kind = ModelConstraint::Check;
    k.condition = trim(inside);
    // Only the text behind the closing parenthesis counts, so the word DISABLE inside the
    // condition has no effect. For " CHECK (X > 0) DISABLE", open is 7 and the inside is 5 long,
    // so the search starts at 14.
    k.disabled = body.substr(open + inside.size() + 2).find("DISABLE") != std::string_view::npos;
  } else {
    unknown(index, "a constraint of no known kind: " + head);
  }
  return k;
}

}  // namespace

const ModelTable* SchemaModel::table(const std::string& name) const {
  for (const ModelTable& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

// The pointers lead into this model's own tables, so they last only while the model lives and its
// tables and constraints stay unchanged.
std::vector<const ModelConstraint*> SchemaModel::referring(const std::string& table) const {
  std::vector<const ModelConstraint*> out;
  for (const ModelTable& t : tables)
    for (const ModelConstraint& k : t.constraints)
      if (k.kind == ModelConstraint::ForeignKey && k.references == table) out.push_back(&k);
  return out;
}

SchemaModel read_schema_model(std::span<const InstallStep> install) {
  const Target native = make_target(make_profile(Dialect::Native, Connection::Native), "", "");
  std::map<std::string, std::string> group_of;
  for (const TableGroup& g : table_groups())
    for (std::string_view t : g.tables) group_of[std::string(t)] = std::string(g.name);

  SchemaModel model;
  // Positions are kept instead of pointers because model.tables reallocates as it grows.
  std::map<std::string, std::size_t> at;  // table name -> position in model.tables
  // The reference returned is good only until the next table is added; callers use it within a
  // single statement.
  auto table_named = [&](const std::string& name, std::size_t index) -> ModelTable& {
    const auto it = at.find(name);
    if (it == at.end()) unknown(index, "names the table " + name + ", which no step creates");
    return model.tables[it->second];
  };
  for (std::size_t i = 0; i < install.size(); ++i) {
    const InstallStep& s = install[i];
    const int c = s.stepClass;
    // Steps of other classes are passed over but still counted, so the number in an error is the
    // position in the whole install list, from 0.
    if (c != CreateTable && c != CreateStatsTable && c != AddConstraint && c != CreateIndex &&
        c != CreateStatsIndex && c != CreateSequence && c != CreateView && c != CreateFunction &&
        c != InsertRows)
      continue;
    if (c == InsertRows) {
      // Inserts are read from the unexpanded text, and each step adds one to the table's seed
      // rows.
      const std::string_view sql = s.sqlText;
      const std::string table = word_after(sql, "insert into ");
      if (table.empty()) unknown(i, "an insert without its table");
      ++table_named(table, i).seed_rows;
      continue;
    }
    const std::string sql = expand(s.sqlText, c, native);
    if (c == CreateTable || c == CreateStatsTable) {
      ModelTable t;
      t.name = word_after(sql, "CREATE TABLE ");
      t.statistics = c == CreateStatsTable;
      const auto open = sql.find('(');
      if (t.name.empty() || open == std::string::npos) unknown(i, "not a CREATE TABLE statement");
      // The name becomes the name of its page: nothing but the characters of a plain identifier.
      if (!plain_identifier(t.name)) unknown(i, "the table name " + t.name + " is not a plain identifier");
      for (const std::string& d : split_list(parenthesised(sql, open))) t.columns.push_back(column(d, i));
      const auto g = group_of.find(t.name);
      // A table outside the groups stops the reading, so every table in a finished model has a
      // group.
      if (g == group_of.end()) throw ModelError("the table " + t.name + " is in no group of tables");
      t.group = g->second;
      t.purpose = meaning_of(t.name);
      for (ModelColumn& col : t.columns) col.meaning = meaning_of(t.name, col.name);
      // The position is the size before the push, which is the index the new table then gets.
      at[t.name] = model.tables.size();
      model.tables.push_back(std::move(t));
    } else if (c == AddConstraint) {
      ModelConstraint k = constraint(sql, i);
      table_named(k.table, i).constraints.push_back(std::move(k));
    } else if (c == CreateIndex || c == CreateStatsIndex) {
      ModelIndex x;
      x.name = word_after(sql, "CREATE INDEX ");
      x.table = word_after(sql, " ON ");
      const auto open = sql.find('(');
      if (x.name.empty() || x.table.empty() || open == std::string::npos)
        unknown(i, "not a CREATE INDEX statement");
      x.columns = names(parenthesised(sql, open));
      table_named(x.table, i).indexes.push_back(std::move(x));
    } else if (c == CreateSequence) {
      model.sequences.push_back({word_after(sql, "CREATE SEQUENCE "), sql});
    } else if (c == CreateView) {
      model.views.push_back({s.objectName, sql});
    } else {
      // The keyword is looked for in lower case first, then in upper case, since the match is
      // case-sensitive.
      std::string name = word_after(sql, "function ");
      if (name.empty()) name = word_after(sql, "FUNCTION ");
      model.functions.push_back({name, sql});
    }
  }
  return model;
}

}  // namespace brinsql::tool
