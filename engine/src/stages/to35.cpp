// Morvane engine: the 3.6 -> 3.5 stage, on a root in the form 3.6 reads
// (the 3.7 form, skins object, "paths", four-number curves). 3.5 rejects
// the whole file at what 3.6 added: a slot's dark colour and two-colour
// timelines, clipping and point attachments; those are taken out
// (two-colour keys keep their light colour as colour keys) and counted.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "rollback_internal.h"
#include "stages/animation_length.h"
#include "stages/to35.h"

namespace morvane {

namespace {

std::string_view NameAt(const TJSONObject& object, std::size_t i) {
  return object.GetPair(i).JsonString().Text();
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

}  // namespace

void RollbackTo35(TJSONObject& root, RollbackWarnings& warnings) {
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

}  // namespace morvane
