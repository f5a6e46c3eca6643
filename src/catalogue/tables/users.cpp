// User tables: users and roles, application parameters, grants, documents and element cross-references.
#include "catalogue/model.h"

namespace brinsql::catalogue {

// Describes the five tables that record who may use what: grants link a row of VOR4_VOR_USERS to a
// privilege, a business area or a document, and documents point back to their owner in the same
// user table. The function only returns data and keeps no state. Entries refer to each other by
// name and regardless of position, so VOR4_ACCESS_PRIVS names tables that come later in the list,
// and VOR4_BAS, which is not in it. Foreign keys can therefore be created only once the tables and
// their primary keys exist; the upgrade chain adds keys first, then foreign keys, then checks.
std::vector<Table> user_tables() {
  // A grant fills one target and leaves the others null, which foreign keys accept. AP_EU_ID is
  // never null, so the unique key still applies: privilege 1000 for user 7 gives (1000, null,
  // null, 7), and a second such row is rejected, while document 1000 gives (null, null, 1000, 7)
  // and is accepted. DOC_DEVELOPER_KEY must stay at least 100 wide, because the upgrade's repair
  // of duplicates fills up to 100 characters: for identifier 1234 it keeps 95, then adds '_' and
  // the four digits. EX_EL_ID has no foreign key, so the database does not tie a cross-reference
  // to an existing element.
  return {
      // Grants to a user or role: a privilege ('GP'), a business area ('GBA') or a document ('GD'). The
      // unique key over the three targets and the holder lets each be held at most once.
      Table{
          .name = "VOR4_ACCESS_PRIVS",
          .short_name = "AP",
          .columns =
              {
                  {"AP_ID", number("10"), not_null, "Identifier"},
                  {"AP_TYPE", varchar("10"), not_null,
                   "'GP': grant of a privilege; 'GBA': grant of a business area; 'GD': grant of a document"},
                  {"AP_EU_ID", number("10"), not_null, "The user or role that holds the grant"},
                  {"AP_PRIV_LEVEL", number("2"), not_null, "1 or 0"},
                  {"GP_APP_ID", number("10"), null,
                   "'GP' only: the privilege granted, a VOR4_APP_PARAMS row of type 'PRI'"},
                  {"GBA_BA_ID", number("10"), null, "'GBA' only: the business area (VOR4_BAS)"},
                  {"GD_DOC_ID", number("10"), null, "'GD' only: the document"},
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
          .purpose =
              "Grants to a user or role: a privilege ('GP'), a business area ('GBA') or a document ('GD')",
      },
      // Application parameters: privileges ('PRI') and parameters with a value ('SP', SP_ columns), named
      // and described by message numbers.
      Table{
          .name = "VOR4_APP_PARAMS",
          .short_name = "APP",
          .columns =
              {
                  {"APP_ID", number("10"), not_null,
                   "Identifier; the seeded parameters have fixed identifiers from 1000"},
                  {"APP_TYPE", varchar("10"), not_null,
                   "'PRI': a privilege that can be granted to users and roles; 'SP': a parameter that "
                   "carries a value"},
                  {"APP_NAME_MN", number("10"), not_null, "Message number of the parameter's name. Unique"},
                  {"APP_DESCRIPTION_MN", number("10"), not_null, "Message number of its description"},
                  {"SP_DEFAULT_VALUE", varchar("240"), null, "Default value, as text ('SP' only)"},
                  {"SP_VALUE", varchar("240"), null, "Current value, as text ('SP' only)"},
                  audit_block,
              },
          .constraints =
              {
                  primary_key(),
                  unique(1, {"APP_NAME_MN"}),
                  check(1, "app_type IN ( 'PRI' , 'SP' )"),
              },
          .indexes = {},
          .purpose = "Application parameters: privileges ('PRI') and parameters with a value ('SP', SP_ "
                     "columns), named and described by message numbers",
      },
      // Documents stored in the repository, ordinary or kept for scheduled reporting, with their content.
      Table{
          .name = "VOR4_DOCUMENTS",
          .short_name = "DOC",
          .columns =
              {
                  {"DOC_ID", number("10"), not_null, "Identifier"},
                  {"DOC_NAME", varchar("100"), not_null, "Name of the document"},
                  {"DOC_DEVELOPER_KEY", varchar("100"), not_null, "Developer key"},
                  {"DOC_DESCRIPTION", varchar("240"), null, "Description"},
                  {"DOC_EU_ID", number("10"), not_null, "Owner of the document"},
                  {"DOC_LENGTH", number("22"), not_null, "Length of the stored content"},
                  {"DOC_BATCH", number("1"), not_null,
                   "1 for a document kept for scheduled (batch) reporting, 0 for an ordinary document"},
                  {"DOC_CONTENT_TYPE", varchar("100"), not_null, "Kind of content"},
                  {"DOC_DOCUMENT", long_raw(), null, "The content itself"},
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
          .purpose = "Documents stored in the repository, ordinary or kept for scheduled reporting, with "
                     "their content",
      },
      // Cross-references from a repository element, named by type and identifier, to outside references.
      // No standard columns and no constraint beyond the primary key.
      Table{
          .name = "VOR4_ELEM_XREFS",
          .short_name = "EX",
          .columns =
              {
                  {"EX_ID", number("10"), not_null, "Identifier"},
                  {"EX_TYPE", number("2"), not_null, "Kind of cross-reference"},
                  {"EX_REF1", varchar("100"), not_null, "First part of the outside reference"},
                  {"EX_EL_TYPE", varchar("10"), not_null,
                   "Type code of the repository element, in the terms of EL_TYPE"},
                  {"EX_EL_ID", number("10"), not_null, "Identifier of that element"},
                  {"EX_REF2", varchar("100"), null, "Second part of the outside reference"},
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
          .purpose = "Cross-references from a repository element, named by type and identifier, to outside "
                     "references",
      },
      // Database users and roles known to the repository, with their query and scheduled report limits.
      // 'PUBLIC' stands for every user. Its one unique key is numbered 2.
      Table{
          .name = "VOR4_VOR_USERS",
          .short_name = "EU",
          .columns =
              {
                  {"EU_ID", number("10"), not_null, "Identifier"},
                  {"EU_USERNAME", varchar("64"), not_null,
                   "Name of the database user or role; 'PUBLIC' for the row that stands for every user. "
                   "Unique"},
                  {"EU_SECURITY_MODEL", number("2"), not_null,
                   "0 or 1. Rows created by the catalogue and by the data migration start at 0"},
                  {"EU_USE_PUB_PRIVS", number("1"), not_null,
                   "1 or 0: whether the grants held by 'PUBLIC' also apply to this user or role"},
                  {"EU_QUERY_TIME_LMT", number("22"), null, "Limit on the time of a query"},
                  {"EU_QUERY_EST_LMT", number("22"), null, "Limit on a query's estimate"},
                  {"EU_ROW_FETCH_LMT", number("22"), null,
                   "Limit on the number of rows fetched. The batch user package reads it as the row limit of "
                   "the owner's scheduled reports; null or 0 means no limit"},
                  {"EU_ROLE_FLAG", number("1"), not_null,
                   "1 if EU_USERNAME names a role, 0 if it names a user"},
                  {"EU_BATCH_JOBS_LMT", number("22"), null, "Limit on the number of scheduled report jobs"},
                  {"EU_BATCH_WND_START", date(), null,
                   "Start of the window in which scheduled reports may run"},
                  {"EU_BATCH_WND_END", date(), null, "End of that window"},
                  {"EU_BATCH_QTIME_LMT", number("22"), null,
                   "Limit on the time of a scheduled report's query"},
                  {"EU_BATCH_EXPIRY", number("22"), null, "Expiry of scheduled report results"},
                  {"EU_BATCH_CMT_SZ", number("22"), null,
                   "Commit size: the batch user package reads it as the number of rows after which it "
                   "commits while filling a result table; null or 0 means no intermediate commits"},
                  {"EU_BATCH_REP_USER", varchar("64"), null, "Name of a database user for scheduled reports"},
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
          .purpose = "Database users and roles known to the repository, with their query and scheduled "
                     "report limits",
      },
  };
}

}  // namespace brinsql::catalogue
