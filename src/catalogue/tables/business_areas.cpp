// Business areas and folders: the top of the metadata model, with folder membership, folder dependencies,
// long texts held in segments, subqueries and their correlations.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Returns the table definitions for business areas, folders and what hangs from them, as plain
// data in list order. Folders reach business areas by two separate routes: the link table, which
// allows many areas for each folder, and the optional OBJ_BA_ID, so changing one does not change
// the other. Subqueries tie a folder, an item and a filter together, and correlations then pair
// items for a subquery. Segments and subqueries also refer to expressions, summary objects and
// batch queries, which are defined elsewhere in the catalogue, so these foreign keys must wait
// until those tables and their primary keys exist.
std::vector<Table> business_area_tables() {
  // In VOR4_SEGMENTS the first two checks work as a pair: the first lets an owner column be filled
  // only under its own type, the second demands at least one owner. A row of type 4 must therefore
  // fill SEG_BQ_ID and leave the other owners null, and type 0 fits no owner at all. A new kind of
  // owner needs its column in both checks and in the unique key. That key works despite the nulls:
  // two rows of type 4, sequence 1 and query 7 collide on their filled parts. In VOR4_OBJ_DEPS the
  // check stops a folder depending on itself, but 5 to 6 and 6 to 5 both pass.
  return {
      // Business areas: the named groups under which folders are offered to users.
      Table{
          .name = "VOR4_BAS",
          .short_name = "BA",
          .columns =
              {
                  {"BA_ID", number("10"), not_null, "Identifier"},
                  {"BA_NAME", varchar("100"), not_null, "Name; unique in the repository"},
                  {"BA_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique in the repository"},
                  {"BA_DESCRIPTION", varchar("240"), null, "Description"},
                  {"BA_EXT_NAME", varchar("64"), null, "Name of the business area outside the repository"},
                  user_props_1_then_2,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BA_DEVELOPER_KEY"}),
                  unique(2, {"BA_NAME"}),
              },
          .indexes = {},
          .purpose = "Business areas: the named groups under which folders are offered to users",
      },
      // Folders, of kinds 'COBJ', 'SOBJ' and 'CUO'; SOBJ_EXT_TABLE belongs to kind 'SOBJ' only.
      Table{
          .name = "VOR4_OBJS",
          .short_name = "OBJ",
          .columns =
              {
                  {"OBJ_ID", number("10"), not_null, "Identifier"},
                  {"OBJ_TYPE", varchar("10"), not_null, "Kind of folder: 'COBJ', 'SOBJ' or 'CUO'"},
                  {"OBJ_NAME", varchar("100"), not_null,
                   "Name; unique in the whole repository, not only within a business area"},
                  {"OBJ_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique in the repository"},
                  {"OBJ_DESCRIPTION", varchar("240"), null, "Description"},
                  {"OBJ_BA_ID", number("10"), null,
                   "A business area of the folder, optional; independent of the folder's membership of "
                   "business areas, which VOR4_BA_OBJ_LINKS holds"},
                  {"OBJ_HIDDEN", number("1"), not_null, "Flag: 1 if the folder is hidden from users"},
                  {"OBJ_DISTINCT_FLAG", number("1"), not_null,
                   "Flag: 1 if the folder returns distinct rows only"},
                  {"OBJ_NDETERMINISTIC", number("1"), not_null,
                   "Flag: 1 if the folder's result is nondeterministic. The data migration sets 0"},
                  {"OBJ_CBO_HINT", varchar("100"), null,
                   "Optimizer hint text for queries on the folder. The data migration keeps the first 100 "
                   "characters of the prior value"},
                  {"OBJ_EXT_OBJECT", varchar("64"), null, "Name of the database object behind the folder"},
                  {"OBJ_EXT_OWNER", varchar("64"), null, "Owner of that object"},
                  {"OBJ_EXT_DB_LINK", varchar("64"), null,
                   "Database link through which the object is reached"},
                  {"OBJ_OBJECT_SQL1", varchar("250"), null, "The folder's query text, first chunk"},
                  {"OBJ_OBJECT_SQL2", varchar("250"), null, "Second chunk"},
                  {"OBJ_OBJECT_SQL3", varchar("250"), null, "Third chunk"},
                  {"SOBJ_EXT_TABLE", varchar("64"), null,
                   "Type 'SOBJ' only: name of the table outside the repository"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"OBJ_DEVELOPER_KEY"}),
                  unique(2, {"OBJ_NAME"}),
                  foreign_key("VOR4_OBJ_BA_FK", "OBJ_BA_ID", "VOR4_BAS"),
                  check(1, "obj_type IN ( 'COBJ' , 'SOBJ', 'CUO' )"),
                  check(2, "obj_hidden IN ( 1 , 0 )"),
                  check(3, "obj_distinct_flag IN ( 1 , 0 )"),
                  check(4, "obj_ndeterministic in (0,1)"),
              },
          .indexes =
              {
                  // Finds the folders of one database object.
                  {"VOR4_OBJ2_I", {"OBJ_EXT_OBJECT", "OBJ_EXT_OWNER", "OBJ_EXT_DB_LINK"}},
              },
          .purpose = "Folders, of kinds 'COBJ', 'SOBJ' and 'CUO'; SOBJ_EXT_TABLE belongs to kind 'SOBJ' only",
      },
      // The folders of each business area, in order; a folder may belong to several business areas.
      Table{
          .name = "VOR4_BA_OBJ_LINKS",
          .short_name = "BOL",
          .columns =
              {
                  {"BOL_ID", number("10"), not_null, "Identifier"},
                  {"BOL_BA_ID", number("10"), not_null, "The business area"},
                  {"BOL_OBJ_ID", number("10"), not_null, "The folder"},
                  {"BOL_SEQUENCE", number("22"), null,
                   "Position of the folder within the business area, counting from 1 (the data migration "
                   "turns a prior 0 into 1)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"BOL_BA_ID", "BOL_OBJ_ID"}),
                  foreign_key("VOR4_BOL_BA_FK", "BOL_BA_ID", "VOR4_BAS"),
                  foreign_key("VOR4_BOL_OBJ_FK", "BOL_OBJ_ID", "VOR4_OBJS"),
              },
          .indexes = {},
          .purpose =
              "The folders of each business area, in order; a folder may belong to several business areas",
      },
      // The folders a folder is built from; the dependent folder is of kind 'COBJ'.
      Table{
          .name = "VOR4_OBJ_DEPS",
          .short_name = "OD",
          .columns =
              {
                  {"OD_ID", number("10"), not_null, "Identifier"},
                  {"OD_OBJ_ID_FROM", number("10"), not_null,
                   "The dependent folder; the constraint name marks it as a folder of kind 'COBJ'"},
                  {"OD_OBJ_ID_TO", number("10"), not_null, "The folder it depends on, of any kind"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"OD_OBJ_ID_FROM", "OD_OBJ_ID_TO"}),
                  foreign_key("VOR4_OD_COBJ_FK", "OD_OBJ_ID_FROM", "VOR4_OBJS"),
                  foreign_key("VOR4_OD_OBJ_FK", "OD_OBJ_ID_TO", "VOR4_OBJS"),
                  check(1, "od_obj_id_from != od_obj_id_to"),
              },
          .indexes = {},
          .purpose = "The folders a folder is built from; the dependent folder is of kind 'COBJ'",
      },
      // Long texts of folders, expressions, summaries, batch queries and other elements, in ordered segments
      // of four 250-character chunks. SEG_SEG_TYPE selects the one owner column a segment fills; SEG_EL_ID
      // (types 8 and 9) has no foreign key.
      Table{
          .name = "VOR4_SEGMENTS",
          .short_name = "SEG",
          .columns =
              {
                  {"SEG_ID", number("10"), not_null, "Identifier"},
                  {"SEG_SEG_TYPE", number("1"), not_null,
                   "Kind of owner: 1, 2 folder, 3 summary data object, 4 batch query, 5 CUO folder, 6 "
                   "expression, 7 SMS summary object, 8, 9 any element"},
                  {"SEG_SEQUENCE", number("22"), not_null,
                   "Position of the segment among its owner's segments of the same type, counting from 1 "
                   "(the data migration turns a prior 0 into 1)"},
                  {"SEG_OBJ_ID", number("10"), null, "Owner for types 1 and 2: a folder"},
                  {"SEG_SUMO_ID", number("10"), null,
                   "Owner for type 3: a summary object; the constraint name marks it as a summary data "
                   "object"},
                  {"SEG_CUO_ID", number("10"), null, "Owner for type 5: a folder of kind 'CUO'"},
                  {"SEG_BQ_ID", number("10"), null, "Owner for type 4: a batch query"},
                  {"SEG_EXP_ID", number("10"), null, "Owner for type 6: an expression"},
                  {"SEG_SMS_ID", number("10"), null, "Owner for type 7: a summary object of kind 'SMS'"},
                  {"SEG_EL_ID", number("10"), null,
                   "Owner for types 8 and 9: the identifier of an element of any table, without foreign key"},
                  {"SEG_CHUNK1", varchar("250"), null, "Text of the segment, first chunk"},
                  {"SEG_CHUNK2", varchar("250"), null, "Second chunk"},
                  {"SEG_CHUNK3", varchar("250"), null, "Third chunk"},
                  {"SEG_CHUNK4", varchar("250"), null, "Fourth chunk"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SEG_SUMO_ID", "SEG_SEG_TYPE", "SEG_SEQUENCE", "SEG_OBJ_ID", "SEG_CUO_ID",
                             "SEG_BQ_ID", "SEG_EXP_ID", "SEG_SMS_ID", "SEG_EL_ID"}),
                  foreign_key("VOR4_SEG_BQ_FK", "SEG_BQ_ID", "VOR4_BATCH_QUERIES"),
                  foreign_key("VOR4_SEG_CUO_FK", "SEG_CUO_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_SEG_EXP_FK", "SEG_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SEG_OBJ_FK", "SEG_OBJ_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_SEG_SDO_FK", "SEG_SUMO_ID", "VOR4_SUMMARY_OBJS"),
                  foreign_key("VOR4_SEG_SMS_FK", "SEG_SMS_ID", "VOR4_SUMMARY_OBJS"),
                  check(
                      1,
                      "(seg_obj_id is null or seg_seg_type in (1,2)) and (seg_sumo_id is null or "
                      "seg_seg_type = 3) and (seg_bq_id is null or seg_seg_type = 4) and (seg_cuo_id is null "
                      "or seg_seg_type = 5) and (seg_exp_id is null or seg_seg_type = 6) and (seg_sms_id is "
                      "null or seg_seg_type = 7) and (seg_el_id is null or seg_seg_type > 7)"),
                  check(2,
                        "seg_obj_id is not null or seg_sumo_id is not null or seg_bq_id is not null or "
                        "seg_cuo_id is not null or seg_exp_id is not null or seg_sms_id is not null or "
                        "seg_el_id is not null"),
                  disabled_check(3, "seg_seg_type IN (0,1,2,3,4,5,6,7,8)"),
              },
          .indexes =
              {
                  {"VOR4_SEG_EL1_I", {"SEG_EL_ID"}},
              },
          .purpose = "Long texts of folders, expressions, summaries, batch queries and other elements, in "
                     "ordered segments of four 250-character chunks",
      },
      // Subqueries used in conditions; name and developer key are unique within the filter.
      Table{
          .name = "VOR4_SUB_QUERIES",
          .short_name = "SQ",
          .columns =
              {
                  {"SQ_ID", number("10"), not_null, "Identifier"},
                  {"SQ_NAME", varchar("100"), not_null, "Name; unique within the filter SQ_FIL_ID"},
                  {"SQ_DEVELOPER_KEY", varchar("100"), not_null,
                   "Developer key; unique within the filter SQ_FIL_ID"},
                  {"SQ_DESCRIPTION", varchar("240"), null, "Description"},
                  {"SQ_OBJ_ID", number("10"), not_null,
                   "The folder of the subquery; its parent as a named element"},
                  {"SQ_IT_ID", number("10"), not_null,
                   "The item of the subquery (an item row of VOR4_EXPRESSIONS)"},
                  {"SQ_FIL_ID", number("10"), not_null,
                   "The filter of the subquery (a filter row of VOR4_EXPRESSIONS), the scope of its name and "
                   "developer key"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SQ_FIL_ID", "SQ_DEVELOPER_KEY"}),
                  unique(2, {"SQ_FIL_ID", "SQ_NAME"}),
                  foreign_key("VOR4_SQ_FIL_FK", "SQ_FIL_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SQ_IT_FK", "SQ_IT_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SQ_OBJ_FK", "SQ_OBJ_ID", "VOR4_OBJS"),
              },
          .indexes = {},
          .purpose = "Subqueries used in conditions; name and developer key are unique within the filter",
      },
      // The pairs of items that correlate a subquery with its outer query.
      Table{
          .name = "VOR4_SQ_CRRLTNS",
          .short_name = "SQC",
          .columns =
              {
                  {"SQC_ID", number("10"), not_null, "Identifier"},
                  {"SQC_SQ_ID", number("10"), not_null, "The subquery"},
                  {"SQC_IT_INNER_ID", number("10"), not_null,
                   "The item on the subquery's side of the correlation"},
                  {"SQC_IT_OUTER_ID", number("10"), not_null, "The item on the outer query's side"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"SQC_SQ_ID", "SQC_IT_INNER_ID", "SQC_IT_OUTER_ID"}),
                  foreign_key("VOR4_SQC_IT_I_FK", "SQC_IT_INNER_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SQC_IT_O_FK", "SQC_IT_OUTER_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_SQC_SQ_FK", "SQC_SQ_ID", "VOR4_SUB_QUERIES"),
              },
          .indexes = {},
          .purpose = "The pairs of items that correlate a subquery with its outer query",
      },
  };
}

}  // namespace brinsql::catalogue
