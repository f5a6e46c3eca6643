// Expressions and calls.
#include <fmt/format.h>

#include <stdexcept>

#include "interp.h"

namespace brinsql::plsql {

// The deque keeps earlier variables at their addresses as it grows, which the pointers in `names`
// and in slots depend on. Adding a name a second time makes it refer to the newer variable.
Var& Frame::add(const std::string& name) {
  Var& v = vars.emplace_back();
  v.name = name;
  names[name] = &v;
  return v;
}

// The innermost declaration wins. A routine's frame has its package's globals as parent, or none,
// so the search does not reach the variables of its caller.
Var* Frame::find(const std::string& name) {
  for (Frame* f = this; f; f = f->parent) {
    auto it = f->names.find(name);
    if (it != f->names.end()) return it->second;
  }
  return nullptr;
}

namespace {

// The nearest frame that belongs to a package decides whose private routines an unqualified call
// may reach.
Package* package_of(Frame& f) {
  for (Frame* p = &f; p; p = p->parent)
    if (p->package) return p->package;
  return nullptr;
}

Value from_bool(std::optional<bool> b) { return b ? Value(*b) : Value(); }

// Date arithmetic counts in days, while dates move by whole seconds: 0.5 becomes 43200. Rounding
// absorbs the small error of fractions such as 1/24, which should give exactly 3600. A count too
// large for 64 bits is reported as a year out of range.
Date add_days(Date d, const Number& days) {
  const Number seconds = (days * Number(86400)).round(0);
  auto s = seconds.to_int64();
  if (!s) raise_year_range();
  return moved(d, *s);
}

}  // namespace

// Only a plain variable has a declared kind to report; a record's field, a call or any other
// expression gives Kind::Any.
Kind Interp::kind_of(const Expr& e, Frame& f) {
  if (e.kind == ExprKind::Name) {
    const auto& n = static_cast<const NameExpr&>(e);
    if (n.parts.size() == 1 && !n.has_args)
      if (Var* v = f.find(n.parts[0]); v && v->what == Var::What::Variable) return v->type.kind;
  }
  return Kind::Any;
}

// NULL becomes nullopt, the UNKNOWN of three-valued logic, which callers must keep apart from
// FALSE.
std::optional<bool> Interp::condition(const Expr& e, Frame& f) {
  Value v = eval(e, f);
  if (v.is_null()) return std::nullopt;
  return to_bool(v);
}

Value Interp::eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Literal:
      return static_cast<const LiteralExpr&>(e).value;
    case ExprKind::Name:
      return eval_name(static_cast<const NameExpr&>(e), f);
    // A unary plus converts as well, so its result is a number even when the operand was text.
    // NULL passes through unchanged.
    case ExprKind::Unary: {
      const auto& u = static_cast<const UnaryExpr&>(e);
      Value v = eval(*u.operand, f);
      if (v.is_null()) return v;
      return u.op == "-" ? Value(-to_number(v)) : Value(to_number(v));
    }
    case ExprKind::Binary:
      return binary(static_cast<const BinaryExpr&>(e), f);
    case ExprKind::And:
    case ExprKind::Or:
      return logical(static_cast<const BinaryExpr&>(e), f);
    // The parser's node for NOT shares its class with IS NULL, hence the cast. NOT of UNKNOWN
    // stays UNKNOWN.
    case ExprKind::Not: {
      std::optional<bool> v = condition(*static_cast<const IsNullExpr&>(e).operand, f);
      return v ? Value(!*v) : Value();
    }
    case ExprKind::IsNull: {
      const auto& n = static_cast<const IsNullExpr&>(e);
      const bool null = eval(*n.operand, f).is_null();
      return Value(n.negated ? !null : null);
    }
    // A match ends the search at once; a NULL met on the way only matters when nothing matches. 1
    // IN (NULL, 1) is TRUE, while 2 IN (NULL, 1) is NULL, and so is 2 NOT IN (NULL, 1). With a
    // NULL operand the items are still evaluated, so their errors still surface.
    case ExprKind::In: {
      const auto& x = static_cast<const InExpr&>(e);
      Value v = eval(*x.operand, f);
      bool unknown = v.is_null();
      for (const auto& item : x.items) {
        Value w = eval(*item, f);
        if (w.is_null() || v.is_null()) {
          unknown = true;
        } else if (compare(v, w) == 0) {
          return Value(!x.negated);
        }
      }
      return unknown ? Value() : Value(x.negated);
    }
    // One failed bound settles the result even if the other is NULL: 5 BETWEEN 10 AND NULL is
    // FALSE, but 5 BETWEEN 1 AND NULL is NULL. Negation applies only to a known result.
    case ExprKind::Between: {
      const auto& x = static_cast<const InExpr&>(e);
      Value v = eval(*x.operand, f), lo = eval(*x.items[0], f), hi = eval(*x.items[1], f);
      std::optional<bool> a, b;
      if (!v.is_null() && !lo.is_null()) a = compare(v, lo) >= 0;
      if (!v.is_null() && !hi.is_null()) b = compare(v, hi) <= 0;
      std::optional<bool> r;
      if ((a && !*a) || (b && !*b))
        r = false;
      else if (a && b)
        r = true;
      if (r && x.negated) r = !*r;
      return from_bool(r);
    }
    case ExprKind::Attribute: {
      const auto& a = static_cast<const AttributeExpr&>(e);
      // A variable or cursor of the code that is itself named SQL hides the implicit cursor.
      if (a.cursor == "SQL" && !f.find("SQL")) {
        // The implicit cursor of the last INSERT, UPDATE, DELETE or SELECT INTO; never open.
        if (a.attribute == "ISOPEN") return Value(false);
        // No row count is recorded, so the remaining attributes are NULL.
        if (!sql_rowcount) return Value();
        if (a.attribute == "ROWCOUNT") return Value(Number::from_int64(*sql_rowcount));
        return Value(a.attribute == "FOUND" ? *sql_rowcount > 0 : *sql_rowcount == 0);
      }
      Var* c = cursor_var(a.cursor, f);
      if (a.attribute == "ISOPEN") return Value(c->rows != nullptr);
      if (!c->rows && a.attribute != "ROWCOUNT") raise(err::kInvalidCursor, "invalid cursor");
      if (a.attribute == "ROWCOUNT") {
        if (!c->rows) raise(err::kInvalidCursor, "invalid cursor");
        return Value(Number::from_int64(c->rowcount));
      }
      // Between opening and the first fetch, FOUND and NOTFOUND are both NULL, so neither counts
      // as true in a condition.
      if (!c->fetched) return Value();
      return Value(a.attribute == "FOUND" ? c->found : !c->found);
    }
  }
  return Value();
}

namespace {
// The nodes of a chain's left edge, from the top down to the last one of the kind, kept in a stack
// that outlives the call (a chain inside an operand pushes above and pops its own).
struct Spine {
  // A reference to the evaluator's shared stack. Nodes are reached by `base` plus an index because
  // a nested chain may make the vector reallocate.
  std::vector<const BinaryExpr*>& nodes;
  std::size_t base;
  // Walks down the left operands while they have the kind of the top node. For (a AND b) AND c it
  // pushes the outer AND, then the inner one, and stops at a. The top always matches itself, so a
  // spine has at least one node.
  Spine(std::vector<const BinaryExpr*>& stack, const BinaryExpr& top) : nodes(stack), base(stack.size()) {
    const Expr* e = &top;
    while (e->kind == top.kind) {
      const auto& b = static_cast<const BinaryExpr&>(*e);
      nodes.push_back(&b);
      e = b.left.get();
    }
  }
  // Runs on exceptions too. Chains nest strictly, so cutting back to `base` removes this chain's
  // nodes and leaves those of the enclosing ones.
  ~Spine() { nodes.resize(base); }
  Spine(const Spine&) = delete;
  Spine& operator=(const Spine&) = delete;
  std::size_t size() const { return nodes.size() - base; }
  const BinaryExpr& operator[](std::size_t i) const { return *nodes[base + i]; }  // 0: the top
};
}  // namespace

Value Interp::logical(const BinaryExpr& top, Frame& f) {
  // (a AND b) AND c from the bottom up: once the value decides (FALSE for AND, TRUE for OR), the operands
  // above are not evaluated.
  enum Truth { False, True, Unknown };
  auto truth = [&](const Expr& e) {
    const std::optional<bool> b = condition(e, f);
    return b ? (*b ? True : False) : Unknown;
  };
  // The value that settles the whole chain whatever the other operands are.
  const Truth decides = top.kind == ExprKind::And ? False : True;
  Spine spine(spine_, top);
  // The last node is the innermost; its left operand is where the chain starts.
  Truth acc = truth(*spine[spine.size() - 1].left);
  // Tests `acc` before each operand, which is what gives the short circuit. For NULL AND FALSE AND
  // x, `acc` goes from Unknown to False and x is not evaluated.
  for (std::size_t i = spine.size(); i-- > 0 && acc != decides;) {
    const Truth r = truth(*spine[i].right);
    // An operand that neither decides nor is unknown leaves `acc` alone, so an earlier Unknown
    // survives: NULL AND TRUE is NULL.
    if (r == decides || r == Unknown) acc = r == decides ? r : Unknown;
  }
  return acc == Unknown ? Value() : Value(acc == True);
}

Value Interp::binary(const BinaryExpr& top, Frame& f) {
  // A single operation needs no spine.
  if (top.left->kind != ExprKind::Binary) {
    Value l = eval(*top.left, f);
    Value r = eval(*top.right, f);
    return apply(top, std::move(l), std::move(r));
  }
  // A chain: evaluated from its innermost left operand up, without recursion. A run of || appends to one
  // text rather than copying it at every step.
  Spine spine(spine_, top);
  // The chain may mix operators, since they share one expression kind. For 1 + 2 || 'x' read as (1
  // + 2) || 'x', `acc` is 1, then 3, then the text of 3 followed by x.
  Value acc = eval(*spine[spine.size() - 1].left, f);
  std::size_t i = spine.size();
  while (i-- > 0) {
    const BinaryExpr& b = spine[i];
    if (b.op != "||") {
      Value r = eval(*b.right, f);
      acc = apply(b, std::move(acc), std::move(r));
      continue;
    }
    std::string text = to_text(acc);
    text += to_text(eval(*b.right, f));
    // Looks at the next node before taking it, so the first one with another operator is left for
    // the outer loop.
    while (i > 0 && spine[i - 1].op == "||") {
      --i;
      text += to_text(eval(*spine[i].right, f));
    }
    acc = Value(std::move(text));
  }
  return acc;
}

// Both operands arrive evaluated. Concatenation is handled before the NULL test because a NULL
// operand does not make its result NULL, as it does for the operators below.
Value Interp::apply(const BinaryExpr& b, Value l, Value r) {
  const std::string& op = b.op;
  if (op == "||") return Value(to_text(l) + to_text(r));
  if (l.is_null() || r.is_null()) return Value();
  if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    // One three-way comparison serves all six operators, so they share the same conversion rules.
    const int c = compare(l, r);
    if (op == "=") return Value(c == 0);
    if (op == "<>") return Value(c != 0);
    if (op == "<") return Value(c < 0);
    if (op == "<=") return Value(c <= 0);
    if (op == ">") return Value(c > 0);
    return Value(c >= 0);
  }
  if (op == "+") {
    // The date may stand on either side of the plus; the other operand is a number of days.
    if (l.is_date()) return Value(add_days(l.date(), to_number(r)));
    if (r.is_date()) return Value(add_days(r.date(), to_number(l)));
    return Value(to_number(l) + to_number(r));
  }
  if (op == "-") {
    // Two dates give their distance in days, with a fraction: 43200 seconds apart is 0.5. This has
    // to be tested before the case of a date less a number.
    if (l.is_date() && r.is_date())
      return Value(Number::from_int64(l.date().seconds - r.date().seconds) / Number(86400));
    if (l.is_date()) return Value(add_days(l.date(), -to_number(r)));
    return Value(to_number(l) - to_number(r));
  }
  if (op == "*") return Value(to_number(l) * to_number(r));
  if (op == "/") {
    const Number d = to_number(r);
    // A NULL operand has already returned above, so NULL / 0 is NULL and does not raise.
    if (d.is_zero()) raise(err::kZeroDivide, predefined_message(err::kZeroDivide));
    return Value(to_number(l) / d);
  }
  if (op == "**") {
    const Number x = to_number(r);
    auto n = x.to_int64();
    // The exponent must be whole and between -1000 and 1000, which bounds the work and makes the
    // cast to long lossless. 2 ** 0.5 raises a value error.
    if (!x.is_integer() || !n || *n > 1000 || *n < -1000)
      raise_value_error("only whole exponents up to 1000");
    return Value(to_number(l).power(static_cast<long>(*n)));
  }
  throw std::logic_error("unknown operator " + op);
}

// The nearest declaration of the name counts: an inner variable of the same name hides an outer
// cursor and leads to the error.
Var* Interp::cursor_var(const std::string& name, Frame& f) {
  Var* v = f.find(name);
  if (!v || v->what != Var::What::Cursor) raise(err::kInvalidCursor, name + " is not a cursor");
  return v;
}

// Resolves a name to a place that can be written, and raises when there is none. The slot points
// into the variable itself, so it is valid only as long as the frame or package that holds it.
Slot Interp::slot(const NameExpr& n, Frame& f) {
  if (n.has_args) raise(err::kProgramError, n.dotted() + " cannot be assigned to");
  Var* v = f.find(n.parts[0]);
  if (!v && n.parts.size() == 2) {
    if (Package* p = package(n.parts[0]); p) v = p->globals.find(n.parts[1]);
    if (v) return Slot{&v->value, &v->type, n.dotted()};
  }
  if (!v) raise(err::kProgramError, n.dotted() + " must be declared");
  if (v->what != Var::What::Variable) raise(err::kProgramError, n.dotted() + " is not a variable");
  if (v->constant)
    raise(err::kProgramError, n.dotted() + " is a constant or an IN parameter and cannot be assigned to");
  if (n.parts.size() == 1) return Slot{&v->value, &v->type, v->name};
  // A record's field gets no type, so assign stores the value there as it is, without conversion.
  if (n.parts.size() == 2 && v->value.is_record()) {
    if (Value* field = v->value.record()->field(n.parts[1])) return Slot{field, nullptr, n.dotted()};
  }
  raise(err::kProgramError, n.dotted() + " is not a variable");
}

// The conversion to the declared type happens here, so a value that does not fit raises before the
// old one is overwritten.
void Interp::assign(Slot s, Value v) { *s.value = s.type ? coerce(v, *s.type) : std::move(v); }

// Tries names in order: a variable or record field in scope, a public variable of a package, then
// a call, since a function without arguments may be written without parentheses.
Value Interp::eval_name(const NameExpr& n, Frame& f) {
  if (!n.has_args) {
    if (Var* v = f.find(n.parts[0])) {
      if (v->what == Var::What::Variable) {
        if (n.parts.size() == 1) return v->value;
        if (n.parts.size() == 2 && v->value.is_record()) {
          if (Value* field = v->value.record()->field(n.parts[1])) return *field;
          raise(err::kProgramError, "the record " + v->name + " has no field " + n.parts[1]);
        }
      }
      // The name is declared but is an exception or a cursor, so the search stops instead of going
      // on to a function of the same name.
      if (n.parts.size() == 1) raise(err::kProgramError, n.parts[0] + " is not a value");
    }
    if (n.parts.size() == 2) {
      if (Package* p = package(n.parts[0])) {
        if (Var* v = p->globals.find(n.parts[1]);
            v && p->is_public[n.parts[1]] && v->what == Var::What::Variable)
          return v->value;
      }
    }
  }
  if (auto v = call(n, f, false)) return *v;
  raise(err::kProgramError, n.dotted() + " must be declared");
}

// Evaluates the arguments in the order written. With `out_possible`, a variable in scope that may
// be assigned to also gets a target, through which an OUT value is handed back. Constants and IN
// parameters get none, so they are refused for an OUT parameter.
std::vector<CallArg> Interp::actuals(const std::vector<Arg>& args, Frame& f, bool out_possible) {
  std::vector<CallArg> out;
  out.reserve(args.size());
  for (const Arg& a : args) {
    CallArg c;
    c.value = eval(*a.value, f);
    c.kind = kind_of(*a.value, f);
    if (out_possible && a.value->kind == ExprKind::Name) {
      const auto& n = static_cast<const NameExpr&>(*a.value);
      Var* v = n.has_args ? nullptr : f.find(n.parts[0]);
      if (v && v->what == Var::What::Variable && !v->constant) c.target = slot(n, f);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Returns nullopt when nothing of that name can be called, leaving the error to the caller. Wrong
// arguments, or a procedure used as a function, raise here.
std::optional<Value> Interp::call(const NameExpr& n, Frame& f, bool procedure) {
  auto named = [&](const Routine& r) {
    // Arguments in the routine's order: positional first, then by name, then defaults.
    std::vector<CallArg> given = actuals(n.args, f, true);
    // `ordered` follows the parameters and `present` tells which were given. For F(a, b DEFAULT 1,
    // c), the call F(5, c => 7) fills positions 0 and 2 and leaves b to its default.
    std::vector<CallArg> ordered(r.params.size());
    std::vector<bool> present(r.params.size(), false);
    for (std::size_t i = 0; i < n.args.size(); ++i) {
      std::size_t at = i;
      if (!n.args[i].name.empty()) {
        // One past the last position stands for "not found" until a parameter's name matches.
        at = r.params.size();
        for (std::size_t k = 0; k < r.params.size(); ++k)
          if (r.params[k].name == n.args[i].name) at = k;
        if (at == r.params.size()) raise(err::kProgramError, r.name + " has no parameter " + n.args[i].name);
      }
      if (at >= r.params.size())
        raise(err::kProgramError, "wrong number of arguments in the call of " + r.name);
      // Reached by F(5, a => 6), where both arguments land on position 0.
      if (present[at]) raise(err::kProgramError, "parameter " + r.params[at].name + " is given twice");
      if (r.params[at].out && !given[i].target)
        raise(err::kProgramError,
              "the OUT argument " + r.params[at].name + " of " + r.name + " is not a variable");
      ordered[at] = std::move(given[i]);
      present[at] = true;
    }
    for (std::size_t k = 0; k < r.params.size(); ++k)
      if (!present[k] && !r.params[k].default_value)
        raise(err::kProgramError, "wrong number of arguments in the call of " + r.name);
    return std::pair{std::move(ordered), std::move(present)};
  };
  auto run = [&](const Routine& r, Package* pkg) -> Value {
    // Equal flags are the mismatch: a function called as a procedure, or a procedure called as a
    // function.
    if (r.function == procedure)
      raise(err::kProgramError,
            r.name + (procedure ? " is a function, not a procedure" : " is a procedure, not a function"));
    auto [args, present] = named(r);
    // Arguments that were passed carry the kind of a variable or Kind::Any, so this mark tells
    // invoke which ones to take from the defaults.
    for (std::size_t k = 0; k < args.size(); ++k)
      if (!present[k]) args[k].kind = Kind::Exception;  // marks a default
    return invoke(r, pkg, args, pkg ? pkg->name : r.name);
  };
  // Chooses an overload by count alone: the first with room for the arguments given. Two arguments
  // against overloads of one and three parameters pick the second. If none has room the first is
  // returned, so that the argument check raises the error.
  auto pick = [&](Package* p, const std::string& name) -> const Routine* {
    auto it = p->routines.find(name);
    if (it == p->routines.end()) return nullptr;
    for (const Routine* r : it->second)
      if (r->params.size() >= n.args.size()) return r;
    return it->second.front();
  };

  // An unqualified name is looked for in the package whose code is running, then among the
  // built-in functions, then among the stored routines; an earlier one hides a later one.
  if (n.parts.size() == 1) {
    const std::string& name = n.parts[0];
    if (Package* p = package_of(f)) {
      if (const Routine* r = pick(p, name)) return run(*r, p);
    }
    if (is_builtin_function(name)) {
      for (const Arg& a : n.args)
        if (!a.name.empty()) raise(err::kProgramError, name + " takes no named arguments");
      std::vector<CallArg> args = actuals(n.args, f, false);
      return builtin_function(name, args);
    }
    if (const Routine* r = stored_routine(name)) return run(*r, nullptr);
    return std::nullopt;
  }
  if (n.parts.size() == 2) {
    // Built-in packages come before stored ones of the same name, and a member they lack is an
    // error at once, without a look at the stored package.
    auto b = ex.builtins_.find(n.parts[0]);
    if (b != ex.builtins_.end()) {
      std::vector<CallArg> args = actuals(n.args, f, true);
      auto v = b->second->call(ex, n.parts[1], args);
      if (!v) raise(err::kProgramError, n.dotted() + " must be declared");
      return v;
    }
    if (Package* p = package(n.parts[0])) {
      // A private member counts as undeclared. The lookup adds a false entry for an unknown name,
      // which means the same as no entry.
      if (!p->is_public[n.parts[1]]) return std::nullopt;
      if (const Routine* r = pick(p, n.parts[1])) return run(*r, p);
    }
  }
  return std::nullopt;
}

// Expects `args` to have one entry for each parameter, in the routine's order, as call and
// call_function arrange. `where` is the unit named in error lines while the routine runs.
Value Interp::invoke(const Routine& r, Package* pkg, std::vector<CallArg>& args, const std::string& where) {
  // At most 200 calls may be active. The count is taken back by hand here because the guard that
  // does it is not yet set up.
  if (++depth > 200) {
    --depth;
    raise(-6500, "storage error: calls nested too deeply");
  }
  // Puts back the caller's unit, line and depth on every way out, exceptions included.
  struct Restore {
    Interp& i;
    std::string unit;
    int line;
    ~Restore() {
      i.unit = unit;
      i.line = line;
      --i.depth;
    }
  } restore{*this, unit, line};
  Frame frame;
  // Stored routines have no parent frame; package routines see their package's globals.
  frame.parent = pkg ? &pkg->globals : nullptr;
  frame.package = pkg;
  unit = where;
  for (std::size_t k = 0; k < r.params.size(); ++k) {
    const Param& p = r.params[k];
    Var& v = frame.add(p.name);
    v.type = p.type;
    // An IN parameter is read-only in the body, which slot enforces through this flag.
    v.constant = !p.out;
    if (args[k].kind == Kind::Exception) {
      if (!p.default_value) raise(err::kProgramError, "wrong number of arguments in the call of " + r.name);
      // Evaluated in the new frame, so names in the default resolve where the routine is declared
      // and not in the caller's scope.
      v.value = coerce(eval(*p.default_value, frame), p.type);
    } else if (p.in) {
      v.value = coerce(args[k].value, p.type);
    }
  }
  // `returned` is shared by all calls, so a value left by an earlier one is cleared before the
  // block runs.
  returned = Value();
  Flow flow = run_block(*r.block, frame);
  // What the routine sent on without waiting fails, if it does, as the routine's own error.
  try {
    ex.port().flush();
  } catch (const ServerError& e) {
    throw from_server(e);
  }
  // Copied to a local before anything else can run and overwrite the shared field.
  Value result = returned;
  if (r.function) {
    if (flow != Flow::Return) raise(err::kProgramError, "function " + r.name + " returned without value");
    result = coerce(result, r.return_type);
  }
  // OUT values are copied back only after the block, the flush and the result's conversion have
  // succeeded, so a routine that raises before this point leaves the caller's variables as they
  // were.
  for (std::size_t k = 0; k < r.params.size(); ++k)
    if (r.params[k].out && args[k].target) assign(*args[k].target, frame.find(r.params[k].name)->value);
  return result;
}

}  // namespace brinsql::plsql
