// Morvane engine: the visitor's walk over a tree already built; the parser
// walks a text by the same rule (json_visit.h).
#include "json/json_visit.h"

namespace morvane {

namespace {

// Recurses through objects only, with walk.Member deciding where each member's value stands. An
// object that is neither the root nor on the walk is left at once with all it holds.
void VisitValue(TJSONValue* value, Walk walk, ParseVisitor& visitor, bool& walked,
                HeldArrays held = HeldArrays::Visited) {
  if (value == nullptr) return;
  if (value->IsObject()) {
    if (!walk.on && !walk.root) return;
    auto& object = static_cast<TJSONObject&>(*value);
    for (std::size_t i = 0; i < object.Count(); ++i) {
      const TJSONPair& member = object.GetPair(i);
      VisitValue(member.JsonValue(), walk.Member(member.JsonString().Text(), &visitor, walked),
                 visitor, walked, held);
    }
    return;
  }
  if (!value->IsArray() || !walk.ShowsArrayObjects()) return;
  auto& array = static_cast<TJSONArray&>(*value);
  if (array.IsPackedNumbers()) return;  // numbers only: no objects
  if (array.IsCompact() && held == HeldArrays::PassedOver) return;
  for (std::size_t i = 0; i < array.Count(); ++i) {
    // Items turns a held array into elements, so the tests for packed and passed-over arrays have
    // to come first.
    TJSONValue* element = array.Items(i);
    if (element->IsObject()) walk.ArrayObject(static_cast<TJSONObject&>(*element), &visitor);
  }
}

}  // namespace

void VisitTree(TJSONObject& root, ParseVisitor& visitor) {
  bool walked = false;
  VisitValue(&root, Walk{false, true, {}}, visitor, walked);
}

void VisitRootArrays(TJSONObject& root, ParseVisitor& visitor) {
  // Starting as already met keeps Member from walking the walked member; its name is then only
  // tested as a watched array.
  bool walked = true;
  VisitValue(&root, Walk{false, true, {}}, visitor, walked);
}

void VisitWalkedMember(const TJSONPair& member, ParseVisitor& visitor, HeldArrays held) {
  // Not consulted here: Member returns before looking at it when the walk is on.
  bool walked = true;
  VisitValue(member.JsonValue(), Walk{true, false, member.JsonString().Text()}, visitor, walked,
             held);
}

}  // namespace morvane
