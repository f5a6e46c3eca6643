-- The privileges that the role named by the setting brinsql.verify_grantee holds on the repository's
-- tables, views, sequence and functions, as (kind, object, owning table, privileges). Its privileges on the
-- schema itself are read by verify_queries.cpp.
SELECT 'grant', upper(c.relname), upper(c.relname), string_agg(a.privilege_type, ', ' ORDER BY a.privilege_type)
  FROM pg_catalog.pg_class c, LATERAL pg_catalog.aclexplode(c.relacl) a
 WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f') AND c.relname LIKE 'vor4\_%'
   AND a.grantee = pg_catalog.current_setting('brinsql.verify_grantee')::regrole
 GROUP BY c.relname
UNION ALL
SELECT 'grant', 'FUNCTION ' || upper(p.proname) || '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')',
       '', string_agg(a.privilege_type, ', ' ORDER BY a.privilege_type)
  FROM pg_catalog.pg_proc p, LATERAL pg_catalog.aclexplode(p.proacl) a
 WHERE p.pronamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = pg_catalog.current_schema())
   AND p.proname LIKE 'vor4\_%'
   AND a.grantee = pg_catalog.current_setting('brinsql.verify_grantee')::regrole
 GROUP BY p.oid, p.proname
