// Morvane engine: the 4.1 -> 4.0 stage, on a 4.1 tree. 4.0 reads the same
// keys and curves; what it lacks is 4.1's sequences and its animations'
// "attachments" section, which holds the deform keys 4.0 reads from
// "deform". The sequences are expanded as for 3.8 (from4_sequences.cpp):
// 4.0 has no sequence either, and its attachment keys are 3.8's.
#include "stages/to40.h"

#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rollback_internal.h"
#include "stages/animation_length.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane {

namespace {

using from4::ArrayAt;
using from4::ForEachConstraint;
using from4::NumberOf;
using from4::ObjectAt;
using from4::SequenceTimeline;
using from4::TextOf;
using from4::Within;

// An attachment key without "name" shows no attachment; 4.0's Java reader
// needs the member (4.0 exports write null).
void NameEveryKey(TJSONDocument& doc, TJSONArray* keys, const std::string& at) {
  // A null keys list, from a slot without an attachment timeline, runs no pass. Only a key lacking
  // the member gets a null name; a name already there is left as written.
  for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
    TJSONObject* key = ObjectAt(keys->Items(k), at);
    if (key != nullptr && key->GetValue("name") == nullptr) key->AddPair("name", doc.CreateNull());
  }
}

// ---- Where the 4.0 runtime poses the same data otherwise ---------------------

bool Near0(double v) { return std::fabs(v) < 0.01; }

// The scale values of a bone's keys, in the order written (x and y apart),
// into near when one comes near 0 or two in a row lie on both sides of it.
void ScaleKeysNear0(TJSONArray& keys, std::initializer_list<std::string_view> fields, double setup,
                    const std::string& at, bool& near) {
  // Each field makes a pass of its own, starting again from the setup, so a sign change is looked
  // for within x or within y and never between the two.
  for (const std::string_view field : fields) {
    double before = setup;
    for (std::size_t k = 0; k < keys.Count(); ++k) {
      const TJSONObject* key = ObjectAt(keys.Items(k), at);
      // A skipped entry leaves before at the value last read, so the next key is compared across
      // the gap.
      if (key == nullptr) continue;
      // Keys are relative to the setup scale: the bone's scale is setup * value.
      const double v = setup * NumberOf(*key, field, 1, at);
      // Between two keys of opposite sign the scale passes through 0 even when neither is close to
      // it: with a setup of 2, values 1 and -1 give 2 and -2, which sets near. A setup of 0.5 with
      // a value of 0.015 gives 0.0075, under the limit of 0.01, and sets it by itself. The first
      // key is not compared with the setup's sign. The flag is only ever set here, so several
      // calls can share one.
      if (Near0(v) || (k > 0 && (v < 0) != (before < 0))) near = true;
      before = v;
    }
  }
}

// The bones whose scale comes near 0 in the setup or in a key, and every
// bone's parent.
struct BoneScales {
  // Keyed by bone name. A bone that states no parent maps to an empty string, which is what ends
  // the climb in NoteNearSingularIk.
  std::map<std::string, std::string, std::less<>> parent;
  // One set for both axes and for all animations: a bone near 0 in a single animation counts as
  // near 0 everywhere.
  std::set<std::string, std::less<>> near0;
};
BoneScales ReadBoneScales(TJSONObject& root) {
  BoneScales out;
  // The setup scales are needed only while the keys are read, to turn each relative value into the
  // bone's scale, so they stay local and are not returned.
  std::map<std::string, std::pair<double, double>, std::less<>> setup;
  TJSONArray* bones = ArrayAt(root.GetValue("bones"), "bones");
  for (std::size_t i = 0; bones != nullptr && i < bones->Count(); ++i) {
    const std::string at = Within("bones", std::to_string(i));
    const TJSONObject* bone = ObjectAt(bones->Items(i), at);
    if (bone == nullptr) continue;
    const std::string name = TextOf(*bone, "name", "", at);
    out.parent[name] = TextOf(*bone, "parent", "", at);
    // A scale that is left out is 1, so such a bone enters near0 only through its keys.
    const double sx = NumberOf(*bone, "scaleX", 1, at), sy = NumberOf(*bone, "scaleY", 1, at);
    setup[name] = {sx, sy};
    if (Near0(sx) || Near0(sy)) out.near0.insert(name);
  }
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    const std::string at = Within("animations", animations->GetPair(a).JsonString().Text());
    TJSONObject* animation = ObjectAt(animations->GetPair(a).JsonValue(), at);
    TJSONObject* keyed = animation != nullptr
                             ? ObjectAt(animation->GetValue("bones"), Within(at, "bones"))
                             : nullptr;
    for (std::size_t b = 0; keyed != nullptr && b < keyed->Count(); ++b) {
      const std::string name(keyed->GetPair(b).JsonString().Text());
      const std::string bat = Within(Within(at, "bones"), name);
      TJSONObject* timelines = ObjectAt(keyed->GetPair(b).JsonValue(), bat);
      const auto s = setup.find(name);
      // Keys for a name the bones array does not hold have no setup scale to multiply by and are
      // passed over.
      if (timelines == nullptr || s == setup.end()) continue;
      // Shared by the timelines below, which may key x and y together ("scale") or apart
      // ("scalex", "scaley", whose keys hold "value"); one hit in any of them is enough.
      bool near = false;
      if (TJSONArray* k = ArrayAt(timelines->GetValue("scale"), Within(bat, "scale"))) {
        ScaleKeysNear0(*k, {"x"}, s->second.first, bat, near);
        ScaleKeysNear0(*k, {"y"}, s->second.second, bat, near);
      }
      if (TJSONArray* k = ArrayAt(timelines->GetValue("scalex"), Within(bat, "scalex")))
        ScaleKeysNear0(*k, {"value"}, s->second.first, bat, near);
      if (TJSONArray* k = ArrayAt(timelines->GetValue("scaley"), Within(bat, "scaley")))
        ScaleKeysNear0(*k, {"value"}, s->second.second, bat, near);
      if (near) out.near0.insert(name);
    }
  }
  return out;
}

// IK inverts the world matrix of its first bone's parent (one bone: to aim
// it; two: the parent's parent, to place the chain). 4.1 takes a matrix
// within 0.0001 of singular as having the inverse 0; 4.0 divides.
void NoteNearSingularIk(TJSONObject& root, RollbackWarnings& warnings) {
  const BoneScales scales = ReadBoneScales(root);
  // With no bone near 0 there is no ancestor to find, so the constraints need not be walked.
  if (scales.near0.empty()) return;
  ForEachConstraint(root, "ik", [&](TJSONObject& ik, const std::string& at) {
    TJSONArray* bones = ArrayAt(ik.GetValue("bones"), Within(at, "bones"));
    const TJSONValue* first = bones != nullptr && bones->Count() > 0 ? bones->Items(0) : nullptr;
    if (first == nullptr || first->Kind() != JsonKind::String) return;
    // The climb starts at the constraint's first bone, whose own scale is not tested: only what
    // lies above it enters the matrices that are inverted.
    auto up = scales.parent.find(static_cast<const TJSONString*>(first)->Text());
    // Every ancestor is looked at, not just the parent, since each one's scale is multiplied into
    // the world matrices below it. The depth limit ends the climb when the parents in the data
    // form a loop.
    for (int depth = 0; up != scales.parent.end() && depth < 10000; ++depth) {
      up = scales.parent.find(up->second);
      if (up == scales.parent.end()) return;
      // With root near 0, arm under root and hand under arm, a constraint starting at hand climbs
      // to arm, finds nothing, then reaches root and notes the loss with root's name.
      if (scales.near0.count(up->first) == 0) continue;
      NamedLoss loss;
      loss.kind = NamedLoss::Kind::IkNearSingular;
      loss.names = {TextOf(ik, "name", "", at), up->first};
      AddNamedLoss(warnings, std::move(loss));
      // The nearest such ancestor is enough: each constraint is noted at most once, and the walk
      // goes on with the next constraint.
      return;
    }
  });
}

// 4.0 passes over a transform constraint whose mixes are all 0 but for
// mixScaleY (its check reads mixScaleX twice).
bool OnlyScaleY(const TJSONObject& mixes, const std::string& at) {
  // A mix left out counts as 1, but mixY falls back to mixX and mixScaleY to mixScaleX. So with
  // mixRotate, mixX, mixScaleX and mixShearY all 0 and the rest left out, mixScaleY is 0 as well
  // and the answer is false; adding a mixScaleY of 1 makes it true.
  const double x = NumberOf(mixes, "mixX", 1, at), scaleX = NumberOf(mixes, "mixScaleX", 1, at);
  return NumberOf(mixes, "mixRotate", 1, at) == 0 && x == 0 &&
         NumberOf(mixes, "mixY", x, at) == 0 && scaleX == 0 &&
         NumberOf(mixes, "mixShearY", 1, at) == 0 && NumberOf(mixes, "mixScaleY", scaleX, at) != 0;
}
void CountScaleYOnly(TJSONObject& root, RollbackWarnings& warnings) {
  // Collected by name, so a constraint that meets the condition in the setup, in several keys and
  // in several animations is still counted once.
  std::set<std::string, std::less<>> counted;
  ForEachConstraint(root, "transform", [&](TJSONObject& t, const std::string& at) {
    if (OnlyScaleY(t, at)) counted.insert(TextOf(t, "name", "", at));
  });
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    const std::string at = Within("animations", animations->GetPair(a).JsonString().Text());
    TJSONObject* animation = ObjectAt(animations->GetPair(a).JsonValue(), at);
    TJSONObject* keyed = animation != nullptr
                             ? ObjectAt(animation->GetValue("transform"), Within(at, "transform"))
                             : nullptr;
    for (std::size_t c = 0; keyed != nullptr && c < keyed->Count(); ++c) {
      const std::string cat =
          Within(Within(at, "transform"), keyed->GetPair(c).JsonString().Text());
      TJSONArray* keys = ArrayAt(keyed->GetPair(c).JsonValue(), cat);
      for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
        const TJSONObject* key = ObjectAt(keys->Items(k), cat);
        // A transform key uses the same mix members and the same defaults as the constraint, so
        // one test serves both; one matching key is enough to count the constraint.
        if (key != nullptr && OnlyScaleY(*key, cat))
          counted.insert(std::string(keyed->GetPair(c).JsonString().Text()));
      }
    }
  }
  warnings.scaleYOnlyMix += counted.size();
}

// ---- The animations ------------------------------------------------------------

// One animation in the 4.0 form.
void RollbackAnimation(TJSONDocument& doc, TJSONObject& animation, std::string_view name,
                       const std::string& at, const from4::Setup& setup,
                       RollbackWarnings& warnings) {
  // Measured before any key is moved, replaced or removed: the two calls at the end compare
  // against the length the animation came in with.
  const AnimationLength length = LengthOf(animation);
  // "attachments": skin -> slot -> attachment -> {deform, sequence}; 4.0
  // reads "deform": skin -> slot -> attachment -> keys.
  std::map<std::string, std::vector<SequenceTimeline>, std::less<>> sequences;
  // The section leaves the animation first and is then sorted into its two kinds of keys. The key
  // lists noted in sequences are used after this block ends, so they rely on the document, not on
  // the removed pair, to keep them alive.
  if (std::optional<TJSONPair> section = animation.RemovePair("attachments")) {
    const std::string sat = Within(at, "attachments");
    TJSONObject* skins = ObjectAt(section->JsonValue(), sat);
    TJSONObject* deform = doc.CreateObject();
    for (std::size_t i = 0; skins != nullptr && i < skins->Count(); ++i) {
      const TJSONPair& skin = skins->GetPair(i);
      const std::string kat = Within(sat, skin.JsonString().Text());
      TJSONObject* slots = ObjectAt(skin.JsonValue(), kat);
      TJSONObject* deformSlots = doc.CreateObject();
      for (std::size_t j = 0; slots != nullptr && j < slots->Count(); ++j) {
        const TJSONPair& slot = slots->GetPair(j);
        const std::string lat = Within(kat, slot.JsonString().Text());
        TJSONObject* attachments = ObjectAt(slot.JsonValue(), lat);
        TJSONObject* deformAttachments = doc.CreateObject();
        for (std::size_t k = 0; attachments != nullptr && k < attachments->Count(); ++k) {
          const TJSONPair& attachment = attachments->GetPair(k);
          const std::string aat = Within(lat, attachment.JsonString().Text());
          TJSONObject* timelines = ObjectAt(attachment.JsonValue(), aat);
          if (timelines == nullptr) continue;
          // One attachment may have both kinds of timeline, so these are two separate tests and
          // not a choice.
          if (TJSONArray* keys = ArrayAt(timelines->GetValue("deform"), Within(aat, "deform")))
            deformAttachments->AddPair(attachment.JsonString(), keys);
          if (TJSONArray* keys = ArrayAt(timelines->GetValue("sequence"), Within(aat, "sequence")))
            sequences[std::string(slot.JsonString().Text())].push_back(
                {std::string(attachment.JsonString().Text()), keys, Within(aat, "sequence")});
        }
        // Levels that received no deform keys are left out, here and in the two tests further out,
        // so an animation whose section held only sequence keys gets no "deform" at all.
        if (deformAttachments->Count() > 0)
          deformSlots->AddPair(slot.JsonString(), deformAttachments);
      }
      if (deformSlots->Count() > 0) deform->AddPair(skin.JsonString(), deformSlots);
    }
    if (deform->Count() > 0) animation.SetValue("deform", deform);
  }

  // Slots: a sequence's keys become attachment keys showing its frames.
  TJSONObject* slots = ObjectAt(animation.GetValue("slots"), Within(at, "slots"));
  // From here on, sequences that are not empty mean that slots is not null; the loop over the
  // leftover slots adds to it without a test.
  if (slots == nullptr && !sequences.empty()) {
    slots = doc.CreateObject();
    animation.SetValue("slots", slots);
  }
  for (std::size_t i = 0; slots != nullptr && i < slots->Count(); ++i) {
    const TJSONPair& slot = slots->GetPair(i);
    const std::string sat = Within(Within(at, "slots"), slot.JsonString().Text());
    TJSONObject* timelines = ObjectAt(slot.JsonValue(), sat);
    if (timelines == nullptr) continue;
    TJSONArray* keys = ArrayAt(timelines->GetValue("attachment"), Within(sat, "attachment"));
    const auto found = sequences.find(slot.JsonString().Text());
    // No sequence keys for this slot: its attachment keys stay as they are, apart from the missing
    // names.
    if (found == sequences.end()) {
      NameEveryKey(doc, keys, Within(sat, "attachment"));
      continue;
    }
    // The keys may be null here, when the slot has other timelines but no attachment timeline; the
    // sequence keys then supply the whole list.
    TJSONArray* shown = from4::SlotAttachmentKeys(doc, found->first, keys, found->second, setup,
                                                  length.seconds, sat);
    if (shown != nullptr)
      timelines->SetValue("attachment", shown);
    else
      timelines->RemovePair("attachment");
    // Taking the entry out is what keeps the next loop from adding this slot a second time. It
    // must come after the call above, which still reads the name and the list through found.
    sequences.erase(found);
  }
  // Slots with sequence keys and no other timeline.
  for (const auto& [slot, list] : sequences) {
    const std::string sat = Within(Within(at, "slots"), slot);
    TJSONArray* shown =
        from4::SlotAttachmentKeys(doc, slot, nullptr, list, setup, length.seconds, sat);
    // Nothing to show means no entry for the slot, rather than one with an empty timeline.
    if (shown == nullptr) continue;
    TJSONObject* timelines = doc.CreateObject();
    timelines->AddPair("attachment", shown);
    slots->AddPair(slot, timelines);
  }
  // Removes the object created above when none of the sequences gave any keys.
  if (slots != nullptr && slots->Count() == 0) animation.RemovePair("slots");
  // Both steps work on the finished timelines, so they must follow the changes to deform and
  // slots.
  DropLastCurves4(animation, length);
  KeepLength(animation, length, name, warnings);
}

}  // namespace

void RollbackTo40(TJSONObject& root, RollbackWarnings& warnings) {
  TJSONDocument& doc = *root.Document();
  // These two only read the tree and count; nothing in it has been changed by the time they
  // return.
  NoteNearSingularIk(root, warnings);
  CountScaleYOnly(root, warnings);
  if (TJSONObject* skeleton = ObjectAt(root.GetValue("skeleton"), "skeleton"))
    skeleton->SetValue("spine", doc.CreateString(kWritten40));
  // The order matters: the setup is read while the sequences still stand in the skins, is handed
  // to their expansion, and then serves every animation, whose sequence keys have to name the
  // attachments made there.
  from4::Setup setup = from4::ReadSetup(root);
  from4::ExpandSequences(root, setup);
  from4::LinkedMeshesSayDeform(root);
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  for (std::size_t a = 0; animations != nullptr && a < animations->Count(); ++a) {
    const TJSONPair& pair = animations->GetPair(a);
    const std::string at = Within("animations", pair.JsonString().Text());
    if (TJSONObject* animation = ObjectAt(pair.JsonValue(), at))
      RollbackAnimation(doc, *animation, pair.JsonString().Text(), at, setup, warnings);
  }
}

}  // namespace morvane
