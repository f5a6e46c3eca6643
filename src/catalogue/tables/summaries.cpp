// Summary tables: summary objects and the items and functions they hold, the bitmaps that place summary
// data objects, the refresh sets that schedule them and the frequency units shared with scheduled reports.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds and returns the definitions of the tables that describe summaries, from their schedule
// down to their contents. A frequency unit serves a refresh set, a refresh set serves an 'SBO'
// row, and summary data objects point back to that row through SDO_SBO_ID within the same table;
// usage rows then list the items and functions of each summary object. Bitmap rows have no foreign
// key to a summary: the link is SDO_BITMAP_POS, a position inside the bitmaps. The list is not in
// order of dependency, since summary objects refer to refresh sets further down, so foreign keys
// can be added only after their target tables exist.
std::vector<Table> summary_tables() {
  // Check 1 of the summary objects makes SDO_BITMAP_POS mandatory except for 'SBO' rows. One
  // bitmap row covers 2000 positions, so an element that needs 4500 takes three rows, told apart
  // by SB_SEQUENCE. Of the eight null patterns of key, function and item, the bitmap check admits
  // four; it refuses a row with none of them and any row that joins a key with another element.
  // EMS_STATE and SRS_STATE share the range 0 to 18, written out in two checks that must change
  // together. Check numbers are passed explicitly, so check 10 may stand between 1 and 2.
  return {
      // The units in which refresh sets and scheduled reports count the time between runs.
      Table{
          .name = "VOR4_FREQ_UNITS",
          .short_name = "RFU",
          .columns =
              {
                  {"RFU_ID", number("10"), not_null, "Identifier"},
                  {"RFU_NAME_MN", number("10"), not_null,
                   "Number of the message that names the unit; unique"},
                  {"RFU_SQL_EXPRESSION", varchar("240"), not_null,
                   "Date expression that adds a number of units to a date"},
                  {"RFU_SEQUENCE", number("22"), null, "Ordering number of the unit"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"RFU_NAME_MN"}),
              },
          .indexes = {},
          .purpose = "The units in which refresh sets and scheduled reports count the time between runs",
      },
      // One row per summary object. SBO_ columns belong to type 'SBO', SDO_ columns to every other type,
      // MSDO_ and EMS_ columns to type 'EMS'.
      Table{
          .name = "VOR4_SUMMARY_OBJS",
          .short_name = "SUMO",
          .columns =
              {
                  {"SUMO_ID", number("10"), not_null, "Identifier"},
                  {"SUMO_TYPE", varchar("10"), not_null, "Subtype: 'SBO', 'NMV', 'EMS' or 'SMS'"},
                  {"SUMO_INTERNAL", number("1"), not_null, "Flag, 1 or 0: internal summary"},
                  {"SUMO_ITEM_DELETED", number("1"), not_null,
                   "Flag, 1 or 0: an item that the summary uses has been deleted"},
                  {"SUMO_ITEM_MODIFIED", number("1"), not_null,
                   "Flag, 1 or 0: an item that the summary uses has been modified"},
                  {"SUMO_JOIN_STATE", number("1"), not_null, "State of the summary's joins: 1, 2 or 3"},
                  {"SUMO_VALIDITY", number("1"), not_null, "Flag, 1 or 0: the summary is valid"},
                  {"SUMO_EXT_OBJECT", varchar("64"), null,
                   "Name of an external database object of the summary"},
                  {"SUMO_EXT_OWNER", varchar("64"), null, "Owner of that external object"},
                  {"SUMO_EXT_DB_LINK", varchar("64"), null, "Database link of that external object"},
                  {"SUMO_ASMP_ID", number("10"), null,
                   "Summary policy that governs the summary (VOR4_ASM_POLICIES)"},
                  {"SUMO_ACTIVE", number("1"), not_null,
                   "Flag, 1 or 0: the summary is active. The upgrade sets 1 on every summary that it "
                   "copies"},
                  {"SBO_SRS_ID", number("10"), null,
                   "'SBO' only: the refresh set of the summary (VOR4_SUM_RFSH_SETS)"},
                  {"SBO_MAX_ITEM_COMB", number("22"), null,
                   "'SBO' only: maximum number of item combinations"},
                  {"SDO_SBO_ID", number("10"), null,
                   "The 'SBO' row to which this summary data object belongs (same table)"},
                  {"SDO_NUM_JOINS", number("22"), null, "Number of joins"},
                  {"SDO_NUM_USGS", number("22"), null, "Number of usages"},
                  {"SDO_NUM_AXIS_ITEMS", number("22"), null, "Number of axis items"},
                  {"SDO_NUM_ROWS", number("22"), null, "Number of rows"},
                  {"SDO_BITMAP_POS", number("22"), null,
                   "Position of the summary data object in the summary bitmaps (VOR4_SUM_BITMAPS). Required "
                   "on every row whose type is not 'SBO'"},
                  {"SDO_OBJECT_SQL1", varchar("250"), null,
                   "SQL text of the summary data object, first part"},
                  {"SDO_OBJECT_SQL2", varchar("250"), null, "Second part"},
                  {"SDO_OBJECT_SQL3", varchar("250"), null,
                   "Third part; the three parts joined in order give the text"},
                  {"SDO_LAST_REFRESH", date(), null, "Date and time of the last refresh"},
                  {"SDO_TABLE_NAME", varchar("64"), null, "Name of the table of the summary data object"},
                  {"SDO_TABLE_OWNER", varchar("64"), null, "Owner of that table"},
                  {"SDO_DATABASE_LINK", varchar("64"), null,
                   "Database link through which that table is reached"},
                  {"MSDO_SVR_ERR_CODE", number("22"), null,
                   "Database server error code recorded for the summary"},
                  {"MSDO_SVR_ERR_TEXT", varchar("240"), null, "Text of that error"},
                  {"MSDO_REFRESH_REQD", number("1"), null,
                   "Flag, 1 or 0: a refresh is required. The upgrade sets 0"},
                  {"EMS_COMMIT_SIZE", number("22"), null, "Commit size"},
                  {"EMS_STATE", number("2"), null, "State of the summary, 0 to 18"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SBO_SRS_ID", "SDO_BITMAP_POS"}),
                  foreign_key("VOR4_SBO_SRS_FK", "SBO_SRS_ID", "VOR4_SUM_RFSH_SETS"),
                  foreign_key("VOR4_SDO_SBO_FK", "SDO_SBO_ID", "VOR4_SUMMARY_OBJS"),
                  foreign_key("VOR4_SUMO_ASMP_FK", "SUMO_ASMP_ID", "VOR4_ASM_POLICIES"),
                  check(1, "sumo_type = 'SBO' or sdo_bitmap_pos is not null"),
                  check(10, "sumo_active in (1,0)"),
                  check(2, "sumo_type IN ( 'SBO','NMV','EMS','SMS' )"),
                  check(3, "sumo_internal IN ( 1 , 0 )"),
                  check(4, "sumo_item_deleted IN ( 1 , 0 )"),
                  check(5, "sumo_item_modified IN ( 1 , 0 )"),
                  check(6, "sumo_join_state IN ( 1 , 2 , 3 )"),
                  check(7, "sumo_validity IN ( 1 , 0 )"),
                  check(8, "ems_state IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18)"),
                  check(9, "msdo_refresh_reqd in (1,0)"),
              },
          .indexes = {},
          .purpose = "One row per summary object",
      },
      // One row per use of an item ('SAIU', 'SMIU') or a function ('SMIU', 'SFU') by a summary object.
      Table{
          .name = "VOR4_SUMO_EXP_USGS",
          .short_name = "SEU",
          .columns =
              {
                  {"SEU_ID", number("10"), not_null, "Identifier"},
                  {"SEU_TYPE", varchar("10"), not_null, "'SAIU', 'SMIU' or 'SFU'"},
                  {"SEU_SUMO_ID", number("10"), not_null, "The summary object"},
                  {"SEU_EXT_COLUMN", varchar("64"), null, "External column name of the usage"},
                  {"SEU_VISIBLE", number("1"), not_null, "Flag, 1 or 0: visible. The upgrade sets 1"},
                  {"SIU_EXP_ID", number("10"), null, "The item (VOR4_EXPRESSIONS)"},
                  {"SIU_ITEM_MODIFIED", number("1"), null, "Flag, 1 or 0: the item has been modified"},
                  {"SMIU_FUN_ID", number("10"), null, "The function applied to the item (VOR4_FUNCTIONS)"},
                  {"SFU_FUN_ID", number("10"), null, "The function used (VOR4_FUNCTIONS)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SEU_TYPE", "SEU_SUMO_ID", "SIU_EXP_ID", "SMIU_FUN_ID", "SFU_FUN_ID"}),
                  foreign_key("VOR4_SEU_SUMO_FK", "SEU_SUMO_ID", "VOR4_SUMMARY_OBJS"),
                  foreign_key("VOR4_SFU_FUN_FK", "SFU_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_SIU_IT_FK", "SIU_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SMIU_FUN_FK", "SMIU_FUN_ID", "VOR4_FUNCTIONS"),
                  check(1, "seu_type IN ( 'SAIU' , 'SMIU' , 'SFU' )"),
                  check(2, "siu_item_modified IN ( 1 , 0 )"),
                  check(3, "seu_visible IN ( 1 , 0 )"),
              },
          .indexes = {},
          .purpose =
              "One row per use of an item ('SAIU', 'SMIU') or a function ('SMIU', 'SFU') by a summary object",
      },
      // Bitmaps per key, function, function applied to an item, or item; SB_SEQUENCE numbers the bitmaps
      // of one element. The audit columns put the updated date before the updated user.
      Table{
          .name = "VOR4_SUM_BITMAPS",
          .short_name = "SB",
          .columns =
              {
                  {"SB_ID", number("10"), not_null, "Identifier"},
                  {"SB_BITMAP", raw("250"), not_null, "The bitmap: 250 bytes, 2000 bits"},
                  {"SB_SEQUENCE", number("22"), not_null,
                   "Number of this bitmap among the bitmaps of the same element"},
                  {"SB_EXP_ID", number("10"), null, "The item (VOR4_EXPRESSIONS)"},
                  {"SB_KEY_ID", number("10"), null, "The key (VOR4_KEY_CONS)"},
                  {"SB_FUN_ID", number("10"), null, "The function (VOR4_FUNCTIONS)"},
                  {"SB_ELEMENT_STATE", number("10"), not_null, std::string(kElementStateMeaning)},
                  {"SB_CREATED_BY", varchar("64"), not_null, "Database user who created the row"},
                  {"SB_CREATED_DATE", date(), not_null, "Time of creation"},
                  {"SB_UPDATED_DATE", date(), null, "Time of the last update"},
                  {"SB_UPDATED_BY", varchar("64"), null, "Database user of the last update"},
                  {"NOTM", number("10"), null, std::string(kNotmMeaning)},
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SB_EXP_ID", "SB_KEY_ID", "SB_FUN_ID", "SB_SEQUENCE"}),
                  foreign_key("VOR4_SB_FK_FK", "SB_KEY_ID", "VOR4_KEY_CONS"),
                  foreign_key("VOR4_SB_FUN_FK", "SB_FUN_ID", "VOR4_FUNCTIONS"),
                  foreign_key("VOR4_SB_IT_FK", "SB_EXP_ID", "VOR4_EXPRESSIONS"),
                  // Key alone, function alone, function and item, item alone.
                  check(1,
                        "(sb_key_id is not null and sb_fun_id is null and sb_exp_id is null)"
                        " or (sb_key_id is null and sb_fun_id is not null and sb_exp_id is null)"
                        " or (sb_key_id is null and sb_fun_id is not null and sb_exp_id is not null)"
                        " or (sb_key_id is null and sb_fun_id is null and sb_exp_id is not null)"),
              },
          .indexes = {},
          .purpose = "Bitmaps per key, function, function applied to an item, or item; SB_SEQUENCE numbers "
                     "the bitmaps of one element",
      },
      // Refresh sets: groups of summaries refreshed on a schedule of a number of frequency units.
      Table{
          .name = "VOR4_SUM_RFSH_SETS",
          .short_name = "SRS",
          .columns =
              {
                  {"SRS_ID", number("10"), not_null, "Identifier"},
                  {"SRS_NAME", varchar("100"), not_null, "Name, unique"},
                  {"SRS_DEVELOPER_KEY", varchar("100"), not_null, "Developer key, unique"},
                  {"SRS_DESCRIPTION", varchar("240"), null, "Description"},
                  {"SRS_STATE", number("2"), not_null,
                   "State of the refresh set, 0 to 18 (the same range as EMS_STATE)"},
                  {"SRS_ONLINE", number("1"), not_null, "Flag, 1 or 0: online"},
                  {"SRS_AUTO_REFRESH", number("1"), not_null,
                   "Flag, 1 or 0: refreshed automatically on the schedule"},
                  {"SRS_LAST_REFRESH", date(), null, "Date and time of the last refresh"},
                  {"SRS_NEXT_REFRESH", date(), null, "Date and time of the next refresh"},
                  {"SRS_JOB_ID", number("22"), null, "Number of the job in the database server's job queue"},
                  {"SRS_EU_ID", number("10"), not_null, "The repository user of the set (VOR4_VOR_USERS)"},
                  {"SRS_NUM_FREQ_UNITS", number("22"), null, "Number of frequency units between refreshes"},
                  {"SRS_RFU_ID", number("10"), null, "The frequency unit (VOR4_FREQ_UNITS)"},
                  {"SRS_REFRESH_COUNT", number("22"), null, "Number of refreshes"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SRS_DEVELOPER_KEY"}),
                  unique(2, {"SRS_NAME"}),
                  foreign_key("VOR4_SRS_EU_FK", "SRS_EU_ID", "VOR4_VOR_USERS"),
                  foreign_key("VOR4_SRS_RFU_FK", "SRS_RFU_ID", "VOR4_FREQ_UNITS"),
                  check(1, "srs_state IN (0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18)"),
                  check(2, "srs_online IN ( 1 , 0 )"),
                  check(3, "srs_auto_refresh IN ( 1 , 0 )"),
              },
          .indexes = {},
          .purpose =
              "Refresh sets: groups of summaries refreshed on a schedule of a number of frequency units",
      },
  };
}

}  // namespace brinsql::catalogue
