-- The stand-in schema: what the catalogue's native statements expect of the server and PostgreSQL does
-- not have under the same name. The tool runs this before every operation on PostgreSQL, inside the
-- operation's transaction, and puts the schema last on the search path. Every statement is idempotent.
CREATE SCHEMA IF NOT EXISTS vor4_standin;

-- The native mod() takes any numbers; here power() yields double precision, for which there is none.
CREATE OR REPLACE FUNCTION vor4_standin.mod(double precision, double precision) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT mod($1::numeric, $2::numeric) $$;
CREATE OR REPLACE FUNCTION vor4_standin.mod(double precision, integer) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT mod($1::numeric, $2::numeric) $$;

-- The dictionary views that the catalogue views read: the users of the server and its links to other
-- databases (foreign servers here).
CREATE OR REPLACE VIEW vor4_standin.all_users (username, user_id, created) AS
  SELECT r.rolname::varchar(128), r.oid::bigint::numeric, NULL::timestamp(0) FROM pg_catalog.pg_roles r;
CREATE OR REPLACE VIEW vor4_standin.all_db_links (owner, db_link, username, host, created) AS
  SELECT pg_catalog.pg_get_userbyid(s.srvowner)::varchar(128), s.srvname::varchar(128), NULL::varchar(128),
         NULL::varchar(2000), NULL::timestamp(0)
  FROM pg_catalog.pg_foreign_server s;

GRANT USAGE ON SCHEMA vor4_standin TO PUBLIC;
GRANT SELECT ON vor4_standin.all_users, vor4_standin.all_db_links TO PUBLIC;
