#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> summary_tables() { return {}; }

}  // namespace brinsql::catalogue
