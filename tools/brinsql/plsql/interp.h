// The evaluator's frames and variables, behind Executor.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "executor.h"

namespace brinsql::plsql {

struct Frame;

struct Var {
  enum class What { Variable, Exception, Cursor } what = What::Variable;
  std::string name;
  Type type;
  Value value;
  bool constant = false;
  int code = err::kUserDefined;  // an exception's code, set by PRAGMA EXCEPTION_INIT
  // a cursor
  const Decl* cursor = nullptr;
  Frame* scope = nullptr;  // where the cursor was declared
  std::unique_ptr<RowStream> rows;
  bool fetched = false, found = false;
  long rowcount = 0;
};

struct Frame {
  Frame* parent = nullptr;
  Package* package = nullptr;  // the package whose code runs in this frame
  std::deque<Var> vars;
  std::unordered_map<std::string, Var*> names;
  Var& add(const std::string& name);
  Var* find(const std::string& name);
};

struct Package {
  std::string name;
  std::shared_ptr<Unit> spec, body;
  Frame globals;
  std::unordered_map<std::string, std::vector<const Routine*>> routines;  // the body's, by name
  std::unordered_map<std::string, bool> is_public;
};

// What ends a statement early.
enum class Flow { Normal, Exit, Return };

struct Interp {
  explicit Interp(Executor& ex) : ex(ex) {}
  Executor& ex;
  std::string unit = "anonymous block";  // the code running now, for error lines
  int line = 0;
  std::string exit_label;
  std::optional<long> sql_rowcount;  // the implicit cursor SQL: rows of the last static statement
  Value returned;
  std::vector<PlsqlError> handling;  // the exceptions whose handlers run, innermost last
  int depth = 0;

  // Declarations and blocks
  void declare(Frame& f, const std::vector<DeclPtr>& decls);
  Flow run_block(const Block& b, Frame& f);
  Flow run_body(const Body& body, Frame& f);
  Flow exec(const Stmt& s, Frame& f);
  Flow exec_statement(const Stmt& s, Frame& f);
  bool handles(const Handler& h, const PlsqlError& e, Frame& f);

  // Expressions
  Value eval(const Expr& e, Frame& f);
  Value eval_name(const NameExpr& n, Frame& f);
  Value binary(const BinaryExpr& b, Frame& f);
  Value logical(const BinaryExpr& b, Frame& f);  // AND, OR
  Value apply(const BinaryExpr& b, Value l, Value r);
  std::vector<const BinaryExpr*> spine_;  // the left edges of the chains being evaluated
  std::optional<bool> condition(const Expr& e, Frame& f);
  Slot slot(const NameExpr& n, Frame& f);
  Kind kind_of(const Expr& e, Frame& f);

  // Calls
  std::optional<Value> call(const NameExpr& n, Frame& f, bool procedure);
  Value invoke(const Routine& r, Package* pkg, std::vector<CallArg>& args, const std::string& where);
  std::vector<CallArg> actuals(const std::vector<Arg>& args, Frame& f, bool out_possible);
  std::optional<Value> builtin_function(const std::string& name, std::vector<CallArg>& args);
  static bool is_builtin_function(const std::string& name);
  [[noreturn]] void raise(int code, const std::string& message) { ex.raise(code, message); }
  Package* package(const std::string& name) { return ex.package(name); }
  const Routine* stored_routine(const std::string& name) { return ex.stored_routine(name); }

  // SQL
  std::string prepare(const SqlText& text, Frame& f, std::vector<Bind>& binds);
  // The columns of the tables and views that a static statement names: there a column's name takes
  // precedence over a variable's, as natively. Read from the server once per statement.
  const std::set<std::string>& columns_of(const SqlText& text);
  struct Columns {
    std::shared_ptr<const std::string> source;  // keeps the key's text alive
    std::set<std::string> names;
  };
  std::map<std::pair<const std::string*, std::size_t>, Columns> columns_cache;
  [[noreturn]] Value sql_error(const ServerError& e);
  // A server's error as the exception of the code: where a deferred statement failed, its unit and line.
  PlsqlError from_server(const ServerError& e);
  std::vector<std::pair<std::string, int>> deferred_sites;  // by tag
  std::map<std::pair<std::string, int>, std::size_t> deferred_tags;
  void open_cursor(Var& c, const std::vector<Arg>& args, Frame& f, Frame& scope);
  Var* cursor_var(const std::string& name, Frame& f);
  void assign(Slot s, Value v);
};

// The predefined exceptions by name: their codes and messages.
std::optional<int> predefined_exception(const std::string& name);
std::string predefined_message(int code);

}  // namespace brinsql::plsql
