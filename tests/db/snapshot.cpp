/*
 * Turns a database into a set of text lines and compares two such sets. The catalogue queries are
 * fixed text narrowed by one schema condition, while the query over table contents is built by
 * first asking the server which tables exist. take_snapshot runs them all over one session, strips
 * the schema name from the lines if one schema was chosen, and collects the lines in a sorted set.
 * snapshot_difference and count_lines work on those sets alone and need no server.
 */
#include "snapshot.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace brinsql::test {

namespace {

// Quotes text as an SQL string by doubling each apostrophe, so O'Brien becomes 'O''Brien'. Other
// characters, backslashes included, pass through unchanged.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The schemas a snapshot covers, as a condition on the namespace alias `n`.
std::string schemas(const SnapshotOptions& options) {
  // A named schema replaces the exclusions below, so naming pg_catalog here would cover it.
  if (!options.schema.empty()) return "n.nspname = " + literal(options.schema);
  // An underscore in LIKE matches any one character, so it is escaped to stand for itself.
  return "n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_toast%' AND "
         "n.nspname NOT LIKE 'pg\\_temp\\_%'";
}

// Each query yields one text column: category, tab, key, tab, what the object is.
std::vector<std::string> catalogue_queries(const SnapshotOptions& options) {
  // The condition refers to n and is appended last, so each query below must join pg_namespace
  // under that alias and end where a condition can follow.
  const std::string in = schemas(options);
  // The server receives E'\t' and turns it into a tab itself.
  const std::string line = "E'\\t'";
  // In SQL, || gives null as soon as one operand is null. Parts that may be absent therefore go
  // through coalesce, or the whole line would be lost to a null.
  return {
      // Schemas: owner, privileges and the comment (the stand-in records its version there).
      "SELECT 'schema' || " + line + " || n.nspname || " + line +
          " || pg_get_userbyid(n.nspowner) || ' ' || coalesce(n.nspacl::text, '-') || ' ' || "
          "coalesce(obj_description(n.oid, 'pg_namespace'), '-') FROM pg_namespace n WHERE " +
          in,
      // Relations other than indexes and their storage.
      "SELECT 'relation' || " + line + " || n.nspname || '.' || c.relname || " + line +
          " || c.relkind::text || ' ' || c.relpersistence::text || ' ' || pg_get_userbyid(c.relowner) || ' ' "
          "|| "
          "coalesce(c.relacl::text, '-') || ' ' || coalesce(c.reloptions::text, '-') || ' ' || "
          "coalesce(obj_description(c.oid, 'pg_class'), '-') FROM pg_class c JOIN pg_namespace n ON n.oid = "
          "c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f', 'c') AND " +
          in,
      "SELECT 'column' || " + line + " || n.nspname || '.' || c.relname || '.' || a.attname || " + line +
          " || a.attnum || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || "
          "CASE WHEN a.attnotnull THEN 'not null' ELSE 'null' END || ' ' || "
          "coalesce(pg_get_expr(d.adbin, d.adrelid), '-') || ' ' || coalesce(a.attacl::text, '-') "
          "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = "
          "c.relnamespace LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
          "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'c') AND " +
          in,
      "SELECT 'constraint' || " + line +
          " || n.nspname || '.' || coalesce(c.relname, t.typname) || '.' || co.conname || " + line +
          " || co.contype::text || ' ' || pg_get_constraintdef(co.oid) || ' ' || "
          "CASE WHEN co.convalidated THEN 'valid' ELSE 'not valid' END || ' ' || "
          "CASE WHEN co.condeferrable THEN 'deferrable' ELSE 'immediate' END "
          "FROM pg_constraint co JOIN pg_namespace n ON n.oid = co.connamespace "
          "LEFT JOIN pg_class c ON c.oid = co.conrelid LEFT JOIN pg_type t ON t.oid = co.contypid WHERE " +
          in,
      "SELECT 'index' || " + line + " || n.nspname || '.' || c.relname || " + line +
          " || pg_get_indexdef(c.oid) || CASE WHEN x.indisvalid THEN '' ELSE ' (invalid)' END "
          "FROM pg_index x JOIN pg_class c ON c.oid = x.indexrelid JOIN pg_namespace n ON n.oid = "
          "c.relnamespace WHERE " +
          in,
      "SELECT 'view' || " + line + " || n.nspname || '.' || c.relname || " + line +
          " || pg_get_viewdef(c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "WHERE c.relkind IN ('v', 'm') AND " +
          in,
      "SELECT 'function' || " + line +
          " || n.nspname || '.' || p.proname || '(' || "
          "pg_get_function_identity_arguments(p.oid) || ')' || " +
          line +
          " || pg_get_userbyid(p.proowner) || ' ' || coalesce(p.proacl::text, '-') || ' ' || "
          "coalesce(obj_description(p.oid, 'pg_proc'), '-') || ' ' || "
          "CASE WHEN p.prokind IN ('f', 'p') THEN pg_get_functiondef(p.oid) ELSE p.prokind::text END "
          "FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE " +
          in,
      "SELECT 'trigger' || " + line + " || n.nspname || '.' || c.relname || '.' || t.tgname || " + line +
          " || pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
          "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE NOT t.tgisinternal AND " +
          in,
      // The sequence's state too: a value drawn and not undone shows as last_value.
      "SELECT 'sequence' || " + line + " || n.nspname || '.' || s.sequencename || " + line +
          " || s.data_type || ' ' || s.start_value || ' ' || s.min_value || ' ' || s.max_value || ' ' || "
          "s.increment_by || ' ' || s.cycle || ' ' || s.cache_size || ' ' || coalesce(s.last_value::text, "
          "'never drawn') FROM pg_sequences s JOIN pg_namespace n ON n.nspname = s.schemaname WHERE " +
          in,
      // Types that are not the row type or array type of a relation: domains, enumerations, ranges.
      "SELECT 'type' || " + line + " || n.nspname || '.' || t.typname || " + line +
          " || t.typtype::text || ' ' || format_type(t.oid, NULL) FROM pg_type t JOIN pg_namespace n ON "
          "n.oid = "
          "t.typnamespace WHERE t.typrelid = 0 AND t.typcategory <> 'A' AND " +
          in,
  };
}

// The query that digests every table's rows, or "" when there are none.
std::string content_query(tool::Session& session, const SnapshotOptions& options) {
  // The three columns are the plain name for the output line, the quoted name for the FROM clause,
  // and the oid for looking up the columns.
  const tool::ResultRows tables = session.query(
      "SELECT n.nspname || '.' || c.relname, quote_ident(n.nspname) || '.' || quote_ident(c.relname), c.oid "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') AND " +
      schemas(options) + " ORDER BY 1");
  std::string all;
  for (const auto& table : tables) {
    // The alias t alone stands for the whole row, so by default every column enters the digest.
    std::string row = "t";
    if (options.without_clock) {
      // format_type with a NULL modifier leaves out the precision, and the pattern matches
      // timestamps with and without time zone.
      const tool::ResultRows columns = session.query(
          "SELECT quote_ident(attname) FROM pg_attribute WHERE attrelid = " + table[2].value_or("0") +
          " AND attnum > 0 AND NOT attisdropped AND format_type(atttypid, NULL) NOT LIKE 'timestamp%' AND "
          "format_type(atttypid, NULL) <> 'date' AND attname <> 'ver_vor_timestamp' ORDER BY attnum");
      // The leading 0 lets every column follow a comma: columns a and b give ROW(0, t.a, t.b). A
      // table with clock columns only gives ROW(0), so its rows are still counted.
      row = "ROW(0";
      for (const auto& column : columns) row += ", t." + column[0].value_or("");
      row += ")";
    }
    if (!all.empty()) all += " UNION ALL ";
    // Rows are sorted by their own text, so their physical order does not affect the digest.
    // string_agg gives null for an empty table, and coalesce turns that into the digest of an
    // empty text.
    all += "SELECT 'content' || E'\\t' || " + literal(table[0].value_or("")) +
           " || E'\\t' || count(*) || ' ' || md5(coalesce(string_agg(" + row + "::text, E'\\n' ORDER BY " +
           row + "::text), '')) FROM " + table[1].value_or("") + " t";
  }
  return all;
}

// The search resumes behind the inserted text, so a replacement is not scanned again. `from` must
// not be empty, since an empty text is found at every position and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Snapshot take_snapshot(tool::Session& session, const SnapshotOptions& options) {
  std::vector<std::string> queries = catalogue_queries(options);
  // Without tables there is no content query to run, and an empty statement must not join the
  // list.
  if (std::string content = content_query(session, options); !content.empty())
    queries.push_back(std::move(content));
  Snapshot out;
  for (const std::string& query : queries)
    for (const auto& row : session.query(query)) {
      std::string text = row.at(0).value_or("(null)");
      if (!options.schema.empty()) {
        // The qualifier goes first: with schema s1, "s1.orders" becomes "orders". In the other
        // order it would become "<schema>.orders".
        replace_all(text, options.schema + ".", "");
        replace_all(text, options.schema, "<schema>");
      }
      // Equal lines collapse into one, and the order in which the server returned them is lost.
      out.insert(std::move(text));
    }
  return out;
}

// A changed object appears in both lists, with its old line under "only before" and its new one
// under "only after".
std::string snapshot_difference(const Snapshot& before, const Snapshot& after, std::size_t limit) {
  std::vector<std::string> gone, added;
  // set_difference needs sorted ranges, which std::set provides.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  if (gone.empty() && added.empty()) return "";
  std::string out;
  auto list = [&](const char* title, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    // The title gives the full number of lines, even when the list below is cut at `limit`.
    out += std::string(title) + " (" + std::to_string(lines.size()) + "):\n";
    // Long definitions are cut to 300 characters to keep a failure message readable.
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) out += "  " + lines[i].substr(0, 300) + "\n";
    if (lines.size() > limit) out += "  ...\n";
  };
  list("only before", gone);
  list("only after", added);
  return out;
}

std::size_t count_lines(const Snapshot& snapshot, const std::string& category) {
  // The tab is part of the prefix, so "con" does not count the "constraint" lines.
  const std::string prefix = category + "\t";
  return static_cast<std::size_t>(
      std::count_if(snapshot.begin(), snapshot.end(),
                    [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; }));
}

}  // namespace brinsql::test
