#include "catalogue/model.h"

namespace brinsql::catalogue {

std::vector<Table> batch_report_tables() { return {}; }

}  // namespace brinsql::catalogue
