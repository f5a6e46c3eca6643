// DBMS_SQL: statements built as text, with bind variables by name and columns fetched into variables. A
// parsed text that is a PL/SQL block is run by the executor itself; DDL is executed when parsed, and
// commits before and after, as natively.
#include <fmt/format.h>

#include <map>

#include "packages.h"
#include "parser.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// The state of one cursor between calls. A block keeps its parsed unit in block, other statements
// their rewritten text and placeholders in plan. rows is set only once a query has been executed.
struct DynCursor {
  bool parsed = false;
  Statement what = Statement::Dml;
  SqlPlan plan;
  std::shared_ptr<Unit> block;
  std::map<std::string, Bind> binds;  // by ":NAME"
  // Keyed by column position, counted from 1. COLUMN_VALUE accepts only positions entered here.
  std::map<long, Kind> defined;
  std::unique_ptr<RowStream> rows;
  Row row;
  // False before the first fetch and again once the rows have run out, which keeps COLUMN_VALUE
  // from reading a stale row.
  bool has_row = false;
};

// Gives both spellings of a name one key: emp_id and :Emp_Id both become :EMP_ID, the form that is
// compared with the plan's placeholders.
std::string bind_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.empty() || name[0] != ':') name = ":" + name;
  return name;
}

class DbmsSql final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_SQL"; }

  // Dispatches on the upper-case member name. The order of the tests is the protocol: the first
  // group needs no cursor, CLOSE_CURSOR and PARSE need an open one, and the rest need one with a
  // parsed statement. Procedures return an empty Value; nullopt means that the name matched no
  // member here.
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    auto need = [&](std::size_t lo, std::size_t hi) {
      if (a.size() < lo || a.size() > hi)
        ex.raise(-6550, "wrong number of arguments in the call of DBMS_SQL." + m);
    };
    if (m == "V7" || m == "NATIVE" || m == "V6") {
      need(0, 0);
      // The version constants can be passed as the third argument of PARSE, which requires that
      // argument but does not read it.
      return Value::number(m == "V7" ? 2 : (m == "NATIVE" ? 1 : 0));
    }
    if (m == "OPEN_CURSOR") {
      need(0, 1);
      const long id = next_id_++;
      // Indexing the map creates the entry, with nothing parsed yet.
      cursors_[id];
      return Value::number(id);
    }
    if (m == "IS_OPEN") {
      need(1, 1);
      // A null id answers false instead of raising an error, so a variable that CLOSE_CURSOR has
      // cleared can be tested.
      return Value(!a[0].value.is_null() && cursors_.count(id_of(a[0].value)) != 0);
    }
    need(1, 6);
    // Ids start at 1, so the -1 used for a null id is not in the map and ends as an invalid
    // cursor.
    const long id = a[0].value.is_null() ? -1 : id_of(a[0].value);
    auto it = cursors_.find(id);
    if (it == cursors_.end()) ex.raise(err::kInvalidCursor, "invalid cursor");
    DynCursor& c = it->second;
    if (m == "CLOSE_CURSOR") {
      // This destroys the DynCursor that c refers to, so c must not be used after it. The caller's
      // variable, if one was passed, is then set to null.
      cursors_.erase(it);
      if (a[0].target) *a[0].target->value = Value();
      return Value();
    }
    if (m == "PARSE") {
      need(3, 3);
      parse(ex, c, to_text(a[1].value));
      return Value();
    }
    if (!c.parsed) ex.raise(err::kInvalidCursor, "invalid cursor: nothing parsed");
    if (m == "BIND_VARIABLE") {
      need(3, 4);
      const std::string n = bind_name(to_text(a[1].value));
      if (std::find(c.plan.placeholders.begin(), c.plan.placeholders.end(), n) == c.plan.placeholders.end())
        ex.raise(-1006, "bind variable does not exist: " + n);
      // Binding a name again replaces its value, so a statement parsed once can be executed
      // repeatedly with new values.
      c.binds[n] = Bind{a[2].value, a[2].kind};
      return Value();
    }
    if (m == "DEFINE_COLUMN") {
      need(3, 4);
      c.defined[position(ex, a[1].value)] = a[2].kind;
      return Value();
    }
    if (m == "EXECUTE") {
      need(1, 1);
      return Value::number(execute(ex, c));
    }
    if (m == "EXECUTE_AND_FETCH") {
      need(1, 2);
      // The count is dropped, since the caller gets the fetch result: 1 for a row, 0 for none. A
      // statement that is not a query has no rows, so fetch raises -1002.
      execute(ex, c);
      return Value::number(fetch(ex, c));
    }
    if (m == "FETCH_ROWS") {
      need(1, 1);
      return Value::number(fetch(ex, c));
    }
    if (m == "COLUMN_VALUE") {
      need(3, 3);
      const long pos = position(ex, a[1].value);
      if (!c.defined.count(pos)) ex.raise(-1007, fmt::format("variable not in select list: column {}", pos));
      if (!c.has_row) ex.raise(err::kInvalidCursor, "invalid cursor: no row fetched");
      if (!a[2].target) ex.raise(-6550, "the third argument of DBMS_SQL.COLUMN_VALUE is a variable");
      const Slot& s = *a[2].target;
      *s.value = s.type ? coerce(c.row[static_cast<std::size_t>(pos - 1)], *s.type)
                        : c.row[static_cast<std::size_t>(pos - 1)];
      return Value();
    }
    return std::nullopt;
  }

 private:
  // A number that does not fit a 64-bit integer gives -1, which is neither an open cursor nor a
  // valid column position.
  static long id_of(const Value& v) { return static_cast<long>(to_number(v).to_int64().value_or(-1)); }

  static long position(Executor& ex, const Value& v) {
    const long p = id_of(v);
    if (p < 1) ex.raise(-1007, "variable not in select list");
    return p;
  }

  void parse(Executor& ex, DynCursor& c, const std::string& text) {
    // Parsing again drops the old binds, defined columns and open rows. parsed turns true only on
    // the last line, so after a failed parse the cursor stays open but refuses everything except
    // another PARSE or a close.
    c = DynCursor{};
    c.what = classify(text);
    if (c.what == Statement::Block) {
      try {
        c.block = parse_unit(text);
      } catch (const CompileError& e) {
        ex.raise(-6550, fmt::format("line {}, column {}: {}", e.line(), e.column(), e.what()));
      }
      if (c.block->kind != UnitKind::Block) ex.raise(-6550, "a parsed PL/SQL text is an anonymous block");
    } else {
      c.plan = rewrite_dynamic(text);
    }
    if (c.what == Statement::Ddl) {
      try {
        ex.port().ddl(c.plan.text);
      } catch (const ServerError& e) {
        ex.raise(native_code(e), e.what());
      }
    }
    c.parsed = true;
  }

  long execute(Executor& ex, DynCursor& c) {
    // The DDL already ran in parse; running it here would do it twice.
    if (c.what == Statement::Ddl) return 0;
    if (c.what == Statement::Block) {
      ex.run_nested(*c.block);
      return 1;
    }
    std::vector<Bind> binds;
    // Values are passed in the order of the plan's placeholders, whatever order they were bound
    // in. With placeholders :A, :B and the calls binding :B first, the vector still holds A's
    // value and then B's.
    for (const std::string& n : c.plan.placeholders) {
      auto b = c.binds.find(n);
      if (b == c.binds.end()) ex.raise(-1008, "not all variables bound: " + n);
      binds.push_back(b->second);
    }
    // Ends the previous result before the statement runs again, so a failed execution cannot leave
    // old rows to be fetched.
    c.rows.reset();
    c.has_row = false;
    try {
      if (c.what == Statement::Query) {
        c.rows = ex.port().open(c.plan.text, binds);
        return 0;
      }
      return ex.port().run(c.plan.text, binds).affected;
    } catch (const ServerError& e) {
      ex.raise(native_code(e), e.what());
    }
  }

  long fetch(Executor& ex, DynCursor& c) {
    // Rows exist only after a query was executed; fetching before that, or after DML, raises
    // -1002.
    if (!c.rows) ex.raise(-1002, "fetch out of sequence");
    try {
      c.has_row = c.rows->next(c.row);
    } catch (const ServerError& e) {
      ex.raise(native_code(e), e.what());
    }
    if (c.has_row && c.row.size() < c.defined.size()) ex.raise(-1007, "variable not in select list");
    return c.has_row ? 1 : 0;
  }

  std::map<long, DynCursor> cursors_;
  // Ids are not reused, so a stale id cannot reach a cursor opened later.
  long next_id_ = 1;
};

}  // namespace

std::unique_ptr<BuiltinPackage> make_dbms_sql() { return std::make_unique<DbmsSql>(); }

}  // namespace brinsql::plsql
