/* A library that exports only some of the eight functions, for the loader's error path. */
#include "brinsql/brinsql.h"

static const InstallStep steps[1] = {{0, "T", "CREATE TABLE T( A <NUMBER> <null> )"}};

__attribute__((visibility("default"))) const InstallStep* GetInstallArray(void) { return steps; }
__attribute__((visibility("default"))) int32_t GetNumInstallSteps(void) { return 1; }
