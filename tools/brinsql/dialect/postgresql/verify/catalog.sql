-- The shape of a repository as the server holds it, read from its catalog: one row per fact, as
-- (kind, object, owning table, description). The repository is the schema first on the search path; only
-- objects named with the repository's prefix are read. Every text is the server's own normal form.

-- Tables, views and the sequence.
SELECT 'relation', upper(c.relname), upper(c.relname),
       CASE c.relkind WHEN 'r' THEN 'table' WHEN 'p' THEN 'table' WHEN 'v' THEN 'view'
                      WHEN 'm' THEN 'materialized view' WHEN 'S' THEN 'sequence' ELSE 'foreign table' END
  FROM pg_catalog.pg_class c
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND c.relname LIKE 'vor4\_%';

-- Columns of tables: type with its width, nullability, default.
SELECT 'column', upper(c.relname) || '.' || upper(a.attname), upper(c.relname),
       pg_catalog.format_type(a.atttypid, a.atttypmod)
         || CASE WHEN a.attnotnull THEN ' not null' ELSE ' null' END
         || coalesce(' default ' || pg_catalog.pg_get_expr(d.adbin, d.adrelid), '')
  FROM pg_catalog.pg_class c
  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
  LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind IN ('r', 'p') AND c.relname LIKE 'vor4\_%';

-- The order of each table's columns.
SELECT 'column order', upper(c.relname), upper(c.relname),
       string_agg(upper(a.attname), ', ' ORDER BY a.attnum)
  FROM pg_catalog.pg_class c
  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind IN ('r', 'p') AND c.relname LIKE 'vor4\_%'
 GROUP BY c.relname;

-- Constraints by name: kind, columns, referenced table and condition, as the server prints them.
SELECT 'constraint', upper(k.conname), upper(c.relname),
       'on ' || upper(c.relname) || ': ' || pg_catalog.pg_get_constraintdef(k.oid)
  FROM pg_catalog.pg_constraint k
  JOIN pg_catalog.pg_class c ON c.oid = k.conrelid
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relname LIKE 'vor4\_%' AND k.contype <> 'n';

-- Indexes other than those that enforce a key: uniqueness, method and columns.
SELECT 'index', upper(i.relname), upper(c.relname),
       'on ' || upper(c.relname) || ': ' || CASE WHEN x.indisunique THEN 'unique ' ELSE '' END
         || substring(pg_catalog.pg_get_indexdef(x.indexrelid) FROM ' USING (.*)$')
  FROM pg_catalog.pg_index x
  JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid
  JOIN pg_catalog.pg_class c ON c.oid = x.indrelid
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relname LIKE 'vor4\_%'
   AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k
                    WHERE k.conrelid = x.indrelid AND k.conindid = x.indexrelid AND k.contype IN ('p', 'u', 'x'));

-- The sequence's options.
SELECT 'sequence', upper(c.relname), upper(c.relname),
       pg_catalog.format('%s start %s increment %s minimum %s maximum %s cache %s%s',
                         pg_catalog.format_type(s.seqtypid, NULL), s.seqstart, s.seqincrement, s.seqmin,
                         s.seqmax, s.seqcache, CASE WHEN s.seqcycle THEN ' cycle' ELSE ' no cycle' END)
  FROM pg_catalog.pg_sequence s
  JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relname LIKE 'vor4\_%';

-- Views as the server prints their query, on one line.
SELECT 'view definition', upper(c.relname), upper(c.relname),
       pg_catalog.rtrim(pg_catalog.btrim(pg_catalog.regexp_replace(pg_catalog.pg_get_viewdef(c.oid), '\s+', ' ', 'g')), ';')
  FROM pg_catalog.pg_class c
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind = 'v' AND c.relname LIKE 'vor4\_%';

-- Stored functions: signature, result, language and volatility on the first line, the body below.
SELECT 'function', upper(p.proname) || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')', '',
       pg_catalog.format(E'returns %s, language %s, %s%s\n%s', pg_catalog.pg_get_function_result(p.oid),
                         l.lanname,
                         CASE p.provolatile WHEN 'i' THEN 'immutable' WHEN 's' THEN 'stable' ELSE 'volatile' END,
                         CASE WHEN p.prosecdef THEN ', security definer' ELSE '' END, p.prosrc)
  FROM pg_catalog.pg_proc p
  JOIN pg_catalog.pg_language l ON l.oid = p.prolang
 WHERE p.pronamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND p.proname LIKE 'vor4\_%';

-- The primary key columns of every table, by which seed rows are matched.
SELECT 'key columns', upper(c.relname), upper(c.relname),
       (SELECT string_agg(a.attname, ',' ORDER BY u.n)
          FROM unnest(k.conkey) WITH ORDINALITY AS u(attnum, n)
          JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = u.attnum)
  FROM pg_catalog.pg_constraint k
  JOIN pg_catalog.pg_class c ON c.oid = k.conrelid
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relname LIKE 'vor4\_%' AND k.contype = 'p'
