#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> hierarchy_tables() { return {}; }

}  // namespace brinsql::catalogue
