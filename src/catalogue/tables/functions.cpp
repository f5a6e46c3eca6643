// Function registry tables: the functions and operators a client may offer, their arguments, the
// categories they are listed under and the links between functions and categories.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds the four table definitions of the function registry and returns them in a new vector that
// the caller owns. The function table is the centre: argument rows point to it through FA_FUN_ID,
// and link rows pair a function with a category, so one function can stand under several
// categories. The list puts referenced tables before the tables that refer to them, and rows need
// the same order: functions and categories first, then arguments and links. The argument bounds
// are stored on the function row and are not derived from the argument rows, so a change to the
// arguments may call for new bounds too.
std::vector<Table> function_tables() {
  // Check 1 of VOR4_FUNCTIONS puts the minimum in place of a null maximum: with minimum 2 and
  // maximum null it compares 2 >= 2 and passes, while maximum 1 gives 1 >= 2 and is refused. Its
  // <IFNULL> and <ENDFUNC> marks are not SQL and must be replaced before the text can run.
  // FUN_EXT_NAME has a plain index, not a unique key, because overloads repeat it. Argument
  // positions are unique within a function, so where the key is tested after each statement,
  // swapping positions 1 and 2 with two updates collides at the first; use one statement or a
  // spare position.
  return {
      // One row per function or operator: shown name, database name, result type, kind and argument bounds.
      Table{
          .name = "VOR4_FUNCTIONS",
          .short_name = "FUN",
          .columns =
              {
                  {"FUN_ID", number("10"), not_null, "Identifier"},
                  {"FUN_NAME", varchar("100"), not_null,
                   "Name shown to users; unique. Overloads of one database function carry a digit suffix "
                   "('ROUND1', 'ROUND2')"},
                  {"FUN_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique"},
                  {"FUN_DESCRIPTION_S", varchar("240"), null, "Description as text"},
                  {"FUN_DESCRIPTION_MN", number("10"), null, "Description as message number"},
                  {"FUN_FUNCTION_TYPE", number("2"), not_null,
                   "Function type code, 0 to 14: 1 comparison, 2 arithmetic, 3 logical, 4 aggregate, 5 "
                   "string, 6 conversion, 9 date, 10 numeric, 13 analytic"},
                  {"FUN_HIDDEN", number("1"), not_null,
                   "1 if the function is not offered to users directly, 0 otherwise"},
                  {"FUN_DATA_TYPE", number("2"), not_null,
                   "Data type code of the result, 0 to 13: 0 any, 1 string, 2 number, 4 date, 5 raw, 7 row "
                   "identifier, 9 label, 10 condition"},
                  {"FUN_AVAILABLE", number("1"), not_null, "1 if the function may be used, 0 if not"},
                  {"FUN_MAXIMUM_ARGS", number("22"), null,
                   "Largest number of arguments; null means no upper bound"},
                  {"FUN_MINIMUM_ARGS", number("22"), not_null, "Smallest number of arguments"},
                  {"FUN_BUILT_IN", number("1"), not_null,
                   "1 for the functions that the catalogue seeds, 0 for functions registered by users"},
                  {"FUN_EXT_NAME", varchar("64"), not_null,
                   "Name of the function or operator in the database ('ROUND' for both 'ROUND1' and "
                   "'ROUND2')"},
                  {"FUN_EXT_PACKAGE", varchar("64"), null, "Package that contains the database function"},
                  {"FUN_EXT_OWNER", varchar("64"), null, "Owner of the database function"},
                  {"FUN_EXT_DB_LINK", varchar("64"), null,
                   "Database link through which the function is reached"},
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
          .purpose = "One row per function or operator: shown name, database name, result type, kind and "
                     "argument bounds",
      },
      // The arguments of a function, by position; named by text, by message number or both.
      Table{
          .name = "VOR4_FUN_ARGUMENTS",
          .short_name = "FA",
          .columns =
              {
                  {"FA_ID", number("10"), not_null, "Identifier"},
                  {"FA_NAME_S", varchar("100"), null, "Name of the argument as text"},
                  {"FA_NAME_MN", number("10"), null, "Name as message number"},
                  {"FA_DEVELOPER_KEY", varchar("100"), not_null, "Developer key, unique within the function"},
                  {"FA_DESCRIPTION_S", varchar("240"), null, "Description as text"},
                  {"FA_DESCRIPTION_MN", number("10"), null, "Description as message number"},
                  {"FA_DATA_TYPE", number("2"), not_null, "Data type code of the argument, 0 to 13"},
                  {"FA_OPTIONAL", number("1"), not_null,
                   "1 if the argument may be left out, 0 if it is required"},
                  {"FA_POSITION", number("22"), not_null,
                   "Position of the argument in the call, counted from 1"},
                  {"FA_FUN_ID", number("10"), not_null, "The function"},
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
          .purpose = "The arguments of a function, by position; named by text, by message number or both",
      },
      // The categories under which functions are listed.
      Table{
          .name = "VOR4_FUN_CTGS",
          .short_name = "FC",
          .columns =
              {
                  {"FC_ID", number("10"), not_null, "Identifier"},
                  {"FC_NAME_S", varchar("100"), null, "Name of the category as text"},
                  {"FC_NAME_MN", number("10"), null, "Name as message number"},
                  {"FC_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique"},
                  {"FC_DESCRIPTION_S", varchar("240"), null, "Description as text"},
                  {"FC_DESCRIPTION_MN", number("10"), null, "Description as message number"},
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
          .purpose = "The categories under which functions are listed",
      },
      // Which function is listed under which category.
      Table{
          .name = "VOR4_FUN_FC_LINKS",
          .short_name = "FFL",
          .columns =
              {
                  {"FFL_ID", number("10"), not_null, "Identifier"},
                  {"FFL_FUN_ID", number("10"), not_null, "The function"},
                  {"FFL_FC_ID", number("10"), not_null, "The category it is listed under"},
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
          .purpose = "Which function is listed under which category",
      },
  };
}

}  // namespace brinsql::catalogue
