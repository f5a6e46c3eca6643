#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> join_tables() { return {}; }

}  // namespace brinsql::catalogue
