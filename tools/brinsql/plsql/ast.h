// The syntax tree of a compiled unit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lexer.h"
#include "value.h"

namespace brinsql::plsql {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

struct Arg {
  std::string name;  // the formal's name for "name => value", else empty
  ExprPtr value;
};

enum class ExprKind { Literal, Name, Unary, Binary, And, Or, Not, IsNull, In, Between, Attribute };

struct Expr {
  ExprKind kind;
  int line = 0;
  explicit Expr(ExprKind k, int l) : kind(k), line(l) {}
  virtual ~Expr() = default;
};

struct LiteralExpr : Expr {
  Value value;
  LiteralExpr(Value v, int l) : Expr(ExprKind::Literal, l), value(std::move(v)) {}
};

// a, a.b, pkg.f(x, y => z): a variable, a record field, a constant or a call.
struct NameExpr : Expr {
  std::vector<std::string> parts;  // upper case
  bool has_args = false;
  std::vector<Arg> args;
  explicit NameExpr(int l) : Expr(ExprKind::Name, l) {}
  std::string dotted() const;
};

struct UnaryExpr : Expr {  // "-" or "+"
  std::string op;
  ExprPtr operand;
  UnaryExpr(std::string o, ExprPtr e, int l)
      : Expr(ExprKind::Unary, l), op(std::move(o)), operand(std::move(e)) {}
};

// A chain of one precedence leans left (a + b + c is (a + b) + c) and may be as long as the text: its
// left edge is walked in a loop, never by recursion (is_binary tells which nodes it holds).
struct BinaryExpr : Expr {  // + - * / ** || = <> < <= > >= and AND / OR through ExprKind
  std::string op;
  ExprPtr left, right;
  BinaryExpr(ExprKind k, std::string o, ExprPtr a, ExprPtr b, int l)
      : Expr(k, l), op(std::move(o)), left(std::move(a)), right(std::move(b)) {}
  ~BinaryExpr() override;
  static bool is_binary(const Expr& e) {
    return e.kind == ExprKind::Binary || e.kind == ExprKind::And || e.kind == ExprKind::Or;
  }
};

struct IsNullExpr : Expr {  // x IS [NOT] NULL, NOT x (negated, operand only)
  ExprPtr operand;
  bool negated = false;
  IsNullExpr(ExprKind k, ExprPtr e, bool n, int l) : Expr(k, l), operand(std::move(e)), negated(n) {}
};

struct InExpr : Expr {  // x [NOT] IN (a, b), x [NOT] BETWEEN a AND b
  ExprPtr operand;
  std::vector<ExprPtr> items;
  bool negated = false;
  InExpr(ExprKind k, int l) : Expr(k, l) {}
};

struct AttributeExpr : Expr {  // cursor%FOUND, %NOTFOUND, %ISOPEN, %ROWCOUNT; SQL%ROWCOUNT
  std::string cursor, attribute;
  AttributeExpr(std::string c, std::string a, int l)
      : Expr(ExprKind::Attribute, l), cursor(std::move(c)), attribute(std::move(a)) {}
};

// The text of an SQL statement inside the code, as tokens of the unit's source.
struct SqlText {
  std::shared_ptr<const std::string> source;
  std::vector<Token> tokens;
};

struct Param {
  std::string name;
  Type type;
  bool in = true, out = false;
  ExprPtr default_value;
  int line = 0;
};

struct Decl;
using DeclPtr = std::unique_ptr<Decl>;

struct Handler {
  std::vector<std::string> names;  // dotted exception names; OTHERS
  Body body;
};

struct Block {
  std::vector<DeclPtr> decls;
  Body body;
  std::vector<Handler> handlers;
};

struct Routine {
  std::string name;
  bool function = false;
  std::vector<Param> params;
  Type return_type;
  int line = 0;
  std::unique_ptr<Block> block;  // null in a specification
};
using RoutinePtr = std::shared_ptr<Routine>;

enum class DeclKind { Variable, Exception, ExceptionInit, Cursor, Routine };

struct Decl {
  DeclKind kind;
  std::string name;
  int line = 0;
  // Variable
  Type type;
  bool constant = false;
  ExprPtr init;
  // ExceptionInit: the code
  int code = 0;
  // Cursor
  std::vector<Param> params;
  SqlText query;
  // Routine
  RoutinePtr routine;
};

enum class StmtKind {
  Null,
  Assign,
  Call,
  If,
  Loop,
  While,
  ForRange,
  ForCursor,
  Exit,
  Return,
  Raise,
  Sql,
  SelectInto,
  Commit,
  Rollback,
  Block,
  Open,
  Fetch,
  Close
};

struct Stmt {
  StmtKind kind;
  int line = 0;
  explicit Stmt(StmtKind k, int l) : kind(k), line(l) {}
  virtual ~Stmt() = default;
};

struct SimpleStmt : Stmt {  // NULL, COMMIT, ROLLBACK, RAISE [name], RETURN [expr], EXIT [label] [WHEN cond]
  std::string name;
  ExprPtr expr;
  SimpleStmt(StmtKind k, int l) : Stmt(k, l) {}
};

struct AssignStmt : Stmt {
  std::unique_ptr<NameExpr> target;
  ExprPtr value;
  explicit AssignStmt(int l) : Stmt(StmtKind::Assign, l) {}
};

struct CallStmt : Stmt {
  std::unique_ptr<NameExpr> call;
  explicit CallStmt(int l) : Stmt(StmtKind::Call, l) {}
};

struct IfStmt : Stmt {
  std::vector<std::pair<ExprPtr, Body>> branches;
  Body otherwise;
  explicit IfStmt(int l) : Stmt(StmtKind::If, l) {}
};

struct LoopStmt : Stmt {  // LOOP, WHILE, numeric FOR, cursor FOR
  std::string label;
  ExprPtr condition;     // WHILE
  std::string variable;  // FOR
  bool reverse = false;
  ExprPtr low, high;   // numeric FOR
  std::string cursor;  // cursor FOR over a declared cursor
  std::vector<Arg> cursor_args;
  Body body;
  LoopStmt(StmtKind k, int l) : Stmt(k, l) {}
};

struct SqlStmt : Stmt {  // INSERT, UPDATE, DELETE; SELECT ... INTO without its INTO clause
  SqlText text;
  std::vector<std::unique_ptr<NameExpr>> into;
  SqlStmt(StmtKind k, int l) : Stmt(k, l) {}
};

struct BlockStmt : Stmt {
  std::string label;
  Block block;
  explicit BlockStmt(int l) : Stmt(StmtKind::Block, l) {}
};

struct CursorStmt : Stmt {  // OPEN c(args), FETCH c INTO a, b, CLOSE c
  std::string cursor;
  std::vector<Arg> args;
  std::vector<std::unique_ptr<NameExpr>> into;
  CursorStmt(StmtKind k, int l) : Stmt(k, l) {}
};

enum class UnitKind { Package, PackageBody, Function, Procedure, Block };

// One compiled unit: its kind, name and text, and its tree.
struct Unit {
  UnitKind kind = UnitKind::Block;
  std::string name;  // upper case; empty for an anonymous block
  std::shared_ptr<const std::string> source;
  std::vector<DeclPtr> decls;    // a package's declarations, routines among them
  RoutinePtr routine;            // a function or procedure
  std::unique_ptr<Block> block;  // an anonymous block
};

const char* unit_kind_name(UnitKind k);  // "PACKAGE", "PACKAGE BODY", "FUNCTION", "PROCEDURE", "BLOCK"

}  // namespace brinsql::plsql
