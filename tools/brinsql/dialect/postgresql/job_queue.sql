-- The stand-in's job queue: the jobs that the native server's job queue would hold, and the three
-- operations that the batch user package relies on (submit, remove, change the next date). A submission
-- is a row written in the caller's transaction, so it commits with it and is gone with its rollback.
-- The tool's job runner (brinsql jobs) runs the jobs; every statement here is idempotent.
CREATE SCHEMA IF NOT EXISTS vor4_standin;

CREATE SEQUENCE IF NOT EXISTS vor4_standin.job_numbers START 1;

CREATE TABLE IF NOT EXISTS vor4_standin.jobs (
  job         numeric PRIMARY KEY,
  log_user    name NOT NULL,            -- who submitted it; only they may change or remove it
  schema_user name NOT NULL,            -- the schema in which it runs
  what        text NOT NULL,            -- the PL/SQL run as BEGIN what END;
  next_date   timestamp(0) NOT NULL,    -- when it is due
  job_interval text,                    -- NULL: it runs once and leaves the queue
  failures    integer NOT NULL DEFAULT 0,
  broken      boolean NOT NULL DEFAULT false,
  last_date   timestamp(0),             -- when it last completed
  this_date   timestamp(0),             -- when its current run began; NULL while it is not running
  submitted   timestamp(0) NOT NULL DEFAULT LOCALTIMESTAMP(0)
);

-- Every user sees and changes only the jobs they submitted (row security); the runner, as the table's
-- owner, reads and writes them all. A job runs with its submitter's rights, never the runner's.
ALTER TABLE vor4_standin.jobs ALTER COLUMN log_user SET DEFAULT current_user;
ALTER TABLE vor4_standin.jobs ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_jobs ON vor4_standin.jobs;
CREATE POLICY own_jobs ON vor4_standin.jobs USING (log_user = current_user) WITH CHECK (log_user = current_user);
REVOKE ALL ON vor4_standin.jobs FROM PUBLIC;
GRANT SELECT, INSERT, DELETE ON vor4_standin.jobs TO PUBLIC;
GRANT UPDATE (next_date) ON vor4_standin.jobs TO PUBLIC;
GRANT USAGE ON SEQUENCE vor4_standin.job_numbers TO PUBLIC;

-- A new job for `what` in the caller's current schema, first due at `next_date`; returns its number.
CREATE OR REPLACE FUNCTION vor4_standin.job_submit(what text, next_date timestamp) RETURNS numeric
  LANGUAGE plpgsql AS $$
DECLARE
  number numeric;
BEGIN
  IF what IS NULL OR next_date IS NULL THEN
    RAISE EXCEPTION 'a job needs a text and a first date' USING ERRCODE = '22004';
  END IF;
  number := pg_catalog.nextval('vor4_standin.job_numbers');
  INSERT INTO vor4_standin.jobs (job, log_user, schema_user, what, next_date)
    VALUES (number, current_user, coalesce(pg_catalog.current_schema(), current_user), what, next_date);
  RETURN number;
END $$;

-- Removes a job from the queue; an error for a number that is not a job of the caller's.
CREATE OR REPLACE FUNCTION vor4_standin.job_remove(number numeric) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM vor4_standin.jobs WHERE job = number;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'job number % is not a job in the job queue', coalesce(number::text, 'NULL')
      USING ERRCODE = 'VJ421';
  END IF;
END $$;

-- Moves a job to a new date; an error for a number that is not a job of the caller's.
CREATE OR REPLACE FUNCTION vor4_standin.job_next_date(number numeric, next_date timestamp) RETURNS void
  LANGUAGE plpgsql AS $$
BEGIN
  IF next_date IS NULL THEN
    RAISE EXCEPTION 'a job needs a next date' USING ERRCODE = '22004';
  END IF;
  UPDATE vor4_standin.jobs SET next_date = job_next_date.next_date WHERE job = number;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'job number % is not a job in the job queue', coalesce(number::text, 'NULL')
      USING ERRCODE = 'VJ421';
  END IF;
END $$;

GRANT USAGE ON SCHEMA vor4_standin TO PUBLIC;
GRANT EXECUTE ON FUNCTION vor4_standin.job_submit(text, timestamp), vor4_standin.job_remove(numeric),
  vor4_standin.job_next_date(numeric, timestamp) TO PUBLIC;
