// Function registry tables: the functions and operators a client may offer, their arguments, the
// categories they are listed under and the links between functions and categories.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds the four tables of the function registry and returns them in an order that suits their
// foreign keys: functions before arguments, and both functions and categories before the links
// that join them. No key leads out of this group, so it can be created on its own. It has to exist
// before the foreign keys of expression_tables() are added, because items and dependencies refer
// to VOR4_FUNCTIONS. Rows follow the same order, as an argument needs its function and a link
// needs both its ends. A function may stand in several categories, but just once in each.
std::vector<Table> function_tables() {
  // Check 1 of VOR4_FUNCTIONS contains the marks <IFNULL> and <ENDFUNC>, which are not SQL and
  // have to be translated before a database can parse the condition; keep them intact when editing
  // it. A null maximum is replaced by the minimum, so it passes: with a minimum of 2 the test is 2
  // >= 2. A maximum of 1 gives 1 >= 2 and is rejected. Arguments and categories need a text name
  // or a message number, which is why both columns are nullable and a check demands one of them.
  // FA_POSITION is unique within a function, so swapping two arguments row by row needs a
  // temporary position.
  return {
      // One row per function or operator: shown name, database name, result type, kind and argument bounds.
      Table{
          .name = "VOR4_FUNCTIONS",
          .short_name = "FUN",
          .columns =
              {
                  {"FUN_ID", number("10"), not_null},
                  {"FUN_NAME", varchar("100"), not_null},
                  {"FUN_DEVELOPER_KEY", varchar("100"), not_null},
                  {"FUN_DESCRIPTION_S", varchar("240"), null},
                  {"FUN_DESCRIPTION_MN", number("10"), null},
                  {"FUN_FUNCTION_TYPE", number("2"), not_null},
                  {"FUN_HIDDEN", number("1"), not_null},
                  {"FUN_DATA_TYPE", number("2"), not_null},
                  {"FUN_AVAILABLE", number("1"), not_null},
                  {"FUN_MAXIMUM_ARGS", number("22"), null},
                  {"FUN_MINIMUM_ARGS", number("22"), not_null},
                  {"FUN_BUILT_IN", number("1"), not_null},
                  {"FUN_EXT_NAME", varchar("64"), not_null},
                  {"FUN_EXT_PACKAGE", varchar("64"), null},
                  {"FUN_EXT_OWNER", varchar("64"), null},
                  {"FUN_EXT_DB_LINK", varchar("64"), null},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"FUN_DEVELOPER_KEY"}),
                  unique(2, {"FUN_NAME"}),
                  check(1, "<IFNULL>(fun_maximum_args,fun_minimum_args)<ENDFUNC> >= fun_minimum_args"),
                  check(2, "fun_function_type IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13,14)"),
                  check(3, "fun_hidden IN ( 1 , 0 )"),
                  check(4, "fun_data_type IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13)"),
                  check(5, "fun_available IN ( 1 , 0 )"),
                  check(6, "fun_built_in IN ( 1 , 0 )"),
              },
          .indexes =
              {
                  {"VOR4_FUN1_I", {"FUN_FUNCTION_TYPE"}},
                  {"VOR4_FUN2_I", {"FUN_EXT_NAME"}},
              },
      },
      // The arguments of a function, by position; named by text, by message number or both.
      Table{
          .name = "VOR4_FUN_ARGUMENTS",
          .short_name = "FA",
          .columns =
              {
                  {"FA_ID", number("10"), not_null},
                  {"FA_NAME_S", varchar("100"), null},
                  {"FA_NAME_MN", number("10"), null},
                  {"FA_DEVELOPER_KEY", varchar("100"), not_null},
                  {"FA_DESCRIPTION_S", varchar("240"), null},
                  {"FA_DESCRIPTION_MN", number("10"), null},
                  {"FA_DATA_TYPE", number("2"), not_null},
                  {"FA_OPTIONAL", number("1"), not_null},
                  {"FA_POSITION", number("22"), not_null},
                  {"FA_FUN_ID", number("10"), not_null},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"FA_DEVELOPER_KEY", "FA_FUN_ID"}),
                  unique(2, {"FA_POSITION", "FA_FUN_ID"}),
                  unique(3, {"FA_NAME_MN", "FA_NAME_S", "FA_FUN_ID"}),
                  foreign_key("VOR4_FA_FUN_FK", "FA_FUN_ID", "VOR4_FUNCTIONS"),
                  check(1, "fa_name_s is not null or fa_name_mn is not null"),
                  check(2, "fa_data_type IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13)"),
                  check(3, "fa_optional IN ( 1 , 0 )"),
              },
          .indexes = {},
      },
      // The categories under which functions are listed.
      Table{
          .name = "VOR4_FUN_CTGS",
          .short_name = "FC",
          .columns =
              {
                  {"FC_ID", number("10"), not_null},
                  {"FC_NAME_S", varchar("100"), null},
                  {"FC_NAME_MN", number("10"), null},
                  {"FC_DEVELOPER_KEY", varchar("100"), not_null},
                  {"FC_DESCRIPTION_S", varchar("240"), null},
                  {"FC_DESCRIPTION_MN", number("10"), null},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"FC_DEVELOPER_KEY"}),
                  unique(2, {"FC_NAME_MN", "FC_NAME_S"}),
                  check(1, "fc_name_s is not null or fc_name_mn is not null"),
              },
          .indexes = {},
      },
      // Which function is listed under which category.
      Table{
          .name = "VOR4_FUN_FC_LINKS",
          .short_name = "FFL",
          .columns =
              {
                  {"FFL_ID", number("10"), not_null},
                  {"FFL_FUN_ID", number("10"), not_null},
                  {"FFL_FC_ID", number("10"), not_null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"FFL_FUN_ID", "FFL_FC_ID"}),
                  foreign_key("VOR4_FFL_FC_FK", "FFL_FC_ID", "VOR4_FUN_CTGS"),
                  foreign_key("VOR4_FFL_FUN_FK", "FFL_FUN_ID", "VOR4_FUNCTIONS"),
              },
          .indexes = {},
      },
  };
}

}  // namespace brinsql::catalogue
