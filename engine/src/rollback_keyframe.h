// Morvane engine: the keyframe rule as the rollback's walk uses it, and the
// test it shares with the counting of what 3.5 to 3.7 cannot hold.
#pragma once

#include <string_view>

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// Rolls one keyframe of the timeline named timelineName back, and counts
// in warnings (when given) the IK softness it holds.
void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName,
                      RollbackWarnings* warnings);

// Whether a value is a number other than 0: one with a digit other than 0
// before its exponent.
bool IsNonZeroNumber(const TJSONValue* value);

}  // namespace morvane
