// Hierarchy tables: date and item hierarchies, their levels and nodes, the segments between them, and the
// links of items to nodes and keys.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Builds six tables that keep date and item hierarchies side by side and returns them in a new
// vector. Both kinds share VOR4_HIERARCHIES and VOR4_HI_SEGMENTS but have separate node tables, so
// a segment uses either its DHS_ or its IHS_ columns. Rows go in from the top: hierarchy, nodes,
// segments, then the joins of a segment. The list does not follow that order, since VOR4_DBH_NODES
// precedes the VOR4_HIERARCHIES it refers to; its foreign key can be added only once both tables
// exist. Item and join links also depend on VOR4_EXPRESSIONS and VOR4_KEY_CONS.
std::vector<Table> hierarchy_tables() {
  // Check 1 of VOR4_HI_SEGMENTS keeps a node from being its own parent, and the type decides which
  // pair is compared. For a 'DHS' row with child 7 and parent 7 the first half is false and the
  // row is rejected; with parent 4 it passes, and the second half holds because the type is not
  // 'IHS'. A null child or parent makes the comparison unknown, which a check accepts. The test
  // sees a single row, so it says nothing about loops through several segments. IBH_DBH_ID refers
  // to the table it stands in, so the date hierarchy must be stored before an item hierarchy that
  // names it.
  return {
      // Levels of a date hierarchy, each defined by a data and a display date format mask.
      Table{
          .name = "VOR4_DBH_NODES",
          .short_name = "DHN",
          .columns =
              {
                  {"DHN_ID", number("10"), not_null},
                  {"DHN_NAME", varchar("100"), not_null},
                  {"DHN_DEVELOPER_KEY", varchar("100"), not_null},
                  {"DHN_DESCRIPTION", varchar("240"), null},
                  {"DHN_DATA_FMT_MSK", varchar("100"), not_null},
                  {"DHN_DISP_FMT_MSK", varchar("100"), not_null},
                  {"DHN_HI_ID", number("10"), not_null},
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
      },
      // Hierarchies of both kinds: date hierarchies ('DBH', DBH_ columns) and item hierarchies ('IBH',
      // IBH_ columns).
      Table{
          .name = "VOR4_HIERARCHIES",
          .short_name = "HI",
          .columns =
              {
                  {"HI_ID", number("10"), not_null},
                  {"HI_TYPE", varchar("10"), not_null},
                  {"HI_NAME", varchar("100"), not_null},
                  {"HI_DEVELOPER_KEY", varchar("100"), not_null},
                  {"HI_DESCRIPTION", varchar("240"), null},
                  {"HI_SYS_GENERATED", number("1"), not_null},
                  {"HI_EXT_HIERARCHY", varchar("64"), null},
                  {"DBH_DEFAULT", number("1"), null},
                  {"IBH_DBH_ID", number("10"), null},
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
      },
      // Nodes of an item hierarchy.
      Table{
          .name = "VOR4_HI_NODES",
          .short_name = "HN",
          .columns =
              {
                  {"HN_ID", number("10"), not_null},
                  {"HN_NAME", varchar("100"), not_null},
                  {"HN_DEVELOPER_KEY", varchar("100"), not_null},
                  {"HN_DESCRIPTION", varchar("240"), null},
                  {"HN_HI_ID", number("10"), not_null},
                  {"HN_EXT_NODE", varchar("64"), null},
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
      },
      // Parent-child edges between date hierarchy levels ('DHS') or item hierarchy nodes ('IHS'). The
      // foreign keys named _C_ stand on the parent columns, those named _P_ on the child columns.
      Table{
          .name = "VOR4_HI_SEGMENTS",
          .short_name = "HS",
          .columns =
              {
                  {"HS_ID", number("10"), not_null},
                  {"HS_TYPE", varchar("10"), not_null},
                  {"DHS_HI_ID", number("10"), null},
                  {"DHS_DHN_ID_CHILD", number("10"), null},
                  {"DHS_DHN_ID_PARENT", number("10"), null},
                  {"IHS_HN_ID_CHILD", number("10"), null},
                  {"IHS_HN_ID_PARENT", number("10"), null},
                  {"IHS_HI_ID", number("10"), null},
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
      },
      // Links of an item to an item hierarchy node ('HIL') or to a key ('KIL', with its position).
      Table{
          .name = "VOR4_IG_EXP_LINKS",
          .short_name = "IEL",
          .columns =
              {
                  {"IEL_ID", number("10"), not_null},
                  {"IEL_TYPE", varchar("10"), not_null},
                  {"HIL_EXP_ID", number("10"), null},
                  {"HIL_HN_ID", number("10"), null},
                  {"KIL_EXP_ID", number("10"), null},
                  {"KIL_KEY_ID", number("10"), null},
                  {"KIL_SEQUENCE", number("22"), null},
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
      },
      // The joins that an item hierarchy segment follows from the parent node's folder to the child's.
      Table{
          .name = "VOR4_IHS_FK_LINKS",
          .short_name = "IFL",
          .columns =
              {
                  {"IFL_ID", number("10"), not_null},
                  {"IFL_IHS_ID", number("10"), not_null},
                  {"IFL_KEY_ID", number("10"), not_null},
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
      },
  };
}

}  // namespace brinsql::catalogue
