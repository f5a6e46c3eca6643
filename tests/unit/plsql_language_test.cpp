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
  // The statement's text goes into the message, so a block that does reach the server shows which
  // statement it sent.
  Outcome run(const std::string& sql, const std::vector<Bind>&) override {
    throw ServerError("42P01", "no server: " + sql);
  }
  std::unique_ptr<RowStream> open(const std::string& sql, const std::vector<Bind>&) override {
    throw ServerError("42P01", "no server: " + sql);
  }
  void ddl(const std::string& sql) override { throw ServerError("42P01", "no server: " + sql); }
  // Settings and transaction calls succeed and change nothing, so only a call that carries a
  // statement can fail here.
  void configure(const std::string&) override {}
  void commit() override {}
  void rollback() override {}
  void mark() override {}
  void undo_to_mark() override {}
};

// Keeps the source text of units in memory, in place of a stored dictionary. A package and its
// body share a name, so the kind is part of the key and the two texts lie side by side.
class MemoryDictionary final : public Dictionary {
 public:
  // The lookup compares names exactly, case included, so a unit is found only under the spelling
  // it was stored with. An unknown unit gives nullopt, which differs from a unit stored with an
  // empty text.
  std::optional<std::string> source(const std::string& name, UnitKind kind) override {
    auto it = units_.find({name, kind});
    if (it == units_.end()) return std::nullopt;
    return it->second;
  }
  // Assignment through the index replaces an earlier text of the same name and kind, so compiling
  // a unit again leaves only the latest source.
  void store(const std::string& name, UnitKind kind, const std::string& source) override {
    units_[{name, kind}] = source;
  }

 private:
  std::map<std::pair<std::string, UnitKind>, std::string> units_;
};

// googletest builds a new fixture for each test, so packages and output do not carry over between
// tests. Within one test executor_ is shared, and package variables keep their values from one run
// to the next.
class Language : public ::testing::Test {
 protected:
  // options() is called while the fixture is still being built. That works because it uses only
  // the address of out_, which is declared before executor_ and so already exists.
  Language() : executor_(port_, dictionary_, options()) {}
  Options options() {
    Options o;
    o.schema = "s";
    // The clock stands still at a Thursday afternoon in March 2001. The date expectations are
    // computed from this instant, so changing it changes them too.
    o.clock = parse_iso_date("2001-03-15 14:30:00");
    o.out = &out_;
    return o;
  }

  // What the block prints, or "error CODE" for an unhandled exception.
  std::string run(const std::string& block) {
    // The stream is shared by the executors built on these options, so the text of the previous
    // block is dropped first.
    out_.str("");
    try {
      executor_.run_top(*parse_unit(block));
    } catch (const PlsqlError& e) {
      // What the block printed before it failed stays in front of the code, and no newline follows
      // the code. A block that prints 'a' and then divides by zero gives "a\nerror -1476".
      return out_.str() + "error " + std::to_string(e.code());
    }
    return out_.str();
  }
  // What the block prints, run by an executor of its own (DBMS_OUTPUT counts over an executor's life).
  std::string run_alone(const std::string& block) {
    out_.str("");
    // The second executor shares the port, the dictionary and the output stream with executor_,
    // but starts with its own output count and settings.
    Executor alone(port_, dictionary_, options());
    try {
      alone.run_top(*parse_unit(block));
    } catch (const PlsqlError& e) {
      return out_.str() + "error " + std::to_string(e.code());
    }
    return out_.str();
  }
  // PUT_LINE turns the value into text by the language's implicit conversion, so a number shows in
  // its default format, as .25 for 1 / 4.
  std::string print(const std::string& expression) {
    return run("BEGIN DBMS_OUTPUT.PUT_LINE(" + expression + "); END;");
  }

  // Only pointers are held. A c_str() of a temporary string is still valid inside expect_blocks,
  // because temporaries live to the end of the full expression that makes the call. Storing such a
  // Case beyond that call would leave it dangling.
  struct Case {
    const char* code;
    const char* expected;
  };
  // The newline of PUT_LINE is added here, so the expected texts leave it out. An expression that
  // raises cannot be listed, since the error text ends without a newline.
  void expect_prints(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(print(c.code), std::string(c.expected) + "\n") << c.code;
  }
  // The expected text is the whole output, newlines included, or ends in the error code when the
  // block fails.
  void expect_blocks(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
  }

  // The order of these members matters: executor_ comes last because its constructor is given the
  // other three, and it is destroyed first, while they still exist.
  NoServer port_;
  MemoryDictionary dictionary_;
  std::ostringstream out_;
  Executor executor_;
};

// The truth value of a condition: true, false or null.
std::string truth(const std::string& condition) {
  // The null branch must come first. IF takes a null condition as not true, so without that branch
  // a null would fall through to ELSE and print 'false'.
  return "DECLARE b BOOLEAN := " + condition +
         "; BEGIN IF b IS NULL THEN DBMS_OUTPUT.PUT_LINE('null'); ELSIF b THEN DBMS_OUTPUT.PUT_LINE('true'); "
         "ELSE DBMS_OUTPUT.PUT_LINE('false'); END IF; END;";
}

// An empty string is null, and a null operand decides nothing unless the other operand settles the
// result. 1 IN (2, NULL) is false OR null, hence null. 0 BETWEEN 1 AND NULL is false AND null,
// hence false, while 2 BETWEEN 1 AND NULL stays null. Concatenation ignores a null.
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

// A number is rounded to its scale first and checked against its precision afterwards. In
// NUMBER(3,1), 12.34 becomes 12.3 and fits, but 99.95 becomes 100.0, which needs four digits, and
// raises -6502. In the same way 9.5 overflows NUMBER(1) while -9.4 becomes -9. PLS_INTEGER ends at
// 2147483647 and reports overflow with a code of its own, -1426.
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
  // These stand apart from the table above because expect_prints appends a newline, which an error
  // text does not have.
  expect_blocks({{"BEGIN DBMS_OUTPUT.PUT_LINE(1 / 0); END;", "error -1476"},
                 {"BEGIN DBMS_OUTPUT.PUT_LINE(TO_NUMBER('abc')); END;", "error -6502"}});
}

// A date plus a number counts days, rounded to whole seconds: 1.5/86400 is one and a half seconds
// and moves the clock by two. ADD_MONTHS takes the last day of a month to the last day of the
// target month, so February 28 of 2001 becomes March 31. A day the target month lacks is pulled
// back, as January 30 to February 28.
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

// Positions start at 1, a start of 0 counts as 1, and a negative start counts from the end. SUBSTR
// past the end gives null, which is why NVL supplies 'none'. REPLACE with no third argument
// deletes the matches, and lengths and positions count characters, not bytes.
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

// REVERSE keeps the bounds in ascending order, and a range of 3 .. 1 runs no iteration. EXIT outer
// has to leave both loops: if it left only the inner one, n would pass 2 and the block would never
// end. A comparison with a null x is not true, so control moves on to ELSIF.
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
  // The specification is compiled before the body, since a body is checked against it. The
  // variable calls and the function helper are declared only in the body and so are private to the
  // package.
  executor_.compile(*parse_unit(
      "CREATE OR REPLACE PACKAGE p AS FUNCTION f(a IN NUMBER, b IN NUMBER DEFAULT 10) RETURN NUMBER; "
      "PROCEDURE io(x IN OUT NUMBER, y OUT VARCHAR2); PROCEDURE count_calls(n OUT NUMBER); END p;"));
  executor_.compile(*parse_unit(
      "CREATE OR REPLACE PACKAGE BODY p AS calls NUMBER := 0; "
      "FUNCTION helper(v NUMBER) RETURN NUMBER IS BEGIN calls := calls + 1; RETURN v * 100; END helper; "
      "FUNCTION f(a IN NUMBER, b IN NUMBER DEFAULT 10) RETURN NUMBER IS BEGIN RETURN helper(a) + b; END f; "
      "PROCEDURE io(x IN OUT NUMBER, y OUT VARCHAR2) IS BEGIN x := x + 1; y := 'out'; END io; "
      "PROCEDURE count_calls(n OUT NUMBER) IS BEGIN n := calls; END count_calls; END p;"));
  // helper multiplies by 100 and f adds b, which shows which argument went where: p.f(b => 3, a =>
  // 2) is 2 * 100 + 3 = 203, and p.f(1) uses the default 10 and gives 110. These four calls also
  // raise the package's counter to 4.
  expect_prints({
      {"p.f(1)", "110"},
      {"p.f(1, 2)", "102"},
      {"p.f(b => 3, a => 2)", "203"},
      {"p.f(1, b => 5)", "105"},
  });
  // An IN OUT argument must be a variable, so the literal 1 is refused, and 'out' does not fit a
  // VARCHAR2(2). The count of 5 is the four calls printed above plus the one in this block, so
  // adding or removing a call of p.f before it changes the expected number. The private helper
  // cannot be called from outside.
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

// A body has to define what its specification declares, with the same parameter names as well as
// types: renaming x to y is refused although the type is unchanged. Messages give unquoted names
// in upper case, hence B and NOSPEC.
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
    // Stays empty when the body compiles, so success and refusal are judged by the same checks
    // below.
    std::string message;
    try {
      executor_.compile(*parse_unit(c.body));
    } catch (const CompileError& e) {
      message = e.what();
    }
    // Searching for an empty text succeeds in whatever message came back, so a body that should
    // compile needs an exact comparison.
    if (*c.message == '\0')
      EXPECT_EQ(message, "") << c.body;
    else
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// The refusal comes from parse_unit, before anything runs, even where the construct stands in a
// branch or could never be reached.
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
      // If parsing returns normally, no exception reaches the checks in the handler, so the
      // failure has to be recorded here.
      ADD_FAILURE() << "compiled: " << c.text;
    } catch (const CompileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.construct), std::string::npos) << e.what();
    }
  }
}

// A chain of one operator is as long as the text: it runs without exhausting the stack. What nests
// (parentheses, signs, NOT, **, comparisons) is refused past a bound, with its line and column.
std::string repeated(const std::string& first, const std::string& then, int times) {
  // The first piece counts as one of the times, so repeated("1", "+1", 20000) has 20000 ones and
  // 19999 plus signs and sums to 20000. With a count below 1 the first piece is still returned.
  std::string s = first;
  for (int i = 1; i < times; ++i) s += then;
  return s;
}

TEST_F(Language, LongChainsRunAndDeepNestingIsRefused) {
  const std::string ones = repeated("1", "+1", 20000);
  const std::string text = repeated("'a'", "||'a'", 100000);
  const std::string ands = repeated("TRUE", " AND TRUE", 100000);
  const std::string ors = repeated("FALSE", " OR FALSE", 100000) + " OR NULL";
  // The first group is 2*3 - 5 = 1, the next 19998 groups are 1*3 - 5 = -2, and a final 1 is left
  // over. That makes 1 - 39996 + 1 = -39994.
  const std::string mixed = repeated("2", "*3-5+1", 20000);  // 2*3 - 5 + 1*3 - 5 + ... + 1
  // The 1/0 behind FALSE AND or TRUE OR must not be evaluated, or the block would end in -1476. A
  // null does not stop a chain, because a later FALSE or TRUE can still decide it. The operators
  // || and + have equal rank and go from left to right: 1 || 2 is 12, plus 3 is 15, and || 4 gives
  // 154. In the same way 'xy1' - 1 fails to convert.
  expect_blocks({
      {("DECLARE n NUMBER; BEGIN n := " + ones + "; DBMS_OUTPUT.PUT_LINE(n); END;").c_str(), "20000\n"},
      {("DECLARE s VARCHAR2(32767); BEGIN s := " + repeated("'a'", "||'a'", 30000) +
        "; DBMS_OUTPUT.PUT_LINE(LENGTH(s)); END;")
           .c_str(),
       "30000\n"},
      {("BEGIN DBMS_OUTPUT.PUT_LINE(LENGTH(" + text + ")); END;").c_str(), "100000\n"},
      {("BEGIN IF " + ands + " THEN DBMS_OUTPUT.PUT_LINE('t'); END IF; END;").c_str(), "t\n"},
      {truth(ors).c_str(), "null\n"},
      {truth("FALSE AND 1/0 = 1 AND " + ands).c_str(), "false\n"},
      {truth("NULL AND FALSE AND TRUE").c_str(), "false\n"},
      {truth("NULL AND TRUE AND TRUE").c_str(), "null\n"},
      {truth("TRUE OR 1/0 = 1 OR " + ors).c_str(), "true\n"},
      {truth("NULL OR FALSE OR TRUE").c_str(), "true\n"},
      {("BEGIN DBMS_OUTPUT.PUT_LINE(" + mixed + "); END;").c_str(), "-39994\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(1 || 2 + 3 || 4); END;", "154\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE('x' || NULL || 'y' || 1 - 1); END;", "error -6502"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(10 - 2 - 3 || '|' || 2 * 3 / 4); END;", "5|1.5\n"},
  });
  // The text is an owned string here, because the array outlives the expressions that build its
  // entries and a c_str() of a temporary would dangle.
  struct Case {
    std::string text;
    int line, column;
    const char* message;
  };
  // The column shows how deep parsing got. The first parenthesis stands in column 8, so column 206
  // is the 199th. For ** the first operator is in column 13 and they lie three apart, so 604 is
  // the 198th. For IS NULL, column 1614 is the 201st IS, so 200 are accepted. The minus signs are
  // kept apart by spaces because two together start a comment.
  const Case cases[] = {
      {"BEGIN\n  x := " + std::string(300, '(') + "1" + std::string(300, ')') + ";\nEND;", 2, 206,
       "nested too deeply"},
      {"BEGIN x := " + repeated("-", " -", 300) + "1; END;", 1, 406, "nested too deeply"},
      {"BEGIN x := " + repeated("NOT", " NOT", 300) + " TRUE; END;", 1, 800, "nested too deeply"},
      {"BEGIN x := " + repeated("2", "**2", 300) + "; END;", 1, 604, "nested too deeply"},
      {"BEGIN x := " + repeated("f(", "f(", 300) + "1" + std::string(300, ')') + "; END;", 1, 408,
       "nested too deeply"},
      {"BEGIN x := 1" + repeated(" IS NULL", " IS NULL", 300) + "; END;", 1, 1614, "too long"},
  };
  // Failure messages show only the first 60 characters, since these texts run to hundreds or
  // thousands.
  for (const Case& c : cases) {
    try {
      parse_unit(c.text);
      ADD_FAILURE() << "compiled: " << c.text.substr(0, 60);
    } catch (const CompileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text.substr(0, 60);
      EXPECT_EQ(e.column(), c.column) << c.text.substr(0, 60);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// VARCHAR2(n) counts characters, as SUBSTR, LENGTH and INSTR do; VARCHAR2(n BYTE) counts bytes.
TEST_F(Language, Varchar2LengthsCountCharacters) {
  // Greek letters take two bytes in UTF-8, so 'αβ' overflows 3 BYTE and exactly fills 4 BYTE,
  // while 'αβγ' fits a plain VARCHAR2(3). In the last case x and 1023 omegas make 2047 bytes. One
  // more omega would end at byte 2049, so the message keeps 1024 characters.
  expect_blocks({
      {"DECLARE s VARCHAR2(3); BEGIN s := 'αβγ'; DBMS_OUTPUT.PUT_LINE(s || LENGTH(s)); END;", "αβγ3\n"},
      {"DECLARE s VARCHAR2(3); BEGIN s := 'αβγδ'; END;", "error -6502"},
      {"DECLARE s VARCHAR2(3 CHAR) := '日本語'; BEGIN DBMS_OUTPUT.PUT_LINE(s); END;", "日本語\n"},
      {"DECLARE s VARCHAR2(3 BYTE); BEGIN s := 'αβ'; END;", "error -6502"},
      {"DECLARE s VARCHAR2(4 BYTE); BEGIN s := 'αβ'; DBMS_OUTPUT.PUT_LINE(s); END;", "αβ\n"},
      // The package's own pattern: a message of many bytes cut to the length of its column.
      {("DECLARE m VARCHAR2(240); BEGIN RAISE_APPLICATION_ERROR(-20001, '" + repeated("Ω", "Ω", 300) +
        "'); EXCEPTION WHEN OTHERS THEN m := SUBSTR(SQLERRM, 1, 240); DBMS_OUTPUT.PUT_LINE(LENGTH(m)); END;")
           .c_str(),
       "240\n"},
      {"DECLARE p VARCHAR2(5); BEGIN p := SUBSTR('αβγδεζη', 3, 5); DBMS_OUTPUT.PUT_LINE(p || INSTR(p, 'ε')); "
       "END;",
       "γδεζη3\n"},
      // A message is cut to 2048 bytes where a character begins.
      {("DECLARE m VARCHAR2(2048); BEGIN RAISE_APPLICATION_ERROR(-20001, 'x" + repeated("Ω", "Ω", 1500) +
        "'); EXCEPTION WHEN OTHERS THEN m := SQLERRM; DBMS_OUTPUT.PUT_LINE(LENGTH(m)); END;")
           .c_str(),
       "1024\n"},
  });
}

// NUMBER stays below 1e126 (beyond: -1426) and goes to zero below 1e-130; DATE stays within the years
// 1 to 9999 (beyond: -1841); ROUND and TRUNC take any places, at once.
TEST_F(Language, NumbersAndDatesHaveTheirRange) {
  // 4294967295 would wrap to -1 in a 32-bit integer, and ROUND(15, -1) is 20, so the expected 15
  // shows that the count of places is not cut down. A result below the range becomes zero at that
  // step: (1e-100) ** 2 is already 0 before the multiplication by 1e100. From March 2001, 95985
  // months (7998 years and 9 months) lead to December 9999.
  expect_prints({
      {"LENGTH(1e125 * 9.99)", "126"},
      {"LENGTH(1e-129 / 10)", "131"},
      {"1e-130 / 10", "0"},
      {"10 ** -200", "0"},
      {"2 ** -2", ".25"},
      {"(1e-100) ** 2 * 1e100", "0"},
      {"ROUND(15, 4294967295)", "15"},
      {"ROUND(15, -4294967295)", "0"},
      {"ROUND(15, 1e100 * 1e20)", "15"},
      {"TRUNC(1234.5, -2147483648)", "0"},
      {"TRUNC(1234.5678, 2147483647)", "1234.5678"},
      {"ROUND(1234.5678, -2)", "1200"},
      {"TO_CHAR(TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS'), 'YYYY-MM-DD HH24:MI:SS')",
       "9999-12-31 23:59:59"},
      {"TO_CHAR(ADD_MONTHS(SYSDATE, 95985), 'YYYY-MM-DD')", "9999-12-15"},
      {"TO_CHAR(TO_DATE('0001-01-01', 'YYYY-MM-DD'), 'YYYY-MM-DD')", "0001-01-01"},
  });
  // These step just past the limits reached above. In the third case the 38 nines have their last
  // digit at 1e88, so adding 1e88 carries through to exactly 1e126. One second after the end of
  // 9999 fails, as does month 95986. Year 0 is refused with a format, without one, and in an
  // implicit conversion from a string.
  expect_blocks({
      {"BEGIN DBMS_OUTPUT.PUT_LINE(1e125 * 1e125); END;", "error -1426"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(1e125 * 10); END;", "error -1426"},
      {("BEGIN DBMS_OUTPUT.PUT_LINE(9." + std::string(37, '9') + "e125 + 1e88); END;").c_str(),
       "error -1426"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(10 ** 200); END;", "error -1426"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(0 ** -1); END;", "error -1476"},
      {"DECLARE n NUMBER := 1e100; BEGIN n := n * n; EXCEPTION WHEN OTHERS THEN "
       "DBMS_OUTPUT.PUT_LINE(SQLCODE || ' ' || SQLERRM); END;",
       "-1426 numeric overflow\n"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(SYSDATE + 3000000); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(SYSDATE - 800000); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(SYSDATE + 1e30); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(TO_DATE('9999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS') + 1/86400); END;",
       "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(ADD_MONTHS(SYSDATE, 1e12)); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(ADD_MONTHS(SYSDATE, -1e12)); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(ADD_MONTHS(SYSDATE, 95986)); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(ADD_MONTHS(SYSDATE, -24015)); END;", "error -1841"},
      {"BEGIN DBMS_OUTPUT.PUT_LINE(TO_DATE('0000-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS')); END;",
       "error -1841"},
      {"DECLARE d DATE; BEGIN d := '0000-01-01 00:00:00'; END;", "error -1841"},
      {"DECLARE d DATE; BEGIN d := TO_DATE('0000-06-30'); END;", "error -1841"},
  });
}

// DBMS_OUTPUT holds a limited number of bytes (ORU-10027) and a line of at most 32767 (ORU-10028).
TEST_F(Language, OutputHasABufferLimit) {
  // With its newline the line takes 100 bytes. The counter in the block ends the loop after 20001
  // lines, so the test finishes even if no limit is enforced.
  const std::string line99(99, 'x');
  EXPECT_EQ(run_alone("DECLARE n NUMBER := 0; BEGIN LOOP DBMS_OUTPUT.PUT_LINE('" + line99 +
                      "'); n := n + 1; EXIT WHEN n > 20000; END LOOP; END;")
                .substr(Options::kDefaultOutputLimit),
            "error -20000");
  // run_alone clears the stream only before it runs, so the output is still there. Its size equals
  // the limit exactly: the line that was refused left nothing behind.
  EXPECT_EQ(out_.str().size(), Options::kDefaultOutputLimit);
  const std::string line29(29, 'y');
  std::string lines;
  for (int i = 0; i < 66; ++i) lines += line29 + "\n";  // 66 lines of 30 bytes fit in 2000
  EXPECT_EQ(run_alone("BEGIN DBMS_OUTPUT.ENABLE(2000); LOOP DBMS_OUTPUT.PUT_LINE('" + line29 +
                      "'); END LOOP; END;"),
            lines + "error -20000");
}

// ENABLE brings its argument into a range: 10 is raised to 2000 and 1e9 lowered to 1000000. No
// argument gives 20000, while an explicit NULL gives 1000000 and replaces an earlier 2000. In the
// last case the second PUT would make a line of 40000 bytes, over the limit for one line.
TEST_F(Language, OutputLimitMessagesAndSizes) {
  struct Case {
    // Written without the closing END, which is added when the block is run.
    std::string block;
    const char* message;  // the error of the first PUT or PUT_LINE that fails
  };
  const std::string big(20000, 'z');
  const Case cases[] = {
      {"BEGIN DBMS_OUTPUT.ENABLE(2000); LOOP DBMS_OUTPUT.PUT('ab'); END LOOP;",
       "ORU-10027: buffer overflow, limit of 2000 bytes"},
      {"BEGIN DBMS_OUTPUT.ENABLE(10); LOOP DBMS_OUTPUT.PUT_LINE('ab'); END LOOP;",
       "ORU-10027: buffer overflow, limit of 2000 bytes"},
      {"BEGIN DBMS_OUTPUT.ENABLE; LOOP DBMS_OUTPUT.PUT_LINE('ab'); END LOOP;",
       "ORU-10027: buffer overflow, limit of 20000 bytes"},
      {"BEGIN DBMS_OUTPUT.ENABLE(1e9); LOOP DBMS_OUTPUT.PUT_LINE('" + std::string(999, 'a') + "'); END LOOP;",
       "ORU-10027: buffer overflow, limit of 1000000 bytes"},
      {"BEGIN DBMS_OUTPUT.ENABLE(2000); DBMS_OUTPUT.ENABLE(NULL); LOOP DBMS_OUTPUT.PUT_LINE('" +
           std::string(999, 'a') + "'); END LOOP;",
       "ORU-10027: buffer overflow, limit of 1000000 bytes"},
      {"BEGIN LOOP DBMS_OUTPUT.PUT('" + big + "'); END LOOP;",
       "ORU-10028: line length overflow, limit of 32767 bytes per line"},
  };
  for (const Case& c : cases) {
    // A new executor for each case keeps the size set by one ENABLE, and the bytes already
    // counted, out of the next.
    Executor alone(port_, dictionary_, options());
    try {
      alone.run_top(*parse_unit(c.block + " END;"));
      ADD_FAILURE() << "ran: " << c.block.substr(0, 60);
    } catch (const PlsqlError& e) {
      // Both kinds of overflow carry the code -20000, so only the message tells a full buffer from
      // an overlong line.
      EXPECT_EQ(e.code(), -20000) << c.block.substr(0, 60);
      EXPECT_STREQ(e.what(), c.message) << c.block.substr(0, 60);
    }
  }
}

// A script's COMMIT or ROLLBACK is a unit of its own that runs as a block of it; END and the server's
// own transaction statements are refused where they stand; a block that does not lex is still a block.
TEST(PlsqlScripts, TransactionUnitsAndTextsThatDoNotLex) {
  struct Case {
    const char* text;
    int line, column;  // 0: it parses as a block of one statement
    const char* message;
  };
  const Case cases[] = {
      {"COMMIT;", 0, 0, ""},
      {"commit work", 0, 0, ""},
      {"ROLLBACK;\n", 0, 0, ""},
      {"\nEND;", 2, 1, "END without the BEGIN"},
      {"ROLLBACK TO SAVEPOINT a;", 1, 10, "not supported"},
      {"SAVEPOINT a;", 1, 1, "SAVEPOINT is not supported"},
      {"START TRANSACTION;", 1, 1, "START TRANSACTION is not supported"},
      {"ABORT;", 1, 1, "ABORT is not supported"},
      {"BEGIN\n  x := 'unterminated;\nEND;", 2, 8, "unterminated string"},
      {"DECLARE /* never closed\nBEGIN NULL; END;", 1, 9, "unterminated comment"},
      {"BEGIN x := \"Name; END;", 1, 12, "unterminated quoted name"},
      {"CREATE OR REPLACE PACKAGE p AS\n\n  c CONSTANT VARCHAR2(3) := 'x;\nEND p;", 3, 29, "unterminated"},
  };
  for (const Case& c : cases) {
    // Refused texts must be recognized as units as well, so that the parser reports them with a
    // position.
    EXPECT_TRUE(is_plsql_unit(c.text)) << c.text;
    try {
      auto u = parse_unit(c.text);
      EXPECT_EQ(c.line, 0) << c.text;
      // These two checks stop the test on failure, because the lines after them use the block and
      // its first statement.
      ASSERT_EQ(u->kind, UnitKind::Block);
      ASSERT_EQ(u->block->body.size(), 1U);
      // Only COMMIT and ROLLBACK texts are expected to get this far, so a leading C or c is enough
      // to tell which statement should result.
      EXPECT_EQ(u->block->body[0]->kind,
                std::string_view(c.text).find_first_of("Cc") == 0 ? StmtKind::Commit : StmtKind::Rollback);
    } catch (const CompileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(e.column(), c.column) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Plain SQL is not taken for a unit, even when it contains a string that never closes.
  for (const char* sql :
       {"INSERT INTO t VALUES ('x')", "SET search_path TO x", "UPDATE t SET a = 'unterminated"})
    EXPECT_FALSE(is_plsql_unit(sql)) << sql;
}

// The library's package, as it ships, compiles unchanged; so do the stored functions and the chain's
// key function.
TEST(PlsqlTexts, TheLibrarysTextsCompile) {
  tool::Library lib(BRINSQL_TEST_LIBRARY);
  std::string spec, body;
  // The pieces are joined as they stand, with no separator added between them.
  for (const char* line : lib.header()) spec += line;
  for (const char* line : lib.body()) body += line;
  std::unique_ptr<Unit> s, b;
  // A failure here or on the next line ends the test, since both units are dereferenced below.
  ASSERT_NO_THROW(s = parse_unit(spec));
  ASSERT_NO_THROW(b = parse_unit(body));
  EXPECT_EQ(s->kind, UnitKind::Package);
  EXPECT_EQ(b->kind, UnitKind::PackageBody);
  EXPECT_EQ(b->name, "VOR4_BATCH_USER");
  // Compares the two parsed units directly, without an executor or a dictionary.
  EXPECT_NO_THROW(check_body_matches(*s, *b));
  int chain_functions = 0;
  // A step may have no SQL text, and the null check must come first because a string_view cannot
  // be built from a null pointer.
  for (const UpgradeStep& step : lib.upgrade())
    if (step.sqlText && std::string_view(step.sqlText).starts_with("CREATE OR REPLACE FUNCTION")) {
      EXPECT_NO_THROW(parse_unit(step.sqlText)) << step.sqlText;
      ++chain_functions;
    }
  // The exact count keeps the loop from passing without parsing anything, as it would if no step
  // began with that prefix. Adding another function to the upgrade steps means raising this
  // number.
  EXPECT_EQ(chain_functions, 1);
}

}  // namespace
}  // namespace brinsql::plsql
