-- A prior-release repository of about :rows rows, generated on the server from the prior-release test
-- fixture (which must be loaded first, in the same schema).
--
--   psql -v rows=1000000 -v users=0.26 -f tests/db/fixtures/prior_release.sql -f bench/scale/generate.sql
--
-- The repository is made of units of 1000 rows. Every unit is one copy of the fixture's own rows (those
-- with an identifier of 100000 or more: business areas, folders, items, joins, hierarchies, functions,
-- summaries, documents, with every edge case of the migration, so that every developer-key repair finds
-- duplicates) and, beside it:
--   - users: :users of the unit's rows are users (VOR_VOR_USERS), three of them the fixture's;
--   - documents: one for every second user, one in ten of them owned by a name that is not a user (the
--     upgrade adds those names as users), granted to another user for every second document;
--   - business-area grants: one for every fourth user;
--   - items: the rest of the unit, in the unit's four folders, one name in 25 differing from the one before it
--     only in case, in the same folder (the same developer key, repaired).
-- A copy's identifiers are the fixture's shifted by 100000 per unit, and its names carry the unit's number,
-- so every reference stays inside its unit and every name that must be unique is. Rows below 100000 (the
-- prior install's own: PUBLIC, the parameters, the built-in function registry, the sequence row) exist once.
\set ON_ERROR_STOP on
SET bench.rows = :'rows';
SET bench.users = :'users';

-- A copy's value of each column of `tab`: identifiers and message numbers of the prior repository's own
-- rows shifted by unit k, names suffixed with _k (cut to fit), summaries' bitmap positions moved apart,
-- other columns as they are; `overrides`
-- gives the expression of some columns instead.
CREATE FUNCTION pg_temp.unit_copy(tab text, overrides jsonb DEFAULT '{}') RETURNS text LANGUAGE sql AS $$
  SELECT string_agg(
    CASE
      WHEN overrides ? upper(column_name) THEN overrides ->> upper(column_name)
      WHEN data_type = 'numeric' AND column_name ~* '(^|_)ID($|_)' THEN
        format('CASE WHEN %1$I >= 100000 THEN %1$I + k * 100000 ELSE %1$I END', column_name)
      -- a summary's bitmap position is unique among the summaries of no refresh set
      WHEN column_name ~* '^SDO_BITMAP_POS$' THEN format('%1$I + k * 100', column_name)
      WHEN data_type = 'numeric' AND column_name ~* '_MN$' THEN
        format('CASE WHEN %1$I >= 1000 THEN %1$I + k * 100000 ELSE %1$I END', column_name)
      WHEN data_type = 'character varying'
           AND (column_name ~* '(^|_)(NAME|NAME_S|USERNAME)$' OR column_name ~* '^(GRANTEE|OWNER)$') THEN
        format('left(%1$I, %2$s - length(''_'' || k)) || ''_'' || k', column_name, character_maximum_length)
      ELSE quote_ident(column_name)
    END, ', ' ORDER BY ordinal_position)
  FROM information_schema.columns
  WHERE table_schema = current_schema() AND table_name = lower(tab)
$$;

DO $$
DECLARE
  unit constant int := 1000;
  copies constant int := greatest(1, round(current_setting('bench.rows')::numeric / unit));
  users constant int := round(current_setting('bench.users')::numeric * unit) - 3;
  docs constant int := users / 2;
  grants constant int := users / 4;
  privs constant int := users / 4;
  fixture int := 0;
  items int;
  n bigint;
  t record;
BEGIN
  -- The fixture's rows of each unit.
  FOR t IN
    SELECT c.table_name, c.column_name FROM information_schema.columns c
    JOIN information_schema.tables r ON r.table_schema = c.table_schema AND r.table_name = c.table_name
    WHERE c.table_schema = current_schema() AND r.table_type = 'BASE TABLE' AND c.ordinal_position = 1
      AND c.data_type = 'numeric' AND (c.table_name LIKE 'vor\_%' OR c.table_name LIKE 'kem\_%')
  LOOP
    EXECUTE format('SELECT count(*) FROM %I WHERE %I >= 100000', t.table_name, t.column_name) INTO n;
    fixture := fixture + n;
    -- The privilege that the prior install granted PUBLIC exists once.
    EXECUTE format('INSERT INTO %I SELECT %s FROM %I, generate_series(1, %s) k WHERE %I >= 100000 AND %s',
                   t.table_name, pg_temp.unit_copy(t.table_name), t.table_name, copies - 1, t.column_name,
                   CASE WHEN t.table_name = 'vor_access_privs' THEN 'AP_EU_ID >= 100000' ELSE 'TRUE' END);
  END LOOP;
  items := unit - fixture - users - docs - grants - privs;
  IF users < 0 OR items < 0 THEN
    RAISE EXCEPTION 'a users share of % leaves no room in a unit of % rows (% of them the fixture''s)',
      current_setting('bench.users'), unit, fixture;
  END IF;

  -- Users, shaped like SCOTT (100001).
  EXECUTE format('INSERT INTO VOR_VOR_USERS SELECT %s FROM VOR_VOR_USERS, generate_series(0, %s) k, '
                 'generate_series(1, %s) j WHERE EU_ID = 100001',
                 pg_temp.unit_copy('VOR_VOR_USERS', jsonb_build_object(
                   'EU_ID', '110000 + j + k * 100000', 'EU_USERNAME', '''U_'' || k || ''_'' || j')),
                 copies - 1, users);
  -- Documents, shaped like 100951; their grants, like (100950, 'JOHN').
  EXECUTE format('INSERT INTO KEM_DOCS_ SELECT %s FROM KEM_DOCS_, generate_series(0, %s) k, '
                 'generate_series(1, %s) j WHERE DOCUMENT_ID = 100951',
                 pg_temp.unit_copy('KEM_DOCS_', jsonb_build_object(
                   'DOCUMENT_ID', '130000 + j + k * 100000', 'NAME', '''Doc '' || j',
                   'OWNER', format('CASE WHEN j %% 10 = 0 THEN ''DOCUSER_'' || k || ''_'' || j '
                                   'ELSE ''U_'' || k || ''_'' || ((2 * j) %% %s + 1) END', users))),
                 copies - 1, docs);
  EXECUTE format('INSERT INTO KEM_GRANTS_ SELECT %s FROM KEM_GRANTS_, generate_series(0, %s) k, '
                 'generate_series(1, %s) j WHERE DOCUMENT_ID = 100950 AND GRANTEE = ''JOHN''',
                 pg_temp.unit_copy('KEM_GRANTS_', jsonb_build_object(
                   'DOCUMENT_ID', '130000 + 2 * j + k * 100000',
                   'GRANTEE', format('''U_'' || k || ''_'' || ((4 * j + 1) %% %s + 1)', users))),
                 copies - 1, grants);
  -- Business-area grants, like 100101.
  EXECUTE format('INSERT INTO VOR_ACCESS_PRIVS SELECT %s FROM VOR_ACCESS_PRIVS, generate_series(0, %s) k, '
                 'generate_series(1, %s) j WHERE AP_ID = 100101',
                 pg_temp.unit_copy('VOR_ACCESS_PRIVS', jsonb_build_object(
                   'AP_ID', '140000 + j + k * 100000', 'AP_EU_ID', '110000 + j + k * 100000')),
                 copies - 1, privs);
  -- Items, shaped like Order Date (100400).
  EXECUTE format('INSERT INTO VOR_EXPRESSIONS SELECT %s FROM VOR_EXPRESSIONS, generate_series(0, %s) k, '
                 'generate_series(1, %s) j WHERE EXP_ID = 100400',
                 pg_temp.unit_copy('VOR_EXPRESSIONS', jsonb_build_object(
                   'EXP_ID', '120000 + j + k * 100000', 'ITE_OBJ_ID', '100300 + (j / 2) % 4 + k * 100000',
                   'EXP_NAME', 'CASE WHEN j % 25 = 0 THEN ''item '' || (j - 1) ELSE ''Item '' || j END')),
                 copies - 1, items);
  RAISE NOTICE 'generated % units of % rows: % fixture rows, % users, % documents, % document grants, '
               '% business-area grants, % items each', copies, unit, fixture, users, docs, grants, privs, items;
END
$$;

-- A repository that has lived has statistics on its tables.
ANALYZE;
