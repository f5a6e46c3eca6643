#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> function_tables() { return {}; }

}  // namespace brinsql::catalogue
