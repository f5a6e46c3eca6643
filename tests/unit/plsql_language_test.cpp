// The executor's language without a server: values, conversions, control flow, calls and exceptions, each
// group a table of blocks and what they print; and the constructs that compiling refuses.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "loader.h"
#include "plsql/executor.h"
#include "plsql/parser.h"

namespace brinsql::plsql {
namespace {

// A server that holds no tables: every statement fails, which these blocks never reach.
class NoServer final : public Port {
 public:
  Outcome run(const std::string& sql, const std::vector<Bind>&) override {
    throw ServerError("42P01", "no server: " + sql);
  }
  std::unique_ptr<RowStream> open(const std::string& sql, const std::vector<Bind>&) override {
    throw ServerError("42P01", "no server: " + sql);
  }
  void ddl(const std::string& sql) override { throw ServerError("42P01", "no server: " + sql); }
  void configure(const std::string&) override {}
  void commit() override {}
  void rollback() override {}
  void mark() override {}
  void undo_to_mark() override {}
};

class MemoryDictionary final : public Dictionary {
 public:
  std::optional<std::string> source(const std::string& name, UnitKind kind) override {
    auto it = units_.find({name, kind});
    if (it == units_.end()) return std::nullopt;
    return it->second;
  }
  void store(const std::string& name, UnitKind kind, const std::string& source) override {
    units_[{name, kind}] = source;
  }

 private:
  std::map<std::pair<std::string, UnitKind>, std::string> units_;
};

class Language : public ::testing::Test {
 protected:
  Language() : executor_(port_, dictionary_, options()) {}
  Options options() {
    Options o;
    o.schema = "s";
    o.clock = parse_iso_date("2001-03-15 14:30:00");
    o.out = &out_;
    return o;
  }

  // What the block prints, or "error CODE" for an unhandled exception.
  std::string run(const std::string& block) {
    out_.str("");
    try {
      executor_.run_top(*parse_unit(block));
    } catch (const PlsqlError& e) {
      return out_.str() + "error " + std::to_string(e.code());
    }
    return out_.str();
  }
  std::string print(const std::string& expression) {
    return run("BEGIN DBMS_OUTPUT.PUT_LINE(" + expression + "); END;");
  }

  struct Case {
    const char* code;
    const char* expected;
  };
  void expect_prints(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(print(c.code), std::string(c.expected) + "\n") << c.code;
  }
  void expect_blocks(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
  }

  NoServer port_;
  MemoryDictionary dictionary_;
  std::ostringstream out_;
  Executor executor_;
};

// The truth value of a condition: true, false or null.
std::string truth(const std::string& condition) {
  return "DECLARE b BOOLEAN := " + condition +
         "; BEGIN IF b IS NULL THEN DBMS_OUTPUT.PUT_LINE('null'); ELSIF b THEN DBMS_OUTPUT.PUT_LINE('true'); "
         "ELSE DBMS_OUTPUT.PUT_LINE('false'); END IF; END;";
}

TEST_F(Language, NullsAndThreeValuedLogic) {
  const std::pair<const char*, const char*> cases[] = {
      {"'' IS NULL", "true"},
      {"'' = ''", "null"},
      {"LENGTH('') IS NULL", "true"},
      {"NULL AND FALSE", "false"},
      {"NULL AND TRUE", "null"},
      {"NULL OR TRUE", "true"},
      {"NULL OR FALSE", "null"},
      {"NOT NULL", "null"},
      {"1 = NULL", "null"},
      {"1 <> NULL", "null"},
      {"NULL IS NOT NULL", "false"},
      {"1 IN (2, NULL)", "null"},
      {"1 IN (1, NULL)", "true"},
      {"1 NOT IN (2, NULL)", "null"},
      {"2 BETWEEN 1 AND NULL", "null"},
      {"0 BETWEEN 1 AND NULL", "false"},
      {"'a' || NULL = 'a'", "true"},
      {"NVL(NULL, 0) = 0", "true"},
  };
  for (const auto& [condition, expected] : cases)
    EXPECT_EQ(run(truth(condition)), std::string(expected) + "\n") << condition;
}

TEST_F(Language, DeclaredSizesRaiseValueError) {
  expect_blocks({
      {"DECLARE s VARCHAR2(3); BEGIN s := 'abcd'; END;", "error -6502"},
      {"DECLARE s VARCHAR2(3); BEGIN s := 'abc'; DBMS_OUTPUT.PUT_LINE(s); END;", "abc\n"},
      {"DECLARE s VARCHAR2(2) := 'abc'; BEGIN NULL; END;", "error -6502"},
      {"DECLARE n NUMBER(3,1); BEGIN n := 12.34; DBMS_OUTPUT.PUT_LINE(n); END;", "12.3\n"},
      {"DECLARE n NUMBER(3,1); BEGIN n := 99.95; END;", "error -6502"},
      {"DECLARE n NUMBER(3,1); BEGIN n := 123; END;", "error -6502"},
      {"DECLARE n NUMBER(1); BEGIN n := 10; END;", "error -6502"},
      {"DECLARE n NUMBER(1); BEGIN n := 9.5; END;", "error -6502"},
      {"DECLARE n NUMBER(1); BEGIN n := -9.4; DBMS_OUTPUT.PUT_LINE(n); END;", "-9\n"},
      {"DECLARE n INTEGER; BEGIN n := 2.5; DBMS_OUTPUT.PUT_LINE(n); END;", "3\n"},
      {"DECLARE n PLS_INTEGER; BEGIN n := 2147483647; DBMS_OUTPUT.PUT_LINE(n); END;", "2147483647\n"},
      {"DECLARE n PLS_INTEGER; BEGIN n := 2147483648; END;", "error -1426"},
      {"DECLARE c CONSTANT NUMBER := 1; BEGIN c := 2; END;", "error -6503"},
  });
}

TEST_F(Language, NumbersAreDecimal) {
  expect_prints({
      {"0.1 + 0.2", ".3"},
      {"1e20 + 1 - 1e20", "1"},
      {"2 ** 10", "1024"},
      {"MOD(-11, 4)", "-3"},
      {"MOD(11, 0)", "11"},
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.005, 2)", "1.01"},
      {"TRUNC(-2.7)", "-2"},
      {"TRUNC(1234.5678, 2)", "1234.56"},
      {"FLOOR(-2.5) || ' ' || CEIL(-2.5)", "-3 -2"},
      {"1 / 4", ".25"},
      {"-1 / 2", "-.5"},
      {"100 / 1", "100"},
      {"TO_CHAR(0)", "0"},
      {"TO_NUMBER('12.50') + 1", "13.5"},
      {"'5' + 1", "6"},
      {"TO_NUMBER('FF', 'XX')", "255"},
      {"'[' || TO_CHAR(255, 'XXXX') || ']'", "[  FF]"},
      {"12345678901234567890123456789 * 10", "123456789012345678901234567890"},
  });
  expect_blocks({{"BEGIN DBMS_OUTPUT.PUT_LINE(1 / 0); END;", "error -1476"},
                 {"BEGIN DBMS_OUTPUT.PUT_LINE(TO_NUMBER('abc')); END;", "error -6502"}});
}

TEST_F(Language, DatesHaveWholeSecondsAndCountDays) {
  expect_prints({
      {"TO_CHAR(SYSDATE, 'YYYY-MM-DD HH24:MI:SS')", "2001-03-15 14:30:00"},
      {"TO_CHAR(SYSDATE + 1/24, 'YYYY-MM-DD HH24:MI:SS')", "2001-03-15 15:30:00"},
      {"TO_CHAR(SYSDATE + 1.5/86400, 'HH24:MI:SS')", "14:30:02"},
      {"TO_CHAR(SYSDATE - 0.25, 'YYYY-MM-DD HH24:MI:SS')", "2001-03-15 08:30:00"},
      {"TO_CHAR(1 + SYSDATE, 'DD')", "16"},
      {"(SYSDATE + 1.5) - SYSDATE", "1.5"},
      {"SYSDATE || ''", "15-MAR-01"},
      {"TO_CHAR(SYSDATE)", "15-MAR-01"},
      {"TO_CHAR(SYSDATE, 'DD-Mon-YYYY DY')", "15-Mar-2001 THU"},
      {"TO_CHAR(SYSDATE, 'YYMMDDHH24MISS')", "010315143000"},
      {"TO_CHAR(ADD_MONTHS(TO_DATE('2001-01-31', 'YYYY-MM-DD'), 1), 'YYYY-MM-DD')", "2001-02-28"},
      {"TO_CHAR(ADD_MONTHS(TO_DATE('2001-02-28', 'YYYY-MM-DD'), 1), 'YYYY-MM-DD')", "2001-03-31"},
      {"TO_CHAR(ADD_MONTHS(TO_DATE('2000-02-29', 'YYYY-MM-DD'), 12), 'YYYY-MM-DD')", "2001-02-28"},
      {"TO_CHAR(ADD_MONTHS(TO_DATE('2001-03-31', 'YYYY-MM-DD'), -1), 'YYYY-MM-DD')", "2001-02-28"},
      {"TO_CHAR(ADD_MONTHS(TO_DATE('2001-01-30', 'YYYY-MM-DD'), 1), 'YYYY-MM-DD')", "2001-02-28"},
      {"TO_CHAR(TO_DATE('15-mar-2001 14:30:00', 'dd-mon-yyyy hh24:mi:ss') + 7, 'YYYY-MM-DD HH24:MI')",
       "2001-03-22 14:30"},
      {"TO_CHAR(TRUNC(SYSDATE), 'HH24:MI:SS')", "00:00:00"},
  });
}

TEST_F(Language, StringFunctions) {
  expect_prints({
      {"SUBSTR('hello', -3)", "llo"},
      {"SUBSTR('hello', 2, 2)", "el"},
      {"SUBSTR('hello', 0, 2)", "he"},
      {"NVL(SUBSTR('hello', 9), 'none')", "none"},
      {"INSTR('a.b.c', '.', 1, 2)", "4"},
      {"INSTR('abc', 'x')", "0"},
      {"REPLACE('aXbX', 'X')", "ab"},
      {"REPLACE('<S>.t', '<S>', 'vor')", "vor.t"},
      {"TRANSLATE('12ab', '0123456789', '0000000000')", "00ab"},
      {"LENGTH('日本')", "2"},
      {"SUBSTR('日本語', 2, 1)", "本"},
      {"UPPER('abc') || LOWER('DEF')", "ABCdef"},
      {"CHR(65) || CHR(10) || 'x'", "A\nx"},
  });
}

TEST_F(Language, ControlFlow) {
  expect_blocks({
      {"BEGIN FOR i IN 1 .. 3 LOOP DBMS_OUTPUT.PUT(i); END LOOP; DBMS_OUTPUT.NEW_LINE; END;", "123\n"},
      {"BEGIN FOR i IN REVERSE 1 .. 3 LOOP DBMS_OUTPUT.PUT(i); END LOOP; DBMS_OUTPUT.NEW_LINE; END;",
       "321\n"},
      {"BEGIN FOR i IN 3 .. 1 LOOP DBMS_OUTPUT.PUT(i); END LOOP; DBMS_OUTPUT.PUT_LINE('-'); END;", "-\n"},
      {"DECLARE i NUMBER := 0; BEGIN WHILE i < 3 LOOP i := i + 1; END LOOP; DBMS_OUTPUT.PUT_LINE(i); END;",
       "3\n"},
      {"DECLARE i NUMBER := 0; BEGIN LOOP i := i + 1; EXIT WHEN i = 5; END LOOP; DBMS_OUTPUT.PUT_LINE(i); "
       "END;",
       "5\n"},
      {"DECLARE n NUMBER := 0; BEGIN <<outer>> LOOP LOOP n := n + 1; EXIT outer WHEN n = 2; END LOOP; END "
       "LOOP; "
       "DBMS_OUTPUT.PUT_LINE(n); END;",
       "2\n"},
      {"DECLARE x NUMBER; BEGIN IF x > 1 THEN DBMS_OUTPUT.PUT_LINE('a'); ELSIF x IS NULL THEN "
       "DBMS_OUTPUT.PUT_LINE('b'); ELSE DBMS_OUTPUT.PUT_LINE('c'); END IF; END;",
       "b\n"},
  });
}

TEST_F(Language, Exceptions) {
  expect_blocks({
      {"BEGIN RAISE NO_DATA_FOUND; EXCEPTION WHEN NO_DATA_FOUND THEN DBMS_OUTPUT.PUT_LINE(SQLCODE || ' ' || "
       "SQLERRM); "
       "END;",
       "100 no data found\n"},
      {"DECLARE e EXCEPTION; BEGIN RAISE e; EXCEPTION WHEN e THEN DBMS_OUTPUT.PUT_LINE(SQLCODE); END;",
       "1\n"},
      {"DECLARE e EXCEPTION; PRAGMA EXCEPTION_INIT(e, -20001); BEGIN RAISE_APPLICATION_ERROR(-20001, "
       "'limit'); "
       "EXCEPTION WHEN e THEN DBMS_OUTPUT.PUT_LINE(SQLCODE || ':' || SQLERRM); END;",
       "-20001:limit\n"},
      {"DECLARE e EXCEPTION; PRAGMA EXCEPTION_INIT(e, -20001); BEGIN RAISE e; END;", "error -20001"},
      {"BEGIN RAISE_APPLICATION_ERROR(-20002, 'x'); END;", "error -20002"},
      {"BEGIN RAISE_APPLICATION_ERROR(-1, 'x'); END;", "error -21000"},
      {"BEGIN BEGIN RAISE ZERO_DIVIDE; EXCEPTION WHEN OTHERS THEN DBMS_OUTPUT.PUT_LINE('inner'); RAISE; END; "
       "EXCEPTION WHEN ZERO_DIVIDE THEN DBMS_OUTPUT.PUT_LINE('outer ' || SQLCODE); END;",
       "inner\nouter -1476\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(SQLCODE || ' ' || SQLERRM); END;", "0 normal, successful completion\n"},
      {"BEGIN DECLARE s VARCHAR2(2) := 'abc'; BEGIN NULL; EXCEPTION WHEN OTHERS THEN "
       "DBMS_OUTPUT.PUT_LINE('own'); "
       "END; EXCEPTION WHEN VALUE_ERROR THEN DBMS_OUTPUT.PUT_LINE('outer'); END;",
       "outer\n"},
      {"BEGIN RAISE TOO_MANY_ROWS; EXCEPTION WHEN NO_DATA_FOUND OR TOO_MANY_ROWS THEN "
       "DBMS_OUTPUT.PUT_LINE(SQLCODE); "
       "END;",
       "-1422\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(DBMS_ASSERT.SIMPLE_SQL_NAME(' vor_1 ')); END;", "vor_1\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(DBMS_ASSERT.SIMPLE_SQL_NAME('a b')); END;", "error -44003"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(DBMS_ASSERT.SIMPLE_SQL_NAME('x; DROP TABLE t')); END;", "error -44003"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(DBMS_ASSERT.SIMPLE_SQL_NAME('\"Mixed Case\"')); END;", "\"Mixed Case\"\n"},
      {"DECLARE c INTEGER; BEGIN DBMS_SQL.CLOSE_CURSOR(c); END;", "error -1001"},
  });
}

TEST_F(Language, CallsWithNamedDefaultAndOutArguments) {
  executor_.compile(*parse_unit(
      "CREATE OR REPLACE PACKAGE p AS FUNCTION f(a IN NUMBER, b IN NUMBER DEFAULT 10) RETURN NUMBER; "
      "PROCEDURE io(x IN OUT NUMBER, y OUT VARCHAR2); PROCEDURE count_calls(n OUT NUMBER); END p;"));
  executor_.compile(*parse_unit(
      "CREATE OR REPLACE PACKAGE BODY p AS calls NUMBER := 0; "
      "FUNCTION helper(v NUMBER) RETURN NUMBER IS BEGIN calls := calls + 1; RETURN v * 100; END helper; "
      "FUNCTION f(a IN NUMBER, b IN NUMBER DEFAULT 10) RETURN NUMBER IS BEGIN RETURN helper(a) + b; END f; "
      "PROCEDURE io(x IN OUT NUMBER, y OUT VARCHAR2) IS BEGIN x := x + 1; y := 'out'; END io; "
      "PROCEDURE count_calls(n OUT NUMBER) IS BEGIN n := calls; END count_calls; END p;"));
  expect_prints({
      {"p.f(1)", "110"},
      {"p.f(1, 2)", "102"},
      {"p.f(b => 3, a => 2)", "203"},
      {"p.f(1, b => 5)", "105"},
  });
  expect_blocks({
      {"DECLARE x NUMBER := 1; y VARCHAR2(3); BEGIN p.io(x, y); DBMS_OUTPUT.PUT_LINE(x || y); END;",
       "2out\n"},
      {"DECLARE y VARCHAR2(3); BEGIN p.io(1, y); END;", "error -6503"},
      {"DECLARE x NUMBER := 1; y VARCHAR2(2); BEGIN p.io(x, y); END;", "error -6502"},
      {"DECLARE n NUMBER; BEGIN n := p.f(1); p.count_calls(n); DBMS_OUTPUT.PUT_LINE(n); END;", "5\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(p.helper(1)); END;", "error -6503"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(p.f()); END;", "error -6503"},
  });
}

TEST_F(Language, ABodyMustMatchItsSpecification) {
  executor_.compile(
      *parse_unit("CREATE PACKAGE q AS PROCEDURE a(x NUMBER); FUNCTION b RETURN NUMBER; END q;"));
  struct Case {
    const char* body;
    const char* message;  // "" when it compiles
  };
  const Case cases[] = {
      {"CREATE PACKAGE BODY q AS PROCEDURE a(x NUMBER) IS BEGIN NULL; END; "
       "FUNCTION b RETURN NUMBER IS BEGIN RETURN 1; END; END q;",
       ""},
      {"CREATE PACKAGE BODY q AS PROCEDURE a(x NUMBER) IS BEGIN NULL; END; END q;", "does not define B"},
      {"CREATE PACKAGE BODY q AS PROCEDURE a(y NUMBER) IS BEGIN NULL; END; "
       "FUNCTION b RETURN NUMBER IS BEGIN RETURN 1; END; END q;",
       "the body's A does not match"},
      {"CREATE PACKAGE BODY q AS PROCEDURE a(x VARCHAR2) IS BEGIN NULL; END; "
       "FUNCTION b RETURN NUMBER IS BEGIN RETURN 1; END; END q;",
       "the body's A does not match"},
      {"CREATE PACKAGE BODY nospec AS PROCEDURE a IS BEGIN NULL; END; END nospec;",
       "specification NOSPEC does not exist"},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      executor_.compile(*parse_unit(c.body));
    } catch (const CompileError& e) {
      message = e.what();
    }
    if (*c.message == '\0')
      EXPECT_EQ(message, "") << c.body;
    else
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST_F(Language, CompilingRefusesWhatTheExecutorDoesNotRun) {
  struct Case {
    const char* text;
    int line;
    const char* construct;
  };
  const Case cases[] = {
      {"BEGIN\n  CASE WHEN 1 = 1 THEN NULL; END CASE;\nEND;", 2, "CASE"},
      {"DECLARE\n  TYPE t IS TABLE OF NUMBER;\nBEGIN NULL; END;", 2, "TYPE declaration"},
      {"BEGIN\n  EXECUTE IMMEDIATE 'x';\nEND;", 2, "EXECUTE IMMEDIATE"},
      {"BEGIN GOTO x; END;", 1, "GOTO"},
      {"DECLARE\n\n  v t.c%TYPE;\nBEGIN NULL; END;", 3, "%TYPE"},
      {"BEGIN FOR r IN (SELECT 1 FROM dual) LOOP NULL; END LOOP; END;", 1, "inline SELECT"},
      {"DECLARE x CLOB; BEGIN NULL; END;", 1, "type CLOB"},
      {"BEGIN IF 'a' LIKE 'b' THEN NULL; END IF; END;", 1, "LIKE"},
      {"BEGIN SAVEPOINT a; END;", 1, "SAVEPOINT"},
      {"BEGIN\n CREATE TABLE x (a integer);\nEND;", 2, "static CREATE"},
      {"CREATE OR REPLACE TRIGGER t BEFORE INSERT ON x BEGIN NULL; END;", 1, "CREATE TRIGGER"},
      {"DECLARE PROCEDURE inner IS BEGIN NULL; END; BEGIN NULL; END;", 1, "nested routine"},
      {"BEGIN UPDATE t SET a = 1 RETURNING a INTO x; END;", 1, "RETURNING"},
      {"BEGIN NULL; END", 1, "expected ;"},
      {"BEGIN x := 'unterminated; END;", 1, "unterminated string"},
  };
  for (const Case& c : cases) {
    try {
      parse_unit(c.text);
      ADD_FAILURE() << "compiled: " << c.text;
    } catch (const CompileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.construct), std::string::npos) << e.what();
    }
  }
}

// The library's package, as it ships, compiles unchanged; so do the stored functions and the chain's
// key function.
TEST(PlsqlTexts, TheLibrarysTextsCompile) {
  tool::Library lib(BRINSQL_TEST_LIBRARY);
  std::string spec, body;
  for (const char* line : lib.header()) spec += line;
  for (const char* line : lib.body()) body += line;
  std::unique_ptr<Unit> s, b;
  ASSERT_NO_THROW(s = parse_unit(spec));
  ASSERT_NO_THROW(b = parse_unit(body));
  EXPECT_EQ(s->kind, UnitKind::Package);
  EXPECT_EQ(b->kind, UnitKind::PackageBody);
  EXPECT_EQ(b->name, "VOR4_BATCH_USER");
  EXPECT_NO_THROW(check_body_matches(*s, *b));
  int chain_functions = 0;
  for (const UpgradeStep& step : lib.upgrade())
    if (step.sqlText && std::string_view(step.sqlText).starts_with("CREATE OR REPLACE FUNCTION")) {
      EXPECT_NO_THROW(parse_unit(step.sqlText)) << step.sqlText;
      ++chain_functions;
    }
  EXPECT_EQ(chain_functions, 1);
}

}  // namespace
}  // namespace brinsql::plsql
