#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> expression_tables() { return {}; }

}  // namespace brinsql::catalogue
