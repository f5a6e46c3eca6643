-- The stand-in schema: what the catalogue's native statements expect of the server and PostgreSQL does
-- not have under the same name. The tool runs this inside every operation's transaction on PostgreSQL,
-- where the schema does not hold this very version yet, and puts the schema last on the search path.
-- Every statement is idempotent.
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

-- The native rawtohex(): the bytes of a raw value as upper-case hexadecimal digits, two per byte, null
-- for an empty value. The raw columns are bit strings here: their bits are the bytes, most significant bit
-- first (as a bit string literal X'0000C35000' writes them); a last byte of fewer than eight bits is filled
-- with zero bits on its right.
CREATE OR REPLACE FUNCTION vor4_standin.rawtohex(bit varying) RETURNS varchar
  LANGUAGE sql IMMUTABLE STRICT AS $$
  SELECT string_agg(lpad(upper(to_hex(substring($1 || B'0000000' FROM 8 * k + 1 FOR 8)::bit(8)::integer)), 2, '0'),
                    '' ORDER BY k)
  FROM generate_series(0, (length($1) + 7) / 8 - 1) AS k $$;
