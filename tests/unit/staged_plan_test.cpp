// The plan of the upgrade over several connections: what each unit of work takes, which earlier units it
// waits for, and a key's statement as its index and the statement that makes the index the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dialect/postgresql/staged_queries.h"
#include "upgrade/staged.h"

namespace {

using brinsql::tool::dml_access;
using brinsql::tool::key_as_index;
using brinsql::tool::unit_dependencies;
using brinsql::tool::UnitAccess;

const std::set<std::string> kRelations = {"VOR4_USERS", "VOR_USERS",   "VOR4_DOCS",
                                          "KEM_DOCS_",  "VOR4_ID_SEQ", "VOR4_PARAMS"};
const std::set<std::string> kSequences = {"VOR4_ID_SEQ"};

struct AccessCase {
  const char* name;
  std::vector<std::string> statements;
  bool barrier;
  std::map<std::string, bool> relations;  // name -> exclusive
};

TEST(StagedPlan, TakesWhatEachStatementWritesAndReads) {
  const AccessCase cases[] = {
      {"copy",
       {"INSERT INTO VOR4_USERS (A, B) SELECT A, B FROM VOR_USERS"},
       false,
       {{"VOR4_USERS", true}, {"VOR_USERS", false}}},
      {"qualified target, lower case",
       {"insert into stage.vor4_docs (d) select d from kem_docs_ join vor4_users on u = o"},
       false,
       {{"VOR4_DOCS", true}, {"KEM_DOCS_", false}, {"VOR4_USERS", false}}},
      {"a sequence is taken whole, named in a literal too",
       {"INSERT INTO VOR4_DOCS (ID) SELECT nextval('VOR4_ID_SEQ') FROM KEM_DOCS_"},
       false,
       {{"VOR4_DOCS", true}, {"VOR4_ID_SEQ", true}, {"KEM_DOCS_", false}}},
      {"update reading another table",
       {"UPDATE VOR4_USERS SET M = 1 WHERE (SELECT COUNT(*) FROM VOR4_PARAMS WHERE P = 1) = 1"},
       false,
       {{"VOR4_USERS", true}, {"VOR4_PARAMS", false}}},
      {"a table read and then written by the same unit is written",
       {"INSERT INTO VOR4_DOCS (D) SELECT D FROM VOR4_USERS", "DELETE FROM VOR4_USERS WHERE X = 1"},
       false,
       {{"VOR4_DOCS", true}, {"VOR4_USERS", true}}},
      {"a word that names no relation is not one",
       {"DELETE FROM VOR4_DOCS WHERE NOTM = EU_ID"},
       false,
       {{"VOR4_DOCS", true}}},
      {"DDL is a barrier",
       {"CREATE OR REPLACE FUNCTION F() RETURNS int AS 'SELECT 1' LANGUAGE sql"},
       true,
       {}},
      {"a select is a barrier", {"SELECT setval('VOR4_ID_SEQ', 5)"}, true, {}},
      {"writing an unknown table is a barrier", {"INSERT INTO ELSEWHERE SELECT * FROM VOR4_USERS"}, true, {}},
      {"one statement of a unit that is no DML makes the whole unit a barrier",
       {"INSERT INTO VOR4_DOCS (D) SELECT 1", "DROP TABLE VOR4_USERS"},
       true,
       {}},
  };
  for (const AccessCase& c : cases) {
    const UnitAccess a = dml_access(c.statements, kRelations, kSequences);
    EXPECT_EQ(a.barrier, c.barrier) << c.name;
    EXPECT_EQ(a.relations, c.relations) << c.name;
    // A unit that draws from the sequence, or may, runs on the first connection.
    EXPECT_EQ(a.first_lane, c.barrier || c.relations.count("VOR4_ID_SEQ") > 0) << c.name;
  }
}

UnitAccess take(std::map<std::string, bool> relations, bool first_lane = false) {
  return UnitAccess{std::move(relations), false, first_lane};
}
UnitAccess barrier() { return UnitAccess{{}, true, true}; }

TEST(StagedPlan, WaitsForEveryEarlierUnitThatConflicts) {
  const std::vector<UnitAccess> units = {
      take({{"A", true}}),                // 0: writes A
      take({{"B", true}, {"A", false}}),  // 1: reads A: after 0
      take({{"C", true}}),                // 2: free
      take({{"A", false}}),               // 3: reads A: after 0, beside 1
      take({{"A", true}}),                // 4: writes A: after 0 and both readers
      barrier(),                          // 5: after everything since the start
      take({{"C", false}}),               // 6: after the barrier only
      take({{"D", true}}),                // 7: after the barrier only
  };
  const std::vector<std::vector<std::size_t>> expected = {{},  {0}, {}, {0}, {0, 1, 3}, {0, 1, 2, 3, 4},
                                                          {5}, {5}};
  EXPECT_EQ(unit_dependencies(units), expected);
}

TEST(StagedPlan, BuildsAKeyAsItsIndexAndThenTheKey) {
  struct Case {
    const char* alter;
    const char* index;  // "" where the statement stays as it is
    const char* attach;
  };
  const Case cases[] = {
      {"ALTER TABLE VOR4_VOR_USERS ADD CONSTRAINT VOR4_EU_PK PRIMARY KEY (EU_ID )",
       "CREATE UNIQUE INDEX VOR4_EU_PK ON VOR4_VOR_USERS (EU_ID )",
       "ALTER TABLE VOR4_VOR_USERS ADD CONSTRAINT VOR4_EU_PK PRIMARY KEY USING INDEX VOR4_EU_PK"},
      {"ALTER TABLE VOR4_DOCUMENTS ADD CONSTRAINT VOR4_DOC_UK_1 UNIQUE (DOC_DEVELOPER_KEY, DOC_BATCH )",
       "CREATE UNIQUE INDEX VOR4_DOC_UK_1 ON VOR4_DOCUMENTS (DOC_DEVELOPER_KEY, DOC_BATCH )",
       "ALTER TABLE VOR4_DOCUMENTS ADD CONSTRAINT VOR4_DOC_UK_1 UNIQUE USING INDEX VOR4_DOC_UK_1"},
      {"ALTER TABLE VOR4_EXPRESSIONS ADD CONSTRAINT VOR4_EXP_UK_1 UNIQUE NULLS NOT DISTINCT (IT_OBJ_ID, "
       "EXP_DEVELOPER_KEY )",
       "CREATE UNIQUE INDEX VOR4_EXP_UK_1 ON VOR4_EXPRESSIONS (IT_OBJ_ID, EXP_DEVELOPER_KEY ) NULLS NOT "
       "DISTINCT",
       "ALTER TABLE VOR4_EXPRESSIONS ADD CONSTRAINT VOR4_EXP_UK_1 UNIQUE USING INDEX VOR4_EXP_UK_1"},
      {"ALTER TABLE s.T ADD CONSTRAINT T_PK PRIMARY KEY (ID)", "CREATE UNIQUE INDEX T_PK ON s.T (ID)",
       "ALTER TABLE s.T ADD CONSTRAINT T_PK PRIMARY KEY USING INDEX T_PK"},
      // What follows the column list (a storage clause), an exclusion constraint, an expression, a check
      // or a foreign key stays as it is.
      {"ALTER TABLE T ADD CONSTRAINT T_PK PRIMARY KEY (ID ) USING INDEX TABLESPACE X", "", ""},
      {"ALTER TABLE T ADD CONSTRAINT T_UK EXCLUDE USING hash ((ARRAY[A::text, B::text]) WITH =)", "", ""},
      {"ALTER TABLE T ADD CONSTRAINT T_UK UNIQUE (lower(A))", "", ""},
      {"ALTER TABLE T ADD CONSTRAINT T_CK CHECK (A IN (1, 2))", "", ""},
      {"ALTER TABLE T ADD CONSTRAINT T_FK FOREIGN KEY (A) REFERENCES U (ID)", "", ""},
      {"CREATE INDEX T_I ON T (A)", "", ""},
  };
  for (const Case& c : cases) {
    const auto split = key_as_index(c.alter);
    if (*c.index == '\0') {
      EXPECT_FALSE(split) << c.alter;
      continue;
    }
    ASSERT_TRUE(split) << c.alter;
    EXPECT_EQ(split->first, c.index);
    EXPECT_EQ(split->second, c.attach);
  }
}

}  // namespace

namespace {

using brinsql::tool::run_in_lanes;

// Over four lanes: no unit starts before the units it waits for have ended, the units for the first lane
// run there, and after a failure no unit starts; the failure comes back with what the unit said it was
// running.
TEST(StagedPlan, RunsEachUnitOnceItsDependenciesHaveRun) {
  const std::vector<UnitAccess> units = {take({{"A", true}}),
                                         take({{"B", true}}, true),
                                         take({{"A", false}}),
                                         take({{"A", false}}),
                                         take({{"B", false}}, true),
                                         take({{"A", true}, {"B", true}}),
                                         barrier(),
                                         take({{"C", true}}),
                                         take({{"D", true}})};
  const auto deps = unit_dependencies(units);
  std::mutex mutex;
  std::vector<int> state(units.size(), 0);  // 0 waiting, 1 running, 2 ended
  std::vector<std::string> broken;
  std::vector<std::size_t> done;
  const auto failures = run_in_lanes(
      4, units,
      [&](std::size_t lane, std::size_t u, std::string& detail) {
        {
          std::lock_guard lock(mutex);
          if (units[u].first_lane && lane != 0) broken.push_back(std::to_string(u) + " off the first lane");
          for (std::size_t d : deps[u])
            if (state[d] != 2) broken.push_back(std::to_string(u) + " before " + std::to_string(d));
          state[u] = 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        state[u] = 2;
        if (u == 7) {
          detail = "the seventh";
          throw std::runtime_error("refused");
        }
      },
      [&](std::size_t u) { done.push_back(u); });
  EXPECT_TRUE(broken.empty()) << broken.front();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].unit, 7u);
  EXPECT_EQ(failures[0].detail, "the seventh");
  EXPECT_THROW(std::rethrow_exception(failures[0].error), std::runtime_error);
  // Everything before the barrier ran; after the failure, unit 8 may have run beside unit 7, or not.
  std::sort(done.begin(), done.end());
  const std::vector<std::size_t> before_the_failure = {0, 1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(std::includes(done.begin(), done.end(), before_the_failure.begin(), before_the_failure.end()));
  EXPECT_EQ(std::count(done.begin(), done.end(), 7u), 0);
}

}  // namespace

namespace {

// One lane runs every unit, those kept for the first lane among them, in their order.
TEST(StagedPlan, OneLaneRunsEveryUnitInOrder) {
  const std::vector<UnitAccess> units = {take({{"A", true}}), take({{"B", true}}, true), take({{"A", false}}),
                                         take({{"B", false}}, true), barrier()};
  std::vector<std::size_t> ran;
  const auto failures = brinsql::tool::run_in_lanes(
      1, units, [&](std::size_t, std::size_t u, std::string&) { ran.push_back(u); }, [](std::size_t) {});
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

}  // namespace

namespace {

TEST(StagedPlan, ChecksAForeignKeyAfterAddingIt) {
  const auto split = brinsql::tool::foreign_key_checked_after(
      "ALTER TABLE VOR4_ACCESS_PRIVS ADD CONSTRAINT VOR4_AP_EU_FK FOREIGN KEY (AP_EU_ID ) REFERENCES "
      "VOR4_VOR_USERS (EU_ID ) ");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first,
            "ALTER TABLE VOR4_ACCESS_PRIVS ADD CONSTRAINT VOR4_AP_EU_FK FOREIGN KEY (AP_EU_ID ) REFERENCES "
            "VOR4_VOR_USERS (EU_ID ) NOT VALID");
  EXPECT_EQ(split->second, "ALTER TABLE VOR4_ACCESS_PRIVS VALIDATE CONSTRAINT VOR4_AP_EU_FK");
  // A key that stays unchecked stays as it is, and so does every other statement.
  for (const char* other :
       {"ALTER TABLE T ADD CONSTRAINT T_FK FOREIGN KEY (A) REFERENCES U (ID) NOT VALID",
        "ALTER TABLE T ADD CONSTRAINT T_PK PRIMARY KEY (ID)",
        "ALTER TABLE T ADD CONSTRAINT T_CK CHECK (A IN (1, 2))", "CREATE INDEX T_I ON T (A)"})
    EXPECT_FALSE(brinsql::tool::foreign_key_checked_after(other)) << other;
}

}  // namespace

namespace {

TEST(StagedPlan, ADdlStatementTakesTheRelationsItNames) {
  using brinsql::tool::ddl_access;
  EXPECT_EQ(ddl_access("CREATE INDEX VOR4_DOCS_I ON VOR4_DOCS ( D )", kRelations, false).relations,
            (std::map<std::string, bool>{{"VOR4_DOCS", false}}));
  EXPECT_EQ(
      ddl_access("ALTER TABLE vor4_docs ADD CONSTRAINT VOR4_D_FK FOREIGN KEY (U) REFERENCES VOR4_USERS (ID)",
                 kRelations, true)
          .relations,
      (std::map<std::string, bool>{{"VOR4_DOCS", true}, {"VOR4_USERS", true}}));
  const UnitAccess none =
      ddl_access("ALTER TABLE ELSEWHERE ADD CONSTRAINT C CHECK (A = 1)", kRelations, true);
  EXPECT_TRUE(none.barrier);
  EXPECT_TRUE(none.first_lane);
}

}  // namespace
