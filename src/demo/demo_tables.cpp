#include "catalogue/model.h"

namespace brinsql::catalogue {

DemoSet demo_set() { return {}; }

}  // namespace brinsql::catalogue
