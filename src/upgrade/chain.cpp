#include "brinsql/brinsql.h"
#include "catalogue/model.h"
#include "upgrade/model.h"

namespace brinsql::upgrade {

std::vector<StepDef> upgrade_steps() {
  return {
      StepDef{.version = "4.1.10.0.1",
              .target = BRINSQL_CURRENT_RELEASE,
              .action = 2,
              .mode = 2,
              .sql = " UPDATE VOR4_VERSIONS SET VER_MIN_CODE_VER = '" +
                     std::string{catalogue::kMinimumCodeVersion} + "' "},
  };
}

}  // namespace brinsql::upgrade
