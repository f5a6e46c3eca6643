// Join tables: the keys of folders (unique keys and joins) and the usages of joins.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds and returns the definitions of two tables as plain data: the keys of folders, and the
// usages that tie a join to a folder or a summary object. The key table holds both ends of a join,
// since an 'FK' row points through FK_KEY_ID_REMOTE to a 'UK' row of the same table, and a usage
// row then points to the key table through OJU_KEY_ID. Each call makes a fresh vector and keeps no
// state. Tables and columns are linked by name in strings, so the compiler does not notice a
// renamed column that a constraint still mentions under its old name.
std::vector<Table> join_tables() {
  // An SQL check turns a row away only when its condition is false, so a null flag passes checks 4
  // to 8, which lets 'UK' rows leave the FK_ flags empty and 'FK' rows leave UK_PRIMARY empty.
  // Checks 2 and 3 begin with key_type != 'FK' to exempt unique keys. Check 2 keeps a folder from
  // being joined to itself. Check 3 refuses an 'FK' row with fk_mandatory 1 and fk_dtl_no_master
  // 1, because a detail row cannot both be sure of a master and be kept for lacking one. In the
  // usages, check 1 refuses two nulls as well as two values.
  return {
      // Keys of folders: unique keys ('UK') and joins from a detail folder to a master folder ('FK').
      // UK_ columns belong to type 'UK' only, FK_ columns to type 'FK' only.
      Table{
          .name = "VOR4_KEY_CONS",
          .short_name = "KEY",
          .columns =
              {
                  {"KEY_ID", number("10"), not_null, "Identifier"},
                  {"KEY_TYPE", varchar("10"), not_null,
                   "'UK' for a unique key, 'FK' for a foreign key (a join)"},
                  {"KEY_NAME", varchar("100"), not_null,
                   "Name; unique in the whole repository, not only within a folder"},
                  {"KEY_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique in the repository"},
                  {"KEY_DESCRIPTION", varchar("240"), null, "Description"},
                  {"KEY_EXT_KEY", varchar("64"), null,
                   "Name of the corresponding constraint outside the repository"},
                  {"KEY_OBJ_ID", number("10"), not_null,
                   "The folder that owns the key; for a foreign key, the detail folder"},
                  {"UK_PRIMARY", number("1"), null,
                   "'UK' only: flag, 1 if the unique key is the folder's primary key"},
                  {"FK_KEY_ID_REMOTE", number("10"), null,
                   "'FK' only: the unique key of the master folder that the foreign key refers to (a 'UK' "
                   "row of this table)"},
                  {"FK_OBJ_ID_REMOTE", number("10"), null, "'FK' only: the master folder"},
                  {"FK_ONE_TO_ONE", number("1"), null,
                   "'FK' only: flag, 1 if each master row has at most one detail row"},
                  {"FK_MSTR_NO_DETAIL", number("1"), null,
                   "'FK' only: flag, 1 if master rows without detail rows remain in the result of the join "
                   "(the data migration fills it from the prior release's outer-master flag)"},
                  {"FK_DTL_NO_MASTER", number("1"), null,
                   "'FK' only: flag, 1 if detail rows without a master row remain in the result of the join "
                   "(filled from the prior outer-detail flag)"},
                  {"FK_MANDATORY", number("1"), null,
                   "'FK' only: flag, 1 if every detail row has a master row"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"KEY_DEVELOPER_KEY"}),
                  unique(2, {"KEY_NAME"}),
                  foreign_key("VOR4_FK_OBJ_FK", "FK_OBJ_ID_REMOTE", "VOR4_OBJS"),
                  foreign_key("VOR4_FK_UK_FK", "FK_KEY_ID_REMOTE", "VOR4_KEY_CONS"),
                  foreign_key("VOR4_KEY_OBJ_FK", "KEY_OBJ_ID", "VOR4_OBJS"),
                  check(1, "key_type IN ( 'UK' , 'FK' )"),
                  check(2, "key_type != 'FK' or key_obj_id != fk_obj_id_remote"),
                  check(3, "key_type != 'FK' or fk_mandatory = 0 or fk_dtl_no_master = 0"),
                  check(4, "fk_mandatory IN ( 1 , 0 )"),
                  check(5, "fk_one_to_one IN ( 1 , 0 )"),
                  check(6, "fk_mstr_no_detail IN ( 1 , 0 )"),
                  check(7, "fk_dtl_no_master IN ( 1 , 0 )"),
                  check(8, "uk_primary in (0,1)"),
              },
          .indexes = {},
          .purpose =
              "Keys of folders: unique keys ('UK') and joins from a detail folder to a master folder ('FK')",
      },
      // Join usages: which join a folder or a summary object uses, exactly one of the two per row.
      Table{
          .name = "VOR4_OBJ_JOIN_USGS",
          .short_name = "OJU",
          .columns =
              {
                  {"OJU_ID", number("10"), not_null, "Identifier"},
                  {"OJU_OBJ_ID", number("10"), null,
                   "The folder that uses the join; the constraint name marks it as a folder of kind 'COBJ'"},
                  {"OJU_JOIN_MODIFIED", number("1"), not_null, "Flag, 1 if the join has been modified"},
                  {"OJU_KEY_ID", number("10"), not_null, "The join used, a foreign key row of VOR4_KEY_CONS"},
                  {"OJU_SUMO_ID", number("10"), null, "The summary object that uses the join"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"OJU_OBJ_ID", "OJU_KEY_ID", "OJU_SUMO_ID"}),
                  foreign_key("VOR4_OJU_COBJ_FK", "OJU_OBJ_ID", "VOR4_OBJS"),
                  foreign_key("VOR4_OJU_FK_FK", "OJU_KEY_ID", "VOR4_KEY_CONS"),
                  foreign_key("VOR4_OJU_SUMO_FK", "OJU_SUMO_ID", "VOR4_SUMMARY_OBJS"),
                  check(1,
                        "(oju_obj_id is null and oju_sumo_id is not null) or (oju_obj_id is not null and "
                        "oju_sumo_id is null)"),
                  check(2, "oju_join_modified IN ( 1 , 0 )"),
              },
          .indexes = {},
          .purpose =
              "Join usages: which join a folder or a summary object uses, exactly one of the two per row",
      },
  };
}

}  // namespace brinsql::catalogue
