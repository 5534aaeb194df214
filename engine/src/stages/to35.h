// Morvane engine: the 3.6 -> 3.5 stage (to35.cpp).
#pragma once

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// On a root in the form 3.6 reads: takes out what 3.5 cannot read (a
// slot's dark colour, two-colour timelines, clipping and point attachments
// with every key that names them), counting each kind in warnings, and
// keeps each animation's length where its last keys went.
void RollbackTo35(TJSONObject& root, RollbackWarnings& warnings);

}  // namespace morvane
