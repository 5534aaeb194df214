// Morvane engine: the 4.2 -> 4.1 stage (to41.cpp).
#pragma once

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// The version written: "4.1.54", the last 4.1 editor. The 4.1 C and C++
// readers refuse a file whose "spine" does not start with "4.1"; the others
// read any.
inline constexpr std::string_view kWritten41 = "4.1.54";

// On the root of a 4.2 skeleton: the 4.1 form in place. Physics constraints
// and their keys, inherit keys and the members 4.2 added are taken out,
// the inheritance mode is named as 4.1 names it and the constraints'
// orders are numbered 0..n-1 again; animations keep their length. Curves
// and every other key stay as they are, number for number. Counts in
// warnings what 4.1 loses or poses otherwise.
void RollbackTo41(TJSONObject& root, RollbackWarnings& warnings);

}  // namespace morvane
