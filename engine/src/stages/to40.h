// Morvane engine: the 4.1 -> 4.0 stage (to40.cpp).
#pragma once

#include <string_view>

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// The version written: "4.0.64", the last 4.0 editor. The 4.0 readers check
// none, but an engine's loader may pick its runtime by it.
inline constexpr std::string_view kWritten40 = "4.0.64";

// On the root of a 4.1 skeleton: the 4.0 form in place. Sequences become
// one attachment per frame and their keys attachment keys (as the 4.x ->
// 3.8 stage makes them), linked meshes say "deform", the animations' deform
// keys move from "attachments" to "deform", and attachment keys name their
// attachment or null; animations keep their length. Every other key and
// curve stays as it is, number for number.
void RollbackTo40(TJSONObject& root, RollbackWarnings& warnings);

}  // namespace morvane
