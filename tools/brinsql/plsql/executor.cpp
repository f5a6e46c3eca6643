/*
 * Runs PL/SQL units and keeps the parsed ones in memory by name. Compiling checks a unit, stores
 * its text in the dictionary and drops the cached copy, so the next call by name reads the text
 * back and parses it again. A top-level run sets a mark on the port, hands the code to the
 * interpreter, completes the statements sent on without waiting, and goes back to the mark when a
 * PlsqlError escapes. The interpreter holds a reference back to the executor and finds packages
 * and stored routines through the same caches.
 */
#include "executor.h"

#include <fmt/format.h>

#include "dialect/executor_queries.h"
#include "interp.h"
#include "interrupt.h"
#include "packages.h"
#include "parser.h"
#include "sql_text.h"

namespace brinsql::plsql {

Executor::Executor(Port& port, Dictionary& dictionary, Options options)
    : port_(port),
      dictionary_(dictionary),
      options_(std::move(options)),
      interp_(std::make_unique<Interp>(*this)) {
  add_package(make_dbms_sql());
  add_package(make_dbms_output());
  add_package(make_dbms_assert());
  add_package(make_dbms_job());
}

Executor::~Executor() = default;

void Executor::add_package(std::unique_ptr<BuiltinPackage> package) {
  // The name is the lookup key; registering a second package under it replaces the first.
  const std::string n = package->name();
  builtins_[n] = std::move(package);
}

void Executor::raise(int code, const std::string& message) { throw PlsqlError(code, message); }

Date Executor::sysdate() {
  if (options_.clock) return *options_.clock;
  try {
    Outcome o = port_.run("SELECT " + std::string(server_queries().sysdate()), {});
    return to_date(o.rows.at(0).at(0));
  } catch (const ServerError& e) {
    raise(-604, e.what());
  }
}

// Asked of the server on the first call and then kept for the executor's life, unlike sysdate,
// which asks again on each call unless the clock is fixed.
std::string Executor::user() {
  if (!user_) {
    try {
      user_ = to_text(port_.run("SELECT user", {}).rows.at(0).at(0));
    } catch (const ServerError& e) {
      raise(-604, e.what());
    }
  }
  return *user_;
}

namespace {
std::shared_ptr<Unit> parse_stored(const std::string& name, const std::string& source) {
  try {
    return std::shared_ptr<Unit>(parse_unit(source));
  } catch (const CompileError& e) {
    throw PlsqlError(-6550,
                     fmt::format("stored unit {} does not compile: line {}: {}", name, e.line(), e.what()));
  }
}
}  // namespace

// Finds a package by name, loading and initialising it on first use. Null means that no
// specification is stored.
Package* Executor::package(const std::string& name) {
  auto it = packages_.find(name);
  if (it != packages_.end()) return it->second.get();
  auto spec_text = dictionary_.source(name, UnitKind::Package);
  // The miss is cached as a null entry, so later lookups skip the dictionary until compile()
  // erases the entry.
  if (!spec_text) return packages_.emplace(name, nullptr).first->second.get();
  auto pkg = std::make_unique<Package>();
  pkg->name = name;
  pkg->spec = parse_stored(name, *spec_text);
  if (auto body_text = dictionary_.source(name, UnitKind::PackageBody))
    pkg->body = parse_stored(name, *body_text);
  pkg->globals.package = pkg.get();
  // Only names declared in the specification are marked public; the interpreter consults this map
  // for references from outside.
  for (const DeclPtr& d : pkg->spec->decls) pkg->is_public[d->name] = true;
  Package* p = pkg.get();
  // Entered in the cache before the declarations run, so that an initialiser that refers to its
  // own package finds this object instead of loading it again without end.
  packages_[name] = std::move(pkg);
  // The declarations run once, on first use, in the package's own frame.
  const std::string saved = interp_->unit;
  interp_->unit = name;
  try {
    interp_->declare(p->globals, p->spec->decls);
    if (p->body) {
      interp_->declare(p->globals, p->body->decls);
      for (const DeclPtr& d : p->body->decls)
        if (d->kind == DeclKind::Routine) p->routines[d->name].push_back(d->routine.get());
    }
  } catch (...) {
    interp_->unit = saved;
    // A half-initialised package must not stay cached. Erasing it destroys the object, and the
    // next use runs the declarations afresh.
    packages_.erase(name);
    throw;
  }
  interp_->unit = saved;
  return p;
}

// Looks for a function first and then for a procedure of that name, and caches the answer, a miss
// included. The pointer returned belongs to the cached unit, so compile() of the same name drops
// the cache's hold on it.
const Routine* Executor::stored_routine(const std::string& name) {
  auto it = routines_.find(name);
  if (it == routines_.end()) {
    std::shared_ptr<Unit> unit;
    auto text = dictionary_.source(name, UnitKind::Function);
    if (!text) text = dictionary_.source(name, UnitKind::Procedure);
    if (text) unit = parse_stored(name, *text);
    it = routines_.emplace(name, unit).first;
  }
  return it->second ? it->second->routine.get() : nullptr;
}

// Each routine of the specification needs one body routine with the same name and signature; with
// overloads any one of them may match. Types are compared by kind only. For F(a) in the
// specification and only F(a, b) in the body, `named` is true and `found` false, which gives the
// "does not match" message.
void check_body_matches(const Unit& spec, const Unit& body) {
  auto same = [](const Routine& a, const Routine& b) {
    if (a.function != b.function || a.params.size() != b.params.size()) return false;
    if (a.function && a.return_type.kind != b.return_type.kind) return false;
    for (std::size_t i = 0; i < a.params.size(); ++i) {
      const Param &p = a.params[i], &q = b.params[i];
      if (p.name != q.name || p.in != q.in || p.out != q.out || p.type.kind != q.type.kind) return false;
    }
    return true;
  };
  for (const DeclPtr& d : spec.decls) {
    if (d->kind != DeclKind::Routine) continue;
    bool found = false, named = false;
    for (const DeclPtr& b : body.decls)
      if (b->kind == DeclKind::Routine && b->name == d->name) {
        named = true;
        found = found || same(*d->routine, *b->routine);
      }
    if (!found)
      throw CompileError(
          d->line, 1,
          named ? "the body's " + d->name + " does not match its declaration in the specification"
                : "the body does not define " + d->name + " of the specification");
  }
}

// A package body needs its specification stored first, and is compared with it before anything is
// written, so a mismatch leaves the dictionary as it was.
void Executor::compile(const Unit& unit) {
  if (unit.kind == UnitKind::Block) throw CompileError(1, 1, "an anonymous block is run, not compiled");
  if (unit.kind == UnitKind::PackageBody) {
    auto spec_text = dictionary_.source(unit.name, UnitKind::Package);
    if (!spec_text) throw CompileError(1, 1, "package specification " + unit.name + " does not exist");
    std::unique_ptr<Unit> spec;
    try {
      spec = parse_unit(*spec_text);
    } catch (const CompileError& e) {
      throw CompileError(1, 1, "the specification of " + unit.name + " does not compile: " + e.what());
    }
    check_body_matches(*spec, unit);
  }
  dictionary_.store(unit.name, unit.kind, *unit.source);
  // Both caches are cleared after the store: they may hold the old parse, or a null from a lookup
  // made before the unit existed.
  packages_.erase(unit.name);
  routines_.erase(unit.name);
}

void Executor::run_nested(const Unit& block) {
  Frame top;
  const std::string saved = interp_->unit;
  interp_->unit = "anonymous block";
  try {
    interp_->run_block(*block.block, top);
  } catch (PlsqlError& e) {
    // An error that already names its place keeps it. Otherwise the current unit and line are
    // stamped here, before the caller's unit is put back.
    if (e.unit.empty()) {
      e.unit = interp_->unit;
      e.line = interp_->line;
    }
    interp_->unit = saved;
    throw;
  } catch (...) {
    interp_->unit = saved;
    throw;
  }
  interp_->unit = saved;
}

void Executor::check_stop() const {
  if ((options_.stop && options_.stop->load(std::memory_order_relaxed)) || tool::interrupt_signal() != 0)
    throw Cancelled();
}

void Executor::complete() {
  try {
    port_.flush();
  } catch (const ServerError& e) {
    throw interp_->from_server(e);
  }
}

// Completing inside the try matters: a deferred statement may fail only then, and its work has to
// be undone as well. Cancelled is not caught here, so after a stop the rollback is left to the
// caller.
void Executor::run_top(const Unit& block) {
  port_.mark();
  try {
    run_nested(block);
    complete();
  } catch (const PlsqlError&) {
    port_.undo_to_mark();
    throw;
  }
}

// The name is split at its first dot. "PKG.F" takes the first F of the package's body, whatever
// the number of arguments; "F" is looked up among the stored routines.
Value Executor::call_function(const std::string& name, const std::vector<Value>& args) {
  const Routine* r = nullptr;
  Package* pkg = nullptr;
  const auto dot = name.find('.');
  if (dot == std::string::npos) {
    r = stored_routine(name);
  } else if ((pkg = package(name.substr(0, dot)))) {
    auto it = pkg->routines.find(name.substr(dot + 1));
    if (it != pkg->routines.end()) r = it->second.front();
  }
  if (!r) raise(-6550, name + " must be declared");
  std::vector<CallArg> call_args;
  for (const Value& v : args) call_args.push_back(CallArg{v, Kind::Any, std::nullopt});
  // Kind::Exception marks an argument not given, for which invoke evaluates the parameter's
  // default or raises if it has none.
  while (call_args.size() < r->params.size())
    call_args.push_back(CallArg{Value(), Kind::Exception, std::nullopt});
  if (call_args.size() > r->params.size()) raise(-6550, "wrong number of arguments in the call of " + name);
  port_.mark();
  try {
    Value v = interp_->invoke(*r, pkg, call_args, pkg ? pkg->name : r->name);
    complete();
    return v;
  } catch (const PlsqlError&) {
    port_.undo_to_mark();
    throw;
  }
}

}  // namespace brinsql::plsql
