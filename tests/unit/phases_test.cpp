// The phase rules on a small synthetic set of definitions: ordering by byte order, the index per foreign
// key, statistics classes, object names, and the faults the generator refuses.
#include "catalogue/phases.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "brinsql/brinsql.h"

namespace brinsql::catalogue {
namespace {

// Builds a small set of definitions and checks the flat list of steps that build_install_catalogue
// makes of it. Each step carries a class, a statement text with its markers still unexpanded, and
// an object name; the tests pick steps by class and compare texts and order. The names are chosen
// so that byte order differs from numeric order and from the order of declaration. The Refused
// cases each spoil one detail of a new copy and expect the build to throw, so the set must stay
// valid as it stands.
Definitions small_set() {
  Definitions d;
  // Tests reach these tables by position, so new ones belong at the end. Checks are declared as
  // 10, 2, 1 and the foreign keys with B_A before B2_A, so that sorted output cannot come from
  // declaration order. VOR4_SEQUENCES has no primary key, and the reference_without_key case
  // depends on that.
  d.tables = {
      Table{.name = "VOR4_AS",
            .short_name = "A",
            .columns = {{"A_ID", number("10"), not_null}, {"A_NAME", varchar("100"), not_null}, audit_block},
            .constraints = {primary_key(), unique(2, {"A_NAME"}), check(10, "a_name <> 'x'"),
                            check(2, "a_id > 0"), check(1, "a_id < 99")}},
      Table{.name = "VOR4_BS",
            .short_name = "B",
            .columns = {{"B_ID", number("10"), not_null},
                        {"B_A_ID", number("10"), null},
                        {"B2_A_ID", number("10"), null},
                        {"B_RAW", raw("250"), null}},
            .constraints = {primary_key(), foreign_key("VOR4_B_A_FK", "B_A_ID", "VOR4_AS"),
                            foreign_key("VOR4_B2_A_FK", "B2_A_ID", "VOR4_AS"), disabled_check(1, "b_id > 0")},
            .indexes = {{"VOR4_B1_I", {"B_RAW", "B_ID"}}},
            .stats = true},
      Table{.name = "VOR4_SEQUENCES", .short_name = "SEQ", .columns = {{"SEQ_ID", number("10"), not_null}}},
  };
  // The CreateView step carries this query as it is, line break included, with no CREATE VIEW in
  // front.
  d.views = {{"VOR4_V", "SELECT 1\nFROM dual"}};
  d.functions = {
      {"VOR4_F", "create or replace function VOR4_F return number is\nbegin\n\treturn 1;\nend VOR4_F;\n"}};
  // Identifiers must ascend within a table, here 5 then 7, and must not repeat across tables. The
  // apostrophe in "it's" shows that quoted doubles it.
  d.first_seed_block = {{"VOR4_AS",
                         {Row{.id = 5, .columns = {"A_ID", "A_NAME"}, .values = {"5", quoted("it's")}},
                          Row{.id = 7, .columns = {"A_ID", "A_NAME"}, .values = {"7", quoted("b")}}}},
                        {"VOR4_SEQUENCES", {Row{.id = 9, .columns = {"SEQ_ID"}, .values = {"9"}}}}};
  // A row with a select in place of values becomes an insert from a query.
  d.second_seed_block = {{"VOR4_BS", {Row{.id = 11, .columns = {"B_ID"}, .select = "SELECT 11 FROM dual"}}}};
  d.sequence_table = "VOR4_SEQUENCES";
  return d;
}

// Keeps the order of the steps, so comparing the result checks the order within a class as well as
// the texts.
std::vector<std::string> texts(const std::vector<Step>& steps, int cls) {
  std::vector<std::string> out;
  for (const Step& s : steps)
    if (s.step_class == cls) out.push_back(s.sql_text);
  return out;
}

TEST(Phases, CreateStatementsExpandTheStandardBlocks) {
  const auto steps = build_install_catalogue(small_set());
  // The audit block becomes six columns. Five take the table's short name as prefix, as in
  // A_CREATED_BY, and NOTM stays bare.
  EXPECT_EQ(
      steps[0].sql_text,
      "CREATE TABLE VOR4_AS( A_ID <NUMBER>(10) <not null>, A_NAME <VARCHAR>(100) <not null>, A_ELEMENT_STATE "
      "<NUMBER>(10) <not null>, A_CREATED_BY <VARCHAR>(64) <not null>, A_CREATED_DATE <DATE> <not null>, "
      "A_UPDATED_BY <VARCHAR>(64) <null>, A_UPDATED_DATE <DATE> <null>, NOTM <NUMBER>(10) <null> )");
  // The statistics table has its own class but keeps its place between the other two tables, so
  // steps are not grouped by class here.
  EXPECT_EQ(steps[1].step_class, CreateStatsTable);
  EXPECT_EQ(steps[2].step_class, CreateTable);
}

TEST(Phases, ConstraintsByKindThenByteOrder) {
  const auto steps = build_install_catalogue(small_set());
  // Kinds go first, over all tables: primary, unique, foreign, check. Within a kind the constraint
  // name decides by bytes, so B2_A comes before B_A, and CHECK_10 falls between CHECK_1 and
  // CHECK_2.
  const std::vector<std::string> expected = {
      "ALTER TABLE VOR4_AS ADD CONSTRAINT VOR4_A_PK PRIMARY KEY (A_ID ) <INDCONSTORE>",
      "ALTER TABLE VOR4_BS ADD CONSTRAINT VOR4_B_PK PRIMARY KEY (B_ID ) <INDCONSTORE>",
      "ALTER TABLE VOR4_AS ADD CONSTRAINT VOR4_A_UK_2 UNIQUE (A_NAME ) <INDCONSTORE>",
      "ALTER TABLE VOR4_BS ADD CONSTRAINT VOR4_B2_A_FK FOREIGN KEY (B2_A_ID ) REFERENCES VOR4_AS (A_ID )",
      "ALTER TABLE VOR4_BS ADD CONSTRAINT VOR4_B_A_FK FOREIGN KEY (B_A_ID ) REFERENCES VOR4_AS (A_ID )",
      "ALTER TABLE VOR4_AS ADD CONSTRAINT VOR4_A_CHECK_1 CHECK (a_id < 99)",
      "ALTER TABLE VOR4_AS ADD CONSTRAINT VOR4_A_CHECK_10 CHECK (a_name <> 'x')",
      "ALTER TABLE VOR4_AS ADD CONSTRAINT VOR4_A_CHECK_2 CHECK (a_id > 0)",
      "ALTER TABLE VOR4_BS ADD CONSTRAINT VOR4_B_CHECK_1 CHECK (b_id > 0) <DISABLE>"};
  EXPECT_EQ(texts(steps, AddConstraint), expected);
  // The drops repeat the adds in the same order: keys, then foreign keys, then checks.
  std::vector<std::string> drops;
  // Foreign keys are dropped under a class of their own. Collecting both classes in one pass keeps
  // their relative order, which two calls of texts would lose.
  for (const Step& s : steps)
    if (s.step_class == DropConstraint || s.step_class == DropForeignKey) drops.push_back(s.sql_text);
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(drops.size(), expected.size());
  // Position 3 follows two primary keys and one unique key, so it is the first foreign key.
  EXPECT_EQ(drops[3], "ALTER TABLE VOR4_BS DROP CONSTRAINT VOR4_B2_A_FK");
  EXPECT_EQ(drops[6], "ALTER TABLE VOR4_AS DROP CONSTRAINT VOR4_A_CHECK_10");
}

TEST(Phases, OneIndexPerForeignKeyAllByName) {
  const auto steps = build_install_catalogue(small_set());
  std::vector<std::string> got;
  for (const Step& s : steps)
    if (s.step_class == CreateIndex || s.step_class == CreateStatsIndex) {
      got.push_back(s.sql_text);
      EXPECT_EQ(s.step_class, CreateStatsIndex);  // every index here is on the statistics table
      // The object name of an index step is its table, not the index.
      EXPECT_EQ(s.object_name, "VOR4_BS");
    }
  // VOR4_B_A_FK gives VOR4_B_A_I on the same column, with _FK replaced by _I. The declared
  // VOR4_B1_I is sorted in among the derived ones: '1', then '2', then '_'.
  EXPECT_EQ(got, (std::vector<std::string>{"CREATE INDEX VOR4_B1_I ON VOR4_BS ( B_RAW, B_ID )",
                                           "CREATE INDEX VOR4_B2_A_I ON VOR4_BS ( B2_A_ID )",
                                           "CREATE INDEX VOR4_B_A_I ON VOR4_BS ( B_A_ID )"}));
}

TEST(Phases, SeedBlocksAndObjectNames) {
  const auto steps = build_install_catalogue(small_set());
  // These point into steps, which must therefore not change while they are in use.
  std::vector<const Step*> inserts;
  for (const Step& s : steps)
    if (s.step_class == InsertRows) inserts.push_back(&s);
  // Two rows for VOR4_AS, one for VOR4_SEQUENCES and one from the second block.
  ASSERT_EQ(inserts.size(), 4u);
  EXPECT_EQ(inserts[0]->sql_text, "insert into VOR4_AS (A_ID, A_NAME) VALUES (5, 'it''s')");
  EXPECT_EQ(inserts[2]->object_name, "");  // the sequence's bookkeeping row
  EXPECT_EQ(inserts[3]->sql_text, "insert into VOR4_BS (B_ID) SELECT 11 FROM dual");
  // Compares addresses: the second seed block ends the whole catalogue, after all grants and
  // drops.
  EXPECT_EQ(&steps.back(), inserts[3]);
  for (const Step& s : steps) {
    // Steps for sequences and functions carry an empty object name, so the object has to be read
    // from the statement text.
    const bool anonymous = s.step_class == CreateSequence || s.step_class == GrantSequence ||
                           s.step_class == RevokeSequence || s.step_class == DropSequence ||
                           s.step_class == CreateFunction || s.step_class == GrantFunction ||
                           s.step_class == RevokeFunction || s.step_class == DropFunction;
    if (anonymous) EXPECT_EQ(s.object_name, "") << s.sql_text;
  }
  EXPECT_EQ(texts(steps, GrantStatsTable),
            std::vector<std::string>{"grant select, insert, update, delete on <SCHEMA>VOR4_BS to <USER>"});
  EXPECT_EQ(texts(steps, GrantFunction),
            std::vector<std::string>{"grant execute on <SCHEMA>VOR4_F to <USER>"});
  EXPECT_EQ(texts(steps, DropFunction), std::vector<std::string>{"DROP FUNCTION VOR4_F"});
  EXPECT_EQ(texts(steps, CreateView), std::vector<std::string>{"SELECT 1\nFROM dual"});
}

TEST(Phases, NameOrderIsByCharacterCode) {
  // '2' is 50 and '_' is 95, so OBJ2 comes before OBJ_. A locale-aware comparison could order
  // these differently.
  EXPECT_TRUE(name_less("VOR4_OBJ2_I", "VOR4_OBJ_BA_I"));
  // 'O' is 79, again below '_', so SBO comes before SB_.
  EXPECT_TRUE(name_less("VOR4_SBO_SRS_I", "VOR4_SB_FK_I"));
  EXPECT_TRUE(name_less("VOR4_EXP_CHECK_15", "VOR4_EXP_CHECK_2"));
  // The order is strict, as sorting requires: a name is not less than itself.
  EXPECT_FALSE(name_less("VOR4_A", "VOR4_A"));
}

// The lambdas capture nothing and so convert to a plain function pointer. The message is only a
// part of the expected text.
struct Fault {
  const char* name;
  void (*spoil)(Definitions&);
  const char* message;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Refused : public ::testing::TestWithParam<Fault> {};

TEST_P(Refused, WithAMessageNamingTheFault) {
  Definitions d = small_set();
  GetParam().spoil(d);
  // Only std::runtime_error counts as a refusal; another exception type would leave the test and
  // fail it.
  try {
    build_install_catalogue(d);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// duplicate_fixed_id gives the VOR4_SEQUENCES row the 5 already used in VOR4_AS, which shows that
// identifiers are unique across tables. descending_ids turns 5, 7 into 5, 3 within one table.
INSTANTIATE_TEST_SUITE_P(
    Definitions, Refused,
    ::testing::Values(
        Fault{"duplicate_fixed_id", [](Definitions& d) { d.first_seed_block[1].rows[0].id = 5; },
              "fixed identifier already used"},
        Fault{"descending_ids", [](Definitions& d) { d.first_seed_block[0].rows[1].id = 3; }, "ascending"},
        Fault{"unknown_key_column",
              [](Definitions& d) { d.tables[0].constraints.push_back(unique(3, {"A_NOPE"})); }, "A_NOPE"},
        Fault{"foreign_key_name",
              [](Definitions& d) {
                // Column and target are valid and only the ending is wrong. The index name is
                // formed from _FK, so the ending is a rule and not a habit.
                d.tables[1].constraints.push_back(foreign_key("VOR4_B_X", "B_A_ID", "VOR4_AS"));
              },
              "ends in _FK"},
        Fault{"duplicate_column",
              [](Definitions& d) {
                // The second A_NAME has another length and nullability; the name alone makes it a
                // duplicate.
                d.tables[0].columns.push_back({"A_NAME", varchar("10"), null});
              },
              "A_NAME twice"},
        Fault{"values_mismatch", [](Definitions& d) { d.first_seed_block[0].rows[0].values.pop_back(); },
              "do not match"},
        Fault{"non_ascii",
              [](Definitions& d) { d.tables[0].constraints.push_back(check(3, "a_name <> '\xc3\xa9'")); },
              "7-bit"},
        Fault{"row_column", [](Definitions& d) { d.first_seed_block[0].rows[0].columns[1] = "A_X"; }, "A_X"},
        Fault{"reference_without_key",
              [](Definitions& d) {
                // The statement names the referenced column, as in REFERENCES VOR4_AS (A_ID ), and
                // takes it from the target's primary key, which VOR4_SEQUENCES lacks.
                d.tables[1].constraints.push_back(foreign_key("VOR4_B_SEQ_FK", "B_A_ID", "VOR4_SEQUENCES"));
              },
              "has no primary key"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinsql::catalogue
