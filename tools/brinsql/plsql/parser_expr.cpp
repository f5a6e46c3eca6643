// Expressions, by precedence: OR, AND, NOT, comparison, + - ||, * /, unary sign, **, operands.
#include "parser_impl.h"

namespace brinsql::plsql {

// A chain of operators of one precedence (a + b - c || d, a AND b AND c) is a tree that leans left, as
// long as the chain: the evaluator and the tree's destructor walk such a left edge in a loop, so that its
// length costs no stack. What nests to the right or inside (parentheses, arguments, signs, NOT, **) is
// bounded by the parser's depth, as blocks and statements are; so is a chain of comparisons, which the
// evaluator walks by recursion.
namespace {
// The limit is spent from the parser's depth_, the counter that Depth in parser_impl.h also
// raises, so 150 nested statements leave room for 50 levels of expression.
constexpr int kMaxExprDepth = 200;
constexpr int kMaxComparisons = 200;

struct ExprDepth {
  int& d;
  ExprDepth(int& depth, const Token& at) : d(depth) {
    if (++d > kMaxExprDepth) throw CompileError(at.line, at.column, "the expression is nested too deeply");
  }
  ~ExprDepth() { --d; }
  ExprDepth(const ExprDepth&) = delete;
  ExprDepth& operator=(const ExprDepth&) = delete;
};
}  // namespace

ExprPtr Parser::expression() {
  // Parentheses, call arguments and the items of IN come back through here, so ((1)) holds three
  // guards at once while its literal is read. Each guard gives its level back on return, so
  // operands that stand side by side do not add up.
  ExprDepth guard(depth_, peek());
  return or_expr();
}

ExprPtr Parser::or_expr() {
  ExprPtr e = and_expr();
  while (peek().is("OR")) {
    const int line = next().line;
    // The tree so far becomes the left child: a OR b OR c gives (a OR b) OR c, while a OR b AND c
    // keeps b AND c together on the right because and_expr() has already taken it.
    e = std::make_unique<BinaryExpr>(ExprKind::Or, "OR", std::move(e), and_expr(), line);
  }
  return e;
}

ExprPtr Parser::and_expr() {
  ExprPtr e = not_expr();
  while (peek().is("AND")) {
    const int line = next().line;
    e = std::make_unique<BinaryExpr>(ExprKind::And, "AND", std::move(e), not_expr(), line);
  }
  return e;
}

ExprPtr Parser::not_expr() {
  if (peek().is("NOT")) {
    ExprDepth guard(depth_, peek());
    const int line = next().line;
    // Calling itself allows NOT NOT a, and since comparison() lies below, NOT a = b is read as NOT
    // (a = b).
    ExprPtr operand = not_expr();
    // NOT shares the node type of IS NULL and is told apart by its kind alone.
    return std::make_unique<IsNullExpr>(ExprKind::Not, std::move(operand), true, line);
  }
  return comparison();
}

ExprPtr Parser::comparison() {
  ExprPtr e = additive();
  for (int links = 0;; ++links) {
    const Token& t = peek();
    const int line = t.line;
    // The test comes before the next operator is looked at, so 199 links pass and a chain that
    // reaches 200 is refused even when nothing follows it.
    if (links == kMaxComparisons)
      throw CompileError(t.line, t.column, "the chain of comparisons is too long");
    if (t.sym("=") || t.sym("<>") || t.sym("!=") || t.sym("~=") || t.sym("^=") || t.sym("<") || t.sym("<=") ||
        t.sym(">") || t.sym(">=")) {
      std::string op = next().text;
      // Folds the spellings of inequality into one, so that the tree carries only <> for them.
      if (op == "!=" || op == "~=" || op == "^=") op = "<>";
      e = std::make_unique<BinaryExpr>(ExprKind::Binary, op, std::move(e), additive(), line);
    } else if (t.is("IS")) {
      next();
      const bool negated = accept("NOT");
      expect("NULL");
      e = std::make_unique<IsNullExpr>(ExprKind::IsNull, std::move(e), negated, line);
    } else if (t.is("LIKE") || (t.is("NOT") && peek(1).is("LIKE"))) {
      refuse("LIKE");
    } else if (t.is("IN") || t.is("BETWEEN") ||
               (t.is("NOT") && (peek(1).is("IN") || peek(1).is("BETWEEN")))) {
      // NOT gets here only together with the IN or BETWEEN after it. Before any other word it
      // falls to the last branch, which leaves it unread for the caller.
      const bool negated = accept("NOT");
      const bool in = next().is("IN");
      auto x = std::make_unique<InExpr>(in ? ExprKind::In : ExprKind::Between, line);
      x->negated = negated;
      x->operand = std::move(e);
      if (in) {
        expect("(");
        if (peek().is("SELECT")) refuse("IN with a subquery");
        // An item is read before a comma or the closing parenthesis is looked for, so an empty
        // list IN () is an error.
        do x->items.push_back(expression());
        while (accept(","));
        expect(")");
      } else {
        // The bounds stop below AND. With expression() here, x BETWEEN 1 AND 2 AND y would lose
        // its first AND to the lower bound; this way the bounds are 1 and 2, and the second AND
        // goes back to and_expr().
        x->items.push_back(additive());
        expect("AND");
        x->items.push_back(additive());
      }
      e = std::move(x);
    } else {
      return e;
    }
  }
}

ExprPtr Parser::additive() {
  ExprPtr e = multiplicative();
  // || shares the level of + and -, so 'a' || 1 + 2 is read as ('a' || 1) + 2.
  while (peek().sym("+") || peek().sym("-") || peek().sym("||")) {
    const int line = peek().line;
    std::string op = next().text;
    e = std::make_unique<BinaryExpr>(ExprKind::Binary, op, std::move(e), multiplicative(), line);
  }
  return e;
}

ExprPtr Parser::multiplicative() {
  ExprPtr e = unary();
  while (peek().sym("*") || peek().sym("/")) {
    const int line = peek().line;
    std::string op = next().text;
    // The right operand comes from unary(), so a * -b needs no parentheses.
    e = std::make_unique<BinaryExpr>(ExprKind::Binary, op, std::move(e), unary(), line);
  }
  return e;
}

ExprPtr Parser::unary() {
  if (peek().sym("-") || peek().sym("+")) {
    ExprDepth guard(depth_, peek());
    const int line = peek().line;
    std::string op = next().text;
    // The operand may start with a sign again, or be a power, which binds tighter: -2 ** 2 is -(2
    // ** 2).
    ExprPtr operand = unary();
    return std::make_unique<UnaryExpr>(op, std::move(operand), line);
  }
  return power();
}

ExprPtr Parser::power() {
  ExprPtr e = primary();
  if (peek().sym("**")) {
    ExprDepth guard(depth_, peek());
    const int line = next().line;
    // The exponent goes through unary(), which allows 2 ** -1 and comes back to power(), so 2 ** 3
    // ** 2 groups as 2 ** (3 ** 2). That is why one test is enough here and no loop is needed.
    e = std::make_unique<BinaryExpr>(ExprKind::Binary, "**", std::move(e), unary(), line);
  }
  return e;
}

// Must be called with ( as the current token. Positional arguments keep an empty name, which is
// how the order check below tells them from named ones.
std::vector<Arg> Parser::arguments() {
  std::vector<Arg> out;
  expect("(");
  if (accept(")")) return out;
  do {
    Arg a;
    // Two tokens are looked at because a name alone may just as well begin a positional
    // expression.
    if ((peek().kind == Tok::Ident || peek().kind == Tok::QuotedIdent) && peek(1).sym("=>")) {
      a.name = next().text;
      next();
    } else {
      for (const Arg& b : out)
        if (!b.name.empty()) fail("a positional argument follows a named one");
    }
    a.value = expression();
    out.push_back(std::move(a));
  } while (accept(","));
  expect(")");
  return out;
}

std::unique_ptr<NameExpr> Parser::name() {
  auto n = std::make_unique<NameExpr>(peek().line);
  n->parts.push_back(identifier());
  while (peek().sym(".")) {
    next();
    n->parts.push_back(identifier());
  }
  if (peek().sym("(")) {
    // Kept apart from args, since f() and f both end with an empty list and callers need to know
    // whether parentheses were written.
    n->has_args = true;
    n->args = arguments();
  }
  return n;
}

ExprPtr Parser::primary() {
  const Token& t = peek();
  const int line = t.line;
  if (t.kind == Tok::Number) {
    // The literal has no sign here; unary() has taken it already.
    auto n = Number::parse(next().text);
    if (!n) throw CompileError(line, t.column, "the number is out of range");
    return std::make_unique<LiteralExpr>(Value(*n), line);
  }
  if (t.kind == Tok::String) return std::make_unique<LiteralExpr>(Value(next().text), line);
  if (t.sym("(")) {
    next();
    if (peek().is("SELECT")) refuse("subquery in an expression");
    ExprPtr e = expression();
    expect(")");
    return e;
  }
  if (t.is("NULL")) {
    next();
    return std::make_unique<LiteralExpr>(Value(), line);
  }
  if (t.is("TRUE") || t.is("FALSE")) {
    const bool b = next().is("TRUE");
    return std::make_unique<LiteralExpr>(Value(b), line);
  }
  if (t.is("CASE")) refuse("CASE");
  // Only a string right after it makes DATE a literal; otherwise the word goes on to be read as a
  // name.
  if (t.is("DATE") && peek(1).kind == Tok::String) refuse("DATE literal");
  if (t.kind != Tok::Ident && t.kind != Tok::QuotedIdent)
    fail("expected an expression but found " + describe(t));
  // These words are identifiers to the tokenizer, so without the list IF THEN would read THEN as a
  // variable. The test covers unquoted words only, and a quoted "END" still passes as a name.
  static const char* const kReserved[] = {"THEN",      "LOOP",    "END", "BEGIN", "ELSE", "ELSIF",
                                          "IS",        "AND",     "OR",  "NOT",   "IN",   "WHEN",
                                          "EXCEPTION", "DECLARE", "IF",  "FOR",   "WHILE"};
  if (t.kind == Tok::Ident)
    for (const char* r : kReserved)
      if (t.text == r) fail("expected an expression but found " + describe(t));
  auto n = name();
  if (peek().sym("%")) {
    next();
    const std::string attribute = identifier();
    if (attribute != "FOUND" && attribute != "NOTFOUND" && attribute != "ISOPEN" && attribute != "ROWCOUNT")
      refuse("%" + attribute);
    // An attribute takes one plain name: c%FOUND passes, while a.c%FOUND and c(1)%FOUND fail.
    if (n->parts.size() != 1 || n->has_args) fail("a cursor attribute follows a cursor's name");
    return std::make_unique<AttributeExpr>(n->parts[0], attribute, line);
  }
  return n;
}

}  // namespace brinsql::plsql
