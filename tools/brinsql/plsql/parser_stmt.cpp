// Statements, and the SQL statements inside them.
#include <fmt/format.h>

#include "parser_impl.h"

namespace brinsql::plsql {

// Reads statements up to one of the given words and leaves that word for the caller to consume.
// The words are tested before statement() is called, which would otherwise take END or ELSE for
// the start of a statement. An END that belongs to a nested block or loop never shows up here,
// because the nested statement consumes it.
Body Parser::statements(std::initializer_list<std::string_view> until) {
  Body out;
  for (;;) {
    for (std::string_view w : until)
      if (peek().is(w)) {
        // The result is never empty, so a branch without work has to hold NULL;.
        if (out.empty()) fail("expected a statement but found " + describe(peek()));
        return out;
      }
    if (peek().kind == Tok::End) fail("expected END but found the end of the text");
    out.push_back(statement());
  }
}

// The text begins at start, which may lie before the current token; only the search for the end
// begins at the cursor.
SqlText Parser::sql_until_semicolon(std::size_t start) {
  SqlText s;
  s.source = source_;
  int parens = 0;
  while (!(peek().sym(";") && parens == 0)) {
    if (peek().kind == Tok::End) fail("expected ; at the end of the SQL statement");
    if (peek().sym("(")) ++parens;
    if (peek().sym(")")) --parens;
    next();
  }
  // Takes the tokens from start up to the semicolon, which is left out of the text and then
  // skipped.
  s.tokens.assign(t_.begin() + static_cast<std::ptrdiff_t>(start),
                  t_.begin() + static_cast<std::ptrdiff_t>(p_));
  next();  // ;
  return s;
}

std::vector<std::unique_ptr<NameExpr>> Parser::into_list(std::initializer_list<std::string_view> until) {
  std::vector<std::unique_ptr<NameExpr>> out;
  do {
    out.push_back(name());
    // name() also accepts an argument list, so x(1) is read whole before it is turned down.
    if (out.back()->has_args) fail("an INTO target is a variable");
  } while (accept(","));
  bool ok = false;
  // Each entry is tried both as a word and as a symbol, because callers pass FROM as well as a
  // semicolon.
  for (std::string_view w : until) ok = ok || peek().is(w) || peek().sym(w);
  if (!ok) fail("unexpected " + describe(peek()) + " after the INTO list");
  return out;
}

StmtPtr Parser::sql_statement() {
  const int line = peek().line;
  const std::size_t start = p_;
  if (!peek().is("SELECT")) {
    auto s = std::make_unique<SqlStmt>(StmtKind::Sql, line);
    // Looks ahead without moving the cursor, so that the error can point at the word RETURNING
    // itself.
    for (std::size_t i = p_; i < t_.size() && !t_[i].sym(";"); ++i)
      if (t_[i].is("RETURNING"))
        throw CompileError(t_[i].line, t_[i].column, "RETURNING is not supported by the executor");
    s->text = sql_until_semicolon(start);
    return s;
  }
  // SELECT list INTO targets FROM ...: the INTO clause is taken out of the text.
  auto s = std::make_unique<SqlStmt>(StmtKind::SelectInto, line);
  int parens = 0;
  // Only an INTO outside parentheses ends the select list; one inside a subquery is passed over.
  while (!(parens == 0 && peek().is("INTO"))) {
    if (peek().sym(";") || peek().kind == Tok::End) fail("a SELECT inside a block needs INTO");
    if (peek().sym("(")) ++parens;
    if (peek().sym(")")) --parens;
    next();
  }
  // SELECT a, b INTO x, y FROM t is cut here to SELECT a, b. The targets x and y go to into, and
  // the rest starts at FROM, which into_list() leaves unread, so the joined text is SELECT a, b
  // FROM t.
  std::vector<Token> head(t_.begin() + static_cast<std::ptrdiff_t>(start),
                          t_.begin() + static_cast<std::ptrdiff_t>(p_));
  next();  // INTO
  if (peek().is("BULK")) refuse("BULK COLLECT");
  s->into = into_list({"FROM"});
  SqlText rest = sql_until_semicolon(p_);
  s->text.source = source_;
  s->text.tokens = std::move(head);
  s->text.tokens.insert(s->text.tokens.end(), rest.tokens.begin(), rest.tokens.end());
  return s;
}

StmtPtr Parser::cursor_statement() {
  const int line = peek().line;
  const std::string word = next().text;
  // The word is OPEN, FETCH or CLOSE, as statement() has checked, so the last case needs no test.
  auto s = std::make_unique<CursorStmt>(
      word == "OPEN" ? StmtKind::Open : (word == "FETCH" ? StmtKind::Fetch : StmtKind::Close), line);
  s->cursor = identifier();
  if (s->kind == StmtKind::Open) {
    if (peek().is("FOR")) refuse("OPEN FOR (cursor variable)");
    if (peek().sym("(")) s->args = arguments();
  } else if (s->kind == StmtKind::Fetch) {
    if (peek().is("BULK")) refuse("BULK COLLECT");
    expect("INTO");
    // The semicolon is named as the follower but stays unread for the expect() that all three
    // forms share.
    s->into = into_list({";"});
  }
  expect(";");
  return s;
}

StmtPtr Parser::if_statement() {
  // next() consumes IF, and accept() below consumes ELSIF, so each pass starts at a condition.
  auto s = std::make_unique<IfStmt>(next().line);
  do {
    ExprPtr cond = expression();
    expect("THEN");
    Body body = statements({"ELSIF", "ELSE", "END"});
    // Branches keep their source order. As statements() never returns an empty body, an empty
    // otherwise means that no ELSE was written.
    s->branches.emplace_back(std::move(cond), std::move(body));
  } while (accept("ELSIF"));
  if (accept("ELSE")) s->otherwise = statements({"END"});
  expect("END");
  expect("IF");
  expect(";");
  return s;
}

StmtPtr Parser::loop_statement(std::string label) {
  const int line = peek().line;
  std::unique_ptr<LoopStmt> s;
  if (accept("WHILE")) {
    s = std::make_unique<LoopStmt>(StmtKind::While, line);
    s->condition = expression();
  } else if (accept("FOR")) {
    const std::string variable = identifier();
    expect("IN");
    const bool reverse = accept("REVERSE");
    // A declared cursor, with or without arguments, or a numeric range.
    if (peek().sym("(") && peek(1).is("SELECT")) refuse("cursor FOR loop over an inline SELECT");
    // A single name right before LOOP is a cursor without arguments. REVERSE rules a cursor out.
    bool cursor_loop = !reverse && peek().kind == Tok::Ident && peek(1).is("LOOP");
    if (!reverse && peek().kind == Tok::Ident && peek(1).sym("(")) {
      // c(args) LOOP rather than a range that starts with a call
      int parens = 0;
      // Finds the parenthesis that closes the argument list and looks at the token behind it,
      // without moving the cursor. For c(1, f(2)) LOOP the count goes 1, 2, 1, 0 and LOOP follows,
      // so it is a cursor; for f(1) .. 10 LOOP the two dots follow, so it is a range. The bound of
      // the loop keeps i + 1 inside the list.
      for (std::size_t i = p_ + 1; i + 1 < t_.size(); ++i) {
        if (t_[i].sym("(")) ++parens;
        if (t_[i].sym(")") && --parens == 0) {
          cursor_loop = t_[i + 1].is("LOOP");
          break;
        }
      }
    }
    if (cursor_loop) {
      s = std::make_unique<LoopStmt>(StmtKind::ForCursor, line);
      s->cursor = identifier();
      if (peek().sym("(")) s->cursor_args = arguments();
    } else {
      s = std::make_unique<LoopStmt>(StmtKind::ForRange, line);
      s->reverse = reverse;
      s->low = additive();
      expect("..");
      s->high = additive();
    }
    s->variable = variable;
  } else {
    s = std::make_unique<LoopStmt>(StmtKind::Loop, line);
  }
  // All forms meet here with LOOP as the next token to read, including the plain loop, for which
  // nothing has been consumed yet.
  s->label = std::move(label);
  expect("LOOP");
  s->body = statements({"END"});
  expect("END");
  expect("LOOP");
  if (peek().kind == Tok::Ident) {
    // A loop without a label has an empty one here, so any name after its END LOOP is an error as
    // well.
    if (identifier() != s->label) fail("END LOOP names another label");
  }
  expect(";");
  return s;
}

StmtPtr Parser::statement() {
  // Taken for every statement, so blocks, branches and loop bodies each add a level, as
  // statements() calls back into this method.
  Depth depth(depth_, peek().line, peek().column);
  const Token& t = peek();
  const int line = t.line;
  std::string label;
  if (accept("<<")) {
    label = identifier();
    expect(">>");
    if (peek().is("DECLARE") || peek().is("BEGIN")) {
      auto b = std::make_unique<BlockStmt>(line);
      b->label = label;
      // accept() consumes DECLARE when it is there and tells block() whether declarations come
      // first; BEGIN is left for block() to read.
      b->block = std::move(*block(accept("DECLARE")));
      if (peek().kind == Tok::Ident) identifier();
      expect(";");
      return b;
    }
    if (!peek().is("LOOP") && !peek().is("WHILE") && !peek().is("FOR"))
      fail("a label stands before a loop or a block");
    return loop_statement(label);
  }
  if (t.kind != Tok::Ident) fail("expected a statement but found " + describe(t));
  const std::string& w = t.text;
  if (w == "NULL" || w == "COMMIT" || w == "ROLLBACK") {
    next();
    // w refers to the token and not to the cursor, so it still holds the first word after next().
    auto s = std::make_unique<SimpleStmt>(
        w == "NULL" ? StmtKind::Null : (w == "COMMIT" ? StmtKind::Commit : StmtKind::Rollback), line);
    if (w != "NULL") {
      accept("WORK");
      if (peek().is("TO")) refuse("ROLLBACK TO SAVEPOINT");
    }
    expect(";");
    return s;
  }
  if (w == "IF") return if_statement();
  if (w == "LOOP" || w == "WHILE" || w == "FOR") return loop_statement("");
  if (w == "DECLARE" || w == "BEGIN") {
    auto b = std::make_unique<BlockStmt>(line);
    b->block = std::move(*block(accept("DECLARE")));
    expect(";");
    return b;
  }
  if (w == "EXIT" || w == "RETURN" || w == "RAISE") {
    next();
    auto s = std::make_unique<SimpleStmt>(
        w == "EXIT" ? StmtKind::Exit : (w == "RETURN" ? StmtKind::Return : StmtKind::Raise), line);
    if (w == "EXIT") {
      // A word other than WHEN is the label of the loop to leave. EXIT; sets neither name nor
      // expr.
      if (peek().kind == Tok::Ident && !peek().is("WHEN")) s->name = identifier();
      if (accept("WHEN")) s->expr = expression();
    } else if (w == "RETURN") {
      if (!peek().sym(";")) s->expr = expression();
    } else if (!peek().sym(";")) {
      // A bare RAISE leaves the name empty; a dotted one is joined, as in pkg.failed.
      s->name = identifier();
      while (accept(".")) s->name += "." + identifier();
    }
    expect(";");
    return s;
  }
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "SELECT") return sql_statement();
  if (w == "OPEN" || w == "FETCH" || w == "CLOSE") return cursor_statement();
  // Without this list such words would reach name() below and be read as the start of a call or an
  // assignment.
  static const char* const kRefused[] = {"CASE",      "GOTO", "EXECUTE", "FORALL",   "MERGE", "LOCK",
                                         "SAVEPOINT", "SET",  "PIPE",    "CONTINUE", "WITH"};
  for (const char* r : kRefused)
    if (w == r) refuse(w == "EXECUTE" ? "EXECUTE IMMEDIATE" : w);
  if (w == "CREATE" || w == "DROP" || w == "ALTER" || w == "TRUNCATE" || w == "GRANT" || w == "REVOKE")
    refuse("static " + w + " (DDL inside a block; use DBMS_SQL)");
  // An assignment and a call both start with a name, so the name is read first and the next token
  // decides. Both p; and p(1); are calls.
  auto target = name();
  if (accept(":=")) {
    auto s = std::make_unique<AssignStmt>(line);
    if (target->has_args) fail("the target of := is a variable");
    s->target = std::move(target);
    s->value = expression();
    expect(";");
    return s;
  }
  auto s = std::make_unique<CallStmt>(line);
  s->call = std::move(target);
  expect(";");
  return s;
}

}  // namespace brinsql::plsql
