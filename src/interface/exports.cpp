// The eight exports: constant-time returns of the generated tables.
#include "brinsql/brinsql.h"
#include "interface/tables.h"

extern "C" {

// Each array getter pairs with the count getter below it. The arrays are declared without a length
// and carry no size of their own, so a caller bounds its loop by that count. The pointers refer to
// constant static arrays and must not be freed.
BRINSQL_API const InstallStep* GetInstallArray(void) { return brinsql::tables::kInstallSteps; }
BRINSQL_API int32_t GetNumInstallSteps(void) { return brinsql::tables::kNumInstallSteps; }
BRINSQL_API const UpgradeStep* GetUpgradeArray(void) { return brinsql::tables::kUpgradeSteps; }
BRINSQL_API int32_t GetNumUpgradeSteps(void) { return brinsql::tables::kNumUpgradeSteps; }
BRINSQL_API const char* const* GetBatchUserPackageHeader(void) { return brinsql::tables::kHeaderLines; }
BRINSQL_API int32_t GetNumStringsInHeader(void) { return brinsql::tables::kNumHeaderLines; }
BRINSQL_API const char* const* GetBatchUserPackageBody(void) { return brinsql::tables::kBodyLines; }
BRINSQL_API int32_t GetNumStringsInBody(void) { return brinsql::tables::kNumBodyLines; }

}  // extern "C"
