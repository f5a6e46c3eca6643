#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<SeedRows> function_registry_rows() { return {}; }

}  // namespace brinsql::catalogue
