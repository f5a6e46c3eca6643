// Template expansion: markers by their exact text, alternations per connection, the stand-in's
// spellings and rewrites, and the refusal of schema and grantee values that are not identifiers.
#include "expand.h"

#include <gtest/gtest.h>

#include "brinsql/brinsql.h"

namespace brinsql::tool {
namespace {

// Checks, on plain strings and without a database, how a template becomes the statement for one
// dialect and connection. make_profile picks the dialect and connection, make_target adds schema,
// grantee and index storage after checking them, and expand then replaces the markers of a text
// according to that target and the step class. The parameterised cases compare whole statements
// character by character, blanks included. The tests after them cover refusals, which arrive as
// ExpandError, and the two checks behind make_target: check_identifier for names and
// storage_clause for the clause of key indexes.
Target target(Dialect d, Connection c, std::string schema = "", std::string user = "") {
  return make_target(make_profile(d, c), std::move(schema), std::move(user));
}

// A row that puts '<=' literals directly before real markers and ends in a comment with a lone
// '>'. A scan that took any '<' for the start of a marker would lose its place here. Its two
// alternations also show that the branch is chosen anew for each one.
const std::string kLessEqualRow =
    "insert into VOR4_FUNCTIONS (FUN_ID, FUN_NAME, FUN_EXT_NAME, FUN_CREATED_BY, FUN_CREATED_DATE) VALUES "
    "(85, "
    "'<=', '<=', <NONODBC>USER<ODBC>{fn USER()}<ENDNONODBC>, <NONODBC>SYSDATE<ODBC>{fn NOW()}<ENDNONODBC>) "
    "-- x>y";

// One expansion with its exact result. The name becomes part of the gtest test name, so it must be
// unique and hold only letters, digits and underscores. The step class matters because the
// PostgreSQL rewrites go by it: the same text under another class may come out differently.
struct Case {
  const char* name;
  Dialect dialect;
  Connection connection;
  int step_class;
  std::string text;
  std::string expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The instantiated suite is called Templates/Expansion, so the plain TESTs below can use the name
// Expansion without mixing with this fixture.
class Expansion : public ::testing::TestWithParam<Case> {};

TEST_P(Expansion, ProducesTheStatement) {
  const Case& c = GetParam();
  // Each case gets the same schema and grantee, but they show only where a text has the markers.
  // <SCHEMA> brings its own dot: <SCHEMA>VOR4_BAS becomes OWNER.VOR4_BAS.
  EXPECT_EQ(expand(c.text, c.step_class, target(c.dialect, c.connection, "OWNER", "SCOTT")), c.expected);
}

// Some results need a second look. RAW(250) counts bytes and BIT VARYING counts bits, hence 250 *
// 8 = 2000. An empty ODBC branch or an empty <INDCONSTORE> leaves the blank before it, and in the
// EXCLUDE cases this gives the two blanks before WHERE. The composite unique texts differ in
// nothing but the constraint name, so nullability is known by that name: a mix gives NULLS NOT
// DISTINCT, all NOT NULL stays plain, and an unknown name such as T_UK_1 is treated like all
// nullable.
INSTANTIATE_TEST_SUITE_P(
    Templates, Expansion,
    ::testing::Values(
        Case{"operator_literals_stay_native", Dialect::Native, Connection::Native, InsertRows, kLessEqualRow,
             "insert into VOR4_FUNCTIONS (FUN_ID, FUN_NAME, FUN_EXT_NAME, FUN_CREATED_BY, FUN_CREATED_DATE) "
             "VALUES (85, '<=', '<=', USER, SYSDATE) -- x>y"},
        Case{"operator_literals_stay_odbc", Dialect::Native, Connection::Odbc, InsertRows, kLessEqualRow,
             "insert into VOR4_FUNCTIONS (FUN_ID, FUN_NAME, FUN_EXT_NAME, FUN_CREATED_BY, FUN_CREATED_DATE) "
             "VALUES (85, '<=', '<=', {fn USER()}, {fn NOW()}) -- x>y"},
        Case{"other_operators", Dialect::Native, Connection::Native, InsertRows,
             "VALUES ('<>', '<', '>', '>=', a<b, c>d)", "VALUES ('<>', '<', '>', '>=', a<b, c>d)"},
        Case{"demo_drop_native", Dialect::Native, Connection::Native, DemoDropTable,
             "drop table PRODUCT <NONODBC>cascade constraints<ODBC><ENDNONODBC>",
             "drop table PRODUCT cascade constraints"},
        Case{"demo_drop_odbc_keeps_trailing_blank", Dialect::Native, Connection::Odbc, DemoDropTable,
             "drop table PRODUCT <NONODBC>cascade constraints<ODBC><ENDNONODBC>", "drop table PRODUCT "},
        Case{"two_ifnull_native", Dialect::Native, Connection::Native, AddConstraint,
             "CHECK (<IFNULL>(qs_cost, 0)<ENDFUNC> >= 0 and <IFNULL>(qs_act_cpu_time, 0)<ENDFUNC> >= 0)",
             "CHECK (nvl(qs_cost, 0) >= 0 and nvl(qs_act_cpu_time, 0) >= 0)"},
        Case{"two_ifnull_odbc", Dialect::Native, Connection::Odbc, AddConstraint,
             "CHECK (<IFNULL>(a, 0)<ENDFUNC> >= 0 and <IFNULL>(b, 0)<ENDFUNC> >= 0)",
             "CHECK ({fn IFNULL(a, 0)} >= 0 and {fn IFNULL(b, 0)} >= 0)"},
        Case{"two_ifnull_postgresql", Dialect::PostgreSql, Connection::Native, AddConstraint,
             "CHECK (<IFNULL>(a, 0)<ENDFUNC> >= 0 and <IFNULL>(b, 0)<ENDFUNC> >= 0)",
             "CHECK (coalesce(a, 0) >= 0 and coalesce(b, 0) >= 0)"},
        Case{"types_native", Dialect::Native, Connection::Native, CreateTable,
             "CREATE TABLE T( A <NUMBER>(22,2) <not null>, B <VARCHAR>(100) <null>, C <DATE> <null>, D "
             "<RAW>(250) "
             "<null>, E <LONG> <null>, F <LONGRAW> <null>, G <NUMBER> <null> )",
             "CREATE TABLE T( A NUMBER(22,2) NOT NULL, B VARCHAR2(100) NULL, C DATE NULL, D RAW(250) NULL, E "
             "LONG "
             "NULL, F LONG RAW NULL, G NUMBER NULL )"},
        Case{
            "types_postgresql", Dialect::PostgreSql, Connection::Native, CreateTable,
            "CREATE TABLE T( C <DATE> <null>, D <RAW>(250) <null>, E <LONG> <null>, F <LONGRAW> <not null> )",
            "CREATE TABLE T( C TIMESTAMP(0) NULL, D BIT VARYING(2000) NULL, E TEXT NULL, F BYTEA NOT NULL )"},
        Case{"disable_native", Dialect::Native, Connection::Native, AddConstraint,
             "CHECK (x IN (0,1)) <DISABLE>", "CHECK (x IN (0,1)) DISABLE"},
        Case{"key_storage_empty", Dialect::Native, Connection::Native, AddConstraint,
             "ALTER TABLE VOR4_BAS ADD CONSTRAINT VOR4_BA_PK PRIMARY KEY (BA_ID ) <INDCONSTORE>",
             "ALTER TABLE VOR4_BAS ADD CONSTRAINT VOR4_BA_PK PRIMARY KEY (BA_ID ) "},
        Case{"schema_and_user", Dialect::Native, Connection::Native, GrantTable,
             "grant select, insert, update, delete on <SCHEMA>VOR4_BAS to <USER>",
             "grant select, insert, update, delete on OWNER.VOR4_BAS to SCOTT"},
        Case{"function_text_untouched", Dialect::Native, Connection::Native, CreateFunction,
             "create or replace function F return number is\n\tbegin\n\t\tif a < b or c <> d then return 1; "
             "end "
             "if;\nend F;\n",
             "create or replace function F return number is\n\tbegin\n\t\tif a < b or c <> d then return 1; "
             "end "
             "if;\nend F;\n"},
        Case{"postgresql_libpq_audit_values", Dialect::PostgreSql, Connection::Native, InsertRows,
             "VALUES (<NONODBC>USER<ODBC>{fn USER()}<ENDNONODBC>, <NONODBC>SYSDATE<ODBC>{fn "
             "NOW()}<ENDNONODBC>, "
             "<NONODBC>TO_CHAR(SYSDATE, 'YYYYMMDDHH24MISS')<ODBC>'YYYYMMDDHH24MISS'<ENDNONODBC>)",
             "VALUES (CURRENT_USER, LOCALTIMESTAMP(0), TO_CHAR(LOCALTIMESTAMP, 'YYYYMMDDHH24MISS'))"},
        Case{"postgresql_odbc_keeps_escapes", Dialect::PostgreSql, Connection::Odbc, InsertRows,
             "VALUES (<NONODBC>USER<ODBC>{fn USER()}<ENDNONODBC>, <NONODBC>TO_CHAR(SYSDATE, "
             "'YYYYMMDDHH24MISS')<ODBC>'YYYYMMDDHH24MISS'<ENDNONODBC>)",
             "VALUES ({fn USER()}, 'YYYYMMDDHH24MISS')"},
        Case{"postgresql_sequence", Dialect::PostgreSql, Connection::Native, CreateSequence,
             "CREATE SEQUENCE VOR4_ID_SEQ INCREMENT BY 1 START WITH 100000 NOMINVALUE NOMAXVALUE NOCYCLE "
             "CACHE 20 "
             "NOORDER",
             "CREATE SEQUENCE VOR4_ID_SEQ INCREMENT BY 1 START WITH 100000 NO MINVALUE NO MAXVALUE NO CYCLE "
             "CACHE "
             "20"},
        // Composite keys by which of their columns may be null: some NOT NULL, all, none, not known.
        Case{"postgresql_composite_unique_some_not_null", Dialect::PostgreSql, Connection::Native,
             AddConstraint, "ALTER TABLE T ADD CONSTRAINT VOR4_AP_UK_1 UNIQUE (A, B ) <INDCONSTORE>",
             "ALTER TABLE T ADD CONSTRAINT VOR4_AP_UK_1 UNIQUE NULLS NOT DISTINCT (A, B ) "},
        Case{"postgresql_composite_unique_all_not_null", Dialect::PostgreSql, Connection::Native,
             AddConstraint, "ALTER TABLE T ADD CONSTRAINT VOR4_BP_UK_1 UNIQUE (A, B ) <INDCONSTORE>",
             "ALTER TABLE T ADD CONSTRAINT VOR4_BP_UK_1 UNIQUE (A, B ) "},
        Case{"postgresql_composite_unique_all_nullable", Dialect::PostgreSql, Connection::Native,
             AddConstraint, "ALTER TABLE T ADD CONSTRAINT VOR4_FC_UK_2 UNIQUE (A, B ) <INDCONSTORE>",
             "ALTER TABLE T ADD CONSTRAINT VOR4_FC_UK_2 EXCLUDE USING hash ((ARRAY[A::text, B::text]) WITH "
             "=)  WHERE (A IS NOT NULL OR B IS NOT NULL)"},
        Case{"postgresql_composite_unique_unknown", Dialect::PostgreSql, Connection::Native, AddConstraint,
             "ALTER TABLE T ADD CONSTRAINT T_UK_1 UNIQUE (A, B ) <INDCONSTORE>",
             "ALTER TABLE T ADD CONSTRAINT T_UK_1 EXCLUDE USING hash ((ARRAY[A::text, B::text]) WITH =)  "
             "WHERE (A IS NOT NULL OR B IS NOT NULL)"},
        Case{"postgresql_single_unique", Dialect::PostgreSql, Connection::Native, AddConstraint,
             "ALTER TABLE T ADD CONSTRAINT VOR4_BA_UK_1 UNIQUE (A ) <INDCONSTORE>",
             "ALTER TABLE T ADD CONSTRAINT VOR4_BA_UK_1 UNIQUE (A ) "},
        Case{"postgresql_sequence_grant", Dialect::PostgreSql, Connection::Native, GrantSequence,
             "grant select on <SCHEMA>VOR4_ID_SEQ to <USER>",
             "grant select, usage on OWNER.VOR4_ID_SEQ to SCOTT"},
        Case{"postgresql_analyze", Dialect::PostgreSql, Connection::Native, DemoAnalyze,
             "analyze table PRODUCT compute statistics", "ANALYZE PRODUCT"},
        Case{"postgresql_demo_drop", Dialect::PostgreSql, Connection::Native, DemoDropTable,
             "drop table PRODUCT <NONODBC>cascade constraints<ODBC><ENDNONODBC>",
             "drop table PRODUCT CASCADE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Expansion, MarkerTextIsExact) {
  // Neither a case variant nor a near miss is a marker.
  const auto t = target(Dialect::Native, Connection::Native);
  // Two case variants, one longer word and one marker without its closing bracket, under the class
  // where <NUMBER> would expand. Unknown text in angle brackets is copied as it stands and is no
  // error.
  EXPECT_EQ(expand("a <NOT NULL> <Number> <numberx> <NUMBER", CreateTable, t),
            "a <NOT NULL> <Number> <numberx> <NUMBER");
}

// An alternation must have its three markers in order, <NONODBC>, <ODBC>, <ENDNONODBC>, even when
// the branch that would be chosen is complete.
TEST(Expansion, RefusesMalformedAlternations) {
  const auto t = target(Dialect::Native, Connection::Native);
  // The native branch runs to the end of the text, with no <ODBC> to close it.
  EXPECT_THROW(expand("x <NONODBC>USER", InsertRows, t), ExpandError);
  // Both branches are there and the native one is closed, but the missing end marker leaves open
  // where the common text resumes.
  EXPECT_THROW(expand("x <NONODBC>USER<ODBC>{fn USER()}", InsertRows, t), ExpandError);
  // The branch holds another marker, <USER>, while this target has no grantee.
  EXPECT_THROW(expand("x <NONODBC><USER><ODBC>u<ENDNONODBC>", InsertRows, t), ExpandError);
  // A middle marker with no <NONODBC> before it.
  EXPECT_THROW(expand("x <ODBC> y", InsertRows, t), ExpandError);
}

TEST(Expansion, GrantWithoutGranteeIsRefused) {
  // The empty grantee gets through make_target, as the same target in MarkerTextIsExact shows, so
  // the refusal comes from expand when it meets <USER>. Texts without that marker need no grantee.
  EXPECT_THROW(
      expand("grant select on <SCHEMA>X to <USER>", GrantTable, target(Dialect::Native, Connection::Native)),
      ExpandError);
}

TEST(Expansion, UnknownNativeBranchIsRefusedOnTheStandIn) {
  // On PostgreSQL over the native connection the native branch is translated as a whole, for
  // example SYSDATE to LOCALTIMESTAMP(0). SYSTIMESTAMP has no translation, and an error here keeps
  // it from reaching the server unchanged. Over ODBC the other branch would be used as written.
  EXPECT_THROW(expand("VALUES (<NONODBC>SYSTIMESTAMP<ODBC>{fn NOW()}<ENDNONODBC>)", InsertRows,
                      target(Dialect::PostgreSql, Connection::Native)),
               ExpandError);
}

TEST(Expansion, RewriteThatMissesItsTextIsAnError) {
  // The sequence rewrite replaces words such as NOMINVALUE and NOCYCLE, and this text has none of
  // them. The error makes a changed template show up at once instead of passing through half
  // translated.
  EXPECT_THROW(expand("CREATE SEQUENCE S START WITH 1", CreateSequence,
                      target(Dialect::PostgreSql, Connection::Native)),
               ExpandError);
}

// Names go into statements as text, not as bound values, so a name must not be able to end early
// or bring further syntax with it.
TEST(Identifiers, RefusesValuesThatAreNotIdentifiers) {
  const Profile p = make_profile(Dialect::Native, Connection::Native);
  // Among the refused values, "a.b" would be a qualified name rather than one identifier, and an
  // inner quote would close a quoted name too soon. The empty string is refused here although
  // make_target takes an empty schema or grantee as not given, so the two must not be confused.
  for (const char* bad : {"", "a'b", "'a'", "a;b", "a b", "a--b", "a/*b", "1abc", "a\"b", "\"a\"b\"", "\"\"",
                          "\"unterminated", "a.b", "a\nb", "SCOTT;DROP TABLE X"})
    EXPECT_THROW(check_identifier(p, bad, "grantee"), ExpandError) << bad;
  // The limit depends on the dialect: 31 characters are too many here, while PostgreSQL takes 63.
  EXPECT_THROW(check_identifier(p, std::string(31, 'A'), "schema"), ExpandError);
  // Inside double quotes a blank or a semicolon is part of the name, so "a;b" passes in quotes and
  // fails without them.
  for (const char* good : {"SCOTT", "scott", "VOR_OWNER", "A1$#", "\"Mixed Case\"", "\"a;b\""})
    EXPECT_NO_THROW(check_identifier(p, good, "grantee")) << good;
}

TEST(Identifiers, MessageNamesTheValueAndWhatItIs) {
  try {
    // The grantee is valid, so the exception can only be about the schema.
    make_target(make_profile(Dialect::Native, Connection::Native), "own;er", "SCOTT");
    // Reached only if make_target returns. FAIL records the failure and leaves the test, so the
    // handler below is not involved.
    FAIL() << "accepted";
  } catch (const ExpandError& e) {
    // The message has to give both the role and the value, since schema and grantee go through the
    // same check and the caller must know which one to correct.
    EXPECT_NE(std::string(e.what()).find("schema \"own;er\""), std::string::npos) << e.what();
  }
}

TEST(Identifiers, StandInAllowsLongerNamesButNotHash) {
  const Profile p = make_profile(Dialect::PostgreSql, Connection::Native);
  // 63 bytes is PostgreSQL's standard identifier length. The server cuts longer names instead of
  // rejecting them, so a name of 64 could end up denoting another object.
  EXPECT_NO_THROW(check_identifier(p, std::string(63, 'a'), "schema"));
  EXPECT_THROW(check_identifier(p, std::string(64, 'a'), "schema"), ExpandError);
  // A1$# passes on the native dialect, but PostgreSQL does not allow '#' in an unquoted name.
  EXPECT_THROW(check_identifier(p, "a#b", "schema"), ExpandError);
}

// The storage clause of key indexes: what a caller may give, and the clause the key's statement carries.
TEST(StorageClause, AcceptsOnlyTablespaceAndOneName) {
  // Hides the Case of the expansion tests within this test. An empty clause and a null one differ:
  // empty means accepted with nothing to add, null means refused.
  struct Case {
    Dialect dialect;
    std::string given;
    const char* clause;  // nullptr: refused
  };
  // Accepted input is rebuilt rather than copied: keywords come out in upper case with single
  // blanks, and the name keeps its spelling. " TableSpace\t idx_1 " gives USING INDEX TABLESPACE
  // idx_1. USING INDEX may be left out, but only as a pair, and exactly one name must follow
  // TABLESPACE. The name obeys the identifier rules of the dialect, so IDX#1 passes on the native
  // dialect only.
  const Case cases[] = {
      {Dialect::PostgreSql, "", ""},
      {Dialect::PostgreSql, "  \t", ""},
      {Dialect::PostgreSql, "TABLESPACE idx", "USING INDEX TABLESPACE idx"},
      {Dialect::PostgreSql, "tablespace idx", "USING INDEX TABLESPACE idx"},
      {Dialect::PostgreSql, " TableSpace\t idx_1 ", "USING INDEX TABLESPACE idx_1"},
      {Dialect::PostgreSql, "USING INDEX TABLESPACE x", "USING INDEX TABLESPACE x"},
      {Dialect::PostgreSql, "using  index\ntablespace x", "USING INDEX TABLESPACE x"},
      {Dialect::PostgreSql, "TABLESPACE \"Index Space\"", "USING INDEX TABLESPACE \"Index Space\""},
      {Dialect::PostgreSql, "TABLESPACE \"a;b\"", "USING INDEX TABLESPACE \"a;b\""},
      {Dialect::Native, "TABLESPACE IDX#1", "USING INDEX TABLESPACE IDX#1"},
      {Dialect::PostgreSql, "TABLESPACE IDX#1", nullptr},
      {Dialect::PostgreSql, "; COMMIT; CREATE TABLE injected_odbc(x int); COMMIT; SELECT 1 --", nullptr},
      {Dialect::PostgreSql, "TABLESPACE x; DROP TABLE VOR4_BAS", nullptr},
      {Dialect::PostgreSql, "TABLESPACE x --", nullptr},
      {Dialect::PostgreSql, "TABLESPACE x y", nullptr},
      {Dialect::PostgreSql, "TABLESPACE", nullptr},
      {Dialect::PostgreSql, "TABLESPACE ", nullptr},
      {Dialect::PostgreSql, "TABLESPACEidx", nullptr},
      {Dialect::PostgreSql, "USING INDEX", nullptr},
      {Dialect::PostgreSql, "USING TABLESPACE x", nullptr},
      {Dialect::PostgreSql, "INDEX TABLESPACE x", nullptr},
      {Dialect::PostgreSql, "idx", nullptr},
      {Dialect::PostgreSql, "TABLESPACE \"a\"b\"", nullptr},
      {Dialect::PostgreSql, "TABLESPACE \"unterminated", nullptr},
      {Dialect::PostgreSql, "TABLESPACE 'idx'", nullptr},
      {Dialect::PostgreSql, "TABLESPACE a.b", nullptr},
      {Dialect::PostgreSql, "TABLESPACE a\nb", nullptr},
      {Dialect::PostgreSql, "TABLESPACE x WITH (fillfactor=10)", nullptr},
      {Dialect::Native, "TABLESPACE IDX STORAGE (INITIAL 1M)", nullptr},
      {Dialect::Native, "TABLESPACE " + std::string(31, 'A'), nullptr},
  };
  for (const Case& c : cases) {
    // The clause depends on the dialect alone, so each row must give the same result on both
    // connections.
    for (Connection how : {Connection::Native, Connection::Odbc}) {
      const Profile p = make_profile(c.dialect, how);
      if (c.clause == nullptr) {
        EXPECT_THROW(storage_clause(p, c.given), ExpandError) << c.given;
        // make_target refuses what storage_clause refuses, so a bad clause stops before there is a
        // target to expand with.
        EXPECT_THROW(make_target(p, "", "", c.given), ExpandError) << c.given;
      } else {
        // The result is compared as a string, so the C string in the table is compared by content
        // and not by address.
        EXPECT_EQ(storage_clause(p, c.given), c.clause) << c.given;
        // The target keeps the rebuilt clause, not the caller's text, and this is what expand
        // later puts in place of <INDCONSTORE>.
        EXPECT_EQ(make_target(p, "", "", c.given).index_storage, c.clause) << c.given;
      }
    }
  }
}

TEST(StorageClause, GoesWhereTheMarkerStands) {
  const Target t =
      make_target(make_profile(Dialect::PostgreSql, Connection::Native), "", "", "tablespace ix");
  // The blank before the clause comes from the template. The clause adds none of its own, and it
  // appears in upper case although it was given as "tablespace ix".
  EXPECT_EQ(expand("ALTER TABLE VOR4_BAS ADD CONSTRAINT VOR4_BA_PK PRIMARY KEY (BA_ID ) <INDCONSTORE>",
                   AddConstraint, t),
            "ALTER TABLE VOR4_BAS ADD CONSTRAINT VOR4_BA_PK PRIMARY KEY (BA_ID ) USING INDEX TABLESPACE ix");
}

}  // namespace
}  // namespace brinsql::tool
