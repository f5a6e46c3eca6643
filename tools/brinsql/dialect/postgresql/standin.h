// The PostgreSQL stand-in's own texts, embedded from the .sql files of this folder: the schema of objects
// that the native statements expect, and the stored functions written for this server.
#pragma once

namespace brinsql::tool {

extern const char* const kStandin_standin;
extern const char* const kStandin_vor4_get_item_name;
extern const char* const kStandin_vor4_get_object_name;
// The upgrade chain's temporary key-derivation function, for the duration of the chain.
extern const char* const kStandin_make_developer_key_upper_valid;
// What the PL/SQL executor needs of the stand-in besides the prelude.
extern const char* const kStandin_plsql_standin;
// The run package that brinsql batch schedule generates for a report.
extern const char* const kStandin_batch_run_package;

// The schema that holds the stand-in objects; last on the search path of every operation.
inline constexpr const char* kStandinSchema = "vor4_standin";

}  // namespace brinsql::tool
