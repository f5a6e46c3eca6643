// Hierarchy tables: date and item hierarchies, their levels and nodes, the segments between them, and the
// links of items to nodes and keys.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds six table definitions that store hierarchies as graphs and returns them in a new vector
// that the caller owns. A hierarchy row owns levels or nodes, segment rows join these into
// parent-child edges, and link rows tie nodes to items and edges to the joins they follow. Rows
// must be stored in that order, since each step refers to the one before. The list itself does not
// follow it: VOR4_DBH_NODES comes before VOR4_HIERARCHIES, to which it refers, so foreign keys
// have to wait until the tables exist. Items and keys live in VOR4_EXPRESSIONS and VOR4_KEY_CONS,
// which are not in this list.
std::vector<Table> hierarchy_tables() {
  // Check 1 of VOR4_HI_SEGMENTS tests the pair that belongs to the row's kind. A 'DHS' row with
  // child 5 and parent 5 makes the first half false and is refused; with parent 6 it passes, and
  // the second half is true because the kind is not 'IHS'. A check sees one row at a time, so
  // edges 5 to 6 and 6 to 5 both pass, and keeping longer loops out falls to the writer. The
  // unique key spans parent, child and hierarchy, so a node may have several parents. In each
  // table the first column is the short name plus _ID; primary_key() names no column, so keep that
  // pattern.
  return {
      // Levels of a date hierarchy, each defined by a data and a display date format mask.
      Table{
          .name = "VOR4_DBH_NODES",
          .short_name = "DHN",
          .columns =
              {
                  {"DHN_ID", number("10"), not_null, "Identifier"},
                  {"DHN_NAME", varchar("100"), not_null, "Name of the level"},
                  {"DHN_DEVELOPER_KEY", varchar("100"), not_null,
                   "Developer key: a second identifying text beside the name, unique within its scope; bit 0 "
                   "of the element state freezes it"},
                  {"DHN_DESCRIPTION", varchar("240"), null, "Description"},
                  {"DHN_DATA_FMT_MSK", varchar("100"), not_null,
                   "Data format mask: the date format model that gives a date's value at this level, such as "
                   "'YYYY'"},
                  {"DHN_DISP_FMT_MSK", varchar("100"), not_null,
                   "Display format mask: the date format model used to show that value"},
                  {"DHN_HI_ID", number("10"), not_null, "The date hierarchy"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"DHN_HI_ID", "DHN_DEVELOPER_KEY"}),
                  unique(2, {"DHN_HI_ID", "DHN_NAME"}),
                  foreign_key("VOR4_DHN_DBH_FK", "DHN_HI_ID", "VOR4_HIERARCHIES"),
              },
          .indexes = {},
          .purpose = "Levels of a date hierarchy, each defined by a data and a display date format mask",
      },
      // Hierarchies of both kinds: date hierarchies ('DBH', DBH_ columns) and item hierarchies ('IBH',
      // IBH_ columns).
      Table{
          .name = "VOR4_HIERARCHIES",
          .short_name = "HI",
          .columns =
              {
                  {"HI_ID", number("10"), not_null, "Identifier"},
                  {"HI_TYPE", varchar("10"), not_null, "'DBH' (date hierarchy) or 'IBH' (item hierarchy)"},
                  {"HI_NAME", varchar("100"), not_null, "Name; unique over all hierarchies"},
                  {"HI_DEVELOPER_KEY", varchar("100"), not_null, "Developer key; unique"},
                  {"HI_DESCRIPTION", varchar("240"), null, "Description"},
                  {"HI_SYS_GENERATED", number("1"), not_null,
                   "1 if the hierarchy was generated automatically, 0 otherwise; the seeded default date "
                   "hierarchy carries 0"},
                  {"HI_EXT_HIERARCHY", varchar("64"), null, "External name of the hierarchy"},
                  {"DBH_DEFAULT", number("1"), null,
                   "Date hierarchies: 1 for the default date hierarchy, 0 otherwise"},
                  {"IBH_DBH_ID", number("10"), null, "Item hierarchies: the date hierarchy it was made from"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"HI_DEVELOPER_KEY"}),
                  unique(2, {"HI_NAME"}),
                  foreign_key("VOR4_IBH_DBH_FK", "IBH_DBH_ID", "VOR4_HIERARCHIES"),
                  check(1, "hi_type IN ( 'DBH' , 'IBH' )"),
                  check(2, "hi_sys_generated IN ( 1 , 0 )"),
                  check(3, "dbh_default IN ( 1 , 0 )"),
              },
          .indexes = {},
          .purpose = "Hierarchies of both kinds: date hierarchies ('DBH', DBH_ columns) and item hierarchies "
                     "('IBH', IBH_ columns)",
      },
      // Nodes of an item hierarchy.
      Table{
          .name = "VOR4_HI_NODES",
          .short_name = "HN",
          .columns =
              {
                  {"HN_ID", number("10"), not_null, "Identifier"},
                  {"HN_NAME", varchar("100"), not_null, "Name of the node"},
                  {"HN_DEVELOPER_KEY", varchar("100"), not_null,
                   "Developer key: a second identifying text beside the name, unique within its scope; bit 0 "
                   "of the element state freezes it"},
                  {"HN_DESCRIPTION", varchar("240"), null, "Description"},
                  {"HN_HI_ID", number("10"), not_null, "The item hierarchy"},
                  {"HN_EXT_NODE", varchar("64"), null, "External name of the node"},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"HN_HI_ID", "HN_DEVELOPER_KEY"}),
                  unique(2, {"HN_HI_ID", "HN_NAME"}),
                  foreign_key("VOR4_HN_IBH_FK", "HN_HI_ID", "VOR4_HIERARCHIES"),
              },
          .indexes = {},
          .purpose = "Nodes of an item hierarchy",
      },
      // Parent-child edges between date hierarchy levels ('DHS') or item hierarchy nodes ('IHS'). The
      // foreign keys named _C_ stand on the parent columns, those named _P_ on the child columns.
      Table{
          .name = "VOR4_HI_SEGMENTS",
          .short_name = "HS",
          .columns =
              {
                  {"HS_ID", number("10"), not_null, "Identifier"},
                  {"HS_TYPE", varchar("10"), not_null, "'DHS' or 'IHS'"},
                  {"DHS_HI_ID", number("10"), null, "'DHS': the date hierarchy"},
                  {"DHS_DHN_ID_CHILD", number("10"), null, "'DHS': the child level"},
                  {"DHS_DHN_ID_PARENT", number("10"), null, "'DHS': the parent level"},
                  {"IHS_HN_ID_CHILD", number("10"), null, "'IHS': the child node"},
                  {"IHS_HN_ID_PARENT", number("10"), null, "'IHS': the parent node"},
                  {"IHS_HI_ID", number("10"), null, "'IHS': the item hierarchy"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"IHS_HN_ID_CHILD", "IHS_HN_ID_PARENT", "IHS_HI_ID", "DHS_HI_ID",
                             "DHS_DHN_ID_CHILD", "DHS_DHN_ID_PARENT"}),
                  foreign_key("VOR4_DHS_DBH_FK", "DHS_HI_ID", "VOR4_HIERARCHIES"),
                  foreign_key("VOR4_DHS_DHN_C_FK", "DHS_DHN_ID_PARENT", "VOR4_DBH_NODES"),
                  foreign_key("VOR4_DHS_DHN_P_FK", "DHS_DHN_ID_CHILD", "VOR4_DBH_NODES"),
                  foreign_key("VOR4_IHS_HN_C_FK", "IHS_HN_ID_PARENT", "VOR4_HI_NODES"),
                  foreign_key("VOR4_IHS_HN_P_FK", "IHS_HN_ID_CHILD", "VOR4_HI_NODES"),
                  foreign_key("VOR4_IHS_IBH_FK", "IHS_HI_ID", "VOR4_HIERARCHIES"),
                  check(1,
                        "(hs_type != 'DHS' or dhs_dhn_id_child != dhs_dhn_id_parent)    and    "
                        "(hs_type != 'IHS' or ihs_hn_id_child != ihs_hn_id_parent)"),
                  check(2, "hs_type IN ( 'IHS' , 'DHS' )"),
              },
          .indexes = {},
          .purpose =
              "Parent-child edges between date hierarchy levels ('DHS') or item hierarchy nodes ('IHS')",
      },
      // Links of an item to an item hierarchy node ('HIL') or to a key ('KIL', with its position).
      Table{
          .name = "VOR4_IG_EXP_LINKS",
          .short_name = "IEL",
          .columns =
              {
                  {"IEL_ID", number("10"), not_null, "Identifier"},
                  {"IEL_TYPE", varchar("10"), not_null, "'HIL' or 'KIL'"},
                  {"HIL_EXP_ID", number("10"), null, "'HIL': the item"},
                  {"HIL_HN_ID", number("10"), null, "'HIL': the item hierarchy node it belongs to"},
                  {"KIL_EXP_ID", number("10"), null, "'KIL': the item"},
                  {"KIL_KEY_ID", number("10"), null, "'KIL': the key it belongs to"},
                  {"KIL_SEQUENCE", number("22"), null, "'KIL': position of the item within the key"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"KIL_EXP_ID", "KIL_KEY_ID", "HIL_EXP_ID", "HIL_HN_ID"}),
                  foreign_key("VOR4_HIL_HN_FK", "HIL_HN_ID", "VOR4_HI_NODES"),
                  foreign_key("VOR4_HIL_IT_FK", "HIL_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_KIL_IT_FK", "KIL_EXP_ID", "VOR4_EXPRESSIONS"),
                  foreign_key("VOR4_KIL_KEY_FK", "KIL_KEY_ID", "VOR4_KEY_CONS"),
                  check(1, "iel_type in ('HIL', 'KIL')"),
              },
          .indexes = {},
          .purpose =
              "Links of an item to an item hierarchy node ('HIL') or to a key ('KIL', with its position)",
      },
      // The joins that an item hierarchy segment follows from the parent node's folder to the child's.
      Table{
          .name = "VOR4_IHS_FK_LINKS",
          .short_name = "IFL",
          .columns =
              {
                  {"IFL_ID", number("10"), not_null, "Identifier"},
                  {"IFL_IHS_ID", number("10"), not_null,
                   "The item hierarchy segment (a VOR4_HI_SEGMENTS row of type 'IHS')"},
                  {"IFL_KEY_ID", number("10"), not_null, "The foreign key (a VOR4_KEY_CONS row)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"IFL_KEY_ID", "IFL_IHS_ID"}),
                  foreign_key("VOR4_IFL_FK_FK", "IFL_KEY_ID", "VOR4_KEY_CONS"),
                  foreign_key("VOR4_IFL_IHS_FK", "IFL_IHS_ID", "VOR4_HI_SEGMENTS"),
              },
          .indexes = {},
          .purpose =
              "The joins that an item hierarchy segment follows from the parent node's folder to the child's",
      },
  };
}

}  // namespace brinsql::catalogue
