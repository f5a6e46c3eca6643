#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> user_tables() { return {}; }

}  // namespace brinsql::catalogue
