// The executor's transactions on a real server: statements undone alone, top-level calls undone on an
// unhandled exception, DDL through DBMS_SQL committing, the server's errors as native codes, the clock
// and the native SQL of the stand-in. What is committed is read from another session.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plsql_fixture.h"

namespace brinsql::test {
namespace {

// Runs PL/SQL blocks against small tables and compares the result code, the output and the rows
// that stay committed. The blocks go through run(), while tables are created and inspected over
// session_, so uncommitted work does not show in the checks. Several tests share one pattern: a
// table of cases, fresh tables for each case where the block changes data, then one block per
// case. Together they pin down when work is kept or undone, how row counts and error codes appear
// to the code, and that the executor and the server agree on dates and nulls.
class PlsqlTransactions : public PlsqlServerTest {
 protected:
  // Joins the values in ascending order, as in "1,2"; an empty table gives an empty string.
  std::string rows() {
    std::string out;
    for (const auto& r : session_->query("SELECT n FROM t ORDER BY n"))
      out += (out.empty() ? "" : ",") + r[0].value_or("null");
    return out;
  }
};

TEST_P(PlsqlTransactions, WhatStaysDone) {
  struct Case {
    const char* what;
    const char* body;  // of BEGIN ... END;
    int code;
    const char* committed;
  };
  // DBMS_SQL.PARSE already runs a DDL statement, so no EXECUTE follows. The DDL commits before it
  // starts: 3 survives the later ROLLBACK, the deleted 7 stays deleted, and 4 is kept even though
  // the DROP fails. Without DDL or COMMIT, an unhandled exception takes the work back, which
  // leaves 1 and removes 2.
  const Case cases[] = {
      {"a failing statement is undone alone, the transaction goes on",
       "INSERT INTO t VALUES (1); BEGIN INSERT INTO t VALUES (1); EXCEPTION WHEN DUP_VAL_ON_INDEX THEN NULL; "
       "END; "
       "INSERT INTO t VALUES (2);",
       0, "1,2"},
      {"an unhandled exception undoes the call's uncommitted work",
       "INSERT INTO t VALUES (1); COMMIT; INSERT INTO t VALUES (2); RAISE_APPLICATION_ERROR(-20005, 'stop');",
       -20005, "1"},
      {"an exception handled inside keeps the work",
       "INSERT INTO t VALUES (1); RAISE NO_DATA_FOUND; "
       "EXCEPTION WHEN NO_DATA_FOUND THEN INSERT INTO t VALUES (2);",
       0, "1,2"},
      {"ROLLBACK undoes what is not committed",
       "INSERT INTO t VALUES (5); ROLLBACK; INSERT INTO t VALUES (6);", 0, "6"},
      {"a CREATE through DBMS_SQL commits what came before",
       "INSERT INTO t VALUES (3); c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, 'CREATE TABLE u (x integer)', "
       "DBMS_SQL.V7); DBMS_SQL.CLOSE_CURSOR(c); ROLLBACK;",
       0, "3"},
      {"the DROP TABLE ends the transaction and so commits the delete",
       "INSERT INTO t VALUES (7); COMMIT; DELETE FROM t; c := DBMS_SQL.OPEN_CURSOR; "
       "DBMS_SQL.PARSE(c, 'DROP TABLE u', DBMS_SQL.V7); DBMS_SQL.CLOSE_CURSOR(c); ROLLBACK;",
       0, ""},
      {"a failing DDL has still committed the work before it",
       "INSERT INTO t VALUES (4); BEGIN c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, 'DROP TABLE "
       "no_such_table', "
       "DBMS_SQL.V7); EXCEPTION WHEN OTHERS THEN ROLLBACK; END;",
       0, "4"},
      {"the DDL's own failure reaches the caller",
       "c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, 'DROP TABLE no_such_table', DBMS_SQL.V7);", -942, ""},
  };
  for (const Case& c : cases) {
    // The tables are made anew because earlier cases commit rows and create u. The primary key is
    // what makes the repeated insert in the first case fail.
    session_->execute("DROP TABLE IF EXISTS t");
    session_->execute("CREATE TABLE t (n integer PRIMARY KEY)");
    session_->execute("DROP TABLE IF EXISTS u");
    // The case is recognised by words in its title, so rewording the title would leave its DROP
    // without a table u.
    if (std::string(c.what).find("DROP TABLE ends") != std::string::npos)
      session_->execute("CREATE TABLE u (x integer)");
    const BlockResult r = run(std::string("DECLARE c INTEGER; BEGIN ") + c.body + " END;");
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    EXPECT_EQ(rows(), c.committed) << c.what;
  }
}

// Inserts whose outcome the code does not read go to the server in batches; a failure among them still
// undoes that statement alone, keeps the ones before it and runs none after it.
TEST_P(PlsqlTransactions, AFailureAmongBatchedInserts) {
  struct Case {
    const char* what;
    const char* block;
    int code;
    const char* output;
    long rows, max;
  };
  // Row 1500 fails. With a commit at 1000, a handler after the loop still has rows 1001 to 1499 to
  // commit, giving 1499, while an unhandled error falls back to 1000. With a handler around each
  // insert, 2999 of 3000 rows remain. In the last case "done" must not appear, because the failure
  // has to surface before the line is written.
  const Case cases[] = {
      {"handled after the loop, then committed",
       "BEGIN FOR i IN 1 .. 3000 LOOP INSERT INTO t VALUES (i); IF i = 1000 THEN COMMIT; END IF; END LOOP; "
       "EXCEPTION WHEN OTHERS THEN DBMS_OUTPUT.PUT_LINE(SQLCODE); COMMIT; END;",
       0, "-2290\n", 1499, 1499},
      {"unhandled: the call's uncommitted work is undone",
       "BEGIN FOR i IN 1 .. 3000 LOOP INSERT INTO t VALUES (i); IF i = 1000 THEN COMMIT; END IF; END LOOP; "
       "END;",
       -2290, "", 1000, 1000},
      {"handled around each insert: only the failing row is missing",
       "BEGIN FOR i IN 1 .. 3000 LOOP BEGIN INSERT INTO t VALUES (i); EXCEPTION WHEN OTHERS THEN NULL; END; "
       "END LOOP; END;",
       0, "", 2999, 3000},
      {"a line of output waits for the inserts before it",
       "BEGIN FOR i IN 1 .. 1600 LOOP INSERT INTO t VALUES (i); END LOOP; DBMS_OUTPUT.PUT_LINE('done'); END;",
       -2290, "", 0, 0},
  };
  for (const Case& c : cases) {
    session_->execute("DROP TABLE IF EXISTS t");
    // The check constraint places the failure in the middle of a long series, with good inserts
    // before and after it.
    session_->execute("CREATE TABLE t (n integer PRIMARY KEY CHECK (n <> 1500))");
    const BlockResult r = run(c.block);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM t"), c.rows) << c.what;
    // max() over an empty table is null, so the coalesce gives the last case its 0.
    EXPECT_EQ(count("SELECT coalesce(max(n), 0) FROM t"), c.max) << c.what;
  }
}

TEST_P(PlsqlTransactions, TheImplicitCursor) {
  session_->execute("CREATE TABLE t (n integer PRIMARY KEY)");
  // The count is null before the first statement. The second insert adds 2 to 5, four rows; the
  // update moves 4 and 5, two rows; the delete matches none, which sets NOTFOUND without raising.
  // Five rows remain to be counted.
  const BlockResult r = run(
      "DECLARE n NUMBER; BEGIN\n"
      "  IF SQL%ROWCOUNT IS NULL THEN DBMS_OUTPUT.PUT_LINE('none yet'); END IF;\n"
      "  INSERT INTO t VALUES (1); DBMS_OUTPUT.PUT_LINE(SQL%ROWCOUNT);\n"
      "  INSERT INTO t SELECT g FROM generate_series(2, 5) g; DBMS_OUTPUT.PUT_LINE(SQL%ROWCOUNT);\n"
      "  UPDATE t SET n = n + 10 WHERE n > 3; DBMS_OUTPUT.PUT_LINE(SQL%ROWCOUNT);\n"
      "  DELETE FROM t WHERE n = 99; IF SQL%NOTFOUND THEN DBMS_OUTPUT.PUT_LINE('nothing deleted'); END IF;\n"
      "  SELECT count(*) INTO n FROM t; IF SQL%FOUND THEN DBMS_OUTPUT.PUT_LINE(n); END IF;\n"
      "  IF NOT SQL%ISOPEN THEN DBMS_OUTPUT.PUT_LINE('closed'); END IF;\n"
      "END;");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.output, "none yet\n1\n4\n2\nnothing deleted\n5\nclosed\n");
}

// What a statement did, as the code sees it, whatever the port does around the statement: the rows an
// UPDATE, a DELETE and DBMS_SQL changed, and the queue's own use of them.
TEST_P(PlsqlTransactions, RowCountsOfEveryKind) {
  session_->execute("CREATE TABLE rc (a integer)");
  session_->execute("INSERT INTO rc VALUES (1), (2), (3)");
  // The update turns 1, 2, 3 into 2, 3, 4, and the delete takes 3 and 4. One row is left for
  // DBMS_SQL to change, so its count of 1 cannot be mistaken for that of an earlier statement.
  BlockResult r =
      run("DECLARE c NUMBER; BEGIN\n"
          "  UPDATE rc SET a = a + 1; DBMS_OUTPUT.PUT_LINE('update ' || SQL%ROWCOUNT);\n"
          "  IF SQL%FOUND THEN DBMS_OUTPUT.PUT_LINE('found'); END IF;\n"
          "  DELETE FROM rc WHERE a > 2; DBMS_OUTPUT.PUT_LINE('delete ' || SQL%ROWCOUNT);\n"
          "  c := DBMS_SQL.OPEN_CURSOR; DBMS_SQL.PARSE(c, 'UPDATE rc SET a = 7', DBMS_SQL.NATIVE);\n"
          "  DBMS_OUTPUT.PUT_LINE('dbms_sql ' || DBMS_SQL.EXECUTE(c)); DBMS_SQL.CLOSE_CURSOR(c);\n"
          "  INSERT INTO rc VALUES (9); DBMS_OUTPUT.PUT_LINE('insert ' || SQL%ROWCOUNT);\n"
          "END;");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.output, "update 3\nfound\ndelete 2\ndbms_sql 1\ninsert 1\n");
  // The job is removed after its submission was committed, so REMOVE has to find a stored row; a
  // wrong row count there would look like a job that is not queued.
  r =
      run("DECLARE j NUMBER; BEGIN DBMS_JOB.SUBMIT(j, 'NULL;', SYSDATE); COMMIT; DBMS_JOB.REMOVE(j); COMMIT; "
          "DBMS_OUTPUT.PUT_LINE('removed'); END;");
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.output, "removed\n");
}

TEST_P(PlsqlTransactions, ServerErrorsAsNativeCodes) {
  session_->execute("CREATE TABLE parent (id integer PRIMARY KEY)");
  session_->execute(
      "CREATE TABLE child (id integer PRIMARY KEY, parent_id integer REFERENCES parent, name varchar(3) NOT "
      "NULL, "
      "amount numeric(3,1))");
  session_->execute("INSERT INTO parent VALUES (1)");
  session_->execute("INSERT INTO child VALUES (1, 1, 'a', 1)");
  struct Case {
    const char* statement;
    int code;
  };
  // Two codes are special: 100 is what SQLCODE gives for NO_DATA_FOUND, and 1 marks the statement
  // that succeeds. Of the values, 'long' has four characters for varchar(3), and 100 does not fit
  // numeric(3,1), which ends at 99.9. In the last case the join yields one row and the UNION ALL
  // adds a second, too many for INTO. The changing statements all fail, so the cases can share the
  // tables.
  const Case cases[] = {
      {"INSERT INTO child VALUES (1, 1, 'b', 1)", -1},
      {"INSERT INTO child VALUES (2, 1, NULL, 1)", -1400},
      {"INSERT INTO child VALUES (2, 9, 'b', 1)", -2291},
      {"DELETE FROM parent", -2292},
      {"INSERT INTO child VALUES (2, 1, 'long', 1)", -12899},
      {"INSERT INTO child VALUES (2, 1, 'b', 100)", -1438},
      {"DELETE FROM no_such_table", -942},
      {"UPDATE child SET no_such_column = 1", -904},
      {"SELECT 1 / 0 INTO n FROM DUAL", -1476},
      {"SELECT id INTO n FROM child WHERE id = 99", 100},
      {"SELECT parent.id INTO n FROM parent, child", 1},  // one row: no error
      {"SELECT id INTO n FROM parent, child", -918},
      {"SELECT c1.id INTO n FROM child c1, child c2, parent UNION ALL SELECT 2 FROM DUAL", -1422},
  };
  for (const Case& c : cases) {
    // The handler prints the code and ends normally, so the block itself returns 0 whatever the
    // statement did.
    const BlockResult r = run(std::string("DECLARE n NUMBER; BEGIN ") + c.statement +
                              "; EXCEPTION WHEN OTHERS THEN DBMS_OUTPUT.PUT_LINE(SQLCODE); END;");
    EXPECT_EQ(r.code, 0) << c.statement << ": " << r.message;
    EXPECT_EQ(r.output, c.code == 1 ? "" : fmt::format("{}\n", c.code)) << c.statement;
  }
}

TEST_P(PlsqlTransactions, TheClockAndTheNativeSqlOfTheStandIn) {
  start("2001-01-31 10:00:00");
  struct Case {
    const char* expression;  // evaluated by the executor and by the server
    const char* expected;
  };
  // ADD_MONTHS keeps to the month's end: 31 January gives 28 February, and a month on from there
  // gives 31 March, not the 28th. Fifteen days after 31 January is 15 February, an ordinary day,
  // which goes back to 15 January. A null joined to text counts as empty.
  const Case cases[] = {
      {"TO_CHAR(SYSDATE, 'YYYY-MM-DD HH24:MI:SS')", "2001-01-31 10:00:00"},
      {"TO_CHAR(SYSDATE + 1/24, 'YYYY-MM-DD HH24:MI:SS')", "2001-01-31 11:00:00"},
      {"TO_CHAR(SYSDATE - 0.5, 'YYYY-MM-DD HH24:MI:SS')", "2001-01-30 22:00:00"},
      {"TO_CHAR(ADD_MONTHS(SYSDATE, 1), 'YYYY-MM-DD HH24:MI:SS')", "2001-02-28 10:00:00"},
      {"TO_CHAR(ADD_MONTHS(ADD_MONTHS(SYSDATE, 1), 1), 'YYYY-MM-DD')", "2001-03-31"},
      {"TO_CHAR(ADD_MONTHS(SYSDATE, 13), 'YYYY-MM-DD')", "2002-02-28"},
      {"TO_CHAR(ADD_MONTHS(SYSDATE + 15, -1), 'YYYY-MM-DD')", "2001-01-15"},
      {"TO_CHAR((SYSDATE + 1.5) - SYSDATE)", "1.5"},
      {"NVL(NULL, 'x')", "x"},
      {"DECODE(2, 1, 'one', 2, 'two', 'other')", "two"},
      {"TO_CHAR(ROUND(((SYSDATE + 150 / 86400) - SYSDATE) * 86400))", "150"},
      {"'a' || NULL || 'b'", "ab"},
  };
  for (const Case& c : cases) {
    const BlockResult local = run(std::string("BEGIN DBMS_OUTPUT.PUT_LINE(") + c.expression + "); END;");
    // DECODE belongs to SQL and not to PL/SQL expressions, so for it only the server's answer is
    // compared.
    if (std::string(c.expression).find("DECODE") == std::string::npos) {
      EXPECT_EQ(local.output, std::string(c.expected) + "\n")
          << "executor: " << c.expression << " " << local.message;
    }
    // The same expression goes through a SELECT here, so the two evaluations must give the same
    // text.
    const BlockResult server = run(std::string("DECLARE v VARCHAR2(100); BEGIN SELECT ") + c.expression +
                                   " INTO v FROM DUAL; DBMS_OUTPUT.PUT_LINE(v); END;");
    EXPECT_EQ(server.output, std::string(c.expected) + "\n")
        << "server: " << c.expression << " " << server.message;
  }
}

TEST_P(PlsqlTransactions, CursorsAndBoundVariables) {
  session_->execute("CREATE TABLE t (n integer PRIMARY KEY, s varchar(10), d timestamp(0))");
  // The cursor opened at 2490 returns rows 2491 to 2500, hence a ROWCOUNT of 10, which is read
  // before CLOSE. The loop over big(0) adds up 1 to 2500, and 2500 * 2501 / 2 = 3126250. The last
  // SELECT puts a text of 19 characters into a variable of 10, so the block ends on an unhandled
  // error.
  const BlockResult r = run(R"(
DECLARE
  CURSOR big(low NUMBER) IS SELECT n, s FROM t WHERE n > low ORDER BY n;
  n NUMBER; s VARCHAR2(10); total NUMBER := 0; d DATE := TO_DATE('2001-03-15 14:30:00', 'YYYY-MM-DD HH24:MI:SS');
BEGIN
  FOR i IN 1 .. 2500 LOOP
    INSERT INTO t VALUES (i, 'v' || i, d + i);
  END LOOP;
  OPEN big(2490);
  LOOP
    FETCH big INTO n, s;
    EXIT WHEN big%NOTFOUND;
    DBMS_OUTPUT.PUT_LINE(n || ' ' || s);
  END LOOP;
  DBMS_OUTPUT.PUT_LINE(big%ROWCOUNT);
  CLOSE big;
  FOR rec IN big(0) LOOP
    total := total + rec.n;
  END LOOP;
  DBMS_OUTPUT.PUT_LINE(total);
  -- a PL/SQL name in a static statement is the variable (n here), not a column of the same name
  SELECT TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS') INTO s FROM t WHERE t.n = 1;
END;)");
  EXPECT_EQ(r.code, -6502) << r.message;  // the date text does not fit s
  // Lines written before the error are still delivered, although the inserted rows are undone.
  EXPECT_EQ(r.output,
            "2491 v2491\n2492 v2492\n2493 v2493\n2494 v2494\n2495 v2495\n2496 v2496\n2497 v2497\n"
            "2498 v2498\n2499 v2499\n2500 v2500\n10\n3126250\n");
  EXPECT_EQ(count("SELECT count(*) FROM t"), 0);  // undone with the call
}

BRINSQL_PLSQL_PORTS(PlsqlTransactions);

}  // namespace
}  // namespace brinsql::test
