// Declarations, types, routines and blocks.
#include <fmt/format.h>

#include "parser_impl.h"

namespace brinsql::plsql {

// Reads a type name with its size or precision. With constrained set, as for variables, a VARCHAR2
// must give its length; parameters and return types pass false.
Type Parser::type(bool constrained) {
  Type t;
  // Kept so that an unknown type is reported at its own name, after the cursor has moved on.
  const Token& at = peek();
  if (at.kind != Tok::Ident) fail("expected a type but found " + describe(at));
  const std::string name = next().text;
  auto size = [&](int& into) {
    const Token& n = peek();
    if (n.kind != Tok::Number) fail("expected a size but found " + describe(n));
    // std::stoi throws when the number does not fit an int; that becomes an error with a position.
    try {
      into = std::stoi(next().text);
    } catch (const std::exception&) {
      fail("the size is out of range");
    }
  };
  // Steps over the rest of a dotted name so that emp.sal%TYPE reaches its % and is refused as an
  // anchored type, not as an unknown type EMP.
  while (peek().sym(".") && (peek(1).kind == Tok::Ident || peek(1).kind == Tok::QuotedIdent)) {
    next();
    next();
  }
  if (peek().sym("%")) refuse("%" + peek(1).text + " (anchored type)");
  if (name == "NUMBER" || name == "NUMERIC" || name == "DECIMAL") {
    t.kind = Kind::Number;
    if (accept("(")) {
      int p = 0;
      size(p);
      if (p < 1 || p > 38) fail("the precision of a NUMBER runs from 1 to 38");
      t.precision = p;
      if (accept(",")) {
        // The lexer yields no signed numbers, so the minus of NUMBER(5,-2) is a token of its own.
        bool negative = accept("-");
        size(t.scale);
        if (negative) t.scale = -t.scale;
        if (t.scale < -84 || t.scale > 127) fail("the scale of a NUMBER runs from -84 to 127");
      }
      expect(")");
    }
  } else if (name == "INTEGER" || name == "INT" || name == "PLS_INTEGER" || name == "BINARY_INTEGER" ||
             name == "SMALLINT" || name == "NATURAL" || name == "POSITIVE") {
    t.kind = Kind::Number;
    t.integer = true;
    // Tells the two groups of integer names apart: PLS_INTEGER, BINARY_INTEGER, NATURAL and
    // POSITIVE are bounded, the other three are not.
    t.bounded = name != "INTEGER" && name != "INT" && name != "SMALLINT";
  } else if (name == "VARCHAR2" || name == "VARCHAR" || name == "STRING") {
    t.kind = Kind::Varchar2;
    if (accept("(")) {
      size(t.length);
      if (t.length < 1 || t.length > 32767) fail("the length of a VARCHAR2 runs from 1 to 32767");
      // VARCHAR2(10 BYTE) sets bytes; VARCHAR2(10 CHAR) and plain VARCHAR2(10) leave it alone or
      // false.
      if (!accept("CHAR")) t.bytes = accept("BYTE");
      expect(")");
    } else if (constrained) {
      fail("a VARCHAR2 variable needs its length");
    }
  } else if (name == "DATE") {
    t.kind = Kind::Date;
  } else if (name == "BOOLEAN") {
    t.kind = Kind::Boolean;
  } else {
    throw CompileError(at.line, at.column, "type " + name + " is not supported by the executor");
  }
  return t;
}

std::vector<Param> Parser::parameters(bool cursor) {
  std::vector<Param> out;
  // No parenthesis means no parameters. An empty pair is an error, since a name has to follow the
  // opening one.
  if (!accept("(")) return out;
  do {
    Param p;
    p.line = peek().line;
    p.name = identifier();
    if (accept("IN")) {
      // IN OUT adds only the out flag, while OUT alone also clears in.
      if (accept("OUT")) p.out = true;
    } else if (accept("OUT")) {
      p.in = false;
      p.out = true;
    }
    if (cursor && p.out) fail("a cursor parameter is IN only");
    if (peek().is("NOCOPY")) refuse("NOCOPY");
    p.type = type(false);
    if (accept(":=") || accept("DEFAULT")) p.default_value = expression();
    // Unquoted names are already in upper case, so a and A clash here.
    for (const Param& q : out)
      if (q.name == p.name) fail("parameter " + p.name + " is declared twice");
    out.push_back(std::move(p));
  } while (accept(","));
  expect(")");
  return out;
}

RoutinePtr Parser::routine(bool body_required) {
  auto r = std::make_shared<Routine>();
  r->line = peek().line;
  r->function = peek().is("FUNCTION");
  // Skips FUNCTION or PROCEDURE without a check; the caller must have seen one of them.
  next();
  r->name = identifier();
  r->params = parameters(false);
  if (r->function) {
    expect("RETURN");
    r->return_type = type(false);
  }
  if (peek().is("DETERMINISTIC") || peek().is("PIPELINED") || peek().is("PARALLEL_ENABLE") ||
      peek().is("RESULT_CACHE") || peek().is("AUTHID"))
    refuse(peek().text);
  if (accept("IS") || accept("AS")) {
    // Tested before block(), which would take these words for the name of a declared variable.
    if (peek().is("LANGUAGE") || peek().is("EXTERNAL")) refuse("external routine");
    // The declarations of a routine follow IS or AS directly, without DECLARE.
    r->block = block(true);
    if (peek().kind == Tok::Ident) {
      if (identifier() != r->name) fail("END names another routine than " + r->name);
    }
    expect(";");
  } else if (body_required) {
    fail("expected IS or AS but found " + describe(peek()));
  } else {
    expect(";");
  }
  return r;
}

DeclPtr Parser::declaration(bool bodies_allowed, bool specification) {
  auto d = std::make_unique<Decl>();
  d->line = peek().line;
  if (peek().is("PROCEDURE") || peek().is("FUNCTION")) {
    d->kind = DeclKind::Routine;
    // Accepts a header with or without a body; the three checks below then decide by place. A
    // specification wants headers only, a package body wants full routines, and a block takes
    // neither.
    d->routine = routine(false);
    d->name = d->routine->name;
    if (specification && d->routine->block) fail("a package specification holds no routine bodies");
    if (!specification && !d->routine->block) refuse("forward declaration of " + d->name);
    if (d->routine->block && !bodies_allowed) refuse("nested routine " + d->name);
    return d;
  }
  if (accept("PRAGMA")) {
    if (!accept("EXCEPTION_INIT")) refuse("PRAGMA " + peek().text);
    d->kind = DeclKind::ExceptionInit;
    expect("(");
    d->name = identifier();
    expect(",");
    const bool negative = accept("-");
    if (peek().kind != Tok::Number) fail("expected an error number but found " + describe(peek()));
    try {
      d->code = std::stoi(next().text);
    } catch (const std::exception&) {
      fail("the error number is out of range");
    }
    if (negative) d->code = -d->code;
    expect(")");
    expect(";");
    return d;
  }
  if (accept("CURSOR")) {
    d->kind = DeclKind::Cursor;
    d->name = identifier();
    d->params = parameters(true);
    if (peek().is("RETURN")) refuse("cursor RETURN clause");
    expect("IS");
    // The first word is only looked at, not consumed, so the query still begins with it.
    if (!peek().is("SELECT") && !peek().is("WITH")) fail("a cursor is a SELECT, found " + describe(peek()));
    d->query = sql_until_semicolon(p_);
    return d;
  }
  // These words have to be caught before identifier(), which would accept them as a variable's
  // name.
  if (peek().is("TYPE") || peek().is("SUBTYPE")) refuse(peek().text + " declaration");
  d->name = identifier();
  if (accept("EXCEPTION")) {
    d->kind = DeclKind::Exception;
    expect(";");
    return d;
  }
  d->kind = DeclKind::Variable;
  d->constant = accept("CONSTANT");
  d->type = type(true);
  if (accept("NOT")) refuse("NOT NULL constraint");
  if (accept(":=") || accept("DEFAULT")) d->init = expression();
  if (d->constant && !d->init) fail("constant " + d->name + " needs a value");
  expect(";");
  return d;
}

std::vector<DeclPtr> Parser::declarations(bool bodies_allowed, bool specification) {
  std::vector<DeclPtr> out;
  // Stops in front of BEGIN, END or the end of the text and consumes none of them; the caller
  // expects the one it needs.
  while (!peek().is("BEGIN") && !peek().is("END") && peek().kind != Tok::End) {
    auto d = declaration(bodies_allowed, specification);
    // EXCEPTION_INIT repeats the name of an exception declared earlier, so it is no duplicate. Two
    // routines may also share a name, as overloads do.
    if (d->kind != DeclKind::ExceptionInit)
      for (const auto& e : out)
        if (e->name == d->name && !(e->kind == DeclKind::Routine && d->kind == DeclKind::Routine))
          throw CompileError(d->line, 1, d->name + " is declared twice");
    out.push_back(std::move(d));
  }
  return out;
}

std::unique_ptr<Block> Parser::block(bool with_declarations) {
  Depth depth(depth_, peek().line, peek().column);
  auto b = std::make_unique<Block>();
  // Both flags are false, so a routine declared inside a block is refused.
  if (with_declarations) b->decls = declarations(false, false);
  expect("BEGIN");
  // The listed words end the statement list and are left for the lines below to read.
  b->body = statements({"EXCEPTION", "END"});
  if (accept("EXCEPTION")) {
    while (accept("WHEN")) {
      Handler h;
      // One handler can serve several exceptions, as in WHEN a OR pkg.b THEN; a qualified name is
      // joined with dots.
      do {
        std::string n = identifier();
        while (accept(".")) n += "." + identifier();
        h.names.push_back(std::move(n));
      } while (accept("OR"));
      expect("THEN");
      h.body = statements({"WHEN", "END"});
      b->handlers.push_back(std::move(h));
    }
    if (b->handlers.empty()) fail("expected WHEN but found " + describe(peek()));
  }
  // Reads END alone. A name after it and the semicolon are left to the caller: routine() checks
  // both, and unit() takes the semicolon of an anonymous block.
  expect("END");
  return b;
}

}  // namespace brinsql::plsql
