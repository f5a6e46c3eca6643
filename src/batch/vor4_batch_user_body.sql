-- =================================================================================
-- VOR4_BATCH_USER BODY
-- =================================================================================

-- Every statement that reads or writes the repository, or creates, fills or drops a
-- table, is built here as text and run through DBMS_SQL, parsed with DBMS_SQL.V7.
-- Repository objects are written as <VOR_SCHEMA>.name; the token is replaced by the
-- caller's repository schema just before each statement is parsed, and only after
-- that schema has been accepted as a simple SQL name. Report time stamps, which name
-- the generated tables, views and packages, must be exactly twelve digits.
--
-- Identifiers, run numbers, states, error codes and sizes are written into the text
-- as numbers; dates, error messages, the number of frequency units and the text that
-- a WHERE clause compares are bound. Lines of one statement are joined with CHR(10).
--
-- Failures are reported as server errors only. A failed run records the error code
-- and the first 240 characters of the message in the run's own row.
--
-- Errors raised by the package itself: -20001 when a query reaches the owner's row
-- fetch limit, -20002 for a report time stamp that is not twelve digits, -20003 for a
-- frequency that does not move a report's next run date forward.

CREATE OR REPLACE PACKAGE BODY VOR4_BATCH_USER AS

-- Global Batch States
BATCH_STATE_SUBMITTED          CONSTANT NUMBER(1) := 1;
BATCH_STATE_IN_PROGRESS        CONSTANT NUMBER(1) := 2;
BATCH_STATE_SUBMISSION_ERROR   CONSTANT NUMBER(1) := 3;
BATCH_STATE_RUN_ERROR          CONSTANT NUMBER(1) := 4;
BATCH_STATE_REPORT_DELETED     CONSTANT NUMBER(1) := 5;
BATCH_STATE_VOR_CHANGED        CONSTANT NUMBER(1) := 6;
BATCH_STATE_EXPIRED            CONSTANT NUMBER(1) := 7;
BATCH_STATE_ROW_LIMIT          CONSTANT NUMBER(1) := 8;
BATCH_STATE_READY              CONSTANT NUMBER(1) := 9;

-- =====================================================================
-- PROCEDURE: DynamicExecute
-- DESCRIPTION: Parses and executes one statement text on a cursor of its
--              own. The count that EXECUTE returns is ignored, since DDL and
--              anonymous blocks have none.
-- TRANSACTIONS: None of its own; DDL ends the caller's transaction.
-- =====================================================================
PROCEDURE DynamicExecute (sqlStatement IN VARCHAR2)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);
   DBMS_SQL.CLOSE_CURSOR(cursorId);
END DynamicExecute;

-- =====================================================================
-- PROCEDURE: ReplaceVORSchema
-- DESCRIPTION: Replaces every <VOR_SCHEMA> token of a statement text, in
--              place, by the repository schema. The schema name must pass
--              DBMS_ASSERT.SIMPLE_SQL_NAME first, so that no caller can
--              change what a statement does through it.
-- =====================================================================
PROCEDURE ReplaceVORSchema (vorSchemaName IN VARCHAR2,
                            sqlStatement  IN OUT VARCHAR2)
IS
   schemaName VARCHAR2(128);
BEGIN
   schemaName := DBMS_ASSERT.SIMPLE_SQL_NAME(vorSchemaName);
   sqlStatement := REPLACE(sqlStatement, '<VOR_SCHEMA>', schemaName);
END ReplaceVORSchema;

-- =====================================================================
-- PROCEDURE: SetStatusExpired
-- DESCRIPTION: Sets a run to BATCH_STATE_EXPIRED.
-- TRANSACTIONS: No commit and no handler; SetExpiredRuns commits or rolls
--               back each run.
-- =====================================================================
PROCEDURE SetStatusExpired (vorSchemaName    IN VARCHAR2,
                            batchReportRunId IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_EXPIRED)
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);
END SetStatusExpired;

-- =====================================================================
-- PROCEDURE: SetStatusSubmissionError
-- DESCRIPTION: Sets a run to BATCH_STATE_SUBMISSION_ERROR after the next
--              run of its report could not be scheduled.
-- TRANSACTIONS: No commit; the update stays in the caller's transaction.
--               Every error is swallowed.
-- =====================================================================
PROCEDURE SetStatusSubmissionError (vorSchemaName    IN VARCHAR2,
                                    batchReportRunId IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_SUBMISSION_ERROR)
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);
EXCEPTION
   WHEN OTHERS THEN
      RETURN;
END SetStatusSubmissionError;

-- =====================================================================
-- PROCEDURE: SetBatchReportCompletionInfo
-- DESCRIPTION: Records a run's elapsed time in whole seconds, then the
--              report's next run date and job number. Called without the
--              last two arguments it clears both on the report.
-- TRANSACTIONS: Commits after the elapsed time whatever throwException
--               says, and after the report update unless throwException is
--               TRUE. On an error it re-raises when throwException is TRUE
--               and returns normally otherwise.
-- =====================================================================
PROCEDURE SetBatchReportCompletionInfo (vorSchemaName    IN VARCHAR2,
                                        batchReportId    IN NUMBER,
                                        batchReportRunId IN NUMBER,
                                        startDate        IN DATE,
                                        throwException   IN BOOLEAN DEFAULT FALSE,
                                        nextRunDate      IN DATE DEFAULT NULL,
                                        jobNo            IN NUMBER DEFAULT NULL)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   jobValue      VARCHAR2(50);
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;

   -- The seconds from startDate until now, 86400 to a day, rounded.
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_act_elap_time = round(to_number((SYSDATE - :startDate) * 86400), 0)'
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.BIND_VARIABLE(cursorId, ':startDate', startDate);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   COMMIT;

   IF jobNo IS NULL THEN
      jobValue := 'NULL';
   ELSE
      jobValue := TO_CHAR(jobNo);
   END IF;

   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_batch_reports'
      || CHR(10) || 'SET br_next_run_date = :nextRunDate,'
      || CHR(10) || '    br_job_id = ' || jobValue
      || CHR(10) || 'WHERE br_id = ' || TO_CHAR(batchReportId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.BIND_VARIABLE(cursorId, ':nextRunDate', nextRunDate);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   IF NOT throwException THEN
      COMMIT;
   END IF;
EXCEPTION
   WHEN OTHERS THEN
      IF throwException THEN
         RAISE;
      END IF;
END SetBatchReportCompletionInfo;

-- =====================================================================
-- PROCEDURE: SetStatusReady
-- DESCRIPTION: Sets a run to BATCH_STATE_READY once it has completed.
-- TRANSACTIONS: No commit; ScheduleRun commits. Every error is swallowed.
-- =====================================================================
PROCEDURE SetStatusReady (vorSchemaName    IN VARCHAR2,
                          batchReportRunId IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_READY)
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);
EXCEPTION
   WHEN OTHERS THEN
      RETURN;
END SetStatusReady;

-- =====================================================================
-- PROCEDURE: DropTable
-- DESCRIPTION: Drops one result table, unqualified, so in the schema that
--              owns this package. The name must be a simple SQL name.
-- TRANSACTIONS: DROP TABLE ends the caller's transaction.
-- =====================================================================
PROCEDURE DropTable (tableName IN VARCHAR2)
IS
   dropStatement VARCHAR2(50);
BEGIN
   dropStatement := 'DROP TABLE ' || DBMS_ASSERT.SIMPLE_SQL_NAME(tableName);
   DynamicExecute(dropStatement);
END DropTable;

-- =====================================================================
-- PROCEDURE: DeleteBatchQueryEntries
-- DESCRIPTION: Drops every result table of a run and deletes the row that
--              records it among the result tables.
-- TRANSACTIONS: Each DROP TABLE commits the delete of its row. A table that
--               cannot be dropped, or whose row cannot be deleted, is rolled
--               back and skipped. An error of the query itself is raised.
-- =====================================================================
PROCEDURE DeleteBatchQueryEntries (vorSchemaName    IN VARCHAR2,
                                   batchReportRunId IN NUMBER)
IS
   queryCursorId     INTEGER;
   deleteCursorId    INTEGER;
   rowsProcessed     INTEGER;
   sqlStatement      VARCHAR2(2000);
   batchQueryTableId NUMBER;
   tableName         VARCHAR2(128);
BEGIN
   queryCursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT bqt_id, bqt_table_name'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_bq_tables'
      || CHR(10) || 'WHERE bqt_brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(queryCursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(queryCursorId, 1, batchQueryTableId);
   DBMS_SQL.DEFINE_COLUMN(queryCursorId, 2, tableName, 128);
   rowsProcessed := DBMS_SQL.EXECUTE(queryCursorId);

   -- One delete, parsed once, bound and executed per result table.
   deleteCursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'DELETE FROM <VOR_SCHEMA>.vor4_bq_tables'
      || CHR(10) || 'WHERE bqt_id = :batchQueryTableId';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(deleteCursorId, sqlStatement, DBMS_SQL.V7);

   LOOP
      EXIT WHEN DBMS_SQL.FETCH_ROWS(queryCursorId) = 0;
      DBMS_SQL.COLUMN_VALUE(queryCursorId, 1, batchQueryTableId);
      DBMS_SQL.COLUMN_VALUE(queryCursorId, 2, tableName);
      BEGIN
         DBMS_SQL.BIND_VARIABLE(deleteCursorId, ':batchQueryTableId', batchQueryTableId);
         rowsProcessed := DBMS_SQL.EXECUTE(deleteCursorId);
         -- The DROP TABLE ends the transaction and so commits the delete.
         DropTable(tableName);
      EXCEPTION
         WHEN OTHERS THEN
            ROLLBACK;
      END;
   END LOOP;

   DBMS_SQL.CLOSE_CURSOR(queryCursorId);
   DBMS_SQL.CLOSE_CURSOR(deleteCursorId);
END DeleteBatchQueryEntries;

-- =====================================================================
-- PROCEDURE: SetStatusRowLimit
-- DESCRIPTION: Sets a run to BATCH_STATE_ROW_LIMIT after one of its
--              queries reached the owner's row fetch limit, and removes the
--              run's result tables.
-- TRANSACTIONS: Commits the state before the tables are removed, so the
--               state survives a failure while removing them. Every error
--               is swallowed.
-- =====================================================================
PROCEDURE SetStatusRowLimit (vorSchemaName    IN VARCHAR2,
                             batchReportRunId IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_ROW_LIMIT)
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);

   COMMIT;

   DeleteBatchQueryEntries(vorSchemaName, batchReportRunId);
EXCEPTION
   WHEN OTHERS THEN
      RETURN;
END SetStatusRowLimit;

-- =====================================================================
-- PROCEDURE: SetStatusRunError
-- DESCRIPTION: Sets a run to BATCH_STATE_RUN_ERROR with the server's error
--              code and the first 240 characters of its message, and
--              removes the run's result tables.
-- TRANSACTIONS: Commits the state before the tables are removed. Every
--               error is swallowed.
-- =====================================================================
PROCEDURE SetStatusRunError (vorSchemaName    IN VARCHAR2,
                             batchReportRunId IN NUMBER,
                             sqlCode          IN NUMBER,
                             sqlErrm          IN VARCHAR2)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(32767);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_RUN_ERROR) || ','
      || CHR(10) || '    brr_svr_err_code = ' || TO_CHAR(sqlCode) || ','
      || CHR(10) || '    brr_svr_err_text = :sqlErrm'
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(batchReportRunId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);

   -- The message is bound, never written into the text.
   cursorId := DBMS_SQL.OPEN_CURSOR;
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.BIND_VARIABLE(cursorId, ':sqlErrm', SUBSTR(sqlErrm, 1, 240));
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   COMMIT;

   DeleteBatchQueryEntries(vorSchemaName, batchReportRunId);
EXCEPTION
   WHEN OTHERS THEN
      RETURN;
END SetStatusRunError;

-- =====================================================================
-- PROCEDURE: InitializeJobNextRun
-- DESCRIPTION: Clears a report's job number and next run date, which takes
--              the report off the schedule. The job queue is not touched:
--              the job that is running is the report's only one.
-- TRANSACTIONS: Commits. On any error it rolls back and returns normally.
-- =====================================================================
PROCEDURE InitializeJobNextRun (vorSchemaName IN VARCHAR2,
                                batchReportId IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_batch_reports'
      || CHR(10) || 'SET br_job_id = NULL,'
      || CHR(10) || '    br_next_run_date = NULL'
      || CHR(10) || 'WHERE br_id = ' || TO_CHAR(batchReportId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);

   COMMIT;
EXCEPTION
   WHEN OTHERS THEN
      ROLLBACK;
END InitializeJobNextRun;

-- =====================================================================
-- FUNCTION: IsReportValid
-- DESCRIPTION: Returns FALSE when the report must not run: one of its runs
--              says that the repository changed under it, or all of its
--              runs say that it was deleted (also when it has no runs at
--              all). An invalid report is taken off the schedule.
-- TRANSACTIONS: Only InitializeJobNextRun commits. A failing count is
--               raised with nothing written.
-- =====================================================================
FUNCTION IsReportValid (vorSchemaName IN VARCHAR2,
                        batchReportId IN NUMBER)
   RETURN BOOLEAN
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   changedRuns   NUMBER;
   deletedRuns   NUMBER;
   allRuns       NUMBER;
   reportValid   BOOLEAN := TRUE;
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;

   -- Runs that the repository changed under.
   sqlStatement := 'SELECT COUNT(*)'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_batch_reports br, <VOR_SCHEMA>.vor4_br_runs brr'
      || CHR(10) || 'WHERE br.br_id = ' || TO_CHAR(batchReportId)
      || CHR(10) || 'AND br.br_id = brr.brr_br_id'
      || CHR(10) || 'AND brr.brr_state = ' || TO_CHAR(BATCH_STATE_VOR_CHANGED);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, changedRuns);
   rowsProcessed := DBMS_SQL.EXECUTE_AND_FETCH(cursorId);
   DBMS_SQL.COLUMN_VALUE(cursorId, 1, changedRuns);

   IF changedRuns > 0 THEN
      reportValid := FALSE;
   ELSE
      -- Runs that say the report was deleted.
      sqlStatement := 'SELECT COUNT(*)'
         || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_br_runs'
         || CHR(10) || 'WHERE brr_br_id = ' || TO_CHAR(batchReportId)
         || CHR(10) || 'AND brr_state = ' || TO_CHAR(BATCH_STATE_REPORT_DELETED);
      ReplaceVORSchema(vorSchemaName, sqlStatement);
      DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
      DBMS_SQL.DEFINE_COLUMN(cursorId, 1, deletedRuns);
      rowsProcessed := DBMS_SQL.EXECUTE_AND_FETCH(cursorId);
      DBMS_SQL.COLUMN_VALUE(cursorId, 1, deletedRuns);

      -- All runs of the report.
      sqlStatement := 'SELECT COUNT(*)'
         || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_br_runs'
         || CHR(10) || 'WHERE brr_br_id = ' || TO_CHAR(batchReportId);
      ReplaceVORSchema(vorSchemaName, sqlStatement);
      DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
      DBMS_SQL.DEFINE_COLUMN(cursorId, 1, allRuns);
      rowsProcessed := DBMS_SQL.EXECUTE_AND_FETCH(cursorId);
      DBMS_SQL.COLUMN_VALUE(cursorId, 1, allRuns);

      -- Equal counts, 0 and 0 included, leave nothing that may run.
      IF deletedRuns = allRuns THEN
         reportValid := FALSE;
      END IF;
   END IF;

   DBMS_SQL.CLOSE_CURSOR(cursorId);

   IF NOT reportValid THEN
      InitializeJobNextRun(vorSchemaName, batchReportId);
   END IF;

   RETURN reportValid;
END IsReportValid;

-- =====================================================================
-- PROCEDURE: GetUserLimits
-- DESCRIPTION: Returns the report owner's user name, batch commit size and
--              row fetch limit. NULL limits are returned as NULL. When the
--              report or its owner is missing it raises NO_DATA_FOUND.
-- TRANSACTIONS: No commit and no handler.
-- =====================================================================
PROCEDURE GetUserLimits (vorSchemaName IN VARCHAR2,
                         batchReportId IN NUMBER,
                         userName      OUT VARCHAR2,
                         commitSize    OUT NUMBER,
                         rowFetchLimit OUT NUMBER)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   ownerCommit   NUMBER;
   ownerLimit    NUMBER;
   ownerName     VARCHAR2(128);
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT eu.eu_batch_cmt_sz, eu.eu_row_fetch_lmt, eu.eu_username'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_vor_users eu, <VOR_SCHEMA>.vor4_batch_reports br'
      || CHR(10) || 'WHERE br.br_id = ' || TO_CHAR(batchReportId)
      || CHR(10) || 'AND br.br_eu_id = eu.eu_id';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, ownerCommit);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 2, ownerLimit);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 3, ownerName, 128);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   IF DBMS_SQL.FETCH_ROWS(cursorId) = 0 THEN
      DBMS_SQL.CLOSE_CURSOR(cursorId);
      RAISE NO_DATA_FOUND;
   END IF;

   DBMS_SQL.COLUMN_VALUE(cursorId, 1, ownerCommit);
   DBMS_SQL.COLUMN_VALUE(cursorId, 2, ownerLimit);
   DBMS_SQL.COLUMN_VALUE(cursorId, 3, ownerName);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   commitSize := ownerCommit;
   rowFetchLimit := ownerLimit;
   userName := ownerName;
END GetUserLimits;

-- =====================================================================
-- PROCEDURE: SetExpiredRuns
-- DESCRIPTION: Expires the ready runs of every report of one owner whose
--              run date lies more than the report's expiry days in the
--              past. A NULL expiry or run date never expires. The result
--              tables of an expired run stay.
-- TRANSACTIONS: Commits after each expired run. A run that cannot be
--               updated is rolled back and skipped; an error of the query
--               itself is raised.
-- =====================================================================
PROCEDURE SetExpiredRuns (vorSchemaName IN VARCHAR2,
                          userName      IN VARCHAR2)
IS
   cursorId         INTEGER;
   rowsProcessed    INTEGER;
   sqlStatement     VARCHAR2(2000);
   batchReportRunId NUMBER;
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT brr.brr_id'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_br_runs brr,'
      || CHR(10) || '     <VOR_SCHEMA>.vor4_batch_reports br,'
      || CHR(10) || '     <VOR_SCHEMA>.vor4_vor_users eu'
      || CHR(10) || 'WHERE br.br_id = brr.brr_br_id'
      || CHR(10) || 'AND eu.eu_id = br.br_eu_id'
      || CHR(10) || 'AND eu.eu_username = :userName'
      || CHR(10) || 'AND brr.brr_state = ' || TO_CHAR(BATCH_STATE_READY)
      || CHR(10) || 'AND brr.brr_run_date + br.br_expiry < SYSDATE';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.BIND_VARIABLE(cursorId, ':userName', userName);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, batchReportRunId);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   LOOP
      EXIT WHEN DBMS_SQL.FETCH_ROWS(cursorId) = 0;
      DBMS_SQL.COLUMN_VALUE(cursorId, 1, batchReportRunId);
      BEGIN
         SetStatusExpired(vorSchemaName, batchReportRunId);
         COMMIT;
      EXCEPTION
         WHEN OTHERS THEN
            ROLLBACK;
      END;
   END LOOP;

   DBMS_SQL.CLOSE_CURSOR(cursorId);
END SetExpiredRuns;

-- =====================================================================
-- PROCEDURE: SetBatchReportRunInProgress
-- DESCRIPTION: Opens the run that is about to execute: the report's run
--              with the highest run number, whatever its state, goes to
--              BATCH_STATE_IN_PROGRESS with the current date as run date.
--              Returns its run number, then its identifier.
-- TRANSACTIONS: Commits. On an error the run found, if any, is set to
--               BATCH_STATE_RUN_ERROR and the error is raised again, so
--               that the run procedure skips the queries.
-- =====================================================================
PROCEDURE SetBatchReportRunInProgress (vorSchemaName    IN VARCHAR2,
                                       batchReportId    IN NUMBER,
                                       batchReportRunNo OUT NUMBER,
                                       batchReportRunId OUT NUMBER)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   runId         NUMBER := NULL;
   runNo         NUMBER := NULL;
   errorCode     NUMBER;
   errorText     VARCHAR2(240);
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT brr_id, brr_run_number'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'WHERE brr_br_id = ' || TO_CHAR(batchReportId)
      || CHR(10) || 'ORDER BY brr_run_number DESC';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, runId);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 2, runNo);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   IF DBMS_SQL.FETCH_ROWS(cursorId) = 0 THEN
      DBMS_SQL.CLOSE_CURSOR(cursorId);
      RAISE NO_DATA_FOUND;
   END IF;
   DBMS_SQL.COLUMN_VALUE(cursorId, 1, runId);
   DBMS_SQL.COLUMN_VALUE(cursorId, 2, runNo);

   sqlStatement := 'UPDATE <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || 'SET brr_state = ' || TO_CHAR(BATCH_STATE_IN_PROGRESS) || ','
      || CHR(10) || '    brr_run_date = SYSDATE'
      || CHR(10) || 'WHERE brr_id = ' || TO_CHAR(runId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   COMMIT;

   batchReportRunNo := runNo;
   batchReportRunId := runId;
EXCEPTION
   WHEN OTHERS THEN
      errorCode := SQLCODE;
      errorText := SUBSTR(SQLERRM, 1, 240);
      SetStatusRunError(vorSchemaName, runId, errorCode, errorText);
      RAISE;
END SetBatchReportRunInProgress;

-- =====================================================================
-- FUNCTION: CreateObjectPrefix
-- DESCRIPTION: Returns the name prefix of a query's objects: VOR4_B, the
--              report's time stamp, Q and the query's number. The time
--              stamp must be exactly twelve digits, since it becomes part
--              of object names in statements.
-- =====================================================================
FUNCTION CreateObjectPrefix (timeStamp    IN VARCHAR2,
                             batchQueryNo IN NUMBER)
   RETURN VARCHAR2
IS
   objectPrefix VARCHAR2(30);
BEGIN
   IF timeStamp IS NULL
      OR LENGTH(timeStamp) != 12
      OR TRANSLATE(timeStamp, '0123456789', '0000000000') != '000000000000'
   THEN
      RAISE_APPLICATION_ERROR(-20002, 'Report time stamp is not twelve digits');
   END IF;

   objectPrefix := 'VOR4_B' || timeStamp || 'Q' || TO_CHAR(batchQueryNo);
   RETURN objectPrefix;
END CreateObjectPrefix;

-- =====================================================================
-- FUNCTION: CreateTableName
-- DESCRIPTION: Returns the name of a query's result table for one run: the
--              object prefix, R and the run number. A name longer than the
--              30 characters of a server name raises VALUE_ERROR here.
-- =====================================================================
FUNCTION CreateTableName (timeStamp        IN VARCHAR2,
                          batchQueryNo     IN NUMBER,
                          batchReportRunNo IN NUMBER)
   RETURN VARCHAR2
IS
   tableName VARCHAR2(30);
BEGIN
   tableName := CreateObjectPrefix(timeStamp, batchQueryNo)
      || 'R' || TO_CHAR(batchReportRunNo);
   RETURN tableName;
END CreateTableName;

-- =====================================================================
-- PROCEDURE: CreateTableSQL
-- DESCRIPTION: Forms a result table's name and its CREATE TABLE statement
--              from the column definitions that the run procedure passes.
-- =====================================================================
PROCEDURE CreateTableSQL (timeStamp        IN VARCHAR2,
                          batchQueryNo     IN NUMBER,
                          batchReportRunNo IN NUMBER,
                          createTableCols  IN VARCHAR2,
                          tableName        OUT VARCHAR2,
                          createTableSQL   OUT VARCHAR2)
IS
   resultTableName VARCHAR2(30);
BEGIN
   resultTableName := CreateTableName(timeStamp, batchQueryNo, batchReportRunNo);
   tableName := resultTableName;
   createTableSQL := 'CREATE TABLE ' || resultTableName
      || ' (' || createTableCols || ')';
END CreateTableSQL;

-- =====================================================================
-- FUNCTION: InsertBatchQueryTable
-- DESCRIPTION: Records a query's result table for a run among the result
--              tables, creates the table and returns its name. userName is
--              not used.
-- TRANSACTIONS: The CREATE TABLE commits the new row together with the
--               caller's open work. On any error the run is set to
--               BATCH_STATE_RUN_ERROR, which drops the run's result tables,
--               and the error is raised again.
-- =====================================================================
FUNCTION InsertBatchQueryTable (vorSchemaName    IN VARCHAR2,
                                timeStamp        IN VARCHAR2,
                                userName         IN VARCHAR2,
                                batchReportRunId IN NUMBER,
                                batchReportRunNo IN NUMBER,
                                batchQueryId     IN NUMBER,
                                batchQueryNo     IN NUMBER,
                                createTableCols  IN VARCHAR2)
   RETURN VARCHAR2
IS
   tableName       VARCHAR2(30);
   createStatement VARCHAR2(32767);
   sqlStatement    VARCHAR2(2000);
   errorCode       NUMBER;
   errorText       VARCHAR2(240);
BEGIN
   CreateTableSQL(timeStamp, batchQueryNo, batchReportRunNo, createTableCols,
                  tableName, createStatement);

   sqlStatement := 'INSERT INTO <VOR_SCHEMA>.vor4_bq_tables'
      || CHR(10) || '(bqt_id, bqt_bq_id, bqt_brr_id, bqt_table_name,'
      || CHR(10) || ' bqt_element_state, bqt_created_by, bqt_created_date)'
      || CHR(10) || 'VALUES (<VOR_SCHEMA>.vor4_id_seq.nextval, '
      || TO_CHAR(batchQueryId) || ', ' || TO_CHAR(batchReportRunId) || ','
      || CHR(10) || '        ''' || tableName || ''', 0, USER, SYSDATE)';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);

   DynamicExecute(createStatement);

   RETURN tableName;
EXCEPTION
   WHEN OTHERS THEN
      errorCode := SQLCODE;
      errorText := SUBSTR(SQLERRM, 1, 240);
      SetStatusRunError(vorSchemaName, batchReportRunId, errorCode, errorText);
      RAISE;
END InsertBatchQueryTable;

-- =====================================================================
-- FUNCTION: GetViewName
-- DESCRIPTION: Returns the name of a query's base view (V1) when base is
--              TRUE, else of its summary view (V2). The scheduling tool
--              creates both in the schema that owns this package.
-- =====================================================================
FUNCTION GetViewName (timeStamp    IN VARCHAR2,
                      batchQueryNo IN NUMBER,
                      base         IN BOOLEAN)
   RETURN VARCHAR2
IS
   viewName VARCHAR2(30);
BEGIN
   IF base THEN
      viewName := CreateObjectPrefix(timeStamp, batchQueryNo) || 'V1';
   ELSE
      viewName := CreateObjectPrefix(timeStamp, batchQueryNo) || 'V2';
   END IF;
   RETURN viewName;
END GetViewName;

-- =====================================================================
-- FUNCTION: GetSummaryState
-- DESCRIPTION: Returns the state of a summary. On any error, a missing
--              summary included, it returns 4, the failed state.
-- =====================================================================
FUNCTION GetSummaryState (vorSchemaName IN VARCHAR2,
                          sumoId        IN NUMBER)
   RETURN NUMBER
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   summaryState  NUMBER;
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT ems_state'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_summary_objs'
      || CHR(10) || 'WHERE sumo_id = ' || TO_CHAR(sumoId);
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, summaryState);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   IF DBMS_SQL.FETCH_ROWS(cursorId) = 0 THEN
      RAISE NO_DATA_FOUND;
   END IF;
   DBMS_SQL.COLUMN_VALUE(cursorId, 1, summaryState);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   RETURN summaryState;
EXCEPTION
   WHEN OTHERS THEN
      IF cursorId IS NOT NULL AND DBMS_SQL.IS_OPEN(cursorId) THEN
         DBMS_SQL.CLOSE_CURSOR(cursorId);
      END IF;
      RETURN 4;
END GetSummaryState;

-- =====================================================================
-- FUNCTION: UseSummary
-- DESCRIPTION: Returns TRUE when a query may read its summary view: it has
--              a summary, and the summary's state is 3 or 6. Without a
--              summary the state is not read.
-- =====================================================================
FUNCTION UseSummary (vorSchemaName IN VARCHAR2,
                     sumoId        IN NUMBER)
   RETURN BOOLEAN
IS
   summaryState NUMBER;
BEGIN
   IF sumoId IS NULL THEN
      RETURN FALSE;
   END IF;

   summaryState := GetSummaryState(vorSchemaName, sumoId);
   IF summaryState = 3 OR summaryState = 6 THEN
      RETURN TRUE;
   END IF;
   RETURN FALSE;
END UseSummary;

-- =====================================================================
-- PROCEDURE: TryExecuteQuery
-- DESCRIPTION: Copies the query's summary view, or else its base view, row
--              by row into the result table through one generated block.
--              The block commits every commitSize rows, counted from the
--              first, and at the end, and raises error -20001 when the
--              count of rows reaches rowFetchLimit.
-- TRANSACTIONS: Row limit: ROLLBACK, BATCH_STATE_ROW_LIMIT, raise again.
--               Other error from the summary view: ROLLBACK and fill the
--               same table from the base view instead, emptied first.
--               Other error from the base view: ROLLBACK,
--               BATCH_STATE_RUN_ERROR, raise again.
-- =====================================================================
PROCEDURE TryExecuteQuery (vorSchemaName      IN VARCHAR2,
                           timeStamp          IN VARCHAR2,
                           batchReportRunId   IN NUMBER,
                           batchQueryId       IN NUMBER,
                           batchQueryNo       IN NUMBER,
                           resultSetTableName IN VARCHAR2,
                           insertStatement    IN VARCHAR2,
                           commitSize         IN NUMBER,
                           rowFetchLimit      IN NUMBER,
                           sumoId             IN NUMBER,
                           summaryUsed        IN BOOLEAN DEFAULT TRUE)
IS
   ExceededRow    EXCEPTION;
   PRAGMA EXCEPTION_INIT (ExceededRow, -20001);
   viewName       VARCHAR2(30);
   fillBlock      VARCHAR2(32767);
   sqlStatement   VARCHAR2(2000);
   summaryAttempt BOOLEAN := FALSE;
   errorCode      NUMBER;
   errorText      VARCHAR2(240);
BEGIN
   IF summaryUsed AND UseSummary(vorSchemaName, sumoId) THEN
      summaryAttempt := TRUE;
      viewName := GetViewName(timeStamp, batchQueryNo, FALSE);
   ELSE
      viewName := GetViewName(timeStamp, batchQueryNo, TRUE);
   END IF;

   -- A retry after a failed summary attempt starts from an empty table,
   -- since that attempt may have committed some of its rows.
   IF NOT summaryUsed THEN
      sqlStatement := 'DELETE FROM ' || resultSetTableName;
      DynamicExecute(sqlStatement);
   END IF;

   fillBlock := 'DECLARE'
      || CHR(10) || '   Rows_Processed INTEGER := 0;'
      || CHR(10) || '   Exceeded_Row   EXCEPTION;'
      || CHR(10) || '   PRAGMA EXCEPTION_INIT (Exceeded_Row, -20001);'
      || CHR(10) || '   CURSOR c1 IS'
      || CHR(10) || '   SELECT * FROM ' || viewName || ';'
      || CHR(10) || 'BEGIN'
      || CHR(10) || '   FOR batch_rec IN c1 LOOP'
      || CHR(10) || '       INSERT INTO ' || resultSetTableName
      || ' VALUES(' || insertStatement || ');';

   IF commitSize IS NOT NULL AND commitSize > 0 THEN
      fillBlock := fillBlock
         || CHR(10) || '       IF MOD(Rows_Processed, ' || TO_CHAR(commitSize) || ') = 0 THEN'
         || CHR(10) || '           COMMIT;'
         || CHR(10) || '       END IF;';
   END IF;

   fillBlock := fillBlock
      || CHR(10) || '       Rows_Processed := Rows_Processed + 1;';

   IF rowFetchLimit IS NOT NULL AND rowFetchLimit > 0 THEN
      fillBlock := fillBlock
         || CHR(10) || '       IF Rows_Processed = ' || TO_CHAR(rowFetchLimit) || ' THEN'
         || CHR(10) || '           RAISE Exceeded_Row;'
         || CHR(10) || '       END IF;';
   END IF;

   fillBlock := fillBlock
      || CHR(10) || '   END LOOP;'
      || CHR(10) || '   COMMIT;'
      || CHR(10) || '   EXCEPTION'
      || CHR(10) || '       WHEN Exceeded_Row THEN'
      || CHR(10) || '           ROLLBACK;'
      || CHR(10) || '           RAISE;'
      || CHR(10) || '       WHEN OTHERS THEN'
      || CHR(10) || '           ROLLBACK;'
      || CHR(10) || '           RAISE;'
      || CHR(10) || 'END;';

   DynamicExecute(fillBlock);
EXCEPTION
   WHEN ExceededRow THEN
      -- A summary attempt that reaches the limit is not retried.
      ROLLBACK;
      SetStatusRowLimit(vorSchemaName, batchReportRunId);
      RAISE;
   WHEN OTHERS THEN
      errorCode := SQLCODE;
      errorText := SUBSTR(SQLERRM, 1, 240);
      ROLLBACK;
      IF summaryAttempt THEN
         TryExecuteQuery(vorSchemaName, timeStamp, batchReportRunId, batchQueryId,
                         batchQueryNo, resultSetTableName, insertStatement,
                         commitSize, rowFetchLimit, sumoId, FALSE);
      ELSE
         SetStatusRunError(vorSchemaName, batchReportRunId, errorCode, errorText);
         RAISE;
      END IF;
END TryExecuteQuery;

-- =====================================================================
-- PROCEDURE: ExecuteQuery
-- DESCRIPTION: Runs one query of a report for one run: records and
--              creates its result table, then fills it. userName is not
--              used.
-- TRANSACTIONS: No handler of its own: both steps record the run's failure
--               before they raise.
-- =====================================================================
PROCEDURE ExecuteQuery (vorSchemaName    IN VARCHAR2,
                        timeStamp        IN VARCHAR2,
                        batchReportRunId IN NUMBER,
                        batchReportRunNo IN NUMBER,
                        userName         IN VARCHAR2,
                        batchQueryId     IN NUMBER,
                        batchQueryNo     IN NUMBER,
                        createTableCols  IN VARCHAR2,
                        insertStatement  IN VARCHAR2,
                        commitSize       IN NUMBER,
                        rowFetchLimit    IN NUMBER,
                        sumoId           IN NUMBER DEFAULT NULL)
IS
   resultSetTableName VARCHAR2(30);
BEGIN
   resultSetTableName := InsertBatchQueryTable(vorSchemaName, timeStamp, userName,
                                               batchReportRunId, batchReportRunNo,
                                               batchQueryId, batchQueryNo,
                                               createTableCols);

   TryExecuteQuery(vorSchemaName, timeStamp, batchReportRunId, batchQueryId,
                   batchQueryNo, resultSetTableName, insertStatement,
                   commitSize, rowFetchLimit, sumoId);
END ExecuteQuery;

-- =====================================================================
-- FUNCTION: IsRescheduled
-- DESCRIPTION: Reads a report's schedule. Returns FALSE when the report is
--              not refreshed automatically, else TRUE; returns the decoded
--              frequency expression, the number of units and the date for
--              which the current job was scheduled. A missing report raises
--              NO_DATA_FOUND.
-- =====================================================================
FUNCTION IsRescheduled (vorSchemaName        IN VARCHAR2,
                        batchReportId        IN NUMBER,
                        refreshFrequencyUnit IN OUT VARCHAR2,
                        numFrequencyUnits    OUT NUMBER,
                        nextRunDate          IN OUT DATE)
   RETURN BOOLEAN
IS
   cursorId       INTEGER;
   rowsProcessed  INTEGER;
   sqlStatement   VARCHAR2(2000);
   unitCount      NUMBER;
   unitExpression VARCHAR2(240);
   scheduledDate  DATE;
   autoRefresh    NUMBER;
BEGIN
   cursorId := DBMS_SQL.OPEN_CURSOR;
   sqlStatement := 'SELECT br.br_num_freq_units, rfu.rfu_sql_expression,'
      || CHR(10) || '       br.br_next_run_date, br.br_auto_refresh'
      || CHR(10) || 'FROM <VOR_SCHEMA>.vor4_batch_reports br, <VOR_SCHEMA>.vor4_freq_units rfu'
      || CHR(10) || 'WHERE br.br_id = ' || TO_CHAR(batchReportId)
      || CHR(10) || 'AND br.br_rfu_id = rfu.rfu_id';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, unitCount);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 2, unitExpression, 240);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 3, scheduledDate);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 4, autoRefresh);
   rowsProcessed := DBMS_SQL.EXECUTE(cursorId);

   IF DBMS_SQL.FETCH_ROWS(cursorId) = 0 THEN
      DBMS_SQL.CLOSE_CURSOR(cursorId);
      RAISE NO_DATA_FOUND;
   END IF;

   DBMS_SQL.COLUMN_VALUE(cursorId, 1, unitCount);
   DBMS_SQL.COLUMN_VALUE(cursorId, 2, unitExpression);
   DBMS_SQL.COLUMN_VALUE(cursorId, 3, scheduledDate);
   DBMS_SQL.COLUMN_VALUE(cursorId, 4, autoRefresh);
   DBMS_SQL.CLOSE_CURSOR(cursorId);

   -- The stored expression is an SQL string literal with its bind variables
   -- marked by an ampersand. Quote pairs become a question mark, the other
   -- quotes go, question marks become quotes, ampersands become colons.
   unitExpression := REPLACE(unitExpression, '''''', '?');
   unitExpression := REPLACE(unitExpression, '''');
   unitExpression := REPLACE(unitExpression, '?', '''');
   unitExpression := REPLACE(unitExpression, CHR(38), ':');

   refreshFrequencyUnit := unitExpression;
   numFrequencyUnits := unitCount;
   nextRunDate := scheduledDate;

   -- Without automatic refresh the report is not scheduled again.
   IF autoRefresh = 0 THEN
      RETURN FALSE;
   END IF;
   RETURN TRUE;
END IsRescheduled;

-- =====================================================================
-- PROCEDURE: CalculateNextRunDate
-- DESCRIPTION: Steps calcRunDate forward by the frequency expression, one
--              step after another, until it lies after the current time,
--              so the schedule keeps its rhythm and missed runs are
--              skipped. A start date of NULL, or a step that does not move
--              the date forward, raises error -20003 rather than looping
--              for ever.
-- =====================================================================
PROCEDURE CalculateNextRunDate (refreshFrequencyUnit IN VARCHAR2,
                                numFrequencyUnits    IN NUMBER,
                                calcRunDate          IN OUT DATE)
IS
   cursorId      INTEGER;
   rowsProcessed INTEGER;
   sqlStatement  VARCHAR2(2000);
   steppedDate   DATE;
BEGIN
   IF calcRunDate IS NULL THEN
      RAISE_APPLICATION_ERROR(-20003, 'Report has no next run date to step from');
   END IF;

   sqlStatement := 'SELECT ' || refreshFrequencyUnit || ' FROM DUAL';
   cursorId := DBMS_SQL.OPEN_CURSOR;
   DBMS_SQL.PARSE(cursorId, sqlStatement, DBMS_SQL.V7);
   DBMS_SQL.DEFINE_COLUMN(cursorId, 1, steppedDate);

   -- Each step starts from the previous step's result, never from a multiple of
   -- the interval, so month arithmetic is applied one step at a time.
   LOOP
      DBMS_SQL.BIND_VARIABLE(cursorId, ':bind_num_units', numFrequencyUnits);
      DBMS_SQL.BIND_VARIABLE(cursorId, ':bind_date', calcRunDate);
      rowsProcessed := DBMS_SQL.EXECUTE(cursorId);
      rowsProcessed := DBMS_SQL.FETCH_ROWS(cursorId);
      DBMS_SQL.COLUMN_VALUE(cursorId, 1, steppedDate);

      IF steppedDate IS NULL OR steppedDate <= calcRunDate THEN
         RAISE_APPLICATION_ERROR(-20003, 'Report frequency does not move the run date forward');
      END IF;

      calcRunDate := steppedDate;
      EXIT WHEN calcRunDate > SYSDATE;
   END LOOP;

   DBMS_SQL.CLOSE_CURSOR(cursorId);
END CalculateNextRunDate;

-- =====================================================================
-- PROCEDURE: InsertBatchReportRunSubmitted
-- DESCRIPTION: Adds the report's next run, numbered one above the run just
--              executed, in BATCH_STATE_SUBMITTED.
-- TRANSACTIONS: No commit; an existing run of that number makes the insert
--               fail on the run number key.
-- =====================================================================
PROCEDURE InsertBatchReportRunSubmitted (vorSchemaName           IN VARCHAR2,
                                         batchReportId           IN NUMBER,
                                         currentbatchReportRunNo IN NUMBER)
IS
   sqlStatement VARCHAR2(2000);
BEGIN
   sqlStatement := 'INSERT INTO <VOR_SCHEMA>.vor4_br_runs'
      || CHR(10) || '(brr_id, brr_br_id, brr_run_number, brr_state,'
      || CHR(10) || ' brr_element_state, brr_created_by, brr_created_date)'
      || CHR(10) || 'VALUES (<VOR_SCHEMA>.vor4_id_seq.nextval, '
      || TO_CHAR(batchReportId) || ', '
      || TO_CHAR(currentbatchReportRunNo + 1) || ', '
      || TO_CHAR(BATCH_STATE_SUBMITTED) || ','
      || CHR(10) || '        0, USER, SYSDATE)';
   ReplaceVORSchema(vorSchemaName, sqlStatement);
   DynamicExecute(sqlStatement);
END InsertBatchReportRunSubmitted;

-- =====================================================================
-- PROCEDURE: SubmitJob
-- DESCRIPTION: Queues a job that runs the report's own package once, at
--              runDate, and returns the job's number. The time stamp must
--              be exactly twelve digits, since it names the package.
-- TRANSACTIONS: No commit: the submission belongs to the caller's
--               transaction. The caller stores the number on the report.
-- =====================================================================
PROCEDURE SubmitJob (jobNo     OUT NUMBER,
                     timeStamp IN VARCHAR2,
                     runDate   IN DATE)
IS
   jobText  VARCHAR2(50);
   newJobNo BINARY_INTEGER;
BEGIN
   IF timeStamp IS NULL
      OR LENGTH(timeStamp) != 12
      OR TRANSLATE(timeStamp, '0123456789', '0000000000') != '000000000000'
   THEN
      RAISE_APPLICATION_ERROR(-20002, 'Report time stamp is not twelve digits');
   END IF;

   jobText := 'VOR4_BATCH_PACKAGE' || timeStamp || '.RUN;';
   DBMS_JOB.SUBMIT(newJobNo, jobText, runDate);
   jobNo := newJobNo;
END SubmitJob;

-- =====================================================================
-- PROCEDURE: RemoveJob
-- DESCRIPTION: Takes a job out of the job queue. The report's row is not
--              touched: the caller clears its job number.
-- TRANSACTIONS: No commit. An error is swallowed when handleExceptions is
--               TRUE and raised again otherwise.
-- =====================================================================
PROCEDURE RemoveJob (jobNo            IN NUMBER,
                     handleExceptions IN BOOLEAN DEFAULT FALSE)
IS
BEGIN
   DBMS_JOB.REMOVE(jobNo);
EXCEPTION
   WHEN OTHERS THEN
      IF handleExceptions THEN
         RETURN;
      END IF;
      RAISE;
END RemoveJob;

-- =====================================================================
-- PROCEDURE: SetNextDate
-- DESCRIPTION: Moves a queued job to another date. Only the queue changes:
--              the report's next run date is the caller's to update.
-- TRANSACTIONS: No commit and no handler.
-- =====================================================================
PROCEDURE SetNextDate (jobNo    IN NUMBER,
                       nextDate IN DATE)
IS
BEGIN
   DBMS_JOB.NEXT_DATE(jobNo, nextDate);
END SetNextDate;

-- =====================================================================
-- PROCEDURE: ScheduleRun
-- DESCRIPTION: Ends a run. Without automatic refresh it marks the run
--              ready, unless it failed, records its elapsed time and clears
--              the report's schedule. With automatic refresh it also steps
--              the next run date forward, queues the next job, adds the
--              next run and records both on the report.
-- TRANSACTIONS: Commits. When queuing the next run fails: ROLLBACK, the new
--               job is removed, the elapsed time is recorded and the report's
--               schedule cleared, the run goes to BATCH_STATE_SUBMISSION_ERROR
--               in the caller's transaction, and nothing is raised. Errors
--               while reading the schedule or stepping the date are raised
--               with nothing written.
-- =====================================================================
PROCEDURE ScheduleRun (vorSchemaName    IN VARCHAR2,
                       timeStamp        IN VARCHAR2,
                       batchReportId    IN NUMBER,
                       batchReportRunId IN NUMBER,
                       batchReportRunNo IN NUMBER,
                       error            IN BOOLEAN,
                       startDate        IN DATE)
IS
   refreshFrequencyUnit VARCHAR2(240);
   numFrequencyUnits    NUMBER;
   nextRunDate          DATE;
   jobNo                NUMBER := NULL;
BEGIN
   IF NOT IsRescheduled(vorSchemaName, batchReportId, refreshFrequencyUnit,
                        numFrequencyUnits, nextRunDate) THEN
      IF NOT error THEN
         SetStatusReady(vorSchemaName, batchReportRunId);
         COMMIT;
      END IF;
      SetBatchReportCompletionInfo(vorSchemaName, batchReportId, batchReportRunId,
                                   startDate);
      RETURN;
   END IF;

   CalculateNextRunDate(refreshFrequencyUnit, numFrequencyUnits, nextRunDate);

   BEGIN
      SubmitJob(jobNo, timeStamp, nextRunDate);
      InsertBatchReportRunSubmitted(vorSchemaName, batchReportId, batchReportRunNo);
      IF NOT error THEN
         SetStatusReady(vorSchemaName, batchReportRunId);
      END IF;
      -- Its first commit, after the elapsed time, also commits the job, the
      -- next run and the ready state.
      SetBatchReportCompletionInfo(vorSchemaName, batchReportId, batchReportRunId,
                                   startDate, TRUE, nextRunDate, jobNo);
      COMMIT;
   EXCEPTION
      WHEN OTHERS THEN
         ROLLBACK;
         -- The new job may already be committed; without a number this fails quietly.
         RemoveJob(jobNo, TRUE);
         SetBatchReportCompletionInfo(vorSchemaName, batchReportId, batchReportRunId,
                                      startDate);
         -- Not committed here: the state stays in the caller's transaction.
         SetStatusSubmissionError(vorSchemaName, batchReportRunId);
   END;
END ScheduleRun;

-- =====================================================================
-- PROCEDURE: GetVersion
-- DESCRIPTION: Returns the version of this package, by which the tool
--              tells whether a schema holds the current one.
-- =====================================================================
PROCEDURE GetVersion (version OUT NUMBER)
IS
BEGIN
   version := 312;
END GetVersion;

END VOR4_BATCH_USER;
