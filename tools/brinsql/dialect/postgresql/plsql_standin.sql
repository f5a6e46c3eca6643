-- What the executor of the library's PL/SQL needs of the stand-in schema, besides the stand-in prelude:
-- the dictionary of compiled units, DUAL, SYSDATE with the session clock, date arithmetic in days and the
-- native functions that the package's statements call. The executor's sessions put this schema before the
-- system catalogue on the search path, so that its operators take the place of the built-in ones there.
-- Every statement is idempotent. The functions run with the system catalogue alone on their search path.
CREATE SCHEMA IF NOT EXISTS vor4_standin;

-- Compiled units with their source, one row per schema, name and kind. Each role sees and changes only
-- the units of the schemas it owns.
CREATE TABLE IF NOT EXISTS vor4_standin.plsql_units (
  schema_name varchar(128) NOT NULL,
  unit_name   varchar(128) NOT NULL,
  unit_kind   varchar(12)  NOT NULL CHECK (unit_kind IN ('PACKAGE', 'PACKAGE BODY', 'FUNCTION', 'PROCEDURE')),
  source      text         NOT NULL,
  compiled_at timestamp(0) NOT NULL DEFAULT localtimestamp(0),
  PRIMARY KEY (schema_name, unit_name, unit_kind)
);
ALTER TABLE vor4_standin.plsql_units ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS plsql_units_owner ON vor4_standin.plsql_units;
CREATE POLICY plsql_units_owner ON vor4_standin.plsql_units
  USING (EXISTS (SELECT 1 FROM pg_catalog.pg_namespace n
                 WHERE n.nspname = schema_name AND pg_catalog.pg_has_role(n.nspowner, 'USAGE')));
GRANT SELECT, INSERT, UPDATE, DELETE ON vor4_standin.plsql_units TO PUBLIC;

CREATE OR REPLACE VIEW vor4_standin.dual (dummy) AS SELECT 'X'::varchar(1);
GRANT SELECT ON vor4_standin.dual TO PUBLIC;

-- SYSDATE: the session's clock (the setting brinsql.clock) when one is set, else the local time.
CREATE OR REPLACE FUNCTION vor4_standin.sysdate() RETURNS timestamp(0)
  LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(nullif(pg_catalog.current_setting('brinsql.clock', true), '')::timestamp(0),
                  localtimestamp(0)) $$;

-- Date arithmetic in days, fractions included, to the whole second; date - date in days.
CREATE OR REPLACE FUNCTION vor4_standin.date_plus_days(timestamp, numeric) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT ($1 + pg_catalog.round($2 * 86400) * interval '1 second')::timestamp(0) $$;
CREATE OR REPLACE FUNCTION vor4_standin.days_plus_date(numeric, timestamp) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT vor4_standin.date_plus_days($2, $1) $$;
CREATE OR REPLACE FUNCTION vor4_standin.date_minus_days(timestamp, numeric) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT vor4_standin.date_plus_days($1, -$2) $$;
CREATE OR REPLACE FUNCTION vor4_standin.date_minus_date(timestamp, timestamp) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT EXTRACT(epoch FROM $1 - $2) / 86400 $$;
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace
                 WHERE n.nspname = 'vor4_standin' AND o.oprname = '+'
                   AND o.oprleft = 'timestamp'::regtype AND o.oprright = 'numeric'::regtype) THEN
    CREATE OPERATOR vor4_standin.+ (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = vor4_standin.date_plus_days);
    CREATE OPERATOR vor4_standin.+ (LEFTARG = numeric, RIGHTARG = timestamp, FUNCTION = vor4_standin.days_plus_date);
    CREATE OPERATOR vor4_standin.- (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = vor4_standin.date_minus_days);
    CREATE OPERATOR vor4_standin.- (LEFTARG = timestamp, RIGHTARG = timestamp, FUNCTION = vor4_standin.date_minus_date);
  END IF;
END $$;

-- Concatenation as natively: a NULL operand counts as the empty text, and the empty text is NULL.
-- The functions that are inlined into the caller's statement (those without a search path of their own)
-- name every operator and type by its schema, so that nothing on the caller's search path is picked.
CREATE OR REPLACE FUNCTION vor4_standin.concat_native(text, text) RETURNS text
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN pg_catalog.concat($1, $2) OPERATOR(pg_catalog.=) '' THEN NULL ELSE pg_catalog.concat($1, $2) END $$;
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_operator o JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace
                 WHERE n.nspname = 'vor4_standin' AND o.oprname = '||') THEN
    CREATE OPERATOR vor4_standin.|| (LEFTARG = text, RIGHTARG = text, FUNCTION = vor4_standin.concat_native);
  END IF;
END $$;

-- The native default texts of numbers and dates.
CREATE OR REPLACE FUNCTION vor4_standin.to_char(numeric) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT pg_catalog.regexp_replace(pg_catalog.trim_scale($1)::pg_catalog.text, '^(-?)0\.', '\1.') $$;
CREATE OR REPLACE FUNCTION vor4_standin.to_char(timestamp) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.upper(pg_catalog.to_char($1, 'DD-Mon-YY')) $$;

-- The native functions of the statements that the package builds.
CREATE OR REPLACE FUNCTION vor4_standin.to_number(numeric) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT $1 $$;
CREATE OR REPLACE FUNCTION vor4_standin.to_number(text) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$ SELECT $1::numeric $$;
CREATE OR REPLACE FUNCTION vor4_standin.to_date(text, text) RETURNS timestamp(0)
  LANGUAGE sql STABLE STRICT SET search_path = pg_catalog AS $$ SELECT pg_catalog.to_timestamp($1, $2)::timestamp(0) $$;
CREATE OR REPLACE FUNCTION vor4_standin.nvl(anycompatible, anycompatible) RETURNS anycompatible
  LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$ SELECT coalesce($1, $2) $$;
-- DECODE(expression, search, result [, search, result] [, default]) for results of text, numbers and
-- dates; the expression and the searches of any comparable types.
DO $$
DECLARE
  result text;
  -- $1 IS NOT DISTINCT FROM $2, with the system catalogue's equality
  same2 text := '(($1 OPERATOR(pg_catalog.=) $2) IS TRUE OR ($1 IS NULL AND $2 IS NULL))';
  same4 text := '(($1 OPERATOR(pg_catalog.=) $4) IS TRUE OR ($1 IS NULL AND $4 IS NULL))';
BEGIN
  FOREACH result IN ARRAY ARRAY['text', 'numeric', 'timestamp'] LOOP
    EXECUTE format('CREATE OR REPLACE FUNCTION vor4_standin.decode(anycompatible, anycompatible, %1$s) RETURNS %1$s '
                   'LANGUAGE sql IMMUTABLE AS $f$ SELECT CASE WHEN %2$s THEN $3 END $f$', result, same2, same4);
    EXECUTE format('CREATE OR REPLACE FUNCTION vor4_standin.decode(anycompatible, anycompatible, %1$s, %1$s) '
                   'RETURNS %1$s LANGUAGE sql IMMUTABLE AS '
                   '$f$ SELECT CASE WHEN %2$s THEN $3 ELSE $4 END $f$', result, same2, same4);
    EXECUTE format('CREATE OR REPLACE FUNCTION vor4_standin.decode(anycompatible, anycompatible, %1$s, anycompatible, '
                   '%1$s) RETURNS %1$s LANGUAGE sql IMMUTABLE AS $f$ SELECT CASE WHEN %2$s '
                   'THEN $3 WHEN %3$s THEN $5 END $f$', result, same2, same4);
    EXECUTE format('CREATE OR REPLACE FUNCTION vor4_standin.decode(anycompatible, anycompatible, %1$s, anycompatible, '
                   '%1$s, %1$s) RETURNS %1$s LANGUAGE sql IMMUTABLE AS $f$ SELECT CASE WHEN %2$s '
                   'THEN $3 WHEN %3$s THEN $5 ELSE $6 END $f$', result, same2, same4);
  END LOOP;
END $$;
-- ADD_MONTHS: the last day of a month gives the last day of the other month; a day beyond the end of the
-- other month gives its last day.
CREATE OR REPLACE FUNCTION vor4_standin.add_months(timestamp, numeric) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS $$
  SELECT CASE
    WHEN $1::date = (pg_catalog.date_trunc('month', $1) + interval '1 month - 1 day')::date
    THEN (pg_catalog.date_trunc('month', $1 + pg_catalog.make_interval(months => pg_catalog.trunc($2)::integer))
          + interval '1 month - 1 day' + ($1 - pg_catalog.date_trunc('day', $1)))::timestamp(0)
    ELSE ($1 + pg_catalog.make_interval(months => pg_catalog.trunc($2)::integer))::timestamp(0)
  END $$;

-- The job queue of DBMS_JOB: one row per job, with the schema it runs in and the role that submitted it,
-- whose own login its session is. A job without interval leaves the queue when it has run; a failing one
-- counts its failures and is marked broken after 16. Each role sees and changes only the jobs of roles it
-- belongs to, and a job of a role that no longer exists is nobody's but the queue's; numbers come from the
-- sequence alone, and the submitter is the role that submits.
CREATE SEQUENCE IF NOT EXISTS vor4_standin.plsql_job_seq;
CREATE TABLE IF NOT EXISTS vor4_standin.plsql_jobs (
  job         numeric      PRIMARY KEY DEFAULT pg_catalog.nextval('vor4_standin.plsql_job_seq'),
  log_user    name         NOT NULL DEFAULT current_user,
  schema_name varchar(128) NOT NULL,
  what        text         NOT NULL,
  next_date   timestamp(0) NOT NULL,
  job_interval text,
  last_date   timestamp(0),
  failures    integer      NOT NULL DEFAULT 0,
  broken      boolean      NOT NULL DEFAULT false
);
ALTER TABLE vor4_standin.plsql_jobs ALTER COLUMN job SET DEFAULT pg_catalog.nextval('vor4_standin.plsql_job_seq');
ALTER TABLE vor4_standin.plsql_jobs ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS plsql_jobs_owner ON vor4_standin.plsql_jobs;
CREATE POLICY plsql_jobs_owner ON vor4_standin.plsql_jobs
  USING (EXISTS (SELECT 1 FROM pg_catalog.pg_roles r
                 WHERE r.rolname OPERATOR(pg_catalog.=) log_user AND pg_catalog.pg_has_role(r.oid, 'USAGE')));
REVOKE ALL ON vor4_standin.plsql_jobs FROM PUBLIC;
GRANT SELECT, DELETE ON vor4_standin.plsql_jobs TO PUBLIC;
GRANT INSERT (schema_name, what, next_date, job_interval) ON vor4_standin.plsql_jobs TO PUBLIC;
GRANT UPDATE (what, next_date, job_interval, last_date, failures, broken) ON vor4_standin.plsql_jobs TO PUBLIC;
GRANT USAGE ON SEQUENCE vor4_standin.plsql_job_seq TO PUBLIC;
-- The jobs that a queue process has begun and not finished. While a job runs, the queue's session that
-- began it holds the job's advisory lock; a row whose lock nobody holds tells of a run cut short with its
-- queue process.
CREATE TABLE IF NOT EXISTS vor4_standin.plsql_job_runs (
  job     numeric      PRIMARY KEY,
  started timestamp(0) NOT NULL
);
REVOKE ALL ON vor4_standin.plsql_job_runs FROM PUBLIC;
-- The queue's role: its members run the queue and see every job; they need no other right. It is made
-- where the installing role may make roles; elsewhere an administrator makes it (CREATE ROLE
-- vor4_job_queue NOLOGIN) and the stand-in is installed again.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname OPERATOR(pg_catalog.=) 'vor4_job_queue')
     AND EXISTS (SELECT 1 FROM pg_catalog.pg_roles
                 WHERE rolname OPERATOR(pg_catalog.=) CURRENT_USER AND (rolsuper OR rolcreaterole)) THEN
    BEGIN
      CREATE ROLE vor4_job_queue NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
      NULL;  -- made by an install into another database at the same time
    END;
  END IF;
  DROP POLICY IF EXISTS plsql_jobs_queue ON vor4_standin.plsql_jobs;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname OPERATOR(pg_catalog.=) 'vor4_job_queue') THEN
    CREATE POLICY plsql_jobs_queue ON vor4_standin.plsql_jobs TO vor4_job_queue USING (true);
    GRANT USAGE ON SCHEMA vor4_standin TO vor4_job_queue;
    GRANT SELECT, UPDATE, DELETE ON vor4_standin.plsql_jobs TO vor4_job_queue;
    GRANT SELECT, INSERT, UPDATE, DELETE ON vor4_standin.plsql_job_runs TO vor4_job_queue;
  END IF;
END $$;
