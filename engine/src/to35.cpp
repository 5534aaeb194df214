// Morvane engine: the last stage for the 3.6 and 3.5 targets, on a root
// already in the 3.7 form.
#include "rollback_internal.h"

namespace morvane {

void RollbackBelow37(TJSONObject& root, RollbackTarget target, RollbackWarnings& warnings) {
  (void)root;
  (void)target;
  (void)warnings;
}

}  // namespace morvane
