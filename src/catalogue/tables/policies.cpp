// Summary policy tables: the policies, the constraints that tie a policy to folders, summary objects and
// users, and the log of policy events.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds and returns the definitions of three tables around the summary policy, which is the
// parent of the other two: constraint rows and log rows each carry a mandatory policy identifier
// with a foreign key to VOR4_ASM_POLICIES. The parent stands last in the list, so code that
// creates tables in this order can add the foreign keys only once the policy table exists. Further
// foreign keys lead to folders, summary objects and users, whose tables are defined elsewhere and
// must exist under exactly these names. The function keeps no state and returns a new vector on
// each call.
std::vector<Table> policy_tables() {
  // In a constraint row APC_TYPE tells which target column counts: 'AOC' goes with AOC_OBJ_ID,
  // 'ASOC' with ASOC_SUMO_ID and 'AUC' with AUC_EU_ID. All three are nullable because a row needs
  // just the one for its type, and a null foreign key column is not looked up. Whoever writes the
  // row keeps type and column in step, as checks 1 and 2 test only the code lists. The coded
  // columns here are not_null, so null cannot slip past their checks: event type 3 fits
  // number("2") but is refused. Two log rows with equal contents differ only in APL_ID.
  return {
      // Constraints of a policy: 'AOC' on a folder, 'ASOC' on a summary object, 'AUC' on a user.
      Table{
          .name = "VOR4_ASMP_CONS",
          .short_name = "APC",
          .columns =
              {
                  {"APC_ID", number("10"), not_null, "Identifier"},
                  {"APC_TYPE", varchar("10"), not_null, "'AOC', 'ASOC' or 'AUC'"},
                  {"APC_CONS_TYPE", number("2"), not_null, "Kind of constraint: 1 or 2"},
                  {"APC_ASMP_ID", number("10"), not_null, "The policy"},
                  {"AOC_OBJ_ID", number("10"), null, "'AOC': the folder (VOR4_OBJS)"},
                  {"ASOC_SUMO_ID", number("10"), null, "'ASOC': the summary object (VOR4_SUMMARY_OBJS)"},
                  {"AUC_EU_ID", number("10"), null, "'AUC': the user (VOR4_VOR_USERS)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"APC_ASMP_ID", "ASOC_SUMO_ID", "AUC_EU_ID", "AOC_OBJ_ID"}),
                  foreign_key("VOR4_AOC_OBJ_FK", "AOC_OBJ_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_APC_ASMP_FK", "APC_ASMP_ID", "VOR4_ASM_POLICIES"),
                  foreign_key("VOR4_ASOC_SUMO_FK", "ASOC_SUMO_ID", "VOR4_SUMMARY_OBJS"),
                  foreign_key("VOR4_AUC_EU_FK", "AUC_EU_ID", "VOR4_VOR_USERS"),
                  check(1, "apc_type in ('AOC','ASOC','AUC')"),
                  check(2, "apc_cons_type in (1,2)"),
              },
          .indexes = {},
          .purpose =
              "Constraints of a policy: 'AOC' on a folder, 'ASOC' on a summary object, 'AUC' on a user",
      },
      // One row per policy event; no unique key, any number of events may share policy, summary and time.
      Table{
          .name = "VOR4_ASMP_LOGS",
          .short_name = "APL",
          .columns =
              {
                  {"APL_ID", number("10"), not_null, "Identifier"},
                  {"APL_TIMESTAMP", date(), not_null, "Date and time of the event"},
                  {"APL_EVENT_TYPE", number("2"), not_null, "Kind of event: 0, 1 or 2"},
                  {"APL_ASMP_ID", number("10"), not_null, "The policy"},
                  {"APL_SUMO_ID", number("10"), null, "The summary object that the event concerns, if any"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  foreign_key("VOR4_APL_ASMP_FK", "APL_ASMP_ID", "VOR4_ASM_POLICIES"),
                  foreign_key("VOR4_APL_SUMO_FK", "APL_SUMO_ID", "VOR4_SUMMARY_OBJS"),
                  check(1, "apl_event_type in (0,1,2)"),
              },
          .indexes = {},
          .purpose = "One row per policy event; no unique key, any number of events may share policy, "
                     "summary and time",
      },
      // One row per summary policy.
      Table{
          .name = "VOR4_ASM_POLICIES",
          .short_name = "ASMP",
          .columns =
              {
                  {"ASMP_ID", number("10"), not_null, "Identifier"},
                  {"ASMP_NAME", varchar("100"), not_null, "Name, unique"},
                  {"ASMP_DEVELOPER_KEY", varchar("100"), not_null, "Developer key, unique"},
                  {"ASMP_DESCRIPTION", varchar("240"), null, "Description"},
                  user_props_1_then_2,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"ASMP_DEVELOPER_KEY"}),
                  unique(2, {"ASMP_NAME"}),
              },
          .indexes = {},
          .purpose = "One row per summary policy",
      },
  };
}

}  // namespace brinsql::catalogue
