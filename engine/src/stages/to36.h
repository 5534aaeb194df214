// Morvane engine: the 3.7 -> 3.6 stage (to36.cpp).
#pragma once

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// On a root in the 3.7 form: changes nothing (3.6 reads that form and
// ignores what 3.7 added) and counts in warnings what 3.6 ignores.
void RollbackTo36(TJSONObject& root, RollbackWarnings& warnings);

}  // namespace morvane
