// Failures forced at chosen steps of create, drop and upgrade: the server refusing the statement, and the
// server ending the session in the middle of the transaction. Each run must name the step that failed,
// with the cause, and leave the database exactly as it was before: every object, privilege, schema
// (the stand-in's too), sequence state and table row, as read over a connection of its own. Afterwards
// the same operation without the fault succeeds on that database.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include "server.h"
#include "snapshot.h"
#include "upgrade/upgrade.h"

namespace brinsql::test {
namespace {

enum class Fault { Refused, ConnectionLost };

// What is submitted in place of the step's own statement.
std::string fault_statement(Fault fault) {
  return fault == Fault::Refused ? "DO $$BEGIN RAISE EXCEPTION 'forced failure'; END$$"
                                 : "SELECT pg_terminate_backend(pg_backend_pid())";
}

// Whether the message of the failure states its cause.
bool states_cause(const std::string& message, Fault fault) {
  if (fault == Fault::Refused) return message.find("forced failure") != std::string::npos;
  for (const char* cause : {"terminating connection", "connection to the server was lost",
                            "server closed the connection", "no connection to the server"})
    if (message.find(cause) != std::string::npos) return true;
  return false;
}

// A step of an operation, chosen by what it is rather than by its position, so that each case says which
// kind of step it covers.
struct Sample {
  const char* name;
  const char* op;  // create, drop or upgrade
  // The statement class of the step (create, drop) or the action code of the chain step (upgrade); -1 for
  // any.
  int kind;
  const char* text;             // a text that the step's statement holds ("" for any)
  int ordinal;                  // among the steps that match, from 0; -1 for the last
  bool then_again;              // afterwards, run the operation without the fault on the same database
  std::size_t connections = 1;  // upgrade: over more than one, staged
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.op << " " << s.name; }

using Case = std::tuple<Sample, Fault, Connection>;

template <typename T, typename Match>
std::size_t pick(const std::vector<T>& items, int ordinal, Match match) {
  std::vector<std::size_t> matching;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (match(items[i])) matching.push_back(i);
  if (matching.empty()) throw std::runtime_error("no step matches the sample");
  if (ordinal < 0) return matching.back();
  if (static_cast<std::size_t>(ordinal) >= matching.size())
    throw std::runtime_error("too few matching steps");
  return matching[static_cast<std::size_t>(ordinal)];
}

class ForcedFailure : public ServerTest, public ::testing::WithParamInterface<Case> {
 protected:
  Snapshot snapshot() {
    auto session = connect();
    return take_snapshot(*session);
  }

  bool has_standin(const Snapshot& s) {
    return std::any_of(s.begin(), s.end(),
                       [](const std::string& line) { return line.rfind("schema\tvor4_standin\t", 0) == 0; });
  }

  // Runs create or drop, with `fault` in place of the planned step at `at` when given.
  void run_install(const std::string& op, Connection how, std::optional<std::size_t> at, Fault fault) {
    const tool::Operation* operation = tool::find_operation(op);
    ASSERT_NE(operation, nullptr);
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), "", "");
    const auto steps = tool::plan(library().install(), *operation, target);
    tool::RunOptions options =
        tool::run_options(*operation, target, std::string(BRINSQL_SOURCE_DIR) + "/src/demo");
    if (at)
      options.substitute = [&](const tool::PlannedStep& s) -> std::optional<std::string> {
        if (s.index == *at && !s.derived) return fault_statement(fault);
        return std::nullopt;
      };
    auto session = connect(how);
    tool::run(*session, steps, options);
  }

  tool::UpgradeResult run_upgrade(std::optional<std::size_t> at, Fault fault, std::size_t connections) {
    const auto target =
        tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), "", "");
    tool::UpgradeOptions options;
    options.connections = connections;
    options.connect = [this] { return connect(); };
    if (at)
      options.substitute = [&](std::size_t index) -> std::optional<std::string> {
        if (index == *at) return fault_statement(fault);
        return std::nullopt;
      };
    auto session = connect();
    return tool::run_upgrade(*session, library().install(), library().upgrade(), target, options);
  }

  // The index of the sampled step: in the install array for create and drop, in the chain for upgrade.
  std::size_t sampled_index(const Sample& s, Connection how) {
    if (std::string(s.op) == "upgrade") {
      const std::vector<UpgradeStep> chain(library().upgrade().begin(), library().upgrade().end());
      return pick(chain, s.ordinal, [&](const UpgradeStep& u) {
        return (s.kind < 0 || u.action == s.kind) &&
               (!*s.text || (u.sqlText && std::string(u.sqlText).find(s.text) != std::string::npos));
      });
    }
    const auto target = tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, how), "", "");
    const auto steps = tool::plan(library().install(), *tool::find_operation(s.op), target);
    return steps[pick(steps, s.ordinal,
                      [&](const tool::PlannedStep& p) {
                        return (s.kind < 0 || p.step_class == s.kind) &&
                               (!*s.text || p.sql.find(s.text) != std::string::npos);
                      })]
        .index;
  }
};

TEST_P(ForcedFailure, NamesTheStepAndLeavesTheDatabaseAsItWas) {
  const auto& [sample, fault, how] = GetParam();
  const std::string op = sample.op;
  const std::size_t index = sampled_index(sample, how);
  if (op == "drop") ASSERT_NO_THROW(run_operation("create"));
  if (op == "upgrade") session_->execute(prior_release_fixture());
  const Snapshot before = snapshot();
  // Only a created repository has the stand-in schema; an empty database and a prior release do not.
  EXPECT_EQ(has_standin(before), op == "drop");

  try {
    if (op == "upgrade") {
      run_upgrade(index, fault, sample.connections);
    } else {
      run_install(op, how, index, fault);
    }
    ADD_FAILURE() << "the operation succeeded";
  } catch (const tool::StepFailed& e) {
    const InstallStep& step = library().install()[index];
    EXPECT_NE(op, "upgrade") << e.what();
    EXPECT_EQ(e.step().index, index) << e.what();
    EXPECT_EQ(e.step().step_class, step.stepClass) << e.what();
    EXPECT_FALSE(e.step().derived) << e.what();
    EXPECT_TRUE(states_cause(e.server_message(), fault)) << e.server_message();
    const std::string head =
        "step " + std::to_string(index) + " (" + std::string(tool::class_name(step.stepClass).value_or("?"));
    EXPECT_EQ(std::string(e.what()).rfind(head, 0), 0u) << e.what();
  } catch (const tool::UpgradeFailed& e) {
    const UpgradeStep& step = library().upgrade()[index];
    EXPECT_EQ(op, "upgrade") << e.what();
    EXPECT_EQ(e.index(), index) << e.what();
    EXPECT_EQ(e.version(), step.version);
    EXPECT_EQ(e.action(), step.action);
    EXPECT_TRUE(states_cause(e.server_message(), fault)) << e.server_message();
    const std::string head =
        "step " + std::to_string(index) + " (" + step.version + ", action " + std::to_string(step.action);
    EXPECT_EQ(std::string(e.what()).rfind(head, 0), 0u) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "failed with " << typeid(e).name() << ", not naming the step: " << e.what();
  }

  const std::string difference = snapshot_difference(before, snapshot());
  EXPECT_TRUE(difference.empty()) << difference;

  if (!sample.then_again) return;
  // Nothing the failed run left behind stands in the way of the same operation.
  if (op == "upgrade") {
    EXPECT_EQ(run_upgrade(std::nullopt, fault, sample.connections).reached, BRINSQL_CURRENT_RELEASE);
    EXPECT_EQ(scalar("SELECT ver_release FROM vor4_versions"), BRINSQL_CURRENT_RELEASE);
  } else {
    ASSERT_NO_THROW(run_install(op, how, std::nullopt, fault));
    EXPECT_EQ(count("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                    "WHERE n.nspname = 'public' AND c.relname LIKE 'vor4%'") > 0,
              op == "create");
  }
}

// The create operation on an empty database: the first and last steps and one of each kind between them.
const Sample kCreate[] = {
    {"first_step", "create", -1, "", 0, false},
    {"statistics_table", "create", CreateStatsTable, "", 0, false},
    {"view", "create", CreateView, "", -1, false},
    {"primary_key", "create", AddConstraint, " PRIMARY KEY ", 0, false},
    {"composite_unique_key", "create", AddConstraint, " EXCLUDE USING ", 0, false},
    {"foreign_key", "create", AddConstraint, " FOREIGN KEY ", 10, false},
    {"check", "create", AddConstraint, " CHECK ", -1, false},
    {"sequence", "create", CreateSequence, "", 0, false},
    {"index", "create", CreateIndex, "", 40, false},
    {"seed_row", "create", InsertRows, "", 300, true},
    {"function", "create", CreateFunction, "", -1, false},
    {"last_step", "create", -1, "", -1, false},
};

// The drop operation on a created repository.
const Sample kDrop[] = {
    {"first_step", "drop", -1, "", 0, false},
    {"foreign_key", "drop", DropForeignKey, "", 40, true},
    {"table", "drop", DropTable, "", 0, false},
    {"statistics_table", "drop", DropStatsTable, "", -1, false},
    {"sequence", "drop", DropSequence, "", 0, false},
    {"last_step", "drop", -1, "", -1, false},
};

// The upgrade of the prior-release repository: statement steps and the tool's operations.
const Sample kUpgrade[] = {
    {"first_step", "upgrade", -1, "", 0, false},
    {"tables_operation", "upgrade", 11, "", 0, false},
    {"sequence_operation", "upgrade", 6, "", 0, false},
    {"key_function_statement", "upgrade", 3, "FUNCTION MakeDeveloperKeyUpperValid(", 0, false},
    {"insert_drawing_from_the_sequence", "upgrade", 3, ".NEXTVAL", 0, true},
    {"foreign_keys_operation", "upgrade", 19, "", 0, false},
    {"views_operation", "upgrade", 14, "", 0, false},
    {"last_step", "upgrade", -1, "", -1, false},
};

// The same over several connections: a statement or operation that runs alone on one of them, a copy
// that runs beside others, the keys and the foreign keys built at once, and the transaction that moves
// the work in at the end.
const Sample kUpgradeStaged[] = {
    {"first_step", "upgrade", -1, "", 0, false, 4},
    {"tables_operation", "upgrade", 11, "", 0, false, 4},
    {"insert_drawing_from_the_sequence", "upgrade", 3, ".NEXTVAL", 0, true, 4},
    {"expressions_copy", "upgrade", 3, "INSERT INTO VOR4_EXPRESSIONS", 0, false, 4},
    {"keys_operation", "upgrade", 24, "", 0, false, 4},
    {"foreign_keys_operation", "upgrade", 19, "", 0, true, 4},
    {"views_operation", "upgrade", 14, "", 0, false, 4},
    {"last_step", "upgrade", -1, "", -1, true, 4},
};

// Over ODBC the statements go one at a time rather than in one pipeline.
const Sample kCreateOverOdbc[] = {
    {"first_step", "create", -1, "", 0, false},
    {"seed_row", "create", InsertRows, "", 300, false},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const auto& [sample, fault, how] = info.param;
  return std::string(sample.op) + "_" + sample.name + (sample.connections > 1 ? "_staged" : "") +
         (fault == Fault::Refused ? "_refused" : "_connection_lost") +
         (how == Connection::Odbc ? "_odbc" : "");
}

const auto kFaults = ::testing::Values(Fault::Refused, Fault::ConnectionLost);

INSTANTIATE_TEST_SUITE_P(Create, ForcedFailure,
                         ::testing::Combine(::testing::ValuesIn(kCreate), kFaults,
                                            ::testing::Values(Connection::Native)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Drop, ForcedFailure,
                         ::testing::Combine(::testing::ValuesIn(kDrop), kFaults,
                                            ::testing::Values(Connection::Native)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Upgrade, ForcedFailure,
                         ::testing::Combine(::testing::ValuesIn(kUpgrade), kFaults,
                                            ::testing::Values(Connection::Native)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(UpgradeStaged, ForcedFailure,
                         ::testing::Combine(::testing::ValuesIn(kUpgradeStaged), kFaults,
                                            ::testing::Values(Connection::Native)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(CreateOverOdbc, ForcedFailure,
                         ::testing::Combine(::testing::ValuesIn(kCreateOverOdbc), kFaults,
                                            ::testing::Values(Connection::Odbc)),
                         case_name);

// The comparison above is only as good as the snapshot: each kind of change that a failed run could leave
// behind shows in it, in its own category.
TEST_F(RepositoryTest, SnapshotSeesEachKindOfChangeToTheRepository) {
  const std::pair<const char*, const char*> changes[] = {
      {"content",
       "UPDATE vor4_gateways SET gw_description = 'changed' WHERE gw_id = (SELECT min(gw_id) FROM "
       "vor4_gateways)"},
      {"content", "INSERT INTO vor4_sequences VALUES (1, 'X', 1)"},
      {"sequence", "SELECT nextval('vor4_id_seq')"},
      {"relation", "GRANT SELECT ON vor4_bas TO PUBLIC"},
      {"function", "GRANT EXECUTE ON FUNCTION vor4_get_item_name(numeric) TO PUBLIC"},
      {"function", "CREATE FUNCTION public.brinsql_extra() RETURNS integer LANGUAGE sql AS 'SELECT 1'"},
      {"schema", "GRANT CREATE ON SCHEMA vor4_standin TO PUBLIC"},
      {"schema", "COMMENT ON SCHEMA vor4_standin IS 'another version'"},
      {"schema", "CREATE SCHEMA brinsql_extra"},
      {"column", "ALTER TABLE vor4_sequences ALTER COLUMN seq_name TYPE varchar(101)"},
      {"constraint", "ALTER TABLE vor4_gateways DROP CONSTRAINT vor4_gw_check_1"},
      {"index", "DROP INDEX vor4_aoc_obj_i"},
      {"view", "CREATE VIEW brinsql_extra_view AS SELECT 1 AS x"},
  };
  auto read = [&] {
    auto session = connect();
    return take_snapshot(*session);
  };
  Snapshot previous = read();
  for (const auto& [category, change] : changes) {
    session_->execute(change);
    const Snapshot now = read();
    EXPECT_NE(snapshot_difference(previous, now).find("  " + std::string(category) + "\t"), std::string::npos)
        << change;
    previous = now;
  }
}

}  // namespace
}  // namespace brinsql::test
