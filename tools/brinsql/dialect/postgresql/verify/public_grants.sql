-- The privileges that every user holds (PUBLIC) on the repository's tables, views, sequence and functions,
-- as (kind, object, owning table, privileges).
SELECT 'public grant', upper(c.relname), upper(c.relname), string_agg(a.privilege_type, ', ' ORDER BY a.privilege_type)
  FROM pg_catalog.pg_class c, LATERAL pg_catalog.aclexplode(c.relacl) a
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND c.relname LIKE 'vor4\_%' AND a.grantee = 0
 GROUP BY c.relname
UNION ALL
SELECT 'public grant', 'FUNCTION ' || upper(p.proname) || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')',
       '', string_agg(a.privilege_type, ', ' ORDER BY a.privilege_type)
  FROM pg_catalog.pg_proc p, LATERAL pg_catalog.aclexplode(coalesce(p.proacl, pg_catalog.acldefault('f', p.proowner))) a
 WHERE p.pronamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND p.proname LIKE 'vor4\_%' AND a.grantee = 0
 GROUP BY p.oid, p.proname
