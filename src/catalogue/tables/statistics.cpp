#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> statistics_tables() { return {}; }

}  // namespace brinsql::catalogue
