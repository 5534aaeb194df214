// The error a call raised, for the tests that reach the engine.
#pragma once

#include <ostream>
#include <string>

#include "morvane/errors.h"

namespace morvane::testsupport {

// The kind and the message of the error a call raised; both empty when it
// raised none.
struct Raised {
  std::string kind;
  std::string message;
  bool operator==(const Raised&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Raised& raised);

template <class Body>
Raised RaisedBy(Body&& body) {
  try {
    body();
  } catch (const EMorvaneError& e) {
    return {e.KindName(), e.what()};
  }
  return {};
}

}  // namespace morvane::testsupport
