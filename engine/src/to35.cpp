// Morvane engine: the last stage for the 3.6 and 3.5 targets, on a root
// already in the 3.7 form (skins object, "paths", four-number curves).
// 3.6 reads that form in every field and ignores what 3.7 added, so for 3.6
// the stage only counts. 3.5 rejects the whole file at what 3.6 added: a
// slot's dark colour and two-colour timelines, clipping and point
// attachments; for 3.5 those are taken out (two-colour keys keep their light
// colour as colour keys) and counted.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "animation_length.h"
#include "rollback_internal.h"

namespace morvane {

namespace {

bool IsText(const TJSONValue* value, std::string_view text) {
  return value != nullptr && value->Kind() == JsonKind::String &&
         static_cast<const TJSONString*>(value)->Text() == text;
}
std::string_view NameAt(const TJSONObject& object, std::size_t i) {
  return object.GetPair(i).JsonString().Text();
}

// ---- What 3.6 ignores (counted for both targets) ------------------------------

// IK that compresses or stretches (uniform only matters with one of them).
bool IkStretches(const TJSONObject& ik) {
  return IsTrue(ik.GetValue("compress")) || IsTrue(ik.GetValue("stretch"));
}

// Path constraints that 3.6 and 3.5 pose otherwise: percent spacing under
// chainScale scales the spaces by the bones' lengths there, and a bone at
// the path's start takes its tangent a little way along the curve.
bool PathSolvedOtherwise(const TJSONObject& path) {
  if (IsText(path.GetValue("spacingMode"), "percent") &&
      IsText(path.GetValue("rotateMode"), "chainScale"))
    return true;
  const TJSONValue* rotateMix = path.GetValue("rotateMix");
  const bool turns = rotateMix == nullptr || IsNonZeroNumber(rotateMix);
  return turns && !IsNonZeroNumber(path.GetValue("position"));
}

void CountWhat36Ignores(TJSONObject& root, RollbackWarnings& warnings) {
  if (TJSONArray* ik = ArrayOf(root.GetValue("ik"))) {
    for (std::size_t i = 0; i < ik->Count(); ++i) {
      if (const TJSONObject* c = ObjectOf(ik->Items(i)); c != nullptr && IkStretches(*c))
        ++warnings.ikStretch;
    }
  }
  if (TJSONObject* events = ObjectOf(root.GetValue("events"))) {
    for (std::size_t i = 0; i < events->Count(); ++i) {
      const TJSONObject* event = ObjectOf(events->GetPair(i).JsonValue());
      const TJSONValue* audio = event != nullptr ? event->GetValue("audio") : nullptr;
      if (audio != nullptr && audio->Kind() == JsonKind::String &&
          !static_cast<const TJSONString*>(audio)->Text().empty())
        ++warnings.eventAudio;
    }
  }
  if (TJSONArray* paths = ArrayOf(root.GetValue("path"))) {
    for (std::size_t i = 0; i < paths->Count(); ++i) {
      if (const TJSONObject* c = ObjectOf(paths->Items(i)); c != nullptr && PathSolvedOtherwise(*c))
        ++warnings.pathSolver;
    }
  }
  TJSONObject* animations = ObjectOf(root.GetValue("animations"));
  if (animations == nullptr) return;
  for (std::size_t a = 0; a < animations->Count(); ++a) {
    const TJSONObject* animation = ObjectOf(animations->GetPair(a).JsonValue());
    TJSONObject* ikKeys = animation != nullptr ? ObjectOf(animation->GetValue("ik")) : nullptr;
    if (ikKeys == nullptr) continue;
    for (std::size_t t = 0; t < ikKeys->Count(); ++t) {
      TJSONArray* keys = ArrayOf(ikKeys->GetPair(t).JsonValue());
      for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
        if (const TJSONObject* key = ObjectOf(keys->Items(k)); key != nullptr && IkStretches(*key))
          ++warnings.ikStretch;
      }
    }
  }
}

// ---- What 3.5 cannot read (taken out for the 3.5 target) ----------------------

// An attachment taken out: its skin, slot and name.
struct Removed {
  std::string skin, slot, name;
  friend auto operator<=>(const Removed&, const Removed&) = default;
};

struct Removal {
  std::set<Removed> removed;
  // Slot and attachment name of every attachment the skins keep.
  std::set<std::pair<std::string, std::string>> kept;
  // Whether no skin keeps an attachment of this name in this slot, while
  // one was taken out: keys and setup attachments naming it name nothing.
  bool Gone(std::string_view slot, std::string_view name) const {
    const std::pair<std::string, std::string> key{std::string(slot), std::string(name)};
    if (kept.count(key) != 0) return false;
    for (const Removed& r : removed)
      if (r.slot == slot && r.name == name) return true;
    return false;
  }
};

// Takes clipping and point attachments out of every skin's slots.
Removal RemoveAttachments(TJSONObject& root, RollbackWarnings& warnings) {
  Removal removal;
  TJSONObject* skins = ObjectOf(root.GetValue("skins"));
  for (std::size_t s = 0; skins != nullptr && s < skins->Count(); ++s) {
    TJSONObject* slots = ObjectOf(skins->GetPair(s).JsonValue());
    for (std::size_t l = 0; slots != nullptr && l < slots->Count(); ++l) {
      TJSONObject* attachments = ObjectOf(slots->GetPair(l).JsonValue());
      for (std::size_t i = 0; attachments != nullptr && i < attachments->Count();) {
        const TJSONObject* attachment = ObjectOf(attachments->GetPair(i).JsonValue());
        const TJSONValue* type = attachment != nullptr ? attachment->GetValue("type") : nullptr;
        const bool clipping = IsText(type, "clipping"), point = IsText(type, "point");
        if (!clipping && !point) {
          removal.kept.emplace(NameAt(*slots, l), NameAt(*attachments, i));
          ++i;
          continue;
        }
        ++(clipping ? warnings.clippingAttachments : warnings.pointAttachments);
        removal.removed.insert(Removed{std::string(NameAt(*skins, s)),
                                       std::string(NameAt(*slots, l)),
                                       std::string(NameAt(*attachments, i))});
        attachments->RemovePairAt(i);
      }
    }
  }
  return removal;
}

// Slots lose their dark colour, and a setup attachment that is gone.
void RollbackSlots(TJSONObject& root, const Removal& removal, RollbackWarnings& warnings) {
  TJSONArray* slots = ArrayOf(root.GetValue("slots"));
  for (std::size_t i = 0; slots != nullptr && i < slots->Count(); ++i) {
    TJSONObject* slot = ObjectOf(slots->Items(i));
    if (slot == nullptr) continue;
    if (slot->RemovePair("dark")) ++warnings.darkSlots;
    const TJSONValue* name = slot->GetValue("name");
    const TJSONValue* attachment = slot->GetValue("attachment");
    if (name != nullptr && name->Kind() == JsonKind::String && attachment != nullptr &&
        attachment->Kind() == JsonKind::String &&
        removal.Gone(static_cast<const TJSONString*>(name)->Text(),
                     static_cast<const TJSONString*>(attachment)->Text()))
      slot->RemovePair("attachment");
  }
}

// Two-colour keys become colour keys of their light colour. When the slot
// has a colour timeline too, the one that stands later wins in 3.6, as the
// runtime applies them in order; the other goes.
void TwoColorToColor(TJSONObject& timelines, RollbackWarnings& warnings) {
  std::size_t twoColor = timelines.Count(), color = timelines.Count();
  for (std::size_t i = 0; i < timelines.Count(); ++i) {
    if (NameAt(timelines, i) == "twoColor" && twoColor == timelines.Count()) twoColor = i;
    if (NameAt(timelines, i) == "color" && color == timelines.Count()) color = i;
  }
  if (twoColor == timelines.Count()) return;
  ++warnings.twoColorTimelines;
  TJSONArray* keys = ArrayOf(timelines.GetPair(twoColor).JsonValue());
  for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
    if (TJSONObject* key = ObjectOf(keys->Items(k))) {
      key->RemovePair("dark");
      key->RenamePair("light", "color");
    }
  }
  if (color == timelines.Count()) {
    timelines.RenamePair("twoColor", "color");
  } else if (twoColor > color) {
    timelines.SetValue("color", timelines.RemovePairAt(twoColor).JsonValue());
  } else {
    timelines.RemovePairAt(twoColor);
  }
}

// An attachment key naming what is gone names nothing: the slot shows no
// attachment then, as it showed none with the clipping or point one.
void RollbackSlotTimelines(TJSONObject& animation, const Removal& removal,
                           RollbackWarnings& warnings) {
  TJSONObject* slots = ObjectOf(animation.GetValue("slots"));
  for (std::size_t s = 0; slots != nullptr && s < slots->Count(); ++s) {
    TJSONObject* timelines = ObjectOf(slots->GetPair(s).JsonValue());
    if (timelines == nullptr) continue;
    TwoColorToColor(*timelines, warnings);
    TJSONArray* keys = ArrayOf(timelines->GetValue("attachment"));
    for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
      TJSONObject* key = ObjectOf(keys->Items(k));
      const TJSONValue* name = key != nullptr ? key->GetValue("name") : nullptr;
      if (name != nullptr && name->Kind() == JsonKind::String &&
          removal.Gone(NameAt(*slots, s), static_cast<const TJSONString*>(name)->Text()))
        key->SetValue("name", key->Document()->CreateNull());
    }
  }
}

// Deform timelines of the attachments taken out go with them.
void RemoveDeformTimelines(TJSONObject& animation, const Removal& removal) {
  TJSONObject* deform = ObjectOf(animation.GetValue("deform"));
  for (std::size_t s = 0; deform != nullptr && s < deform->Count(); ++s) {
    TJSONObject* slots = ObjectOf(deform->GetPair(s).JsonValue());
    for (std::size_t l = 0; slots != nullptr && l < slots->Count(); ++l) {
      TJSONObject* attachments = ObjectOf(slots->GetPair(l).JsonValue());
      for (std::size_t i = 0; attachments != nullptr && i < attachments->Count();) {
        const Removed named{std::string(NameAt(*deform, s)), std::string(NameAt(*slots, l)),
                            std::string(NameAt(*attachments, i))};
        if (removal.removed.count(named) != 0)
          attachments->RemovePairAt(i);
        else
          ++i;
      }
    }
  }
}

// 3.5's transform constraints are absolute and in world space only: one
// marked local or relative is read as such, and poses otherwise.
void CountTransformModes(TJSONObject& root, RollbackWarnings& warnings) {
  TJSONArray* transforms = ArrayOf(root.GetValue("transform"));
  for (std::size_t i = 0; transforms != nullptr && i < transforms->Count(); ++i) {
    const TJSONObject* c = ObjectOf(transforms->Items(i));
    if (c != nullptr && (IsTrue(c->GetValue("local")) || IsTrue(c->GetValue("relative"))))
      ++warnings.transformModes;
  }
}

void TakeOutWhat35CannotRead(TJSONObject& root, RollbackWarnings& warnings) {
  CountTransformModes(root, warnings);
  const Removal removal = RemoveAttachments(root, warnings);
  RollbackSlots(root, removal, warnings);
  TJSONObject* animations = ObjectOf(root.GetValue("animations"));
  // Each animation's shorter length is added by an index: one by one, a
  // file of many would look through all those before each time.
  WarningsAdder adder(warnings);
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    TJSONObject* animation = ObjectOf(animations->GetPair(a).JsonValue());
    if (animation == nullptr) continue;
    // The keys taken out (a colour timeline beside a two-colour one, the
    // deform keys of what is gone) may have been the last ones.
    const AnimationLength length = LengthOf(*animation);
    RollbackSlotTimelines(*animation, removal, warnings);
    if (!removal.removed.empty()) RemoveDeformTimelines(*animation, removal);
    RollbackWarnings shorter;
    KeepLength(*animation, length, NameAt(*animations, a), shorter);
    adder.Add(shorter);
  }
}

}  // namespace

void RollbackBelow37(TJSONObject& root, const Route& route, RollbackWarnings& warnings) {
  if (route.Has(Stage::To36)) CountWhat36Ignores(root, warnings);
  if (route.Has(Stage::To35)) TakeOutWhat35CannotRead(root, warnings);
}

void RollbackBelow37(TJSONObject& root, RollbackTarget target, RollbackWarnings& warnings) {
  RollbackBelow37(root, RouteFor(SpineVersion{3, 7}, target), warnings);
}

}  // namespace morvane
