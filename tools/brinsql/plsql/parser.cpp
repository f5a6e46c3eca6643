/*
 * Reads the token list of one source text by recursive descent and builds the tree of one unit.
 * The methods share a cursor, p_, which next() moves and peek() only looks past; accept() and
 * expect() are built on these two, and errors carry the position of the token the cursor is on.
 * unit() picks the grammar from the leading words and insists that nothing follows.
 * is_plsql_unit() makes a similar choice from the first few tokens without parsing, to tell units
 * from plain SQL.
 */
#include "parser.h"

#include <fmt/format.h>

#include "parser_impl.h"

namespace brinsql::plsql {

std::string NameExpr::dotted() const {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : ".") + p;
  return s;
}

// A long chain such as a || b || c leans to the left, and default destruction would recurse once
// per operator and could exhaust the stack. Here each node is detached before it dies, so the
// depth stays constant along that edge.
BinaryExpr::~BinaryExpr() {
  // The left edge, node by node: each one goes with its right operand alone.
  while (left && is_binary(*left)) {
    ExprPtr node = std::move(left);
    left = std::move(static_cast<BinaryExpr&>(*node).left);
  }
}

const char* unit_kind_name(UnitKind k) {
  switch (k) {
    case UnitKind::Package:
      return "PACKAGE";
    case UnitKind::PackageBody:
      return "PACKAGE BODY";
    case UnitKind::Function:
      return "FUNCTION";
    case UnitKind::Procedure:
      return "PROCEDURE";
    case UnitKind::Block:
      return "BLOCK";
  }
  return "BLOCK";
}

// lex reads source_, so source_ has to be declared before t_ in the class. Errors in the tokens
// leave the constructor as CompileError.
Parser::Parser(std::shared_ptr<const std::string> source) : source_(std::move(source)), t_(lex(*source_)) {}

// Looking past the end gives the End token. lex always adds one, so the list is never empty.
const Token& Parser::peek(std::size_t ahead) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
const Token& Parser::next() {
  const Token& t = t_[p_];
  // The cursor never moves beyond the End token, so next() can be called there again and again.
  if (p_ + 1 < t_.size()) ++p_;
  return t;
}
bool Parser::accept(std::string_view word) {
  // Words must be given in upper case, as the lexer folds names. A quoted "BEGIN" or a string
  // 'BEGIN' does not match, since its kind differs.
  if (!peek().is(word) && !peek().sym(word)) return false;
  next();
  return true;
}
void Parser::expect(std::string_view word) {
  if (!accept(word)) fail(fmt::format("expected {} but found {}", word, describe(peek())));
}
std::string Parser::describe(const Token& t) {
  if (t.kind == Tok::End) return "the end of the text";
  if (t.kind == Tok::String) return "a string literal";
  return "'" + t.text + "'";
}
[[noreturn]] void Parser::fail(const std::string& message) const {
  throw CompileError(peek().line, peek().column, message);
}
[[noreturn]] void Parser::refuse(const std::string& construct) const {
  throw CompileError(peek().line, peek().column, construct + " is not supported by the executor");
}
std::string Parser::identifier() {
  // Keywords are ordinary Ident tokens, so one can pass as a name; callers must test for special
  // words first.
  const Token& t = peek();
  if (t.kind != Tok::Ident && t.kind != Tok::QuotedIdent) fail("expected a name but found " + describe(t));
  return next().text;
}

namespace {
// The statements of transaction control that a script may hold as a unit of their own.
bool transaction_control(const Token& t) {
  return t.is("COMMIT") || t.is("ROLLBACK") || t.is("END") || t.is("ABORT") || t.is("SAVEPOINT") ||
         t.is("RELEASE");
}
}  // namespace

std::unique_ptr<Unit> Parser::unit() {
  auto u = std::make_unique<Unit>();
  u->source = source_;
  if (accept("CREATE")) {
    if (accept("OR")) expect("REPLACE");
    if (peek().is("EDITIONABLE") || peek().is("NONEDITIONABLE")) refuse(peek().text);
    if (accept("PACKAGE")) {
      u->kind = accept("BODY") ? UnitKind::PackageBody : UnitKind::Package;
      u->name = identifier();
      if (peek().is("AUTHID")) refuse("AUTHID");
      if (!accept("IS")) expect("AS");
      u->decls = declarations(u->kind == UnitKind::PackageBody, u->kind == UnitKind::Package);
      if (peek().is("BEGIN")) refuse("package initialisation section");
      expect("END");
      if (peek().kind == Tok::Ident) {
        if (identifier() != u->name) fail("END names another unit than " + u->name);
      }
      expect(";");
    } else if (peek().is("FUNCTION") || peek().is("PROCEDURE")) {
      u->kind = peek().is("FUNCTION") ? UnitKind::Function : UnitKind::Procedure;
      u->routine = routine(true);
      if (!u->routine->block) fail("a stored " + std::string(unit_kind_name(u->kind)) + " needs a body");
      u->name = u->routine->name;
    } else {
      refuse("CREATE " + peek().text);
    }
  } else if (peek().is("DECLARE") || peek().is("BEGIN")) {
    u->kind = UnitKind::Block;
    // accept() takes DECLARE if it is there, and its result tells block() whether declarations
    // come before BEGIN.
    u->block = block(accept("DECLARE"));
    expect(";");
  } else if (peek().is("COMMIT") || peek().is("ROLLBACK")) {
    // A script's COMMIT or ROLLBACK runs as the code's own statement would: a block of it alone.
    const Token& t = next();
    const StmtKind kind = t.is("COMMIT") ? StmtKind::Commit : StmtKind::Rollback;
    const int line = t.line;
    if (peek().is("TO") || peek().is("PREPARED") || peek().is("FORCE"))
      fail(t.text + " " + peek().text + " is not supported by the executor; a script commits with COMMIT");
    // Both WORK and the semicolon may be left out here, unlike the semicolon after a block.
    accept("WORK");
    accept(";");
    u->kind = UnitKind::Block;
    u->block = std::make_unique<Block>();
    u->block->body.push_back(std::make_unique<SimpleStmt>(kind, line));
  } else if (peek().is("END")) {
    fail("END without the BEGIN of its block (a unit ends with a line holding only /)");
  } else if (transaction_control(peek()) ||
             ((peek().is("START") || peek().is("SET")) && peek(1).is("TRANSACTION"))) {
    // Names both words where the second is TRANSACTION, as in SET TRANSACTION, and otherwise the
    // first alone.
    const std::string what = peek(1).is("TRANSACTION") ? peek().text + " TRANSACTION" : peek().text;
    fail(what + " is not supported by the executor; a script commits with COMMIT and undoes with ROLLBACK");
  } else {
    fail("expected CREATE, DECLARE or BEGIN but found " + describe(peek()));
  }
  // One text holds one unit, so a second statement after the closing semicolon is an error.
  if (peek().kind != Tok::End) fail("text after the end of the unit: " + describe(peek()));
  return u;
}

std::unique_ptr<Unit> parse_unit(const std::string& text) {
  // The text is copied into shared ownership because the unit keeps it in source after the parser
  // is gone.
  Parser p(std::make_shared<const std::string>(text));
  return p.unit();
}

bool is_plsql_unit(const std::string& text) {
  // A text that does not lex is still a unit where its first tokens say so; parsing it then gives the
  // error with its line and column.
  const std::vector<Token> t = lex_head(text, 4);
  // Reads past a short text land on its End token, which matches no word.
  auto at = [&](std::size_t i) -> const Token& { return t[std::min(i, t.size() - 1)]; };
  if (at(0).is("DECLARE") || at(0).is("BEGIN") || transaction_control(at(0))) return true;
  if ((at(0).is("START") || at(0).is("SET")) && at(1).is("TRANSACTION")) return true;
  if (!at(0).is("CREATE")) return false;
  std::size_t i = 1;
  // Four tokens are enough for the longest prefix, CREATE OR REPLACE PACKAGE. CREATE TABLE or
  // CREATE OR REPLACE VIEW falls through to false.
  if (at(i).is("OR") && at(i + 1).is("REPLACE")) i += 2;
  return at(i).is("PACKAGE") || at(i).is("FUNCTION") || at(i).is("PROCEDURE");
}

}  // namespace brinsql::plsql
