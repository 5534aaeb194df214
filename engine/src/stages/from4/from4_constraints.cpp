// Morvane engine: a 4.x skeleton's setup constraints in the 3.8 form. 4.x
// splits the translate and scale mixes into x and y and renames them; 3.8
// has one of each. Physics constraints have no 3.8 form and are dropped,
// and 3.8 applies constraints by an order that must run 0..n-1 without gaps,
// in which a constraint may have to move (see OrderConstraints).
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rollback_internal.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

namespace {

// Renames a 4.x mix to its 3.8 name where it stands.
void RenameMix(TJSONObject& constraint, std::string_view from, std::string_view to) {
  if (constraint.GetValue(to) == nullptr) constraint.RenamePair(from, to);
}

// Takes out a y mix; true when it differs from the x mix it defaults to.
bool DropYMix(TJSONObject& constraint, std::string_view y, std::string_view x,
              std::string_view where) {
  if (constraint.GetValue(y) == nullptr) return false;
  const double yMix = NumberOf(constraint, y, 1, where);
  const double xMix = NumberOf(constraint, x, 1, where);
  constraint.RemovePair(y);
  return yMix != xMix;
}

using BoneLengths = std::map<std::string, double, std::less<>>;

BoneLengths ReadBoneLengths(TJSONObject& root) {
  BoneLengths lengths;
  if (TJSONArray* bones = ArrayAt(root.GetValue("bones"), "bones")) {
    for (std::size_t i = 0; i < bones->Count(); ++i) {
      const std::string at = Within("bones", std::to_string(i));
      if (TJSONObject* bone = ObjectAt(bones->Items(i), at))
        lengths[TextOf(*bone, "name", "", at)] = NumberOf(*bone, "length", 0, at);
    }
  }
  return lengths;
}

// Whether every bone of a path constraint has one length, above 0.
bool OneLength(TJSONObject& path, const BoneLengths& lengths, const std::string& at) {
  bool one = true;
  double length = -1;
  if (TJSONArray* bones = ArrayAt(path.GetValue("bones"), Within(at, "bones"))) {
    for (std::size_t i = 0; i < bones->Count(); ++i) {
      TJSONValue* name = bones->Items(i);
      auto found = name != nullptr && name->Kind() == JsonKind::String
                       ? lengths.find(static_cast<TJSONString*>(name)->Text())
                       : lengths.end();
      const double l = found != lengths.end() ? found->second : 0;
      if (l <= 0 || (length >= 0 && l != length)) one = false;
      length = l;
    }
  }
  return one;
}

// Proportional spacing shares the spacing out by bone length: with bones
// all of one length that is percent spacing exactly.
void ProportionalToPercent(TJSONObject& path, const BoneLengths& lengths, Setup& setup,
                           RollbackWarnings& warnings, const std::string& at) {
  TJSONDocument& doc = *path.Document();
  if (!OneLength(path, lengths, at)) ++warnings.proportionalSpacing;
  path.SetValue("spacingMode", Text(doc, "percent"));
  // 4.x shares the spacing out among the spaces between bones (the bones,
  // or all but the last with tangents), 3.8's percent gives each space all
  // of it.
  TJSONArray* bones = ArrayAt(path.GetValue("bones"), Within(at, "bones"));
  const std::size_t count = bones != nullptr ? bones->Count() : 0;
  const bool tangent = TextOf(path, "rotateMode", "tangent", at) == "tangent";
  const std::size_t spaces = tangent ? (count > 0 ? count - 1 : 0) : count;
  if (spaces <= 1) return;
  const double share = 1.0 / static_cast<double>(spaces);
  setup.spacingScale[TextOf(path, "name", "", at)] = share;
  if (path.GetValue("spacing") != nullptr)
    path.SetValue("spacing", Number(doc, NumberOf(path, "spacing", 0, at) * share));
}

// Two-bone IK constraints whose child bone has a y: setup.ikChildOffsets,
// and a warning for each that stretches in the setup pose (the animations
// that key stretch on add theirs).
void NoteIkChildOffsets(TJSONObject& root, Setup& setup, RollbackWarnings& warnings) {
  std::map<std::string, double, std::less<>> ys;
  if (TJSONArray* bones = ArrayAt(root.GetValue("bones"), "bones")) {
    for (std::size_t i = 0; i < bones->Count(); ++i) {
      const std::string at = Within("bones", std::to_string(i));
      if (TJSONObject* bone = ObjectAt(bones->Items(i), at))
        ys.emplace(TextOf(*bone, "name", "", at), NumberOf(*bone, "y", 0, at));
    }
  }
  std::vector<NamedLoss> stretched;
  ForEachConstraint(root, "ik", [&](TJSONObject& ik, const std::string& at) {
    TJSONArray* bones = ArrayAt(ik.GetValue("bones"), Within(at, "bones"));
    if (bones == nullptr || bones->Count() != 2) return;
    const TJSONValue* child = bones->Items(1);
    if (child == nullptr || child->Kind() != JsonKind::String) return;
    const std::string_view bone = static_cast<const TJSONString*>(child)->Text();
    auto y = ys.find(bone);
    if (y == ys.end() || y->second == 0) return;
    const std::string name = TextOf(ik, "name", "", at);
    setup.ikChildOffsets[name] = Setup::IkChild{std::string(bone), y->second};
    if (!FlagOf(ik, "stretch", false, at)) return;
    NamedLoss loss;
    loss.kind = NamedLoss::Kind::IkStretchOffset;
    loss.names = {name, std::string(bone)};
    loss.inSetupPose = true;
    loss.amount = y->second;
    stretched.push_back(std::move(loss));
  });
  AddNamedLosses(warnings, std::move(stretched));
}

}  // namespace

void RollbackConstraints(TJSONObject& root, Setup& setup, RollbackWarnings& warnings) {
  const BoneLengths lengths = ReadBoneLengths(root);
  const std::map<const TJSONObject*, bool> setupAway = ReadSetupMixes(root);
  NoteIkChildOffsets(root, setup, warnings);
  ForEachConstraint(root, "ik", [&](TJSONObject& ik, const std::string& at) {
    // From 4.0, "uniform" also scales two-bone chains when they stretch.
    TJSONArray* bones = ArrayAt(ik.GetValue("bones"), Within(at, "bones"));
    if (bones != nullptr && bones->Count() == 2 && FlagOf(ik, "stretch", false, at) &&
        FlagOf(ik, "uniform", false, at))
      ++warnings.uniformStretch;
  });
  ForEachConstraint(root, "transform", [&](TJSONObject& transform, const std::string& at) {
    const bool differ = DropYMix(transform, "mixY", "mixX", at) |
                        DropYMix(transform, "mixScaleY", "mixScaleX", at);
    if (differ) ++warnings.xyMixes;
    RenameMix(transform, "mixRotate", "rotateMix");
    RenameMix(transform, "mixX", "translateMix");
    RenameMix(transform, "mixScaleX", "scaleMix");
    RenameMix(transform, "mixShearY", "shearMix");
  });
  ForEachConstraint(root, "path", [&](TJSONObject& path, const std::string& at) {
    if (DropYMix(path, "mixY", "mixX", at)) ++warnings.xyMixes;
    RenameMix(path, "mixRotate", "rotateMix");
    RenameMix(path, "mixX", "translateMix");
    if (TextOf(path, "spacingMode", "length", at) == "proportional")
      ProportionalToPercent(path, lengths, setup, warnings, at);
  });

  // Physics (4.2) has no 3.8 form.
  if (TJSONArray* physics = ArrayAt(root.GetValue("physics"), "physics"))
    warnings.physics += physics->Count();
  root.RemovePair("physics");
  OrderConstraints(root, setupAway, setup, warnings);
}

}  // namespace morvane::from4
