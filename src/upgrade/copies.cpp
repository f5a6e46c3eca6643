// The copies of the upgrade chain: how each current-release table is filled from the prior release.
//
// Identifiers and references are carried over unchanged; a column named like a source column receives it
// unchanged; a target column that an entry does not name stays empty. The audit columns of every target
// that has them are filled alike (element state 0, the connected user, the current date, the source row's
// NOTM). Every statement is written on one line.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "upgrade/model.h"

namespace brinsql::upgrade {

namespace {

// The developer key derived from a name by the temporary function of the chain.
std::string developer_key(const std::string& name) { return "MakeDeveloperKeyUpperValid(" + name + ")"; }

// A sequence number of 0 becomes 1; any other value, and an empty one, stays.
std::string zero_as_one(const std::string& column) { return "DECODE(" + column + ", 0, 1, " + column + ")"; }

// A column of one of several joined sources, taken under its own name.
ColumnCopy of(const std::string& table, const std::string& column) { return {column, table + "." + column}; }

// A new identifier, for the rows that the upgrade adds.
constexpr const char* kNextId = "VOR4_ID_SEQ.NEXTVAL";

// Puts ", " before an item only when something has already been written, so {"A", "B"} gives "A,
// B", one item comes back bare and an empty list gives "". The test looks at the text, not at a
// position: an empty first item would get no separator after it and the list would come out one
// entry short, so the items must not be empty. Commas inside an item, as in DECODE(X, 0, 1, X),
// pass through untouched.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

// Every column that a copy fills, with its value: the entry's columns, then the standard ones.
std::vector<ColumnCopy> filled_columns(const CopyDef& copy, const catalogue::Table& target) {
  // The order of this list becomes the order of the INSERT columns and of the SELECT expressions.
  // Duplicates are kept on purpose of the check: nothing is merged here, so copy_faults can still
  // see a column that is filled twice.
  std::vector<ColumnCopy> out;
  // Resolves the shorthand of the entries. {"AP_ID"} leaves the value empty and becomes AP_ID
  // filled from AP_ID, while {"AP_PRIV_LEVEL", "NVL(GBA_ADMIN_PRIV, 0)"} keeps its expression.
  // Since an empty value already means the source column of the same name, an entry that wants an
  // SQL null must spell it out as "NULL", as UK_PRIMARY does. After this line the entry columns no
  // longer need the shorthand to be understood by callers.
  for (const ColumnCopy& c : copy.columns) out.push_back({c.column, c.value.empty() ? c.column : c.value});
  // Under StandardColumns::None nothing is added, so such an entry must name whatever it needs
  // itself: VOR4_QPP_STATS lists QS_CREATED_BY and QS_CREATED_DATE, while VOR4_PLAN_TABLE and
  // VOR4_SEQUENCES list no audit columns at all. An Audit entry must not name these columns, or
  // they would stand in the list twice.
  if (copy.standard == StandardColumns::Audit) {
    // The prefix is put directly in front of ELEMENT_STATE and the others, so it has to bring its
    // own underscore: with a prefix of BA_ the first column is BA_ELEMENT_STATE. It is taken from
    // the table passed in, not from copy.target, so the two must be the same table.
    const std::string p = catalogue::column_prefix(target);
    // The values are SQL text that the server evaluates when the statement runs, not values known
    // here. USER and SYSDATE therefore give the user and time of the upgrade, and the created and
    // updated pairs of a copied row start out alike; the prior audit values are not carried over.
    // NOTM takes no prefix. Its expression comes from the entry: by default the source column
    // NOTM, qualified where several sources are joined, and "0" for the users from the document
    // store, whose derived table has only DOC_USER.
    out.insert(out.end(), {{p + "ELEMENT_STATE", "0"},
                           {p + "CREATED_BY", "USER"},
                           {p + "CREATED_DATE", "SYSDATE"},
                           {p + "UPDATED_BY", "USER"},
                           {p + "UPDATED_DATE", "SYSDATE"},
                           {"NOTM", copy.notm}});
  }
  return out;
}

}  // namespace

// Some copies read tables that other copies fill, so the chain must run them in a fitting order.
// The users from the document store are compared with VOR4_VOR_USERS, so the prior users have to
// be there first. The document grants join to the same table by name, so they need both user
// copies done: a grantee without a user row would simply drop out of the join. VOR4_FUN_FC_LINKS
// likewise finds its category through VOR4_FUN_CTGS and gets no row while that table is empty.
std::vector<CopyDef> copy_defs() {
  // Designated initializers must follow the member order of CopyDef, and members left out keep
  // their defaults: no own name, no filter, Audit, and NOTM from the source. Entries that join
  // several sources qualify their columns and set notm, as a bare name could be ambiguous. A
  // filter keeps a row only when it is true, not when it is unknown; that is why
  // VOR4_OBJ_JOIN_USGS tests OJU_SUMO_ID IS NULL before NOT IN, which would otherwise drop rows
  // without a summary. A DECODE without a default gives null for an unlisted value: FIL_MANDATORY
  // 1 gives 0 and 2, 0 gives 1 and 0, null gives null twice.
  return {
      {.target = "VOR4_ACCESS_PRIVS",
       .source = "VOR_ACCESS_PRIVS",
       .columns = {{"AP_ID"},
                   {"AP_TYPE"},
                   {"AP_EU_ID"},
                   {"AP_PRIV_LEVEL", "NVL(GBA_ADMIN_PRIV, 0)"},
                   {"GP_APP_ID"},
                   {"GBA_BA_ID"}}},
      {.target = "VOR4_APP_PARAMS",
       .source = "VOR_APP_PARAMS",
       .columns = {{"APP_ID"},
                   {"APP_TYPE"},
                   {"APP_NAME_MN"},
                   {"APP_DESCRIPTION_MN"},
                   {"SP_DEFAULT_VALUE"},
                   {"SP_VALUE"}}},
      {.target = "VOR4_BAS",
       .source = "VOR_BUSINESS_AREAS",
       .columns =
           {{"BA_ID"}, {"BA_NAME"}, {"BA_DEVELOPER_KEY", developer_key("BA_NAME")}, {"BA_DESCRIPTION"}}},
      {.target = "VOR4_BA_OBJ_LINKS",
       .source = "VOR_BA_OBJ_LINKS",
       .columns = {{"BOL_ID"}, {"BOL_BA_ID"}, {"BOL_OBJ_ID"}, {"BOL_SEQUENCE", zero_as_one("BOL_SEQUENCE")}}},
      {.target = "VOR4_DBH_NODES",
       .source = "VOR_DBH_NODES",
       .columns = {{"DHN_ID"},
                   {"DHN_NAME"},
                   {"DHN_DEVELOPER_KEY", developer_key("DHN_NAME")},
                   {"DHN_DESCRIPTION"},
                   {"DHN_DATA_FMT_MSK"},
                   {"DHN_DISP_FMT_MSK"},
                   {"DHN_HI_ID"}}},
      {.target = "VOR4_DOMAINS",
       .source = "VOR_DOMAINS",
       .columns = {{"DOM_ID"},
                   {"DOM_NAME"},
                   {"DOM_DEVELOPER_KEY", developer_key("DOM_NAME")},
                   {"DOM_DESCRIPTION"},
                   {"DOM_DATA_TYPE"},
                   {"DOM_LOGICAL_ITEM"},
                   {"DOM_SYS_GENERATED"},
                   {"DOM_CARDINALITY"},
                   {"DOM_LAST_EXEC_TIME"},
                   {"DOM_CACHED", "0"},
                   {"DOM_IT_ID_LOV"},
                   {"DOM_IT_ID_RANK"}}},
      {.target = "VOR4_VOR_USERS",
       .source = "VOR_VOR_USERS",
       .columns = {{"EU_ID"},
                   {"EU_USERNAME"},
                   {"EU_SECURITY_MODEL", "0"},
                   {"EU_USE_PUB_PRIVS"},
                   {"EU_QUERY_TIME_LMT"},
                   {"EU_QUERY_EST_LMT"},
                   {"EU_ROW_FETCH_LMT"},
                   {"EU_ROLE_FLAG"},
                   {"EU_BATCH_JOBS_LMT"},
                   {"EU_BATCH_WND_START"},
                   {"EU_BATCH_WND_END"},
                   {"EU_BATCH_QTIME_LMT"},
                   {"EU_BATCH_EXPIRY"},
                   {"EU_BATCH_CMT_SZ"},
                   {"EU_BATCH_REP_USER"}}},
      // Every owner and grantee of the prior document store that is not yet a user.
      {.target = "VOR4_VOR_USERS",
       .name = "VOR4_VOR_USERS from the document store",
       .source = "(SELECT GRANTEE DOC_USER FROM KEM_GRANTS_ UNION SELECT OWNER FROM KEM_DOCS_) DOC_USERS",
       .filter = "DOC_USER NOT IN (SELECT EU_USERNAME FROM VOR4_VOR_USERS)",
       .columns = {{"EU_ID", kNextId},
                   {"EU_USERNAME", "DOC_USER"},
                   {"EU_SECURITY_MODEL", "0"},
                   {"EU_USE_PUB_PRIVS", "0"},
                   {"EU_ROLE_FLAG", "0"}},
       .notm = "0"},
      // One document grant per grant of the prior document store whose grantee is a user.
      {.target = "VOR4_ACCESS_PRIVS",
       .name = "VOR4_ACCESS_PRIVS from the document grants",
       .source = "KEM_GRANTS, VOR4_VOR_USERS",
       .filter = "VOR4_VOR_USERS.EU_USERNAME = KEM_GRANTS.GRANTEE",
       .columns = {{"AP_ID", kNextId},
                   {"AP_TYPE", "'GD'"},
                   {"AP_EU_ID", "VOR4_VOR_USERS.EU_ID"},
                   {"AP_PRIV_LEVEL", "0"},
                   {"GD_DOC_ID", "KEM_GRANTS.DOCUMENT_ID"}},
       .notm = "VOR4_VOR_USERS.NOTM"},
      // A prior mandatory filter becomes a filter applied at run time of application type 2, an
      // optional one a run-time filter of application type 0.
      {.target = "VOR4_EXPRESSIONS",
       .source = "VOR_EXPRESSIONS",
       .columns = {{"EXP_ID"},
                   {"EXP_TYPE"},
                   {"EXP_NAME"},
                   {"EXP_DEVELOPER_KEY", developer_key("EXP_NAME")},
                   {"EXP_DESCRIPTION"},
                   {"EXP_FORMULA1"},
                   {"EXP_DATA_TYPE"},
                   {"EXP_SEQUENCE", zero_as_one("EXP_SEQUENCE")},
                   {"IT_DOM_ID", "ITE_DOM_ID"},
                   {"IT_OBJ_ID", "ITE_OBJ_ID"},
                   {"IT_FORMAT_MASK", "ITE_FORMAT_MASK"},
                   {"IT_MAX_DATA_WIDTH", "ITE_MAX_DATA_WIDTH"},
                   {"IT_MAX_DISP_WIDTH", "ITE_MAX_DISP_WIDTH"},
                   {"IT_ALIGNMENT", "ITE_ALIGNMENT"},
                   {"IT_WORD_WRAP", "ITE_WORD_WRAP"},
                   {"IT_DISP_NULL_VAL"},
                   {"IT_FUN_ID"},
                   {"IT_HEADING"},
                   {"IT_HIDDEN"},
                   {"IT_PLACEMENT"},
                   {"IT_USER_DEF_FMT"},
                   {"IT_CASE_STORAGE"},
                   {"IT_CASE_DISPLAY"},
                   {"IT_EXT_COLUMN"},
                   {"CI_IT_ID"},
                   {"CI_RUNTIME_ITEM", "CI_AGGREGATE_ITEM"},
                   {"PAR_MULTIPLE_VALS"},
                   {"CO_NULLABLE"},
                   {"P_CASE_SENSITIVE"},
                   {"JP_KEY_ID"},
                   {"FIL_OBJ_ID", "NJP_OBJ_ID_OWNER"},
                   {"FIL_RUNTIME_FILTER", "DECODE(FIL_MANDATORY, 0, 1, 1, 0)"},
                   {"FIL_APP_TYPE", "DECODE(FIL_MANDATORY, 0, 0, 1, 2)"},
                   {"FIL_EXT_FILTER"}}},
      {.target = "VOR4_EXP_DEPS",
       .source = "VOR_EXP_DEPS",
       .columns = {{"ED_ID"},
                   {"ED_TYPE"},
                   {"PD_P_ID"},
                   {"PED_EXP_ID"},
                   {"PFD_FUN_ID"},
                   {"PSD_SQ_ID"},
                   {"CD_EXP_ID"},
                   {"CFD_FUN_ID"},
                   {"CID_EXP_ID"}}},
      // The user-defined functions; the built-in ones are seeded afresh.
      {.target = "VOR4_FUNCTIONS",
       .source = "VOR_FUNCTIONS",
       .filter = "FUN_BUILT_IN = 0",
       .columns = {{"FUN_ID"},
                   {"FUN_NAME", "FUN_DISPLAY_NAME"},
                   {"FUN_DEVELOPER_KEY", developer_key("FUN_DISPLAY_NAME")},
                   {"FUN_DESCRIPTION_S"},
                   {"FUN_DESCRIPTION_MN"},
                   {"FUN_FUNCTION_TYPE"},
                   {"FUN_HIDDEN"},
                   {"FUN_DATA_TYPE"},
                   {"FUN_AVAILABLE"},
                   {"FUN_MAXIMUM_ARGS"},
                   {"FUN_MINIMUM_ARGS"},
                   {"FUN_BUILT_IN"},
                   {"FUN_EXT_NAME", "FUN_NAME"},
                   {"FUN_EXT_PACKAGE", "FUN_PACKAGE"},
                   {"FUN_EXT_OWNER", "FUN_OWNER"},
                   {"FUN_EXT_DB_LINK", "FUN_DATABASE_LINK"}}},
      // The arguments of the user-defined functions.
      {.target = "VOR4_FUN_ARGUMENTS",
       .source = "VOR_FUN_ARGUMENTS",
       .filter = "FA_FUN_ID IN (SELECT FUN_ID FROM VOR_FUNCTIONS WHERE FUN_BUILT_IN = 0)",
       .columns = {{"FA_ID"},
                   {"FA_NAME_S"},
                   {"FA_NAME_MN"},
                   {"FA_DEVELOPER_KEY", developer_key("FA_NAME_S")},
                   {"FA_DESCRIPTION_S"},
                   {"FA_DESCRIPTION_MN"},
                   {"FA_DATA_TYPE"},
                   {"FA_OPTIONAL"},
                   {"FA_POSITION"},
                   {"FA_FUN_ID"}}},
      // The user-created categories; the lower identifiers are seeded afresh.
      {.target = "VOR4_FUN_CTGS",
       .source = "VOR_FUN_CATEGORIES",
       .filter = "FC_ID >= 100000",
       .columns = {{"FC_ID"},
                   {"FC_NAME_S"},
                   {"FC_NAME_MN"},
                   {"FC_DEVELOPER_KEY", developer_key("FC_NAME_S")},
                   {"FC_DESCRIPTION_S"},
                   {"FC_DESCRIPTION_MN"}}},
      // The user-created links, each prior category mapped to the current ones of the same message
      // number.
      {.target = "VOR4_FUN_FC_LINKS",
       .source = "VOR_FUN_FC_LINKS, VOR_FUN_CATEGORIES, VOR4_FUN_CTGS",
       .filter =
           "VOR_FUN_FC_LINKS.FFL_ID >= 100000 AND VOR_FUN_CATEGORIES.FC_ID = VOR_FUN_FC_LINKS.FFL_FC_ID AND "
           "VOR4_FUN_CTGS.FC_NAME_MN = VOR_FUN_CATEGORIES.FC_NAME_MN",
       .columns = {of("VOR_FUN_FC_LINKS", "FFL_ID"),
                   of("VOR_FUN_FC_LINKS", "FFL_FUN_ID"),
                   {"FFL_FC_ID", "VOR4_FUN_CTGS.FC_ID"}},
       .notm = "VOR_FUN_FC_LINKS.NOTM"},
      {.target = "VOR4_GATEWAYS",
       .source = "VOR_GATEWAYS",
       .columns = {{"GW_ID"},
                   {"GW_TYPE"},
                   {"GW_GATEWAY_NAME"},
                   {"GW_PRODUCT_NAME"},
                   {"GW_DESCRIPTION"},
                   {"EGW_VERSION"},
                   {"EGW_DATABASE_LINK"},
                   {"EGW_SCHEMA"},
                   {"EGW_SQL_PARADIGM"}}},
      {.target = "VOR4_HIERARCHIES",
       .source = "VOR_HIERARCHIES",
       .columns = {{"HI_ID"},
                   {"HI_TYPE"},
                   {"HI_NAME"},
                   {"HI_DEVELOPER_KEY", developer_key("HI_NAME")},
                   {"HI_DESCRIPTION"},
                   {"HI_SYS_GENERATED"},
                   {"HI_EXT_HIERARCHY"},
                   {"DBH_DEFAULT"},
                   {"IBH_DBH_ID"}}},
      {.target = "VOR4_HI_NODES",
       .source = "VOR_HI_NODES",
       .columns = {{"HN_ID"},
                   {"HN_NAME"},
                   {"HN_DEVELOPER_KEY", developer_key("HN_NAME")},
                   {"HN_DESCRIPTION"},
                   {"HN_HI_ID"},
                   {"HN_EXT_NODE"}}},
      {.target = "VOR4_HI_SEGMENTS",
       .source = "VOR_HI_SEGMENTS",
       .columns = {{"HS_ID"},
                   {"HS_TYPE"},
                   {"DHS_HI_ID"},
                   {"DHS_DHN_ID_CHILD"},
                   {"DHS_DHN_ID_PARENT"},
                   {"IHS_HN_ID_CHILD"},
                   {"IHS_HN_ID_PARENT"},
                   {"IHS_HI_ID"}}},
      // The key links are left out.
      {.target = "VOR4_IG_EXP_LINKS",
       .source = "VOR_IG_EXP_LINKS",
       .filter = "IEL_TYPE <> 'KIL'",
       .columns = {{"IEL_ID"},
                   {"IEL_TYPE"},
                   {"HIL_EXP_ID"},
                   {"HIL_HN_ID"},
                   {"KIL_EXP_ID"},
                   {"KIL_KEY_ID"},
                   {"KIL_SEQUENCE"}}},
      // One link per join link and hierarchy segment of the same join combination.
      {.target = "VOR4_IHS_FK_LINKS",
       .source = "VOR_JC_JOIN_LINKS, VOR_JOIN_COMBS, VOR_HI_SEGMENTS",
       .filter = "VOR_JOIN_COMBS.JC_ID = VOR_JC_JOIN_LINKS.JJL_JC_ID AND VOR_HI_SEGMENTS.IHS_JC_ID = "
                 "VOR_JOIN_COMBS.JC_ID",
       .columns = {{"IFL_ID", "VOR_JC_JOIN_LINKS.JJL_ID"},
                   {"IFL_IHS_ID", "VOR_HI_SEGMENTS.HS_ID"},
                   {"IFL_KEY_ID", "VOR_JC_JOIN_LINKS.JJL_KEY_ID"}},
       .notm = "VOR_JC_JOIN_LINKS.NOTM"},
      // The foreign keys only.
      {.target = "VOR4_KEY_CONS",
       .source = "VOR_KEY_CONS",
       .filter = "KEY_TYPE = 'FK'",
       .columns = {{"KEY_ID"},
                   {"KEY_TYPE"},
                   {"KEY_NAME"},
                   {"KEY_DEVELOPER_KEY", developer_key("KEY_NAME")},
                   {"KEY_DESCRIPTION"},
                   {"KEY_EXT_KEY"},
                   {"KEY_OBJ_ID"},
                   {"UK_PRIMARY", "NULL"},
                   {"FK_KEY_ID_REMOTE", "NULL"},
                   {"FK_OBJ_ID_REMOTE"},
                   {"FK_ONE_TO_ONE"},
                   {"FK_MSTR_NO_DETAIL", "FK_OUTER_MASTER"},
                   {"FK_DTL_NO_MASTER", "FK_OUTER_DETAIL"},
                   {"FK_MANDATORY"}}},
      // Optimizer hints are cut to the current width.
      {.target = "VOR4_OBJS",
       .source = "VOR_OBJS",
       .columns = {{"OBJ_ID"},
                   {"OBJ_TYPE"},
                   {"OBJ_NAME"},
                   {"OBJ_DEVELOPER_KEY", developer_key("OBJ_NAME")},
                   {"OBJ_DESCRIPTION"},
                   {"OBJ_HIDDEN"},
                   {"OBJ_DISTINCT_FLAG"},
                   {"OBJ_NDETERMINISTIC", "0"},
                   {"OBJ_CBO_HINT", "SUBSTR(OBJ_CBO_HINT, 1, 100)"},
                   {"OBJ_EXT_OBJECT"},
                   {"OBJ_EXT_OWNER"},
                   {"OBJ_EXT_DB_LINK"},
                   {"OBJ_OBJECT_SQL1"},
                   {"OBJ_OBJECT_SQL2"},
                   {"OBJ_OBJECT_SQL3"},
                   {"SOBJ_EXT_TABLE"}}},
      {.target = "VOR4_OBJ_DEPS",
       .source = "VOR_OBJ_DEPS",
       .columns = {{"OD_ID"}, {"OD_OBJ_ID_FROM"}, {"OD_OBJ_ID_TO"}}},
      // The join usages of the summaries that are not carried over are left out.
      {.target = "VOR4_OBJ_JOIN_USGS",
       .source = "VOR_OBJ_JOIN_USGS",
       .filter = "OJU_SUMO_ID IS NULL OR OJU_SUMO_ID NOT IN (SELECT SUMO_ID FROM VOR_SUMMARY_OBJS WHERE "
                 "SUMO_TYPE = "
                 "'NMSDO')",
       .columns = {{"OJU_ID"}, {"OJU_OBJ_ID"}, {"OJU_JOIN_MODIFIED"}, {"OJU_KEY_ID"}, {"OJU_SUMO_ID"}}},
      // The server's plan table layout, without OTHER and DISTRIBUTION.
      {.target = "VOR4_PLAN_TABLE",
       .source = "VOR_PLAN_TABLE",
       .columns =
           {{"STATEMENT_ID"},   {"TIMESTAMP"},      {"REMARKS"},     {"OPERATION"},       {"OPTIONS"},
            {"OBJECT_NODE"},    {"OBJECT_OWNER"},   {"OBJECT_NAME"}, {"OBJECT_INSTANCE"}, {"OBJECT_TYPE"},
            {"OPTIMIZER"},      {"SEARCH_COLUMNS"}, {"ID"},          {"PARENT_ID"},       {"POSITION"},
            {"COST"},           {"CARDINALITY"},    {"BYTES"},       {"OTHER_TAG"},       {"PARTITION_START"},
            {"PARTITION_STOP"}, {"PARTITION_ID"}},
       .standard = StandardColumns::None},
      // The statistics table keeps only the created pair of the audit columns.
      {.target = "VOR4_QPP_STATS",
       .source = "VOR_QPP_STATISTICS",
       .columns = {{"QS_ID"},
                   {"QS_COST"},
                   {"QS_ACT_CPU_TIME"},
                   {"QS_ACT_ELAP_TIME"},
                   {"QS_EST_ELAP_TIME"},
                   {"QS_OBJECT_USE_KEY"},
                   {"QS_SUMMARY_FIT"},
                   {"QS_DOC_OWNER", "QS_USERNAME"},
                   {"QS_SDO_ID"},
                   {"QS_CREATED_BY", "USER"},
                   {"QS_CREATED_DATE", "SYSDATE"}},
       .standard = StandardColumns::None},
      {.target = "VOR4_SEGMENTS",
       .source = "VOR_SEGMENTS",
       .columns = {{"SEG_ID", "OSS_ID"},
                   {"SEG_SEG_TYPE", "OSS_SEG_TYPE"},
                   {"SEG_SEQUENCE", zero_as_one("OSS_SEQUENCE")},
                   {"SEG_OBJ_ID", "OSS_OBJ_ID"},
                   {"SEG_SUMO_ID", "OSS_SUMO_ID"},
                   {"SEG_CUO_ID", "OSS_CUO_ID"},
                   {"SEG_BQ_ID", "OSS_BQ_ID"},
                   {"SEG_EXP_ID", "OSS_EXP_ID"},
                   {"SEG_CHUNK1", "OSS_OBJECT_SQL1"},
                   {"SEG_CHUNK2", "OSS_OBJECT_SQL2"},
                   {"SEG_CHUNK3", "OSS_OBJECT_SQL3"},
                   {"SEG_CHUNK4", "OSS_OBJECT_SQL4"}}},
      // Every bookkeeping row now names the one identifier sequence.
      {.target = "VOR4_SEQUENCES",
       .source = "VOR_SEQUENCES",
       .columns = {{"SEQ_ID"}, {"SEQ_NAME", "'VOR4_ID_SEQ'"}, {"SEQ_NEXTVAL"}},
       .standard = StandardColumns::None},
      {.target = "VOR4_SQ_CRRLTNS",
       .source = "VOR_SQ_CRRLTNS",
       .columns = {{"SQC_ID"}, {"SQC_SQ_ID"}, {"SQC_IT_INNER_ID"}, {"SQC_IT_OUTER_ID"}}},
      {.target = "VOR4_SUB_QUERIES",
       .source = "VOR_SUB_QUERIES",
       .columns = {{"SQ_ID"},
                   {"SQ_NAME"},
                   {"SQ_DEVELOPER_KEY", developer_key("SQ_NAME")},
                   {"SQ_OBJ_ID"},
                   {"SQ_IT_ID"},
                   {"SQ_FIL_ID"}}},
      // Summaries of the type that is not carried over are left out; the prior materialized summaries
      // become external ones.
      {.target = "VOR4_SUMMARY_OBJS",
       .source = "VOR_SUMMARY_OBJS",
       .filter = "SUMO_TYPE <> 'NMSDO'",
       .columns = {{"SUMO_ID"},
                   {"SUMO_TYPE", "DECODE(SUMO_TYPE, 'MSDO', 'EMS', SUMO_TYPE)"},
                   {"SUMO_INTERNAL"},
                   {"SUMO_ITEM_DELETED"},
                   {"SUMO_ITEM_MODIFIED"},
                   {"SUMO_JOIN_STATE"},
                   {"SUMO_VALIDITY"},
                   {"SUMO_EXT_OBJECT"},
                   {"SUMO_EXT_OWNER"},
                   {"SUMO_EXT_DB_LINK"},
                   {"SUMO_ACTIVE", "1"},
                   {"SBO_SRS_ID"},
                   {"SBO_MAX_ITEM_COMB"},
                   {"SDO_SBO_ID"},
                   {"SDO_NUM_JOINS"},
                   {"SDO_NUM_USGS"},
                   {"SDO_NUM_AXIS_ITEMS"},
                   {"SDO_NUM_ROWS"},
                   {"SDO_BITMAP_POS"},
                   {"SDO_OBJECT_SQL1"},
                   {"SDO_OBJECT_SQL2"},
                   {"SDO_OBJECT_SQL3"},
                   {"SDO_LAST_REFRESH"},
                   {"SDO_TABLE_NAME", "MSDO_TABLE_NAME"},
                   {"SDO_TABLE_OWNER", "MSDO_TABLE_OWNER"},
                   {"SDO_DATABASE_LINK", "MSDO_DATABASE_LINK"},
                   {"MSDO_SVR_ERR_CODE", "SDO_SVR_ERR_CODE"},
                   {"MSDO_SVR_ERR_TEXT", "SDO_SVR_ERR_TEXT"},
                   {"MSDO_REFRESH_REQD", "0"},
                   {"EMS_COMMIT_SIZE", "MSDO_COMMIT_SIZE"},
                   {"EMS_STATE", "SDO_STATE"}}},
      {.target = "VOR4_SUMO_EXP_USGS",
       .source = "VOR_SUMO_ITEM_USGS",
       .columns = {{"SEU_ID", "SIU_ID"},
                   {"SEU_TYPE", "SIU_TYPE"},
                   {"SEU_SUMO_ID", "SIU_SUMO_ID"},
                   {"SEU_EXT_COLUMN", "SIU_EXT_COLUMN"},
                   {"SEU_VISIBLE", "1"},
                   {"SIU_EXP_ID"},
                   {"SIU_ITEM_MODIFIED"},
                   {"SMIU_FUN_ID"}}},
      // The design elements of the summaries become item usages of the matching kind.
      {.target = "VOR4_SUMO_EXP_USGS",
       .name = "VOR4_SUMO_EXP_USGS from the design elements",
       .source = "VOR_SBO_DSGN_ELEMS",
       .columns = {{"SEU_ID", "SDE_ID"},
                   {"SEU_TYPE", "DECODE(SDE_TYPE, 'SAIL', 'SAIU', 'SMIL', 'SMIU')"},
                   {"SEU_SUMO_ID", "SDE_SUMO_ID"},
                   {"SEU_VISIBLE", "1"},
                   {"SIU_EXP_ID", "DECODE(SDE_TYPE, 'SAIL', SAIL_EXP_ID, 'SMIL', SMIL_EXP_ID)"},
                   {"SIU_ITEM_MODIFIED", "SDE_FORMULA_MOD"},
                   {"SMIU_FUN_ID", "SMIL_FUN_ID"}}},
      {.target = "VOR4_SUM_BITMAPS",
       .source = "VOR_SUM_BITMAPS",
       .columns = {{"SB_ID"}, {"SB_BITMAP"}, {"SB_SEQUENCE"}, {"SB_EXP_ID"}, {"SB_KEY_ID"}, {"SB_FUN_ID"}}},
      // One refresh set per prior refresh set and summary that names it, named after the summary.
      {.target = "VOR4_SUM_RFSH_SETS",
       .source = "VOR_SUM_RFRSH_SETS, VOR_SUMMARY_OBJS",
       .filter = "VOR_SUMMARY_OBJS.SBO_SRS_ID = VOR_SUM_RFRSH_SETS.SRS_ID",
       .columns = {of("VOR_SUM_RFRSH_SETS", "SRS_ID"),
                   {"SRS_NAME", "VOR_SUMMARY_OBJS.SBO_NAME"},
                   {"SRS_DEVELOPER_KEY", developer_key("VOR_SUMMARY_OBJS.SBO_NAME")},
                   {"SRS_DESCRIPTION", "VOR_SUMMARY_OBJS.SBO_DESCRIPTION"},
                   of("VOR_SUM_RFRSH_SETS", "SRS_STATE"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_ONLINE"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_AUTO_REFRESH"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_LAST_REFRESH"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_NEXT_REFRESH"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_JOB_ID"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_EU_ID"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_NUM_FREQ_UNITS"),
                   of("VOR_SUM_RFRSH_SETS", "SRS_RFU_ID")},
       .notm = "VOR_SUM_RFRSH_SETS.NOTM"},
  };
}

// Three targets, VOR4_VOR_USERS, VOR4_ACCESS_PRIVS and VOR4_SUMO_EXP_USGS, are filled by two
// entries. The first entry of each goes by the plain table name and the second carries its own,
// which keeps the results distinct. A further entry for a table that already has one needs a name
// of its own; nothing here checks that. The same name opens the messages of copy_faults, so a
// message can be traced back to one entry.
std::string copy_name(const CopyDef& copy) { return copy.name.empty() ? copy.target : copy.name; }

// Builds the statement purely from text. For VOR4_SEQUENCES it gives INSERT INTO VOR4_SEQUENCES
// (SEQ_ID, SEQ_NAME, SEQ_NEXTVAL) SELECT SEQ_ID, 'VOR4_ID_SEQ', SEQ_NEXTVAL FROM VOR_SEQUENCES,
// with no semicolon at the end. Names and expressions go in as written, so a string literal must
// bring its own quotes and no part may hold a line break. Whether the copy fits its table is not
// tested here; copy_faults does that and is not called from this function. The table argument
// serves only to name the audit columns.
std::string copy_statement(const CopyDef& copy, const catalogue::Table& target) {
  // The two lists are parallel: SQL matches the INSERT columns to the SELECT expressions by
  // position, not by name. Both are filled in the same pass, one entry each, so the n-th
  // expression always belongs to the n-th column. Adding to one list alone would shift values into
  // the wrong columns or make the statement fail.
  std::vector<std::string> columns;
  std::vector<std::string> values;
  for (const ColumnCopy& c : filled_columns(copy, target)) {
    columns.push_back(c.column);
    values.push_back(c.value);
  }
  // The source goes in as a whole FROM clause, which is what lets an entry give a single table, a
  // comma-separated join or a derived table with an alias. The document store users depend on the
  // last form: the UNION removes names that occur both as owner and as grantee, and Oracle does
  // not allow NEXTVAL in a query combined by UNION, so the new identifier is drawn in the outer
  // SELECT, once per remaining name.
  std::string sql = "INSERT INTO " + copy.target + " (" + join(columns) + ") SELECT " + join(values) +
                    " FROM " + copy.source;
  // Without a filter the clause is left out and every source row is copied; for a joined source
  // that would mean every combination of rows, so the join conditions must be in the filter. The
  // filter is the whole condition and gets no brackets. The one of VOR4_OBJ_JOIN_USGS has an OR at
  // its top level, so a condition appended with AND would bind only to the part after the OR.
  if (!copy.filter.empty()) sql += " WHERE " + copy.filter;
  return sql;
}

// Compares the names of the filled columns with the columns of the target and collects what it
// finds instead of stopping at the first problem. Only the target side is looked at: a wrong
// source table, a misspelt source column or a faulty expression or filter gives no message here.
// The messages about filled columns come first, in the order of the copy, followed by those about
// NOT NULL columns, in the order of the table.
std::vector<std::string> copy_faults(const CopyDef& copy, const std::vector<catalogue::Table>& tables) {
  const std::string name = copy_name(copy);
  // The comparison is exact, including case, and the first table of that name is taken. The result
  // points into the caller's list, so nothing is copied.
  const auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const catalogue::Table& t) { return t.name == copy.target; });
  // The only early return. Without a table there is no prefix for the audit columns and no column
  // list to compare with, and the end position must not be dereferenced below, so this one message
  // stands for the whole copy.
  if (table == tables.end()) return {"copy " + name + ": no table " + copy.target};
  std::vector<std::string> faults;
  // Has to include the audit columns of the table, since those that filled_columns adds are looked
  // up in this list like the others. Fetched once and used in both directions: for filled columns
  // that the table lacks, and for table columns that are not filled.
  const std::vector<catalogue::Column> columns = catalogue::expanded_columns(*table);
  // Serves twice: during the first loop it reveals a repeated column, and after it, it holds the
  // complete set of filled names that the NOT NULL check needs. The second loop must therefore
  // stay behind the first.
  std::set<std::string> filled;
  // Uses the same list as copy_statement, so what is checked is exactly what the INSERT will name,
  // audit columns included. An Audit entry that also lists NOTM itself is reported here as filling
  // it twice, and an Audit entry whose target has no audit block gets a message for each column
  // missing there.
  for (const ColumnCopy& c : filled_columns(copy, *table)) {
    // insert reports false in its second member when the name was already in the set. The first
    // occurrence passes silently and each further one gives a message, so a column named three
    // times is reported twice.
    if (!filled.insert(c.column).second) faults.push_back("copy " + name + ": fills " + c.column + " twice");
    // Independent of the test above, so one column can fail both. A name listed twice that the
    // table does not have gives three messages: no such column on the first pass, then filled
    // twice and no such column again on the second.
    if (std::none_of(columns.begin(), columns.end(),
                     [&](const catalogue::Column& t) { return t.name == c.column; }))
      faults.push_back("copy " + name + ": " + copy.target + " has no column " + c.column);
  }
  // A column counts as filled once the copy names it, whatever its expression yields; an
  // expression that turns out null for some row still fails only when the statement runs. A
  // nullable column that the copy leaves out is no fault and gets no message.
  for (const catalogue::Column& c : columns)
    if (c.nullability == catalogue::Nullability::NotNull && !filled.count(c.name))
      faults.push_back("copy " + name + ": leaves the NOT NULL column " + c.name + " empty");
  return faults;
}

}  // namespace brinsql::upgrade
