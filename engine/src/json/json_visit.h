// Morvane engine: the visitor's walk, as one rule for a text being parsed
// and for a tree already built. From the root object, the walked member's
// value is walked through its objects; an object standing directly in an
// array on the walk is shown to the visitor with the name of the member
// that holds the array (for a skeleton: a keyframe and its timeline). The
// arrays of watched root members show their objects likewise.
#pragma once

#include <string_view>

#include "json/json_parse.h"
#include "morvane/json.h"

namespace morvane {

// Where a value stands on the walk.
struct Walk {
  bool on = false;          // inside the walked member, reached through objects only
  bool root = false;        // the root value
  std::string_view holder;  // the name of the member holding the value
  bool rootArray = false;   // the value of a watched root member

  // The walk of the value of a member named `name` of an object standing
  // here. walked tells whether the walked member was met already: only the
  // first member of its name is walked.
  Walk Member(std::string_view name, ParseVisitor* visitor, bool& walked) const {
    if (on) return Walk{true, false, name};
    if (!root || visitor == nullptr) return Walk{};
    if (!walked && name == visitor->WalkedMember()) {
      walked = true;
      return Walk{true, false, name};
    }
    if (visitor->WatchesRootArray(name)) return Walk{false, false, name, true};
    return Walk{};
  }
  // Whether the values of an array standing here are to be looked at.
  bool ShowsArrayObjects() const { return on || rootArray; }
  // Shows an object standing directly in an array here to the visitor.
  // Elements of arrays are themselves off the walk (Walk{}).
  void ArrayObject(TJSONObject& object, ParseVisitor* visitor) const {
    if (visitor == nullptr) return;
    if (on)
      visitor->ArrayObject(object, holder);
    else if (rootArray)
      visitor->RootArrayObject(object, holder);
  }
};

// Walks a tree already built as the parser walks a text: the root's members
// in order, the walked member and the watched root arrays.
void VisitTree(TJSONObject& root, ParseVisitor& visitor);
// Walks the root's watched arrays only, not the walked member.
void VisitRootArrays(TJSONObject& root, ParseVisitor& visitor);
// Whether the walk shows the objects of arrays held as their text (read
// again to be shown), or passes over those arrays: a stage before wrote
// them in their final form.
enum class HeldArrays { Visited, PassedOver };
// Walks one member as the walked member: its value through its objects.
void VisitWalkedMember(const TJSONPair& member, ParseVisitor& visitor,
                       HeldArrays held = HeldArrays::Visited);

}  // namespace morvane
