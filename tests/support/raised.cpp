/*
 * Prints a Raised for test failure messages; an empty kind counts as nothing raised.
 */
#include "raised.h"

namespace morvane::testsupport {

std::ostream& operator<<(std::ostream& out, const Raised& raised) {
  if (raised.kind.empty()) return out << "<nothing raised>";
  return out << raised.kind << " \"" << raised.message << "\"";
}

}  // namespace morvane::testsupport
