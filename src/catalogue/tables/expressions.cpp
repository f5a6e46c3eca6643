// Items, conditions and expressions: the expressions over a folder's data, what conditions and calculated
// items depend on, and the domains that items share.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds the definitions of domains, expressions and their dependencies, and returns them as a new
// vector without touching shared state. Domains and expressions point at each other: IT_DOM_ID
// leads from an item to its domain, DOM_IT_ID_LOV and DOM_IT_ID_RANK lead back to items. Whichever
// table is created first, one foreign key has to wait until the second exists. All three columns
// are nullable, so rows can be stored in steps: the domain with null items, then the items, then
// an update of the domain. VOR4_EXP_DEPS comes last and also needs the tables from
// function_tables() and business_area_tables().
std::vector<Table> expression_tables() {
  // One table holds all five kinds of expression, so the columns special to a kind must stay
  // nullable; making one not null would reject rows of the other kinds. The checks still work on
  // such columns, since SQL rejects a row only when a check is false: a null IT_ALIGNMENT passes
  // check 3, while 5 fails. No check ties EXP_TYPE or ED_TYPE to the columns filled, so the code
  // that writes a row has to match them. The unique keys keep owner columns apart: an item with
  // IT_OBJ_ID 10 and a filter with FIL_OBJ_ID 10 may share a name.
  return {
      // Domains: named sets of values shared by items, with the items that supply and rank the values.
      Table{
          .name = "VOR4_DOMAINS",
          .short_name = "DOM",
          .columns =
              {
                  {"DOM_ID", number("10"), not_null},
                  {"DOM_NAME", varchar("100"), not_null},
                  {"DOM_DEVELOPER_KEY", varchar("100"), not_null},
                  {"DOM_DESCRIPTION", varchar("240"), null},
                  {"DOM_DATA_TYPE", number("2"), not_null},
                  {"DOM_LOGICAL_ITEM", number("1"), not_null},
                  {"DOM_SYS_GENERATED", number("1"), not_null},
                  {"DOM_CARDINALITY", number("22"), null},
                  {"DOM_LAST_EXEC_TIME", number("22"), null},
                  {"DOM_CACHED", number("1"), not_null},
                  {"DOM_IT_ID_LOV", number("10"), null},
                  {"DOM_IT_ID_RANK", number("10"), null},
                  user_props_2_then_1,
                  audit_block,
              },
          // The checks are numbered from 2; there is no check number 1.
          .constraints =
              {
                  primary_key(),
                  unique(1, {"DOM_DEVELOPER_KEY"}),
                  unique(2, {"DOM_NAME"}),
                  foreign_key("VOR4_DOM_IT_L_FK", "DOM_IT_ID_LOV", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_DOM_IT_R_FK", "DOM_IT_ID_RANK", "VOR4_EXPRESSIONS"),
                  check(2, "dom_data_type IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13)"),
                  check(3, "dom_logical_item IN ( 1 , 0 )"),
                  check(4, "dom_sys_generated IN ( 1 , 0 )"),
                  check(5, "dom_cached IN ( 1 , 0 )"),
              },
          .indexes = {},
      },
      // Expressions of five kinds: items 'CO', 'CI' and 'PAR' (IT_ columns), filters 'FIL' and join
      // predicates 'JP' (P_ columns). Items and filters belong to a folder or a document, join predicates to
      // a join; the unique keys make name and developer key unique per owner.
      Table{
          .name = "VOR4_EXPRESSIONS",
          .short_name = "EXP",
          .columns =
              {
                  {"EXP_ID", number("10"), not_null},
                  {"EXP_TYPE", varchar("10"), not_null},
                  {"EXP_NAME", varchar("100"), not_null},
                  {"EXP_DEVELOPER_KEY", varchar("100"), not_null},
                  {"EXP_DESCRIPTION", varchar("240"), null},
                  {"EXP_FORMULA1", varchar("250"), null},
                  {"EXP_DATA_TYPE", number("2"), not_null},
                  {"EXP_SEQUENCE", number("22"), null},
                  {"IT_DOM_ID", number("10"), null},
                  {"IT_OBJ_ID", number("10"), null},
                  {"IT_DOC_ID", number("10"), null},
                  {"IT_FORMAT_MASK", varchar("100"), null},
                  {"IT_MAX_DATA_WIDTH", number(), null},
                  {"IT_MAX_DISP_WIDTH", number(), null},
                  {"IT_ALIGNMENT", number("2"), null},
                  {"IT_WORD_WRAP", number("1"), null},
                  {"IT_DISP_NULL_VAL", varchar("100"), null},
                  {"IT_FUN_ID", number("10"), null},
                  {"IT_HEADING", varchar("240"), null},
                  {"IT_HIDDEN", number("1"), null},
                  {"IT_PLACEMENT", number("2"), null},
                  {"IT_USER_DEF_FMT", varchar("100"), null},
                  {"IT_CASE_STORAGE", number("2"), null},
                  {"IT_CASE_DISPLAY", number("2"), null},
                  {"IT_EXT_COLUMN", varchar("64"), null},
                  {"CI_IT_ID", number("10"), null},
                  {"CI_RUNTIME_ITEM", number("1"), null},
                  {"PAR_MULTIPLE_VALS", number("1"), null},
                  {"CO_NULLABLE", number("1"), null},
                  {"P_CASE_SENSITIVE", number("1"), null},
                  {"JP_KEY_ID", number("10"), null},
                  {"FIL_OBJ_ID", number("10"), null},
                  {"FIL_DOC_ID", number("10"), null},
                  {"FIL_RUNTIME_FILTER", number("1"), null},
                  {"FIL_APP_TYPE", number("2"), null},
                  {"FIL_EXT_FILTER", varchar("64"), null},
                  user_props_2_then_1,
                  audit_block,
              },
          // The checks skip number 7.
          .constraints =
              {
                  primary_key(),
                  unique(1, {"IT_OBJ_ID", "FIL_OBJ_ID", "JP_KEY_ID", "EXP_DEVELOPER_KEY", "IT_DOC_ID",
                             "FIL_DOC_ID"}),
                  unique(2, {"IT_OBJ_ID", "FIL_OBJ_ID", "JP_KEY_ID", "EXP_NAME", "IT_DOC_ID", "FIL_DOC_ID"}),
                  foreign_key("VOR4_CI_IT_FK", "CI_IT_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_FIL_DOC_FK", "FIL_DOC_ID", "VOR4_DOCUMENTS"),
                  foreign_key("VOR4_FIL_OBJ_FK", "FIL_OBJ_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_IT_DOC_FK", "IT_DOC_ID", "VOR4_DOCUMENTS"),
                  foreign_key("VOR4_IT_DOM_FK", "IT_DOM_ID", "VOR4_DOMAINS"),
                  foreign_key("VOR4_IT_FUN_FK", "IT_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_IT_OBJ_FK", "IT_OBJ_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_JP_FK_FK", "JP_KEY_ID", "VOR4_KEY_CONS"),
                  check(1, "exp_type IN ( 'CI' , 'CO' , 'JP' , 'FIL' , 'PAR' )"),
                  check(2, "exp_data_type IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13)"),
                  check(3, "it_alignment IN ( 1 , 2 , 3 , 4 )"),
                  check(4, "it_word_wrap IN ( 1 , 0 )"),
                  check(5, "par_multiple_vals IN ( 1 , 0 )"),
                  check(6, "it_hidden IN ( 1 , 0 )"),
                  check(8, "it_placement IN ( 0 , 1 , 2 , 3 , 4 , 5 )"),
                  check(9, "it_case_storage IN ( 0 , 1 , 2 , 3 )"),
                  check(10, "it_case_display IN ( 1 , 2 , 3 , 4 )"),
                  check(11, "co_nullable IN ( 1 , 0 )"),
                  check(12, "p_case_sensitive IN ( 1 , 0 )"),
                  check(13, "fil_runtime_filter IN ( 1 , 0 )"),
                  check(14, "ci_runtime_item in (1,0)"),
                  check(15, "fil_app_type in (0,1,2)"),
              },
          .indexes =
              {
                  // Finds the items of one database column.
                  {"VOR4_CO1_I", {"IT_EXT_COLUMN"}},
              },
      },
      // What conditions (PD_ kinds 'PED', 'PFD', 'PSD') and calculated items (CD_ kinds 'CFD', 'CID') depend
      // on: an expression, a function of the registry, a subquery or an item.
      Table{
          .name = "VOR4_EXP_DEPS",
          .short_name = "ED",
          .columns =
              {
                  {"ED_ID", number("10"), not_null},
                  {"ED_TYPE", varchar("10"), not_null},
                  {"PD_P_ID", number("10"), null},
                  {"PED_EXP_ID", number("10"), null},
                  {"PFD_FUN_ID", number("10"), null},
                  {"PSD_SQ_ID", number("10"), null},
                  {"CD_EXP_ID", number("10"), null},
                  {"CFD_FUN_ID", number("10"), null},
                  {"CID_EXP_ID", number("10"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"PSD_SQ_ID", "PFD_FUN_ID", "CD_EXP_ID", "PED_EXP_ID", "PD_P_ID", "CFD_FUN_ID",
                             "CID_EXP_ID"}),
                  foreign_key("VOR4_CD_CI_FK", "CD_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_CFD_FUN_FK", "CFD_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_CID_IT_FK", "CID_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_PD_P_FK", "PD_P_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_PED_EXP_FK", "PED_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_PFD_FUN_FK", "PFD_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_PSD_SQ_FK", "PSD_SQ_ID", "VOR4_SUB_QUERIES"),
                  check(1, "ed_type IN ( 'PSD' , 'PFD' , 'CFD' , 'CID' , 'PED' )"),
              },
          .indexes = {},
      },
  };
}

}  // namespace brinsql::catalogue
