// Morvane engine: the 4.2 -> 4.1 stage, on a 4.2 tree. 4.1 reads the same
// keys and curves (one Bezier per value channel); what it lacks is 4.2's
// physics, the animated inheritance mode and a few members, so the stage
// takes those out and leaves every other number as it stands. Where 4.1's
// runtime poses the same data otherwise, it counts that.
#include "stages/to41.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rollback_internal.h"
#include "stages/animation_length.h"
#include "stages/from4/from4_json.h"

namespace morvane {

namespace {

using from4::ArrayAt;
using from4::FlagOf;
using from4::ForEachConstraint;
using from4::NumberOf;
using from4::ObjectAt;
using from4::TextOf;
using from4::Within;

// 4.1 calls the inheritance mode "transform" (same values); the physics
// scale, and the editor's icon and visibility of bones and slots, are 4.2's.
void RollbackSetup(TJSONObject& root) {
  if (TJSONObject* skeleton = ObjectAt(root.GetValue("skeleton"), "skeleton")) {
    skeleton->SetValue("spine", root.Document()->CreateString(kWritten41));
    skeleton->RemovePair("referenceScale");
  }
  if (TJSONArray* bones = ArrayAt(root.GetValue("bones"), "bones")) {
    for (std::size_t i = 0; i < bones->Count(); ++i) {
      TJSONObject* bone = ObjectAt(bones->Items(i), Within("bones", std::to_string(i)));
      if (bone == nullptr) continue;
      if (bone->GetValue("transform") == nullptr) bone->RenamePair("inherit", "transform");
      bone->RemovePair("inherit");
      bone->RemovePair("icon");
      bone->RemovePair("visible");
    }
  }
  if (TJSONArray* slots = ArrayAt(root.GetValue("slots"), "slots")) {
    for (std::size_t i = 0; i < slots->Count(); ++i)
      if (TJSONObject* slot = ObjectAt(slots->Items(i), Within("slots", std::to_string(i))))
        slot->RemovePair("visible");
  }
}

// The bones' setup values the runtime checks below need, by name.
struct BoneSetup {
  double rotation = 0, shearY = 0;
  bool inheritsNormally = true;
};
std::map<std::string, BoneSetup, std::less<>> ReadBones(TJSONObject& root) {
  std::map<std::string, BoneSetup, std::less<>> bones;
  TJSONArray* list = ArrayAt(root.GetValue("bones"), "bones");
  for (std::size_t i = 0; list != nullptr && i < list->Count(); ++i) {
    const std::string at = Within("bones", std::to_string(i));
    const TJSONObject* bone = ObjectAt(list->Items(i), at);
    if (bone == nullptr) continue;
    BoneSetup b;
    b.rotation = NumberOf(*bone, "rotation", 0, at);
    b.shearY = NumberOf(*bone, "shearY", 0, at);
    b.inheritsNormally = TextOf(*bone, "inherit", "normal", at) == "normal";
    bones[TextOf(*bone, "name", "", at)] = b;
  }
  return bones;
}

// Whether any animation keys the constraint (section "ik" or "transform").
bool Keyed(TJSONObject& root, std::string_view section, std::string_view name) {
  TJSONObject* animations = ObjectOf(root.GetValue("animations"));
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    TJSONObject* animation = ObjectOf(animations->GetPair(a).JsonValue());
    TJSONObject* keys = animation != nullptr ? ObjectOf(animation->GetValue(section)) : nullptr;
    if (keys != nullptr && keys->GetValue(name) != nullptr) return true;
  }
  return false;
}

// The two-bone IK constraints that 4.2 never applies: it leaves a chain
// alone when either bone inherits other than normally, where 4.1 bends it
// as any other. A mix of 0 in the setup and in every key
// (RollbackAnimations) makes 4.1 leave it alone too.
std::set<std::string, std::less<>> StillIk(TJSONObject& root) {
  const auto bones = ReadBones(root);
  const auto inheritsNormally = [&](const TJSONValue* name) {
    if (name == nullptr || name->Kind() != JsonKind::String) return true;
    const auto found = bones.find(static_cast<const TJSONString*>(name)->Text());
    return found == bones.end() || found->second.inheritsNormally;
  };
  std::set<std::string, std::less<>> still;
  ForEachConstraint(root, "ik", [&](TJSONObject& ik, const std::string& at) {
    TJSONArray* chain = ArrayAt(ik.GetValue("bones"), Within(at, "bones"));
    if (chain == nullptr || chain->Count() != 2) return;
    if (inheritsNormally(chain->Items(0)) && inheritsNormally(chain->Items(1))) return;
    ik.SetValue("mix", root.Document()->CreateNumber(0));
    still.insert(TextOf(ik, "name", "", at));
  });
  return still;
}

// 4.1's solvers where they pose the same data otherwise than 4.2's.
void CountSolverDifferences(TJSONObject& root, RollbackWarnings& warnings) {
  const auto bones = ReadBones(root);
  // 4.1 turns a local absolute constraint's rotation and shear offsets the
  // short way round ([-180, 180)), 4.2 as they are: the same pose at a mix
  // of 0 or 1, another one between (here: in the setup pose).
  ForEachConstraint(root, "transform", [&](TJSONObject& transform, const std::string& at) {
    if (!FlagOf(transform, "local", false, at) || FlagOf(transform, "relative", false, at)) return;
    const auto target = bones.find(TextOf(transform, "target", "", at));
    TJSONArray* constrained = ArrayAt(transform.GetValue("bones"), Within(at, "bones"));
    if (target == bones.end() || constrained == nullptr) return;
    const bool keyed = Keyed(root, "transform", TextOf(transform, "name", "", at));
    const auto between = [&](std::string_view mix) {
      const double m = NumberOf(transform, mix, 1, at);
      return keyed || (m != 0 && m != 1);
    };
    const auto wraps = [](double r) {
      return r - (16384 - static_cast<int>(16384.499999999996 - r / 360)) * 360 != r;
    };
    for (std::size_t i = 0; i < constrained->Count(); ++i) {
      const TJSONValue* name = constrained->Items(i);
      if (name == nullptr || name->Kind() != JsonKind::String) continue;
      const auto bone = bones.find(static_cast<const TJSONString*>(name)->Text());
      if (bone == bones.end()) continue;
      const double rotate = target->second.rotation - bone->second.rotation +
                            NumberOf(transform, "rotation", 0, at);
      const double shear = target->second.shearY - bone->second.shearY +
                           NumberOf(transform, "shearY", 0, at);
      if ((wraps(rotate) && between("mixRotate")) || (wraps(shear) && between("mixShearY"))) {
        ++warnings.localRotationWrap;
        return;
      }
    }
  });
}

// Physics has no 4.1 form: the constraints go, with the skins' lists of
// them and their keys (RollbackAnimations). 4.2 and 4.1 alike apply, for
// i = 0 .. the count of constraints - 1, the first of ik, transform, path
// (and physics) whose order is i; the others they never apply. So where
// physics goes, those 4.2 applied keep their sequence as 0, 1, ..., and
// those it never applied are put past the constraints left (or stay past
// them), so that 4.1 passes over them too.
void DropPhysics(TJSONObject& root, RollbackWarnings& warnings) {
  struct Ordered {
    double order;
    TJSONObject* object;  // null for physics
  };
  std::vector<Ordered> all;
  for (std::string_view kind : {"ik", "transform", "path", "physics"}) {
    ForEachConstraint(root, kind, [&](TJSONObject& c, const std::string& at) {
      all.push_back({NumberOf(c, "order", 0, at), kind == "physics" ? nullptr : &c});
    });
  }
  TJSONArray* physics = ArrayAt(root.GetValue("physics"), "physics");
  const std::size_t dropped = physics != nullptr ? physics->Count() : 0;
  warnings.physics += dropped;
  root.RemovePair("physics");
  if (TJSONArray* skins = ArrayAt(root.GetValue("skins"), "skins")) {
    for (std::size_t i = 0; i < skins->Count(); ++i)
      if (TJSONObject* skin = ObjectAt(skins->Items(i), Within("skins", std::to_string(i))))
        skin->RemovePair("physics");
  }
  if (dropped == 0) return;
  std::vector<bool> applied(all.size(), false);
  std::vector<TJSONObject*> sequence;
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t c = 0; c < all.size(); ++c) {
      if (all[c].order != static_cast<double>(i)) continue;
      applied[c] = true;
      if (all[c].object != nullptr) sequence.push_back(all[c].object);
      break;
    }
  }
  const double kept = static_cast<double>(all.size() - dropped);
  TJSONDocument& doc = *root.Document();
  const auto set = [&](const Ordered& c, double order) {
    if (c.order != order) c.object->SetValue("order", doc.CreateNumber(order));
  };
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    const auto c = std::find_if(all.begin(), all.end(),
                                [&](const Ordered& o) { return o.object == sequence[i]; });
    set(*c, static_cast<double>(i));
  }
  for (std::size_t c = 0; c < all.size(); ++c)
    if (!applied[c] && all[c].object != nullptr && !(all[c].order >= kept)) set(all[c], kept);
}

// An IK key that holds its constraint at a mix of 0 all the way to the
// next key: no curve, whose handles would lift it.
void StillKey(TJSONDocument& doc, TJSONObject* key) {
  if (key == nullptr) return;
  key->SetValue("mix", doc.CreateNumber(0));
  key->RemovePair("curve");
}

// Each animation without its physics keys, its bones' inherit keys and the
// IK constraints in still held at a mix of 0 (their keys stay, and with
// them the animation's length), as long as it was.
void RollbackAnimations(TJSONObject& root, const std::set<std::string, std::less<>>& still,
                        RollbackWarnings& warnings) {
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    const TJSONPair& pair = animations->GetPair(a);
    const std::string at = Within("animations", pair.JsonString().Text());
    TJSONObject* animation = ObjectAt(pair.JsonValue(), at);
    if (animation == nullptr) continue;
    const AnimationLength length = LengthOf(*animation);
    animation->RemovePair("physics");
    if (TJSONObject* bones = ObjectAt(animation->GetValue("bones"), Within(at, "bones"))) {
      for (std::size_t b = 0; b < bones->Count();) {
        const TJSONPair& bone = bones->GetPair(b);
        TJSONObject* timelines = ObjectAt(bone.JsonValue(), Within(at, bone.JsonString().Text()));
        if (timelines != nullptr && timelines->RemovePair("inherit")) ++warnings.inheritTimelines;
        if (timelines != nullptr && timelines->Count() == 0)
          bones->RemovePairAt(b);
        else
          ++b;
      }
      if (bones->Count() == 0) animation->RemovePair("bones");
    }
    if (TJSONObject* ik = ObjectAt(animation->GetValue("ik"), Within(at, "ik"))) {
      for (const std::string& name : still) {
        const std::string keysAt = Within(Within(at, "ik"), name);
        TJSONArray* keys = ArrayAt(ik->GetValue(name), keysAt);
        for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k)
          StillKey(*root.Document(), ObjectAt(keys->Items(k), keysAt));
      }
    }
    DropLastCurves4(*animation, length);
    KeepLength(*animation, length, pair.JsonString().Text(), warnings);
  }
}

}  // namespace

void RollbackTo41(TJSONObject& root, RollbackWarnings& warnings) {
  CountSolverDifferences(root, warnings);
  const std::set<std::string, std::less<>> still = StillIk(root);
  RollbackSetup(root);
  DropPhysics(root, warnings);
  RollbackAnimations(root, still, warnings);
}

}  // namespace morvane
