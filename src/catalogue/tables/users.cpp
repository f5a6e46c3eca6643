// User tables: users and roles, application parameters, grants, documents and element cross-references.
#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> user_tables() {
  return {
      // Grants to a user or role: a privilege ('GP'), a business area ('GBA') or a document ('GD'). The
      // unique key over the three targets and the holder lets each be held at most once.
      Table{
          .name = "VOR4_ACCESS_PRIVS",
          .short_name = "AP",
          .columns =
              {
                  {"AP_ID", number("10"), not_null},
                  {"AP_TYPE", varchar("10"), not_null},
                  {"AP_EU_ID", number("10"), not_null},
                  {"AP_PRIV_LEVEL", number("2"), not_null},
                  {"GP_APP_ID", number("10"), null},
                  {"GBA_BA_ID", number("10"), null},
                  {"GD_DOC_ID", number("10"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"GP_APP_ID", "GBA_BA_ID", "GD_DOC_ID", "AP_EU_ID"}),
                  foreign_key("VOR4_AP_EU_FK", "AP_EU_ID", "VOR4_VOR_USERS"),
                  foreign_key("VOR4_GBA_BA_FK", "GBA_BA_ID", "VOR4_BAS"),
                  foreign_key("VOR4_GD_DOC_FK", "GD_DOC_ID", "VOR4_DOCUMENTS"),
                  foreign_key("VOR4_GP_PRI_FK", "GP_APP_ID", "VOR4_APP_PARAMS"),
                  check(1, "ap_type IN ( 'GBA' , 'GP', 'GD' )"),
                  check(2, "ap_priv_level IN ( 1 , 0 )"),
              },
          .indexes = {},
      },
      // Application parameters: privileges ('PRI') and parameters with a value ('SP', SP_ columns), named
      // and described by message numbers.
      Table{
          .name = "VOR4_APP_PARAMS",
          .short_name = "APP",
          .columns =
              {
                  {"APP_ID", number("10"), not_null},
                  {"APP_TYPE", varchar("10"), not_null},
                  {"APP_NAME_MN", number("10"), not_null},
                  {"APP_DESCRIPTION_MN", number("10"), not_null},
                  {"SP_DEFAULT_VALUE", varchar("240"), null},
                  {"SP_VALUE", varchar("240"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"APP_NAME_MN"}),
                  check(1, "app_type IN ( 'PRI' , 'SP' )"),
              },
          .indexes = {},
      },
      // Documents stored in the repository, ordinary or kept for scheduled reporting, with their content.
      Table{
          .name = "VOR4_DOCUMENTS",
          .short_name = "DOC",
          .columns =
              {
                  {"DOC_ID", number("10"), not_null},
                  {"DOC_NAME", varchar("100"), not_null},
                  {"DOC_DEVELOPER_KEY", varchar("100"), not_null},
                  {"DOC_DESCRIPTION", varchar("240"), null},
                  {"DOC_EU_ID", number("10"), not_null},
                  {"DOC_LENGTH", number("22"), not_null},
                  {"DOC_BATCH", number("1"), not_null},
                  {"DOC_CONTENT_TYPE", varchar("100"), not_null},
                  {"DOC_DOCUMENT", long_raw(), null},
                  user_props_2_then_1,
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"DOC_DEVELOPER_KEY", "DOC_BATCH"}),
                  unique(2, {"DOC_EU_ID", "DOC_NAME", "DOC_BATCH"}),
                  foreign_key("VOR4_DOC_EU_FK", "DOC_EU_ID", "VOR4_VOR_USERS"),
                  check(1, "doc_batch IN ( 1 , 0 )"),
              },
          .indexes = {},
      },
      // Cross-references from a repository element, named by type and identifier, to outside references.
      // No standard columns and no constraint beyond the primary key.
      Table{
          .name = "VOR4_ELEM_XREFS",
          .short_name = "EX",
          .columns =
              {
                  {"EX_ID", number("10"), not_null},
                  {"EX_TYPE", number("2"), not_null},
                  {"EX_REF1", varchar("100"), not_null},
                  {"EX_EL_TYPE", varchar("10"), not_null},
                  {"EX_EL_ID", number("10"), not_null},
                  {"EX_REF2", varchar("100"), null},
              },
          .constraints =
              {
                  primary_key(),
              },
          .indexes =
              {
                  {"VOR4_EX1_I", {"EX_EL_ID", "EX_EL_TYPE"}},
                  {"VOR4_EX2_I", {"EX_REF1", "EX_TYPE", "EX_REF2"}},
              },
      },
      // Database users and roles known to the repository, with their query and scheduled report limits.
      // 'PUBLIC' stands for every user. Its one unique key is numbered 2.
      Table{
          .name = "VOR4_VOR_USERS",
          .short_name = "EU",
          .columns =
              {
                  {"EU_ID", number("10"), not_null},
                  {"EU_USERNAME", varchar("64"), not_null},
                  {"EU_SECURITY_MODEL", number("2"), not_null},
                  {"EU_USE_PUB_PRIVS", number("1"), not_null},
                  {"EU_QUERY_TIME_LMT", number("22"), null},
                  {"EU_QUERY_EST_LMT", number("22"), null},
                  {"EU_ROW_FETCH_LMT", number("22"), null},
                  {"EU_ROLE_FLAG", number("1"), not_null},
                  {"EU_BATCH_JOBS_LMT", number("22"), null},
                  {"EU_BATCH_WND_START", date(), null},
                  {"EU_BATCH_WND_END", date(), null},
                  {"EU_BATCH_QTIME_LMT", number("22"), null},
                  {"EU_BATCH_EXPIRY", number("22"), null},
                  {"EU_BATCH_CMT_SZ", number("22"), null},
                  {"EU_BATCH_REP_USER", varchar("64"), null},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(2, {"EU_USERNAME"}),
                  check(1, "eu_use_pub_privs IN ( 1 , 0 )"),
                  check(2, "eu_role_flag IN ( 1 , 0 )"),
                  check(3, "eu_security_model in (0,1)"),
              },
          .indexes = {},
      },
  };
}

}  // namespace brinsql::catalogue
