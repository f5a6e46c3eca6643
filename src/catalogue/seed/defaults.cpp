#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<SeedRows> default_rows() { return {}; }

}  // namespace brinsql::catalogue
