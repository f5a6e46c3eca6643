// The native server's dialect.
#pragma once

#include "dialect/dialect.h"

namespace brinsql::tool {

const ServerDialect& native_dialect();

}  // namespace brinsql::tool
