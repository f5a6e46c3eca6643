// Declarations, blocks, statements and the SQL inside them.
#include <fmt/format.h>

#include "interp.h"
#include "sql_text.h"

namespace brinsql::plsql {

void Interp::declare(Frame& f, const std::vector<DeclPtr>& decls) {
  for (const DeclPtr& d : decls) {
    line = d->line;
    switch (d->kind) {
      case DeclKind::Variable: {
        Value init = d->init ? coerce(eval(*d->init, f), d->type) : Value();
        Var& v = f.add(d->name);
        v.type = d->type;
        v.value = std::move(init);
        v.constant = d->constant;
        break;
      }
      case DeclKind::Exception:
        f.add(d->name).what = Var::What::Exception;
        break;
      case DeclKind::ExceptionInit: {
        Var* v = f.find(d->name);
        if (!v || v->what != Var::What::Exception)
          raise(err::kProgramError, "PRAGMA EXCEPTION_INIT names no exception: " + d->name);
        v->code = d->code;
        break;
      }
      case DeclKind::Cursor: {
        Var& v = f.add(d->name);
        v.what = Var::What::Cursor;
        v.cursor = d.get();
        v.scope = &f;
        break;
      }
      case DeclKind::Routine:
        break;
    }
  }
}

bool Interp::handles(const Handler& h, const PlsqlError& e, Frame& f) {
  for (const std::string& name : h.names) {
    if (name == "OTHERS") return true;
    if (Var* v = f.find(name); v && v->what == Var::What::Exception) {
      if (e.identity() == v) return true;
      if (v->code != err::kUserDefined && e.code() == v->code) return true;
      continue;
    }
    if (auto code = predefined_exception(name)) {
      if (e.code() == *code) return true;
      continue;
    }
    raise(err::kProgramError, "exception " + name + " must be declared");
  }
  return false;
}

Flow Interp::run_block(const Block& b, Frame& parent) {
  Frame f;
  f.parent = &parent;
  declare(f, b.decls);
  std::optional<PlsqlError> failure;
  try {
    Flow flow = run_body(b.body, f);
    // A failure of a deferred statement of this block is this block's to handle.
    if (!b.handlers.empty()) ex.port().flush();
    return flow;
  } catch (const ServerError& se) {
    failure = from_server(se);
  } catch (const PlsqlError& raised) {
    // Deferred statements complete first: a failure among them happened before this exception.
    failure = raised;
    try {
      ex.port().flush();
    } catch (const ServerError& se) {
      failure = from_server(se);
    }
  }
  for (const Handler& h : b.handlers) {
    if (!handles(h, *failure, f)) continue;
    handling.push_back(*failure);
    struct Pop {
      std::vector<PlsqlError>& s;
      ~Pop() { s.pop_back(); }
    } pop{handling};
    return run_body(h.body, f);
  }
  throw *failure;
}

Flow Interp::run_body(const Body& body, Frame& f) {
  for (const StmtPtr& s : body) {
    Flow flow = exec(*s, f);
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

const std::set<std::string>& Interp::columns_of(const SqlText& text) {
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
  auto literal = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  };
  std::string candidates;
  const auto& t = text.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Tok::Ident && t[i].kind != Tok::QuotedIdent) continue;
    if (i + 1 < t.size() && t[i + 1].sym("(")) continue;
    std::string name = quoted(t[i]);
    if (i + 2 < t.size() && t[i + 1].sym(".") &&
        (t[i + 2].kind == Tok::Ident || t[i + 2].kind == Tok::QuotedIdent))
      name += "." + quoted(t[i + 2]);
    candidates += (candidates.empty() ? "" : ", ") + literal(name);
  }
  if (candidates.empty()) return entry.names;
  try {
    Outcome o = ex.port().run(
        "SELECT DISTINCT pg_catalog.upper(a.attname) FROM pg_catalog.pg_attribute a WHERE a.attnum > 0 AND "
        "NOT "
        "a.attisdropped AND a.attrelid IN (SELECT pg_catalog.to_regclass(x) FROM pg_catalog.unnest(ARRAY[" +
            candidates + "]::text[]) AS x)",
        {});
    for (const Row& r : o.rows) entry.names.insert(to_text(r[0]));
  } catch (const ServerError& e) {
    sql_error(e);
  }
  return entry.names;
}

std::string Interp::prepare(const SqlText& text, Frame& f, std::vector<Bind>& binds) {
  const std::set<std::string>* columns = nullptr;
  // The value list of an INSERT, where no column is in scope.
  std::vector<bool> in_values(text.tokens.size(), false);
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
      if (columns->count(t[i].text)) return std::nullopt;
    }
    Var* v = f.find(t[i].text);
    if (!v || v->what != Var::What::Variable) return std::nullopt;
    if (v->value.is_record()) {
      if (i + 2 < t.size() && t[i + 1].sym(".")) {
        if (Value* field = v->value.record()->field(t[i + 2].text)) {
          i += 2;
          return Bind{*field, Kind::Any};
        }
      }
      return std::nullopt;
    }
    if (i + 1 < t.size() && t[i + 1].sym(".")) return std::nullopt;
    return Bind{v->value, v->type.kind};
  };
  return rewrite_sql(*text.source, text.tokens, local, &binds).text;
}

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

Value Interp::sql_error(const ServerError& e) { throw from_server(e); }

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
  c.fetched = false;
  c.found = false;
  c.rowcount = 0;
}

namespace {

RecordRef record_of(const std::vector<Column>& columns) {
  auto r = std::make_shared<Record>();
  for (const Column& c : columns) r->names.push_back(c.name);
  r->values.resize(columns.size());
  return r;
}

}  // namespace

Flow Interp::exec(const Stmt& s, Frame& f) {
  line = s.line;
  try {
    return exec_statement(s, f);
  } catch (const ServerError& e) {
    PlsqlError p = from_server(e);
    if (!e.tag) p.line = s.line;
    throw p;
  } catch (PlsqlError& e) {
    if (e.unit.empty()) {
      e.unit = unit;
      e.line = s.line;
    }
    throw;
  }
}

Flow Interp::exec_statement(const Stmt& s, Frame& f) {
  {
    switch (s.kind) {
      case StmtKind::Null:
        return Flow::Normal;
      case StmtKind::Assign: {
        const auto& a = static_cast<const AssignStmt&>(s);
        Slot target = slot(*a.target, f);
        assign(target, eval(*a.value, f));
        return Flow::Normal;
      }
      case StmtKind::Call: {
        const auto& c = static_cast<const CallStmt&>(s);
        if (!call(*c.call, f, true)) raise(err::kProgramError, c.call->dotted() + " must be declared");
        return Flow::Normal;
      }
      case StmtKind::If: {
        const auto& i = static_cast<const IfStmt&>(s);
        for (const auto& [cond, body] : i.branches) {
          std::optional<bool> c = condition(*cond, f);
          if (c && *c) return run_body(body, f);
        }
        return run_body(i.otherwise, f);
      }
      case StmtKind::Loop:
      case StmtKind::While:
      case StmtKind::ForRange:
      case StmtKind::ForCursor: {
        const auto& l = static_cast<const LoopStmt&>(s);
        Frame inner;
        inner.parent = &f;
        std::int64_t i = 0, high = 0;
        Var* counter = nullptr;
        Var* cursor = nullptr;
        RecordRef record;
        struct Close {
          Var*& c;
          ~Close() {
            if (c) c->rows.reset();
          }
        } close{cursor};
        if (s.kind == StmtKind::ForRange) {
          Value lo = eval(*l.low, f), hi = eval(*l.high, f);
          if (lo.is_null() || hi.is_null()) raise_value_error("a FOR loop bound is NULL");
          auto a = to_number(lo).round(0).to_int64(), b = to_number(hi).round(0).to_int64();
          if (!a || !b) raise_value_error("a FOR loop bound is out of range");
          i = l.reverse ? *b : *a;
          high = l.reverse ? *a : *b;
          counter = &inner.add(l.variable);
          counter->type.kind = Kind::Number;
          counter->type.integer = true;
          counter->constant = true;
        } else if (s.kind == StmtKind::ForCursor) {
          Var* c = cursor_var(l.cursor, f);
          open_cursor(*c, l.cursor_args, f, *c->scope);
          cursor = c;
          record = record_of(c->rows->columns());
          Var& r = inner.add(l.variable);
          r.type.kind = Kind::Record;
          r.value = Value(record);
          r.constant = true;
        }
        for (;;) {
          if (s.kind == StmtKind::While) {
            std::optional<bool> c = condition(*l.condition, f);
            if (!c || !*c) break;
          } else if (s.kind == StmtKind::ForRange) {
            if (l.reverse ? i < high : i > high) break;
            counter->value = Value(Number::from_int64(i));
            i += l.reverse ? -1 : 1;
          } else if (s.kind == StmtKind::ForCursor) {
            Row row;
            bool more = false;
            try {
              more = cursor->rows->next(row);
            } catch (const ServerError& e) {
              sql_error(e);
            }
            if (!more) break;
            record->values = std::move(row);
            ++cursor->rowcount;
          }
          Flow flow = run_body(l.body, inner);
          if (flow == Flow::Return) return flow;
          if (flow == Flow::Exit) {
            if (exit_label.empty() || exit_label == l.label) {
              exit_label.clear();
              break;
            }
            return flow;
          }
        }
        return Flow::Normal;
      }
      case StmtKind::Exit: {
        const auto& e = static_cast<const SimpleStmt&>(s);
        if (e.expr) {
          std::optional<bool> c = condition(*e.expr, f);
          if (!c || !*c) return Flow::Normal;
        }
        exit_label = e.name;
        return Flow::Exit;
      }
      case StmtKind::Return: {
        const auto& r = static_cast<const SimpleStmt&>(s);
        returned = r.expr ? eval(*r.expr, f) : Value();
        return Flow::Return;
      }
      case StmtKind::Raise: {
        const auto& r = static_cast<const SimpleStmt&>(s);
        if (r.name.empty()) {
          if (handling.empty()) raise(err::kProgramError, "RAISE without an exception outside a handler");
          throw handling.back();
        }
        if (Var* v = f.find(r.name); v && v->what == Var::What::Exception)
          throw PlsqlError(v->code, "User-Defined Exception", v);
        if (auto code = predefined_exception(r.name)) raise(*code, predefined_message(*code));
        raise(err::kProgramError, "exception " + r.name + " must be declared");
      }
      case StmtKind::Sql:
      case StmtKind::SelectInto: {
        const auto& q = static_cast<const SqlStmt&>(s);
        std::vector<Bind> binds;
        const std::string sql = prepare(q.text, f, binds);
        Outcome o;
        try {
          if (s.kind == StmtKind::Sql && q.text.tokens.front().is("INSERT")) {
            const auto site = std::make_pair(unit, s.line);
            auto tag = deferred_tags.find(site);
            if (tag == deferred_tags.end()) {
              tag = deferred_tags.emplace(site, deferred_sites.size()).first;
              deferred_sites.push_back(site);
            }
            ex.port().run_deferred(sql, binds, tag->second);
          } else
            o = ex.port().run(sql, binds);
        } catch (const ServerError& e) {
          sql_error(e);
        }
        if (s.kind == StmtKind::SelectInto) {
          if (o.rows.empty()) raise(err::kNoDataFound, predefined_message(err::kNoDataFound));
          if (o.rows.size() > 1) raise(err::kTooManyRows, predefined_message(err::kTooManyRows));
          if (o.rows[0].size() != q.into.size())
            raise(err::kProgramError, "the INTO list does not match the SELECT list");
          for (std::size_t k = 0; k < q.into.size(); ++k) assign(slot(*q.into[k], f), o.rows[0][k]);
        }
        return Flow::Normal;
      }
      case StmtKind::Commit:
        ex.port().commit();
        return Flow::Normal;
      case StmtKind::Rollback:
        ex.port().rollback();
        return Flow::Normal;
      case StmtKind::Block:
        return run_block(static_cast<const BlockStmt&>(s).block, f);
      case StmtKind::Open:
      case StmtKind::Fetch:
      case StmtKind::Close: {
        const auto& c = static_cast<const CursorStmt&>(s);
        Var* v = cursor_var(c.cursor, f);
        if (s.kind == StmtKind::Open) {
          open_cursor(*v, c.args, f, *v->scope);
          return Flow::Normal;
        }
        if (!v->rows) raise(err::kInvalidCursor, predefined_message(err::kInvalidCursor));
        if (s.kind == StmtKind::Close) {
          v->rows.reset();
          v->fetched = false;
          return Flow::Normal;
        }
        Row row;
        bool more = false;
        try {
          more = v->rows->next(row);
        } catch (const ServerError& e) {
          sql_error(e);
        }
        v->fetched = true;
        v->found = more;
        if (!more) return Flow::Normal;
        ++v->rowcount;
        if (row.size() != c.into.size())
          raise(err::kProgramError, "the INTO list does not match the cursor's columns");
        for (std::size_t k = 0; k < c.into.size(); ++k) assign(slot(*c.into[k], f), row[k]);
        return Flow::Normal;
      }
    }
  }
  return Flow::Normal;
}

}  // namespace brinsql::plsql
