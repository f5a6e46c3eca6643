// The executor: runs compiled units against the stand-in through a Port. Its built-in packages are
// objects of BuiltinPackage, registered by name; DBMS_SQL, DBMS_OUTPUT, DBMS_ASSERT and DBMS_JOB are.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "port.h"

namespace brinsql::plsql {

struct Frame;
struct Package;
class Executor;

// A place that a value can be stored in: a variable, a record's field, an OUT argument.
struct Slot {
  Value* value = nullptr;
  const Type* type = nullptr;
  std::string name;
};

// One argument of a call as the callee sees it: its value, and where an OUT value goes.
struct CallArg {
  Value value;
  Kind kind = Kind::Any;  // the declared type of a variable passed, else that of the value
  std::optional<Slot> target;
};

class BuiltinPackage {
 public:
  virtual ~BuiltinPackage() = default;
  virtual std::string name() const = 0;
  // Calls `member`; nullopt when the package has no such member. A procedure returns an empty Value.
  virtual std::optional<Value> call(Executor& ex, const std::string& member, std::vector<CallArg>& args) = 0;
};

struct Options {
  std::string schema;           // the current schema: compiled units go there, statements run there
  std::optional<Date> clock;    // SYSDATE, when fixed
  std::ostream* out = nullptr;  // DBMS_OUTPUT
  // Set from outside (another thread) to stop the code: looked at before every statement, as an
  // interrupt (interrupt.h) is.
  const std::atomic<bool>* stop = nullptr;
  // The most bytes DBMS_OUTPUT takes over the executor's life (what it writes is held until the run
  // ends); past it PUT and PUT_LINE raise -20000 (ORU-10027). DBMS_OUTPUT.ENABLE(n) sets a smaller limit
  // (2000 to 1000000 bytes), ENABLE(NULL) this one; nullopt: none.
  static constexpr std::size_t kDefaultOutputLimit = 1000000;
  std::optional<std::size_t> output_limit = kDefaultOutputLimit;
};

// The code was stopped from outside, by `Options::stop` or an interrupt. No handler of the code catches it;
// what the code left uncommitted is for the caller to roll back.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("user requested cancel of current operation") {}
};

// The stored units of a schema, with their texts.
class Dictionary {
 public:
  virtual ~Dictionary() = default;
  virtual std::optional<std::string> source(const std::string& name, UnitKind kind) = 0;
  virtual void store(const std::string& name, UnitKind kind, const std::string& source) = 0;
};

class Executor {
 public:
  Executor(Port& port, Dictionary& dictionary, Options options);
  ~Executor();
  void add_package(std::unique_ptr<BuiltinPackage> package);

  // Compiles a stored unit: checked, then kept in the dictionary. Throws CompileError.
  void compile(const Unit& unit);
  // Runs an anonymous block as a top-level call: on an unhandled exception the block's uncommitted work
  // is undone before PlsqlError reaches the caller.
  void run_top(const Unit& block);
  // Runs a block inside the current call (a dynamic block of DBMS_SQL).
  void run_nested(const Unit& block);
  // Calls a stored function or a package's function by name ("PKG.F" or "F") with IN arguments.
  Value call_function(const std::string& name, const std::vector<Value>& args);

  Port& port() { return port_; }
  const Options& options() const { return options_; }
  Date sysdate();
  std::string user();
  [[noreturn]] void raise(int code, const std::string& message);
  // Completes the statements sent on without waiting; their failure as PlsqlError.
  void complete();
  // Throws Cancelled when the code is to stop (see Options::stop).
  void check_stop() const;

 private:
  friend struct Interp;
  Port& port_;
  Dictionary& dictionary_;
  Options options_;
  std::map<std::string, std::unique_ptr<BuiltinPackage>> builtins_;
  std::map<std::string, std::unique_ptr<Package>> packages_;
  std::map<std::string, std::shared_ptr<Unit>> routines_;  // stored functions and procedures
  std::optional<std::string> user_;
  std::unique_ptr<struct Interp> interp_;
  Package* package(const std::string& name);
  const Routine* stored_routine(const std::string& name);
};

// Checks that a package body defines exactly the routines of its specification (names and parameters).
void check_body_matches(const Unit& spec, const Unit& body);

}  // namespace brinsql::plsql
