// Summary tables: summary objects and the items and functions they hold, the bitmaps that place summary
// data objects, the refresh sets that schedule them and the frequency units shared with scheduled reports.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds five linked table descriptions from constants and returns them by value. A summary object
// can point to a refresh set through SBO_SRS_ID and to another row of its own table through
// SDO_SBO_ID; the refresh set in turn points to a frequency unit, and the usage rows point back to
// the summary object. The list is not in dependency order: VOR4_SUMMARY_OBJS comes before
// VOR4_SUM_RFSH_SETS, which it references, and other keys lead to tables that this function does
// not build. Foreign keys therefore cannot simply be created table by table down this list; their
// target tables must exist first.
std::vector<Table> summary_tables() {
  // Check 1 on summary objects lets an 'SBO' row leave SDO_BITMAP_POS null, but an 'EMS' row
  // without a position fails. Constraint numbers are passed explicitly, so check 10 keeps its
  // number although it stands second. Nullable flags and states accept null, since a check rejects
  // only a false condition. In the usages, the unique key includes type and function, so item 12
  // may appear in one summary with functions 3 and 4, as two rows. The bitmap check accepts four
  // of the eight null patterns: function 3 with item 12 passes, key 7 with function 3 fails, and
  // so does a row with none set.
  return {
      // The units in which refresh sets and scheduled reports count the time between runs.
      Table{
          .name = "VOR4_FREQ_UNITS",
          .short_name = "RFU",
          .columns =
              {
                  {"RFU_ID", number("10"), not_null},
                  {"RFU_NAME_MN", number("10"), not_null},
                  {"RFU_SQL_EXPRESSION", varchar("240"), not_null},
                  {"RFU_SEQUENCE", number("22"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"RFU_NAME_MN"}),
              },
          .indexes = {},
      },
      // One row per summary object. SBO_ columns belong to type 'SBO', SDO_ columns to every other type,
      // MSDO_ and EMS_ columns to type 'EMS'.
      Table{
          .name = "VOR4_SUMMARY_OBJS",
          .short_name = "SUMO",
          .columns =
              {
                  {"SUMO_ID", number("10"), not_null},
                  {"SUMO_TYPE", varchar("10"), not_null},
                  {"SUMO_INTERNAL", number("1"), not_null},
                  {"SUMO_ITEM_DELETED", number("1"), not_null},
                  {"SUMO_ITEM_MODIFIED", number("1"), not_null},
                  {"SUMO_JOIN_STATE", number("1"), not_null},
                  {"SUMO_VALIDITY", number("1"), not_null},
                  {"SUMO_EXT_OBJECT", varchar("64"), null},
                  {"SUMO_EXT_OWNER", varchar("64"), null},
                  {"SUMO_EXT_DB_LINK", varchar("64"), null},
                  {"SUMO_ASMP_ID", number("10"), null},
                  {"SUMO_ACTIVE", number("1"), not_null},
                  {"SBO_SRS_ID", number("10"), null},
                  {"SBO_MAX_ITEM_COMB", number("22"), null},
                  {"SDO_SBO_ID", number("10"), null},
                  {"SDO_NUM_JOINS", number("22"), null},
                  {"SDO_NUM_USGS", number("22"), null},
                  {"SDO_NUM_AXIS_ITEMS", number("22"), null},
                  {"SDO_NUM_ROWS", number("22"), null},
                  {"SDO_BITMAP_POS", number("22"), null},
                  {"SDO_OBJECT_SQL1", varchar("250"), null},
                  {"SDO_OBJECT_SQL2", varchar("250"), null},
                  {"SDO_OBJECT_SQL3", varchar("250"), null},
                  {"SDO_LAST_REFRESH", date(), null},
                  {"SDO_TABLE_NAME", varchar("64"), null},
                  {"SDO_TABLE_OWNER", varchar("64"), null},
                  {"SDO_DATABASE_LINK", varchar("64"), null},
                  {"MSDO_SVR_ERR_CODE", number("22"), null},
                  {"MSDO_SVR_ERR_TEXT", varchar("240"), null},
                  {"MSDO_REFRESH_REQD", number("1"), null},
                  {"EMS_COMMIT_SIZE", number("22"), null},
                  {"EMS_STATE", number("2"), null},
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
      },
      // One row per use of an item ('SAIU', 'SMIU') or a function ('SMIU', 'SFU') by a summary object.
      Table{
          .name = "VOR4_SUMO_EXP_USGS",
          .short_name = "SEU",
          .columns =
              {
                  {"SEU_ID", number("10"), not_null},
                  {"SEU_TYPE", varchar("10"), not_null},
                  {"SEU_SUMO_ID", number("10"), not_null},
                  {"SEU_EXT_COLUMN", varchar("64"), null},
                  {"SEU_VISIBLE", number("1"), not_null},
                  {"SIU_EXP_ID", number("10"), null},
                  {"SIU_ITEM_MODIFIED", number("1"), null},
                  {"SMIU_FUN_ID", number("10"), null},
                  {"SFU_FUN_ID", number("10"), null},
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
      },
      // Bitmaps per key, function, function applied to an item, or item; SB_SEQUENCE numbers the bitmaps
      // of one element. The audit columns put the updated date before the updated user.
      Table{
          .name = "VOR4_SUM_BITMAPS",
          .short_name = "SB",
          .columns =
              {
                  {"SB_ID", number("10"), not_null},
                  {"SB_BITMAP", raw("250"), not_null},
                  {"SB_SEQUENCE", number("22"), not_null},
                  {"SB_EXP_ID", number("10"), null},
                  {"SB_KEY_ID", number("10"), null},
                  {"SB_FUN_ID", number("10"), null},
                  {"SB_ELEMENT_STATE", number("10"), not_null},
                  {"SB_CREATED_BY", varchar("64"), not_null},
                  {"SB_CREATED_DATE", date(), not_null},
                  {"SB_UPDATED_DATE", date(), null},
                  {"SB_UPDATED_BY", varchar("64"), null},
                  {"NOTM", number("10"), null},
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
      },
      // Refresh sets: groups of summaries refreshed on a schedule of a number of frequency units.
      Table{
          .name = "VOR4_SUM_RFSH_SETS",
          .short_name = "SRS",
          .columns =
              {
                  {"SRS_ID", number("10"), not_null},
                  {"SRS_NAME", varchar("100"), not_null},
                  {"SRS_DEVELOPER_KEY", varchar("100"), not_null},
                  {"SRS_DESCRIPTION", varchar("240"), null},
                  {"SRS_STATE", number("2"), not_null},
                  {"SRS_ONLINE", number("1"), not_null},
                  {"SRS_AUTO_REFRESH", number("1"), not_null},
                  {"SRS_LAST_REFRESH", date(), null},
                  {"SRS_NEXT_REFRESH", date(), null},
                  {"SRS_JOB_ID", number("22"), null},
                  {"SRS_EU_ID", number("10"), not_null},
                  {"SRS_NUM_FREQ_UNITS", number("22"), null},
                  {"SRS_RFU_ID", number("10"), null},
                  {"SRS_REFRESH_COUNT", number("22"), null},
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
      },
  };
}

}  // namespace brinsql::catalogue
