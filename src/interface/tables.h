// The constant tables behind the exports. The definitions are generated at build time (brinsql-gen) and
// compiled into the library; nothing here is visible outside it.
#pragma once

#include <cstdint>

#include "brinsql/brinsql.h"

namespace brinsql::tables {

extern const InstallStep kInstallSteps[];
extern const std::int32_t kNumInstallSteps;
extern const UpgradeStep kUpgradeSteps[];
extern const std::int32_t kNumUpgradeSteps;
extern const char* const kHeaderLines[];
extern const std::int32_t kNumHeaderLines;
extern const char* const kBodyLines[];
extern const std::int32_t kNumBodyLines;

}  // namespace brinsql::tables
