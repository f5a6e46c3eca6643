// The recursive-descent parser behind parse_unit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"

namespace brinsql::plsql {

// Bounds the nesting of blocks and statements, so that no input exhausts the stack.
struct Depth {
  // The count is raised before the test, so level 200 passes and level 201 throws.
  static constexpr int kMax = 200;
  int& d;
  Depth(int& depth, int line, int column) : d(depth) {
    if (++d > kMax) throw CompileError(line, column, "the text is nested too deeply");
  }
  ~Depth() { --d; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

// Walks the token list with one cursor, p_. Each expression method reads from the current token
// and leaves the cursor on the first token it does not take, so its caller decides what may
// follow.
class Parser {
 public:
  explicit Parser(std::shared_ptr<const std::string> source);
  std::unique_ptr<Unit> unit();

 private:
  // Tokens
  const Token& peek(std::size_t ahead = 0) const;
  const Token& next();
  bool accept(std::string_view word);
  void expect(std::string_view word);
  std::string identifier();
  static std::string describe(const Token& t);
  // Being noreturn, this and refuse() may end a branch that has no value to return.
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void refuse(const std::string& construct) const;

  // Declarations
  std::vector<DeclPtr> declarations(bool bodies_allowed, bool specification);
  DeclPtr declaration(bool bodies_allowed, bool specification);
  RoutinePtr routine(bool body_required);
  std::vector<Param> parameters(bool cursor);
  Type type(bool constrained);
  std::unique_ptr<Block> block(bool with_declarations);

  // Statements
  Body statements(std::initializer_list<std::string_view> until);
  StmtPtr statement();
  StmtPtr if_statement();
  StmtPtr loop_statement(std::string label);
  StmtPtr sql_statement();
  StmtPtr cursor_statement();
  SqlText sql_until_semicolon(std::size_t start);
  // The words in until may follow the list; they are checked but left unread.
  std::vector<std::unique_ptr<NameExpr>> into_list(std::initializer_list<std::string_view> until);

  // Expressions
  ExprPtr expression();
  ExprPtr or_expr();
  ExprPtr and_expr();
  ExprPtr not_expr();
  ExprPtr comparison();
  ExprPtr additive();
  ExprPtr multiplicative();
  ExprPtr unary();
  ExprPtr power();
  ExprPtr primary();
  std::unique_ptr<NameExpr> name();
  std::vector<Arg> arguments();

  // Shared with the SqlText of each SQL statement, so the source stays alive for the tree after
  // the parser is gone.
  std::shared_ptr<const std::string> source_;
  std::vector<Token> t_;
  // Index of the current token in t_; SQL statements are cut out of t_ between two of its values.
  std::size_t p_ = 0;
  int depth_ = 0;  // nesting, bounded so that no input exhausts the stack
};

}  // namespace brinsql::plsql
