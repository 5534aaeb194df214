// Morvane engine: the 4.x -> 3.8 stage as a whole, and the skeleton's setup
// data in the 3.8 form: the version 3.8 reads, bones, slots and skins.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "rollback_limits.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

namespace {

// "spine" as 3.8 reads it; "hash" kept (3.8's C reader copies both
// unchecked, so both must be there); 4.2's physics scale dropped.
void RollbackSkeletonInfo(TJSONObject& root) {
  TJSONDocument& doc = *root.Document();
  TJSONObject* skeleton = ObjectAt(root.GetValue("skeleton"), "skeleton");
  // Without a skeleton object nothing is written, so no version is added to a root that lacks one.
  if (skeleton == nullptr) return;
  skeleton->SetValue("spine", Text(doc, kWrittenVersion));
  // A hash already in the file stays as it is; only a missing one becomes an empty text.
  if (skeleton->GetValue("hash") == nullptr) skeleton->AddPair(Name("hash"), Text(doc, ""));
  skeleton->RemovePair("referenceScale");
}

// 4.2 names the inheritance mode "inherit", 3.8 "transform" (same values);
// the editor's icon and visibility have no effect and no 3.8 form.
void RollbackBones(TJSONObject& root) {
  TJSONArray* bones = ArrayAt(root.GetValue("bones"), "bones");
  if (bones == nullptr) return;
  for (std::size_t i = 0; i < bones->Count(); ++i) {
    TJSONObject* bone = ObjectAt(bones->Items(i), Within("bones", std::to_string(i)));
    if (bone == nullptr) continue;
    // A "transform" that is already there wins: the rename is tried only when the bone has none,
    // so it cannot put a second "transform" beside the first.
    if (bone->GetValue("transform") == nullptr) bone->RenamePair("inherit", "transform");
    bone->RemovePair("icon");
    bone->RemovePair("visible");
  }
}

// Takes only "visible" from each slot. Name, colours and attachment stay, because ReadSetup reads
// them from the same array right afterwards.
void RollbackSlots(TJSONObject& root) {
  TJSONArray* slots = ArrayAt(root.GetValue("slots"), "slots");
  if (slots == nullptr) return;
  for (std::size_t i = 0; i < slots->Count(); ++i)
    if (TJSONObject* slot = ObjectAt(slots->Items(i), Within("slots", std::to_string(i))))
      slot->RemovePair("visible");
}

// Every skin carries "attachments" (3.8's C reader reads it unchecked);
// 4.2's skin physics lists go with the physics constraints.
void RollbackSkins(TJSONObject& root) {
  TJSONArray* skins = ArrayAt(root.GetValue("skins"), "skins");
  if (skins == nullptr) return;
  TJSONDocument& doc = *root.Document();
  for (std::size_t i = 0; i < skins->Count(); ++i) {
    const std::string at = Within("skins", std::to_string(i));
    TJSONObject* skin = ObjectAt(skins->Items(i), at);
    if (skin == nullptr) continue;
    skin->RemovePair("physics");
    // A skin without an attachments object gets an empty one, so the member is there even for a
    // skin that only listed constraints or bones.
    if (ObjectAt(skin->GetValue("attachments"), Within(at, "attachments")) == nullptr)
      skin->SetValue("attachments", doc.CreateObject());
  }
  // Runs over the frames ExpandSequences added too. Those made from a mesh already say "deform";
  // those made from a linked mesh are copies of its members, so a "timelines" copied with them is
  // renamed here.
  LinkedMeshesSayDeform(root);
}

}  // namespace

// Walks skin, slot and attachment key, and leaves each linked mesh with its flag under "deform"
// and no "timelines". Skins, slots and attachments that give no object are passed over. A second
// run finds nothing left to change.
void LinkedMeshesSayDeform(TJSONObject& root) {
  TJSONArray* skins = ArrayAt(root.GetValue("skins"), "skins");
  if (skins == nullptr) return;
  for (std::size_t i = 0; i < skins->Count(); ++i) {
    const std::string at = Within("skins", std::to_string(i));
    TJSONObject* skin = ObjectAt(skins->Items(i), at);
    if (skin == nullptr) continue;
    TJSONObject* attachments = ObjectAt(skin->GetValue("attachments"), Within(at, "attachments"));
    if (attachments == nullptr) continue;
    for (const TJSONPair& slot : *attachments) {
      TJSONObject* keys = ObjectAt(slot.JsonValue(), Within(at, slot.JsonString().Text()));
      if (keys == nullptr) continue;
      for (const TJSONPair& key : *keys) {
        TJSONObject* attachment = ObjectAt(key.JsonValue(), Within(at, key.JsonString().Text()));
        // An attachment without a type counts as a region, so it is left alone.
        if (attachment == nullptr || TextOf(*attachment, "type", "region", at) != "linkedmesh")
          continue;
        // The order matters: the rename has to come before the removal, or the flag's value would
        // be lost. A mesh with only "timelines": false ends with "deform": false; one with both
        // members keeps its "deform" and just loses "timelines".
        if (attachment->GetValue("deform") == nullptr)
          attachment->RenamePair("timelines", "deform");
        attachment->RemovePair("timelines");
      }
    }
  }
}

// Collects each slot's setup colours and attachment by slot name, for the timelines that need the
// setup pose. It only reads root; with no slots array the result holds no slots.
Setup ReadSetup(TJSONObject& root) {
  Setup setup;
  TJSONArray* slots = ArrayAt(root.GetValue("slots"), "slots");
  if (slots == nullptr) return setup;
  for (std::size_t i = 0; i < slots->Count(); ++i) {
    const std::string at = Within("slots", std::to_string(i));
    TJSONObject* slot = ObjectAt(slots->Items(i), at);
    if (slot == nullptr) continue;
    SlotSetup s;
    const std::string color = TextOf(*slot, "color", "", at);
    // An absent or empty colour leaves the defaults of SlotSetup in place. The light colour is
    // read with 4 channels, the dark one with 3.
    if (!color.empty()) ReadColor(color, s.color, 4, Within(at, "color"));
    const std::string dark = TextOf(*slot, "dark", "", at);
    if (!dark.empty()) {
      ReadColor(dark, s.dark, 3, Within(at, "dark"));
      s.hasDark = true;
    }
    const TJSONValue* attachment = slot->GetValue("attachment");
    // A missing or null attachment means the slot shows nothing in the setup pose;
    // ShownAttachment::AtSetup then returns false.
    s.hasAttachment = attachment != nullptr && attachment->Kind() == JsonKind::String;
    if (s.hasAttachment) s.attachment = TextOf(*slot, "attachment", "", at);
    // Slots are stored by name, so a later slot of the same name replaces the earlier one.
    setup.slots[TextOf(*slot, "name", "", at)] = s;
  }
  return setup;
}

namespace {

// The setup data in the 3.8 form, and what the animations need of it.
Setup RollbackSetup(TJSONObject& root, std::uint64_t mostOutputBytes, RollbackWarnings& warnings) {
  // ReadSetup creates the Setup that the later steps add to, so it comes before them:
  // ExpandSequences fills its sequences and timelineParents. The attachment names read before the
  // expansion stay valid after it, since the setup frame of a sequence keeps its key.
  RollbackSkeletonInfo(root);
  RollbackBones(root);
  RollbackSlots(root);
  Setup setup = ReadSetup(root);
  // Held by a shared pointer, so copies of the Setup count against one budget instead of each
  // having its own.
  setup.output = std::make_shared<limits::OutputBudget>(mostOutputBytes);
  RollbackConstraints(root, setup, warnings);
  ExpandSequences(root, setup);
  RollbackSkins(root);
  return setup;
}

}  // namespace

void RollbackFrom4(TJSONObject& root, const std::vector<AnimationText>& texts,
                   std::uint64_t mostOutputBytes, AnimationStage& next,
                   RollbackWarnings& warnings) {
  // The setup has to be complete before the animations: SlotAttachmentKeys looks up frame keys in
  // setup.sequences, and without them sequence keys would be dropped.
  const Setup setup = RollbackSetup(root, mostOutputBytes, warnings);
  RollbackAnimations(root, setup, warnings, &next, texts);
}

void RollbackFrom4(TJSONObject& root, const std::vector<AnimationText>& texts,
                   std::uint64_t mostOutputBytes, RollbackWarnings& warnings) {
  // The same path with no following stage, which the null pointer says.
  const Setup setup = RollbackSetup(root, mostOutputBytes, warnings);
  RollbackAnimations(root, setup, warnings, nullptr, texts);
}

std::unique_ptr<AnimationStream> StreamFrom4(TJSONObject& root,
                                             const std::vector<AnimationText>& texts,
                                             std::uint64_t mostOutputBytes,
                                             RollbackWarnings& warnings) {
  // The setup data is rewritten during this call, before the stream is returned, so a failure
  // there comes from here and not from reading the stream. The warnings go to the setup step
  // alone.
  return StreamAnimations(root, RollbackSetup(root, mostOutputBytes, warnings), nullptr, texts);
}

std::unique_ptr<AnimationStream> StreamFrom4(TJSONObject& root,
                                             const std::vector<AnimationText>& texts,
                                             std::uint64_t mostOutputBytes, AnimationStage& next,
                                             RollbackWarnings& warnings) {
  // As above, but the stream is given the next stage to work with.
  return StreamAnimations(root, RollbackSetup(root, mostOutputBytes, warnings), &next, texts);
}

}  // namespace morvane::from4
