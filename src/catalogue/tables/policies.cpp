#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> policy_tables() { return {}; }

}  // namespace brinsql::catalogue
