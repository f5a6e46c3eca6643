#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> business_area_tables() { return {}; }

}  // namespace brinsql::catalogue
