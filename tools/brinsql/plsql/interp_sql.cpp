// The SQL inside the code: static statements with the code's values bound, cursors, the server's errors.
#include <fmt/format.h>

#include "dialect/executor_queries.h"
#include "interp.h"
#include "sql_text.h"

namespace brinsql::plsql {

// Runs the SQL side of a unit by binding its variables into static statements and opening cursors
// on them. prepare offers the names of a statement to a lookup that turns a local variable into a
// bind, unless columns_of, which asks the server about the statement's possible relations and
// caches the answer, reports the name as a column. open_cursor puts evaluated arguments into a
// frame of parameters and prepares the cursor's query against it. Errors of the server leave
// through sql_error as PlsqlError, placed by from_server.
const std::set<std::string>& Interp::columns_of(const SqlText& text) {
  // Statements may share one source text, so the offset of the first token tells them apart.
  const auto key = std::make_pair(text.source.get(), text.tokens.empty() ? 0 : text.tokens.front().begin);
  auto it = columns_cache.find(key);
  if (it != columns_cache.end()) return it->second.names;
  Columns& entry = columns_cache[key];
  entry.source = text.source;
  // Every name of the statement that may be a relation, quoted as the server folds it.
  auto quoted = [](const Token& t) {
    std::string name = t.text;
    if (t.kind == Tok::Ident)
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  std::string candidates;
  const auto& t = text.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Tok::Ident && t[i].kind != Tok::QuotedIdent) continue;
    if (i + 1 < t.size() && t[i + 1].sym("(")) continue;
    std::string name = quoted(t[i]);
    // The second part is visited again by the loop, so hr.emp gives both "hr"."emp" and "emp".
    if (i + 2 < t.size() && t[i + 1].sym(".") &&
        (t[i + 2].kind == Tok::Ident || t[i + 2].kind == Tok::QuotedIdent))
      name += "." + quoted(t[i + 2]);
    candidates += (candidates.empty() ? "" : ", ") + escaped_literal(name);
  }
  if (candidates.empty()) return entry.names;
  try {
    Outcome o = ex.port().run(server_queries().column_names(candidates), {});
    for (const Row& r : o.rows) entry.names.insert(to_text(r[0]));
  } catch (const ServerError& e) {
    sql_error(e);
  }
  return entry.names;
}

std::string Interp::prepare(const SqlText& text, Frame& f, std::vector<Bind>& binds) {
  // Fetched only when a name outside a VALUES list matches something in the frame, so a statement
  // without locals costs no extra query.
  const std::set<std::string>* columns = nullptr;
  // The value list of an INSERT, where no column is in scope.
  std::vector<bool> in_values(text.tokens.size(), false);
  // For VALUES (x, f(y)) at depth 0, open becomes 1: x at depth 1 and y at depth 2 are marked, and
  // the last parenthesis brings depth to 0, below open, which ends the list. The depth > 0 test
  // keeps the unsigned counter from wrapping.
  for (std::size_t i = 0, depth = 0, open = 0; i < text.tokens.size(); ++i) {
    const Token& t = text.tokens[i];
    if (t.sym("(")) ++depth;
    if (t.sym(")") && depth > 0 && --depth < open) open = 0;
    if (t.is("VALUES") && open == 0) open = depth + 1;
    in_values[i] = open != 0 && depth >= open;
  }
  auto local = [&](const std::vector<Token>& t, std::size_t& i) -> std::optional<Bind> {
    if (i + 1 < t.size() && t[i + 1].sym("(")) return std::nullopt;
    if (!f.find(t[i].text)) return std::nullopt;
    if (!in_values[i]) {
      if (!columns) columns = &columns_of(text);
      // A column wins over a variable of the same name, so in WHERE empno = empno neither side is
      // bound.
      if (columns->count(t[i].text)) return std::nullopt;
    }
    Var* v = f.find(t[i].text);
    if (!v || v->what != Var::What::Variable) return std::nullopt;
    if (v->value.is_record()) {
      if (i + 2 < t.size() && t[i + 1].sym(".")) {
        if (Value* field = v->value.record()->field(t[i + 2].text)) {
          // Moves i from the record's name onto the field's, so that r.ename becomes a single
          // bind.
          i += 2;
          return Bind{*field, Kind::Any};
        }
      }
      return std::nullopt;
    }
    // A plain variable has no fields: in e.ename the e must be a qualifier, even if a variable e
    // exists.
    if (i + 1 < t.size() && t[i + 1].sym(".")) return std::nullopt;
    return Bind{v->value, v->type.kind};
  };
  return rewrite_sql(*text.source, text.tokens, local, &binds).text;
}

// The position defaults to the statement now running. A tagged error belongs to a deferred INSERT
// sent earlier, so its unit and line come from deferred_sites, where the tag is the index.
PlsqlError Interp::from_server(const ServerError& e) {
  PlsqlError p(native_code(e), e.what());
  p.unit = unit;
  p.line = line;
  if (e.tag && *e.tag < deferred_sites.size()) {
    p.unit = deferred_sites[*e.tag].first;
    p.line = deferred_sites[*e.tag].second;
  }
  return p;
}

// Never returns: code after a catch block that calls this runs only if the server call succeeded.
Value Interp::sql_error(const ServerError& e) { throw from_server(e); }

// Arguments are evaluated in f, the frame of the caller, while the query resolves its names
// through scope, the frame that declared the cursor.
void Interp::open_cursor(Var& c, const std::vector<Arg>& args, Frame& f, Frame& scope) {
  if (c.rows) raise(-6511, "cursor already open");
  const Decl& d = *c.cursor;
  Frame params;
  params.parent = &scope;
  if (args.size() > d.params.size())
    raise(err::kProgramError, "wrong number of arguments for cursor " + d.name);
  for (std::size_t k = 0; k < d.params.size(); ++k) {
    const Param& p = d.params[k];
    Value v;
    const Arg* given = nullptr;
    if (k < args.size() && args[k].name.empty()) given = &args[k];
    for (const Arg& a : args)
      if (a.name == p.name) given = &a;
    if (given)
      v = eval(*given->value, f);
    else if (p.default_value)
      v = eval(*p.default_value, params);
    else
      raise(err::kProgramError, "wrong number of arguments for cursor " + d.name);
    Var& pv = params.add(p.name);
    pv.type = p.type;
    pv.value = coerce(v, p.type);
    pv.constant = true;
  }
  std::vector<Bind> binds;
  const std::string sql = prepare(d.query, params, binds);
  try {
    c.rows = ex.port().open(sql, binds);
  } catch (const ServerError& e) {
    sql_error(e);
  }
  // Reached only after a successful open; a failed one leaves c.rows empty, so the cursor still
  // counts as closed.
  c.fetched = false;
  c.found = false;
  c.rowcount = 0;
}

}  // namespace brinsql::plsql
