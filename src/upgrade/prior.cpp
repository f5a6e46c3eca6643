// The prior release as the upgrade sees it, beyond what the copies read.
#include <string>
#include <vector>

#include "upgrade/model.h"

namespace brinsql::upgrade {

std::vector<PriorIdentifier> prior_identifiers() {
  return {
      {"VOR_ACCESS_PRIVS", "AP_ID"},    {"VOR_APP_PARAMS", "APP_ID"},     {"VOR_BUSINESS_AREAS", "BA_ID"},
      {"VOR_BA_OBJ_LINKS", "BOL_ID"},   {"VOR_DBH_NODES", "DHN_ID"},      {"VOR_DOMAINS", "DOM_ID"},
      {"VOR_VOR_USERS", "EU_ID"},       {"VOR_EXPRESSIONS", "EXP_ID"},    {"VOR_EXP_DEPS", "ED_ID"},
      {"VOR_FUNCTIONS", "FUN_ID"},      {"VOR_FUN_ARGUMENTS", "FA_ID"},   {"VOR_FUN_CATEGORIES", "FC_ID"},
      {"VOR_FUN_FC_LINKS", "FFL_ID"},   {"VOR_GATEWAYS", "GW_ID"},        {"VOR_HIERARCHIES", "HI_ID"},
      {"VOR_HI_NODES", "HN_ID"},        {"VOR_HI_SEGMENTS", "HS_ID"},     {"VOR_IG_EXP_LINKS", "IEL_ID"},
      {"VOR_JC_JOIN_LINKS", "JJL_ID"},  {"VOR_JOIN_COMBS", "JC_ID"},      {"VOR_KEY_CONS", "KEY_ID"},
      {"VOR_OBJS", "OBJ_ID"},           {"VOR_OBJ_DEPS", "OD_ID"},        {"VOR_OBJ_JOIN_USGS", "OJU_ID"},
      {"VOR_QPP_STATISTICS", "QS_ID"},  {"VOR_SEGMENTS", "OSS_ID"},       {"VOR_SEQUENCES", "SEQ_ID"},
      {"VOR_SQ_CRRLTNS", "SQC_ID"},     {"VOR_SUB_QUERIES", "SQ_ID"},     {"VOR_SUMMARY_OBJS", "SUMO_ID"},
      {"VOR_SUMO_ITEM_USGS", "SIU_ID"}, {"VOR_SBO_DSGN_ELEMS", "SDE_ID"}, {"VOR_SUM_BITMAPS", "SB_ID"},
      {"VOR_SUM_RFRSH_SETS", "SRS_ID"}, {"KEM_DOCS_", "DOCUMENT_ID"},
  };
}

// The view of the prior document store over KEM_GRANTS_, which the copy of the document grants reads.
std::vector<std::string> prior_views() { return {"KEM_GRANTS"}; }

}  // namespace brinsql::upgrade
