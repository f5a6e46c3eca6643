// Items, conditions and expressions: the expressions over a folder's data, what conditions and calculated
// items depend on, and the domains that items share.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds three table definitions as plain data and returns them in a new vector that the caller
// owns. Two of the tables refer to each other in a ring: an expression can name its domain through
// IT_DOM_ID, and a domain can name two expressions through DOM_IT_ID_LOV and DOM_IT_ID_RANK. No
// order of creation satisfies both directions, so these foreign keys can take force only once both
// tables exist. The three columns are nullable, which lets a row be stored first and linked
// afterwards. The dependency table builds on the expressions: it ties a condition or calculated
// item to what it uses.
std::vector<Table> expression_tables() {
  // Kinds share a table, so a column that serves only some kinds must stay nullable. An SQL check
  // refuses a row only when it comes out false: for a 'FIL' row with IT_ALIGNMENT null, check 3 is
  // unknown and passes, while the value 5 is refused. The writer of a row therefore has to fill
  // the columns its EXP_TYPE or ED_TYPE calls for. The unique keys list all the owner columns, and
  // the unused ones are null; names are unique per owner where the database treats rows as equal
  // when their non-null columns match and the same columns are null.
  return {
      // Domains: named sets of values shared by items, with the items that supply and rank the values.
      Table{
          .name = "VOR4_DOMAINS",
          .short_name = "DOM",
          .columns =
              {
                  {"DOM_ID", number("10"), not_null, "Identifier"},
                  {"DOM_NAME", varchar("100"), not_null, "Name; unique in the repository"},
                  {"DOM_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique in the repository"},
                  {"DOM_DESCRIPTION", varchar("240"), null, "Description"},
                  {"DOM_DATA_TYPE", number("2"), not_null, "Data type code of the domain's values, 0 to 13"},
                  {"DOM_LOGICAL_ITEM", number("1"), not_null, "Flag"},
                  {"DOM_SYS_GENERATED", number("1"), not_null, "Flag, 1 if the system generated the domain"},
                  {"DOM_CARDINALITY", number("22"), null, "Number of distinct values"},
                  {"DOM_LAST_EXEC_TIME", number("22"), null, "Time taken by the last fetch of the values"},
                  {"DOM_CACHED", number("1"), not_null,
                   "Flag, 1 if the values are cached. The data migration sets 0"},
                  {"DOM_IT_ID_LOV", number("10"), null, "The item whose values make up the list of values"},
                  {"DOM_IT_ID_RANK", number("10"), null, "The item that ranks those values"},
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
          .purpose =
              "Domains: named sets of values shared by items, with the items that supply and rank the values",
      },
      // Expressions of five kinds: items 'CO', 'CI' and 'PAR' (IT_ columns), filters 'FIL' and join
      // predicates 'JP' (P_ columns). Items and filters belong to a folder or a document, join predicates to
      // a join; the unique keys make name and developer key unique per owner.
      Table{
          .name = "VOR4_EXPRESSIONS",
          .short_name = "EXP",
          .columns =
              {
                  {"EXP_ID", number("10"), not_null, "Identifier"},
                  {"EXP_TYPE", varchar("10"), not_null, "Kind: 'CI', 'CO', 'JP', 'FIL' or 'PAR'"},
                  {"EXP_NAME", varchar("100"), not_null,
                   "Name; unique within the owner (see the unique keys)"},
                  {"EXP_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique within the owner"},
                  {"EXP_DESCRIPTION", varchar("240"), null, "Description"},
                  {"EXP_FORMULA1", varchar("250"), null, "Text of the expression"},
                  {"EXP_DATA_TYPE", number("2"), not_null, "Data type code, 0 to 13"},
                  {"EXP_SEQUENCE", number("22"), null,
                   "Position of the expression among its owner's, counting from 1 (the data migration turns "
                   "a prior 0 into 1)"},
                  {"IT_DOM_ID", number("10"), null, "Item kinds: the item's domain"},
                  {"IT_OBJ_ID", number("10"), null, "Item kinds: the folder that owns the item"},
                  {"IT_DOC_ID", number("10"), null, "Item kinds: the document that owns the item"},
                  {"IT_FORMAT_MASK", varchar("100"), null, "Item kinds: format mask"},
                  {"IT_MAX_DATA_WIDTH", number(), null, "Item kinds: greatest width of the data"},
                  {"IT_MAX_DISP_WIDTH", number(), null, "Item kinds: greatest display width"},
                  {"IT_ALIGNMENT", number("2"), null, "Item kinds: alignment code, 1 to 4"},
                  {"IT_WORD_WRAP", number("1"), null, "Item kinds: flag, 1 to wrap words"},
                  {"IT_DISP_NULL_VAL", varchar("100"), null,
                   "Item kinds: text displayed in place of a null value"},
                  {"IT_FUN_ID", number("10"), null,
                   "Item kinds: a function of the function registry named by the item"},
                  {"IT_HEADING", varchar("240"), null, "Item kinds: heading"},
                  {"IT_HIDDEN", number("1"), null, "Item kinds: flag, 1 if hidden from users"},
                  {"IT_PLACEMENT", number("2"), null, "Item kinds: placement code, 0 to 5"},
                  {"IT_USER_DEF_FMT", varchar("100"), null, "Item kinds: user-defined format"},
                  {"IT_CASE_STORAGE", number("2"), null,
                   "Item kinds: code for the letter case in which values are stored, 0 to 3"},
                  {"IT_CASE_DISPLAY", number("2"), null,
                   "Item kinds: code for the letter case in which values are displayed, 1 to 4"},
                  {"IT_EXT_COLUMN", varchar("64"), null,
                   "Item kinds: name of the database column behind the item"},
                  {"CI_IT_ID", number("10"), null, "'CI' only: an item that the calculated item refers to"},
                  {"CI_RUNTIME_ITEM", number("1"), null,
                   "'CI' only: flag. The data migration fills it from the prior release's aggregate-item "
                   "flag"},
                  {"PAR_MULTIPLE_VALS", number("1"), null,
                   "'PAR' only: flag, 1 if the parameter takes several values"},
                  {"CO_NULLABLE", number("1"), null, "'CO' only: flag, 1 if the column admits nulls"},
                  {"P_CASE_SENSITIVE", number("1"), null,
                   "'JP' and 'FIL': flag, 1 if the condition compares case-sensitively"},
                  {"JP_KEY_ID", number("10"), null,
                   "'JP' only: the join (a foreign key row of VOR4_KEY_CONS) whose predicate this is"},
                  {"FIL_OBJ_ID", number("10"), null, "'FIL' only: the folder that owns the filter"},
                  {"FIL_DOC_ID", number("10"), null, "'FIL' only: the document that owns the filter"},
                  {"FIL_RUNTIME_FILTER", number("1"), null, "'FIL' only: flag"},
                  {"FIL_APP_TYPE", number("2"), null, "'FIL' only: code 0, 1 or 2"},
                  {"FIL_EXT_FILTER", varchar("64"), null,
                   "'FIL' only: name of the filter outside the repository"},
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
          .purpose = "Expressions of five kinds: items 'CO', 'CI' and 'PAR' (IT_ columns), filters 'FIL' and "
                     "join predicates 'JP' (P_ columns)",
      },
      // What conditions (PD_ kinds 'PED', 'PFD', 'PSD') and calculated items (CD_ kinds 'CFD', 'CID') depend
      // on: an expression, a function of the registry, a subquery or an item.
      Table{
          .name = "VOR4_EXP_DEPS",
          .short_name = "ED",
          .columns =
              {
                  {"ED_ID", number("10"), not_null, "Identifier"},
                  {"ED_TYPE", varchar("10"), not_null,
                   "Kind of dependency: 'PED', 'PFD', 'PSD' of a condition, 'CFD', 'CID' of a calculated "
                   "item"},
                  {"PD_P_ID", number("10"), null,
                   "'PED', 'PFD', 'PSD': the dependent condition, a 'FIL' or 'JP' row of VOR4_EXPRESSIONS"},
                  {"PED_EXP_ID", number("10"), null, "'PED' only: the expression it depends on"},
                  {"PFD_FUN_ID", number("10"), null, "'PFD' only: the function it depends on"},
                  {"PSD_SQ_ID", number("10"), null, "'PSD' only: the subquery it depends on"},
                  {"CD_EXP_ID", number("10"), null,
                   "'CFD', 'CID': the dependent calculated item, a 'CI' row"},
                  {"CFD_FUN_ID", number("10"), null, "'CFD' only: the function it depends on"},
                  {"CID_EXP_ID", number("10"), null, "'CID' only: the item it depends on"},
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
          .purpose = "What conditions (PD_ kinds 'PED', 'PFD', 'PSD') and calculated items (CD_ kinds 'CFD', "
                     "'CID') depend on: an expression, a function of the registry, a subquery or an item",
      },
  };
}

}  // namespace brinsql::catalogue
