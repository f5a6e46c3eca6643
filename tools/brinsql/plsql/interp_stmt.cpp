// Declarations, blocks and statements.
#include <fmt/format.h>

#include "interp.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// INSERT ... VALUES (...) of one row: its outcome is known before the server answers, so it may be deferred.
bool inserts_one_row(const SqlText& text) {
  const auto& t = text.tokens;
  if (t.empty() || !t.front().is("INSERT")) return false;
  int depth = 0;
  bool values = false;
  for (const Token& k : t) {
    if (k.sym("(")) ++depth;
    if (k.sym(")")) --depth;
    // A comma at depth 0 after VALUES starts another row: VALUES (1, 2) passes, VALUES (1), (2)
    // does not. SELECT, RETURNING and WITH rule the statement out at any depth, even inside a
    // value.
    if (k.is("SELECT") || k.is("RETURNING") || k.is("WITH") || (values && depth == 0 && k.sym(",")))
      return false;
    if (depth == 0 && k.is("VALUES")) values = true;
  }
  return values;
}

}  // namespace

// Works strictly in order, so an initialiser sees the declarations before it. line is kept current
// because from_server reads it to place an error.
void Interp::declare(Frame& f, const std::vector<DeclPtr>& decls) {
  for (const DeclPtr& d : decls) {
    line = d->line;
    switch (d->kind) {
      case DeclKind::Variable: {
        // Evaluated before the name is added: in x NUMBER := x the right side finds the x of an
        // enclosing frame, not the new one.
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
        // Opening the cursor later resolves its query from this frame, wherever the OPEN stands.
        // Both pointers are non-owning: the declaration and the frame must outlive the variable.
        v.scope = &f;
        break;
      }
      case DeclKind::Routine:
        break;
    }
  }
}

// Names are tried from left to right, and an unknown one raises an error only when it is reached.
// A declared exception hides a predefined one of the same name, since the loop continues without
// trying the predefined code.
bool Interp::handles(const Handler& h, const PlsqlError& e, Frame& f) {
  for (const std::string& name : h.names) {
    if (name == "OTHERS") return true;
    if (Var* v = f.find(name); v && v->what == Var::What::Exception) {
      if (e.identity() == v) return true;
      // Exceptions that still carry kUserDefined share that code, so they match by identity alone;
      // otherwise a handler for one would also catch another.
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
  // Outside the try, so a failing declaration goes to the enclosing block and not to the handlers
  // of this one.
  declare(f, b.decls);
  // Kept as a copy so that the handlers run after the try has ended: what a handler throws leaves
  // this block instead of being matched against its handlers again.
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
    // The top of this stack is what a bare RAISE throws again. Pop removes it whether the handler
    // returns or throws, so after a nested handler the outer exception is on top once more.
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
    // Exit and Return skip the remaining statements and are passed up until a loop or the caller
    // deals with them.
    Flow flow = exec(*s, f);
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

namespace {

// names and values run in parallel, one entry per column; the values stay empty until the first
// row is moved in.
RecordRef record_of(const std::vector<Column>& columns) {
  auto r = std::make_shared<Record>();
  for (const Column& c : columns) r->names.push_back(c.name);
  r->values.resize(columns.size());
  return r;
}

}  // namespace

Flow Interp::exec(const Stmt& s, Frame& f) {
  ex.check_stop();
  line = s.line;
  try {
    return exec_statement(s, f);
  } catch (const ServerError& e) {
    PlsqlError p = from_server(e);
    // Nested statements may have moved the member line on, so the line of this statement is put
    // back. A tagged error keeps the line of the deferred statement that caused it.
    if (!e.tag) p.line = s.line;
    throw p;
  } catch (PlsqlError& e) {
    // An empty unit means that the error has no position yet. The innermost statement fills it in,
    // and the enclosing ones leave it alone.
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
          // A NULL condition counts as not true, so control goes on to the next branch or to ELSE.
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
        // Closes the cursor however the loop ends: rows used up, EXIT, RETURN or an exception. It
        // refers to the pointer itself, which stays null for other kinds of loop.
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
          // Bounds are evaluated once. REVERSE 1..3 starts with i = 3 and high = 1 and runs 3, 2,
          // 1, stopping at 0 < 1. For 1..0 the test 1 > 0 ends the loop before its first pass.
          i = l.reverse ? *b : *a;
          high = l.reverse ? *a : *b;
          counter = &inner.add(l.variable);
          counter->type.kind = Kind::Number;
          counter->type.integer = true;
          counter->constant = true;
        } else if (s.kind == StmtKind::ForCursor) {
          Var* c = cursor_var(l.cursor, f);
          open_cursor(*c, l.cursor_args, f, *c->scope);
          // Set only after the open succeeded. If the cursor was already open, open_cursor raises
          // while this is still null, and the rows of the earlier OPEN are left alone.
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
            // The loop variable shares this record, so it shows the new row without being
            // assigned.
            record->values = std::move(row);
            ++cursor->rowcount;
          }
          Flow flow = run_body(l.body, inner);
          if (flow == Flow::Return) return flow;
          if (flow == Flow::Exit) {
            // Without a label, EXIT ends the innermost loop. With one, each loop that does not
            // match passes Exit outwards; the matching loop clears exit_label, so that a later
            // plain EXIT does not carry an old label, and ends normally.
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
        // The value travels in returned and the control in Flow::Return; a RETURN without an
        // expression stores an empty Value.
        returned = r.expr ? eval(*r.expr, f) : Value();
        return Flow::Return;
      }
      case StmtKind::Raise: {
        const auto& r = static_cast<const SimpleStmt&>(s);
        if (r.name.empty()) {
          if (handling.empty()) raise(err::kProgramError, "RAISE without an exception outside a handler");
          // Throws a copy that already has its unit, so exec keeps the position of the original
          // error.
          throw handling.back();
        }
        // Passing v gives the exception its identity, which handles compares first.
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
          if (s.kind == StmtKind::Sql && inserts_one_row(q.text)) {
            // Each pair of unit and line gets one tag, its index in deferred_sites: the first site
            // gets 0, the next 1. An INSERT repeated in a loop reuses its tag, so the table grows
            // with the code and not with the rows.
            const auto site = std::make_pair(unit, s.line);
            auto tag = deferred_tags.find(site);
            if (tag == deferred_tags.end()) {
              tag = deferred_tags.emplace(site, deferred_sites.size()).first;
              deferred_sites.push_back(site);
            }
            ex.port().run_deferred(sql, binds, tag->second);
            // Assumed before the server has answered; a failure shows up later and is traced back
            // by its tag.
            o.affected = 1;
          } else {
            o = ex.port().run(sql, binds);
          }
        } catch (const ServerError& e) {
          sql_error(e);
        }
        // Set before the checks below, so a handler sees it too. For SELECT INTO it is 1 for
        // exactly one row and 0 otherwise, even when two rows came back.
        sql_rowcount = s.kind == StmtKind::SelectInto ? static_cast<long>(o.rows.size() == 1) : o.affected;
        if (s.kind == StmtKind::SelectInto) {
          if (o.rows.empty()) raise(err::kNoDataFound, predefined_message(err::kNoDataFound));
          if (o.rows.size() > 1) raise(err::kTooManyRows, predefined_message(err::kTooManyRows));
          // Compared before the first assignment, so a mismatch leaves the targets untouched.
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
          // The arguments belong to the current frame, the query to the frame where the cursor was
          // declared.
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
        // Past the last row the INTO targets keep their values and rowcount stays: after three
        // rows a fourth FETCH sets found to false and leaves the count at 3.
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
