// Morvane engine: the route table's look-ups and the steps from a stated
// version to a target.
#include "morvane/route.h"

namespace morvane {

std::string_view OutputSuffix(RollbackTarget target) { return RowOf(target).suffix; }

std::optional<RollbackTarget> TargetNamed(std::string_view name) {
  for (const TargetRow& row : Targets())
    if (row.name == name) return row.target;
  return std::nullopt;
}

namespace {

void Add(Route& route, Stage stage) { route.stages[route.count++] = stage; }

// The steps below 3.7 down to the target's minor version.
void AddBelow37(Route& route, int targetMinor) {
  if (targetMinor <= 6) Add(route, Stage::To36);
  if (targetMinor <= 5) Add(route, Stage::To35);
}

}  // namespace

Route RouteFor(const std::optional<SpineVersion>& version, RollbackTarget target) {
  const TargetRow& row = RowOf(target);
  Route route;
  // A file that states nothing readable is taken for 3.8, as it always was.
  const SpineVersion stated = version.value_or(SpineVersion{3, 8});
  const bool from4 = IsOfLine4(stated) && stated.minor >= 0 && stated.minor <= kNewestMinor4;
  if (from4 || (stated.major == 3 && stated.minor == 8)) {
    if (from4) Add(route, Stage::From4To38);
    route.streams = from4 && row.streams;
    if (row.minor <= 7) Add(route, Stage::To37);
    AddBelow37(route, row.minor);
    route.outcome = route.count > 0 ? RollbackOutcome::Written : RollbackOutcome::AlreadyOlderForm;
    return route;
  }
  if (stated.major == 3 && stated.minor >= 5 && stated.minor <= 7) {
    // A 3.7 or 3.6 export is in the 3.7 form already: only the steps below
    // 3.7 are to come, and a 3.6 one to 3.5 passes the counting step too.
    if (stated.minor > row.minor) AddBelow37(route, row.minor);
    route.outcome = route.count > 0 ? RollbackOutcome::Written : RollbackOutcome::AlreadyOlderForm;
    return route;
  }
  // 4.3 and later, the 3.9 betas that became 4.0, and anything below 3.5.
  route.outcome = RollbackOutcome::UnsupportedVersion;
  return route;
}

Route RouteFor(const std::optional<SpineVersion>& version, RollbackTarget target,
               const TreeSigns& signs) {
  const Route route = RouteFor(version, target);
  if (route.Has(Stage::From4To38) && signs.constraintsMember) return Route{};
  return route;
}

}  // namespace morvane
