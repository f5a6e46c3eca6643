-- =================================================================================
-- VOR4_BATCH_USER SPECIFICATION
-- =================================================================================

-- Runs scheduled reports inside the server. A report's run procedure calls, in this
-- order: IsReportValid, GetUserLimits, SetExpiredRuns, SetBatchReportRunInProgress,
-- ExecuteQuery once per query, and last ScheduleRun. vorSchemaName names the schema
-- that owns the repository; timeStamp is the report's twelve-digit YYMMDDHHMISS text.

CREATE OR REPLACE PACKAGE VOR4_BATCH_USER AS

   FUNCTION IsReportValid (vorSchemaName IN VARCHAR2,
                           batchReportId IN NUMBER)
      RETURN BOOLEAN;

   PROCEDURE GetUserLimits (vorSchemaName IN VARCHAR2,
                            batchReportId IN NUMBER,
                            userName      OUT VARCHAR2,
                            commitSize    OUT NUMBER,
                            rowFetchLimit OUT NUMBER);

   PROCEDURE SetExpiredRuns (vorSchemaName IN VARCHAR2,
                             userName      IN VARCHAR2);

   PROCEDURE SetBatchReportRunInProgress (vorSchemaName    IN VARCHAR2,
                                          batchReportId    IN NUMBER,
                                          batchReportRunNo OUT NUMBER,
                                          batchReportRunId OUT NUMBER);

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
                           sumoId           IN NUMBER DEFAULT NULL);

   PROCEDURE ScheduleRun (vorSchemaName    IN VARCHAR2,
                          timeStamp        IN VARCHAR2,
                          batchReportId    IN NUMBER,
                          batchReportRunId IN NUMBER,
                          batchReportRunNo IN NUMBER,
                          error            IN BOOLEAN,
                          startDate        IN DATE);

-- A D M I N I S T R A T O R   M E T H O D S

   PROCEDURE SubmitJob (jobNo OUT NUMBER, timeStamp IN VARCHAR2, runDate IN DATE);
   PROCEDURE RemoveJob (jobNo IN NUMBER, handleExceptions IN BOOLEAN DEFAULT FALSE);
   PROCEDURE SetNextDate (jobNo IN NUMBER, nextDate IN DATE);
   PROCEDURE GetVersion (version OUT NUMBER);

END VOR4_BATCH_USER;
