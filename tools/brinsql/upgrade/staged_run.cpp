// The upgrade over several connections. The chain's statements, and those of the tool's operations, are
// units of work; a unit waits for the earlier units that touch what it touches (see staged.h), and the
// units that are ready run at once, one per connection, each committed in the staging schema. The keys,
// checks, indexes and foreign keys come last: every index first (a key's own unique index among them, so
// that the indexes of one table are built side by side), then each key made of its index and the checks
// of each table, then the foreign keys added unchecked, then their checks (those of several tables that
// refer to one table side by side). One transaction on the run's own connection then moves every
// object of the staging schema into the repository's schema, creates the stored functions and views
// there, checks the catalogue, records the release and drops the staging schema.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "dialect/staging.h"
#include "preflight/upgrade_preflight.h"
#include "sql_text.h"
#include "upgrade/probe.h"
#include "upgrade/staged.h"

namespace brinsql::tool {

namespace {

// A session that keeps the statements given to it instead of sending them: what an operation would
// execute, where it executes and asks nothing. Anything else it is asked ends the capture.
class CapturingSession final : public Session {
 public:
  struct NotCapturable {};
  const Run* run = nullptr;
  std::vector<std::string> statements;
  std::vector<std::string> details;

  void execute(const std::string& sql) override {
    statements.push_back(sql);
    details.push_back(run ? run->detail : "");
  }
  ResultRows query(const std::string&) override { throw NotCapturable{}; }
  void begin() override { throw NotCapturable{}; }
  void commit() override { throw NotCapturable{}; }
  void rollback() override { throw NotCapturable{}; }
};

struct Unit {
  std::size_t step = 0;
  std::vector<std::string> statements;  // empty for an operation run as it stands (`live`)
  std::vector<std::string> details;
  bool live = false;
  UnitAccess access;
};

bool is_ddl_operation(int action) {
  return action == ActionAddKeys || action == ActionAddForeignKeys || action == ActionAddChecks ||
         action == ActionCreateIndexes;
}

bool moves_in(const UpgradeStep& s) {
  return s.action == ActionCreateFunctions || s.action == ActionCreateViews ||
         s.action == ActionCheckComplete;
}

std::size_t first_moving_in(std::span<const UpgradeStep> chain, std::size_t first) {
  for (std::size_t i = first; i < chain.size(); ++i)
    if (moves_in(chain[i])) return i;
  return chain.size();
}

// The relations a unit may name: the prior repository's, as the server lists them, and those the
// install catalogue creates.
struct Relations {
  std::set<std::string> all;
  std::set<std::string> sequences;
};

Relations relations_known(Session& session, const StagingQueries& queries, const std::string& schema,
                          std::span<const InstallStep> install) {
  Relations r;
  const ResultRows rows = session.query(queries.relations(schema));
  for (const auto& row : rows) {
    if (!row[0]) continue;
    r.all.insert(*row[0]);
    if (row[1] && *row[1] == "1") r.sequences.insert(*row[0]);
  }
  for (const InstallStep& s : install)
    if (s.objectName != nullptr && *s.objectName != '\0') r.all.insert(s.objectName);
  r.all.insert(kIdSequence);
  r.sequences.insert(kIdSequence);
  return r;
}

// Runs one unit on a connection of its own: an operation that asks the server as it goes as it stands
// (it is a barrier, so it runs alone and may mark the install steps it executes); one statement alone;
// several in one transaction. `detail` says what was running when it fails.
void perform(Session& session, const Unit& unit, const StagedStart& start, Run& plan, std::string& detail,
             std::atomic<std::size_t>* counter) {
  std::size_t sent = 0;
  if (unit.live) {
    Run run{session,      plan.install,       plan.facts,    plan.target,
            plan.catalog, plan.copied_tables, plan.executed, {}};
    session.begin();
    try {
      find_tool_operation(start.chain[unit.step].action)->perform(run);
      session.commit();
    } catch (...) {
      detail = run.detail;
      roll_back_quietly(session);
      throw;
    }
    plan.executed = run.executed;
    sent = 1;
  } else if (unit.statements.size() == 1) {
    detail = unit.details[0];
    session.execute(unit.statements[0]);
    sent = 1;
  } else {
    session.begin();
    try {
      for (std::size_t k = 0; k < unit.statements.size(); ++k) {
        detail = unit.details[k];
        session.execute(unit.statements[k]);
      }
      session.commit();
    } catch (...) {
      roll_back_quietly(session);
      throw;
    }
    sent = unit.statements.size();
  }
  if (counter) *counter += sent;
}

}  // namespace

bool can_stage(std::span<const UpgradeStep> chain, std::size_t first, const std::string& layout) {
  if (layout != "prior") return false;
  const std::size_t from = first_moving_in(chain, first);
  if (from == chain.size()) return false;
  for (std::size_t i = from; i < chain.size(); ++i)
    if (!moves_in(chain[i]) && !carries_statement(chain[i])) return false;
  return true;
}

UpgradeResult run_staged_upgrade(const StagedStart& start) {
  Session& guard = start.guard;
  const UpgradeOptions& options = start.options;
  if (!options.connect) throw UpgradeRefused("the upgrade over several connections needs a way to open them");
  const StagingQueries& queries = start.catalog.staging();

  // One run at a time per repository; the lock is the connection's and ends with it.
  const std::string oid = scalar(guard, queries.schema_number(start.schema));
  if (scalar(guard, queries.try_lock(oid)) != "1")
    throw UpgradeRefused("another upgrade of schema \"" + start.schema + "\" is running");
  struct Unlock {
    Session& s;
    std::string statement;
    ~Unlock() {
      try {
        s.query(statement);
      } catch (const std::exception&) {
      }
    }
  } unlock{guard, queries.unlock(oid)};

  // Every connection first, so that a server that takes no more refuses the run before it changes anything.
  std::vector<std::unique_ptr<Session>> lanes;
  for (std::size_t i = 0; i < options.connections; ++i) {
    try {
      lanes.push_back(options.connect());
    } catch (const std::exception& e) {
      throw UpgradeRefused("opening connection " + std::to_string(i + 1) + " of " +
                           std::to_string(options.connections) + ": " + e.what());
    }
  }

  const std::string staging = staging_schema_name(oid);
  // A staging schema that a run cut short left behind is removed; a schema of that name that is not one
  // is not touched.
  const ResultRows left = guard.query(queries.schema_comment(staging));
  if (!left.empty()) {
    if (!left[0][0] || *left[0][0] != kStagingComment)
      throw UpgradeRefused("schema \"" + staging + "\" exists and is not the staging schema of an upgrade");
    guard.execute(queries.drop_schema(staging, true, false));
  }
  // The stand-in objects that the run installs, where the server had none, go with the staging schema.
  const std::string& standin = start.target.profile.prelude_schema;
  const bool standin_existed = standin.empty() || scalar(guard, queries.schema_exists(standin)) == "1";

  // The run's own transaction, from here to its end: it takes the lock on the version table that the
  // upgrade in one transaction takes, so that the two kinds never run on one repository at once, reads
  // the release again under it, and at the end moves the work in.
  guard.begin();
  try {
    // It waits, idle, while the other connections work.
    guard.execute(queries.keep_transaction_idle());
    guard.execute(start.catalog.set_search_path(start.target.schema));
    if (read_release(guard, start.catalog, start.target.schema, true).release != start.release)
      throw UpgradeRefused("the repository's release changed while the upgrade began; run it again");
    // No row written to the prior tables from here to the move is left behind: writers wait.
    lock_prior_tables(guard, start.catalog, options.lock_timeout_seconds);
  } catch (...) {
    roll_back_quietly(guard);
    throw;
  }

  bool staged = false;  // whether the staging schema may exist
  // Every other connection is closed first, so that none of their transactions holds what the drop
  // takes, and the run's own connection leaves any transaction it is in.
  auto remove_staging = [&]() -> std::string {
    lanes.clear();
    try {
      guard.rollback();
    } catch (const std::exception&) {
      try {
        guard.execute_after_interrupt("ROLLBACK");
      } catch (const std::exception&) {
      }
    }
    if (!staged) return "";
    const std::string drop = queries.drop_schema(staging, true, true);
    const std::string drop_standin = standin_existed ? "" : queries.drop_schema(standin, true, true);
    std::unique_ptr<Session> fresh;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Session& s = attempt == 0 ? guard : *(fresh = options.connect());
        s.execute_after_interrupt(drop);
        if (!drop_standin.empty()) s.execute_after_interrupt(drop_standin);
        return "";
      } catch (const std::exception&) {
      }
    }
    return "; the staging schema \"" + staging + "\" could not be removed, and the next upgrade removes it";
  };

  // The staging schema, the stand-in objects, and each connection's search path: the staging schema,
  // then the repository's (where the prior tables are), then the stand-in objects.
  const ServerDialect& dialect = dialect_for(start.target.profile.dialect);
  try {
    Session& first = *lanes.front();
    first.begin();
    staged = true;
    for (const std::string& statement : queries.create_schema(staging, kStagingComment))
      first.execute(statement);
    if (std::string installer = dialect.prelude_installer(start.target.profile); !installer.empty())
      first.execute(installer);
    first.commit();
    for (auto& lane : lanes) {
      lane->execute(queries.lane_search_path(staging, start.schema));
      if (scalar(*lane, start.catalog.current_schema()) != staging)
        throw DatabaseError("a connection does not create in the staging schema \"" + staging + "\"");
    }
  } catch (const std::exception& e) {
    throw DatabaseError("preparing the staging schema: " + std::string(e.what()) + remove_staging());
  }

  // The plan: each step's statement as it stands; each operation as the statements it would execute.
  Target in_staging = start.target;
  in_staging.schema.clear();  // unqualified names: the staging schema creates them
  CapturingSession capture;
  Run plan{capture,
           start.install,
           start.install_known,
           in_staging,
           start.catalog,
           start.copied_tables,
           std::vector<bool>(start.install.size(), false),
           {}};
  capture.run = &plan;
  const Relations relations = relations_known(guard, queries, start.schema, start.install);
  const std::size_t move_from = first_moving_in(start.chain, start.first);
  std::vector<Unit> units, indexes, keys, foreign_keys, checks_of_foreign_keys;
  for (std::size_t i = start.first; i < move_from; ++i) {
    const UpgradeStep& s = start.chain[i];
    Unit unit;
    unit.step = i;
    if (auto instead = options.substitute ? options.substitute(i) : std::nullopt) {
      unit.statements = {*instead};
      unit.details = {""};
      unit.access = barrier_access();
      units.push_back(std::move(unit));
      continue;
    }
    if (carries_statement(s)) {
      if (start.statements[i].empty()) continue;
      unit.statements = {start.statements[i]};
      unit.details = {""};
      unit.access = dml_access(unit.statements, relations.all, relations.sequences);
      units.push_back(std::move(unit));
      continue;
    }
    capture.statements.clear();
    capture.details.clear();
    const std::vector<bool> before = plan.executed;
    bool captured = true;
    try {
      find_tool_operation(s.action)->perform(plan);
    } catch (const CapturingSession::NotCapturable&) {
      captured = false;
      plan.executed = before;
    }
    if (!captured) {
      unit.live = true;
      unit.access = barrier_access();
      units.push_back(std::move(unit));
      continue;
    }
    for (std::size_t k = 0; k < capture.statements.size(); ++k) {
      const std::string& sql = capture.statements[k];
      const std::string& detail = capture.details[k];
      auto one = [&](std::string text, bool exclusive) {
        Unit u;
        u.step = i;
        u.statements = {std::move(text)};
        u.details = {detail};
        u.access = ddl_access(u.statements[0], relations.all, exclusive);
        return u;
      };
      if (!is_ddl_operation(s.action)) continue;
      if (s.action == ActionCreateIndexes) {
        indexes.push_back(one(sql, false));
      } else if (auto split = s.action == ActionAddForeignKeys ? queries.foreign_key_checked_after(sql)
                                                               : std::nullopt) {
        foreign_keys.push_back(one(split->first, true));
        // The check reads its own table (the one its statement names) and the table that the key refers
        // to, as the server's locks let it: beside other readers, and beside the checks of other keys, but
        // one check of a table's keys at a time.
        Unit check = one(split->second, true);
        const UnitAccess own = check.access;
        check.access = ddl_access(split->first, relations.all, false);
        for (const auto& entry : own.relations) check.access.relations[entry.first + " VALIDATE"] = true;
        checks_of_foreign_keys.push_back(std::move(check));
      } else if (s.action == ActionAddForeignKeys) {
        foreign_keys.push_back(one(sql, true));
      } else if (auto split = s.action == ActionAddKeys ? queries.key_as_index(sql) : std::nullopt) {
        indexes.push_back(one(split->first, false));
        keys.push_back(one(split->second, true));
      } else {
        keys.push_back(one(sql, true));
      }
    }
    if (!is_ddl_operation(s.action) && !capture.statements.empty()) {
      unit.statements = capture.statements;
      unit.details = capture.details;
      unit.access = dml_access(unit.statements, relations.all, relations.sequences);
      units.push_back(std::move(unit));
    }
  }
  for (auto* stage : {&indexes, &keys, &foreign_keys, &checks_of_foreign_keys})
    for (Unit& u : *stage) units.push_back(std::move(u));

  std::vector<UnitAccess> access;
  std::map<std::size_t, std::size_t> units_of_step;
  for (const Unit& u : units) {
    access.push_back(u.access);
    ++units_of_step[u.step];
  }
  // Progress counts the steps of the whole run, each once, as it ends: first those that run no unit (an
  // operation that executes nothing), then each step as its last unit ends, then those of the move.
  const std::size_t total = start.chain.size() - start.first;
  std::size_t steps_done = 0;
  auto ended = [&](std::size_t step) {
    ++steps_done;
    if (options.progress)
      options.progress({steps_done, total, step, start.chain[step].version, start.labels[step]});
  };
  for (std::size_t i = start.first; i < move_from; ++i)
    if (!units_of_step.count(i)) ended(i);
  const std::vector<LaneFailure> failures = run_in_lanes(
      lanes.size(), access,
      [&](std::size_t lane, std::size_t u, std::string& detail) {
        perform(*lanes[lane], units[u], start, plan, detail, options.statements_elsewhere);
      },
      [&](std::size_t u) {
        if (--units_of_step[units[u].step] == 0) ended(units[u].step);
      });
  if (!failures.empty()) {
    // The failure of the earliest step among those that failed.
    const LaneFailure* failed = &failures.front();
    for (const LaneFailure& f : failures)
      if (units[f.unit].step < units[failed->unit].step) failed = &f;
    const Unit& u = units[failed->unit];
    const UpgradeStep& s = start.chain[u.step];
    std::string message;
    try {
      std::rethrow_exception(failed->error);
    } catch (const Interrupted& e) {
      const std::string left_behind = remove_staging();
      throw Interrupted(e.signal(), e.what() + left_behind);
    } catch (const std::exception& e) {
      message = e.what();
    }
    message += remove_staging();
    throw UpgradeFailed(u.step, s.version, s.action, step_detail(s, failed->detail), message);
  }
  lanes.clear();

  // Moving the work in: one transaction on the run's own connection.
  UpgradeResult result;
  std::size_t current = start.chain.size();
  std::string phase = "moving the upgraded objects into schema \"" + start.schema + "\"";
  Run finish{guard,         start.install,       start.install_known, start.target,
             start.catalog, start.copied_tables, plan.executed,       {}};
  try {
    guard.execute(queries.move_in(staging, start.schema));
    for (std::size_t i = move_from; i < start.chain.size(); ++i) {
      current = i;
      const UpgradeStep& s = start.chain[i];
      run_chain_step(finish, s, start.statements[i],
                     options.substitute ? options.substitute(i) : std::nullopt);
      ended(i);
    }
    current = start.chain.size();
    phase = "recording the release reached";
    guard.execute("UPDATE VOR4_VERSIONS SET VER_RELEASE = " + sql_literal(start.reached));
    phase = "dropping the staging schema \"" + staging + "\"";
    guard.execute(queries.drop_schema(staging, false, false));
    guard.commit();
  } catch (const CommitFailed& e) {
    if (e.outcome() == CommitOutcome::RolledBack) {
      const std::string left_behind = remove_staging();
      throw CommitFailed(e.outcome(), e.what() + left_behind);
    }
    throw;
  } catch (const Interrupted& e) {
    throw Interrupted(e.signal(), e.what() + remove_staging());
  } catch (const std::exception& e) {
    const std::string left_behind = remove_staging();
    if (current == start.chain.size()) throw DatabaseError(phase + ": " + e.what() + left_behind);
    const UpgradeStep& s = start.chain[current];
    throw UpgradeFailed(current, s.version, s.action, step_detail(s, finish.detail), e.what() + left_behind);
  }
  result.reached = start.reached;
  result.first = start.first;
  result.count = start.chain.size() - start.first;
  return result;
}

}  // namespace brinsql::tool
