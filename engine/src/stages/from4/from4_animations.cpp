// Morvane engine: one animation of a 4.x skeleton in the 3.8 form: the walk
// over its sections. The bone and slot timelines are in
// from4_timelines.cpp, the constraint and deform keys in
// from4_constraint_keys.cpp; how the animations are read, converted on
// threads and written is in from4_stream.cpp.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_internal.h"
#include "json/json_layout.h"
#include "json/json_number.h"
#include "rollback_internal.h"
#include "stages/animation_length.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys.h"

namespace morvane::from4 {

namespace {

// ---- The animation's duration --------------------------------------------------

// The members from an animation down to a value, as LastKeyTime walks them:
// a path is made of them only to name a time too large.
struct MemberPath {
  static constexpr int kMost = 9;
  std::string_view where;  // the animation's
  std::string_view names[kMost];

  std::string Text(int depth) const {
    std::string path(where);
    for (int i = 0; i < depth; ++i) {
      path += '/';
      path += names[i];
    }
    return path;
  }
};

// The time of the last key of every timeline below value, as 4.x takes an
// animation's duration, with its text. path: value's (depth members below
// the animation), to name a time too large.
void LastKeyTime(TJSONValue* value, AnimationLength& duration, MemberPath& path, int depth = 0) {
  if (value == nullptr || depth > 8) return;
  if (value->IsArray()) {
    auto& keys = static_cast<TJSONArray&>(*value);
    const auto key = [&](TJSONValue* key, std::size_t i) {
      if (key == nullptr || !key->IsObject()) return;
      TJSONValue* time = static_cast<TJSONObject*>(key)->GetValue("time");
      if (time == nullptr || !time->IsNumber()) return;
      const std::optional<double> t = NumberValue(*time);
      if (!t)
        Fail(Within(Within(path.Text(depth), std::to_string(i)), "time"),
             "the number is too large");
      if (*t > duration.seconds) {
        duration.seconds = *t;
        duration.text = static_cast<const TJSONString*>(time)->Text();
      }
    };
    if (keys.IsCompact()) {
      // Kept as text (a large animation's): read a key at a time, never
      // standing as a tree.
      TJSONDocument scratch;
      EachElementOfText(scratch, JsonLayout::HeldText(keys),
                        [&](TJSONValue& element, std::size_t i) { key(&element, i); });
      return;
    }
    for (std::size_t i = 0; i < keys.Count(); ++i) key(keys.Items(i), i);
    return;
  }
  if (!value->IsObject()) return;
  for (const TJSONPair& member : static_cast<TJSONObject&>(*value)) {
    path.names[depth] = member.JsonString().Text();
    LastKeyTime(member.JsonValue(), duration, path, depth + 1);
  }
}

// ---- One animation ---------------------------------------------------------------

// Calls each(skin, slot, attachment, where) for every attachment entry of an
// animation section keyed by skin, slot and attachment ("deform" in 4.0,
// "attachments" from 4.1).
template <class Each>
void ForEachAttachment(TJSONObject& animation, std::string_view section, std::string_view where,
                       Each&& each) {
  // Most animations have neither section: the path is made for one that stands.
  TJSONValue* value = animation.GetValue(section);
  if (value == nullptr) return;
  TJSONObject* skins = ObjectAt(value, Within(where, section));
  if (skins == nullptr) return;
  for (const TJSONPair& skin : *skins) {
    const std::string skinAt = Within(Within(where, section), skin.JsonString().Text());
    TJSONObject* slots = ObjectAt(skin.JsonValue(), skinAt);
    if (slots == nullptr) continue;
    for (const TJSONPair& slot : *slots) {
      const std::string slotAt = Within(skinAt, slot.JsonString().Text());
      TJSONObject* attachments = ObjectAt(slot.JsonValue(), slotAt);
      if (attachments == nullptr) continue;
      for (const TJSONPair& attachment : *attachments)
        each(skin, slot, attachment, Within(slotAt, attachment.JsonString().Text()));
    }
  }
}

// One animation to the 3.8 form, section by section.
class AnimationRollback {
 public:
  AnimationRollback(TJSONDocument& doc, const Setup& setup, const KeyWriter& keys,
                    std::string_view name, std::string_view where, RollbackWarnings& warnings)
      : doc_(doc), setup_(setup), keys_(keys), name_(name), where_(where), warnings_(warnings) {}

  TJSONObject* Build(TJSONObject& animation) {
    MemberPath path{where_, {}};
    AnimationLength length;
    LastKeyTime(&animation, length, path);
    duration_ = length.seconds;
    out_ = doc_.CreateObject();
    deform_ = doc_.CreateObject();
    AttachmentSections(animation);
    for (const TJSONPair& member : animation) Section(member);
    SlotsWithSequencesOnly();
    AddNamedLosses(warnings_, std::move(stretched_));
    if (deform_->Count() > 0) out_->AddPair(Name("deform"), deform_);
    // The timelines dropped may have held the last keys.
    KeepLength(*out_, length, name_, warnings_);
    return out_;
  }

 private:
  // The 4.1 and later "attachments" section (deform and sequence keys by
  // skin, slot and attachment) and the 4.0 "deform" section.
  void AttachmentSections(TJSONObject& animation) {
    ForEachAttachment(animation, "attachments", where_,
                      [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const std::string& at) {
                        TJSONObject* timelines = ObjectAt(attachment.JsonValue(), at);
                        if (timelines == nullptr) return;
                        for (const TJSONPair& timeline : *timelines)
                          AttachmentTimeline(skin, slot, attachment, timeline, at);
                      });
    ForEachAttachment(animation, "deform", where_,
                      [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const std::string& at) {
                        if (TJSONArray* keys = KeysOf(attachment.JsonValue(), at))
                          AddDeform(doc_, *deform_, skin.JsonString(), slot.JsonString(),
                                    attachment.JsonString(), DeformKeys(doc_, *keys, at));
                      });
  }

  void AttachmentTimeline(const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                          const TJSONPair& timeline, const std::string& at) {
    const std::string_view name = timeline.JsonString().Text();
    TJSONArray* keys = KeysOf(timeline.JsonValue(), at, name);
    if (name == "deform") {
      if (keys != nullptr)
        AddDeform(doc_, *deform_, skin.JsonString(), slot.JsonString(), attachment.JsonString(),
                  DeformKeys(doc_, *keys, Within(at, name)));
    } else if (name == "sequence") {
      if (keys != nullptr)
        sequences_[std::string(slot.JsonString().Text())].push_back(
            {std::string(attachment.JsonString().Text()), keys, Within(at, name)});
    } else {
      Fail(Within(at, name), "no such attachment timeline");
    }
  }

  void Section(const TJSONPair& member) {
    const std::string_view section = member.JsonString().Text();
    const PathText at(where_, section);
    if (section == "bones" || section == "slots" || section == "ik" || section == "transform" ||
        section == "path") {
      TJSONObject* byName = ObjectAt(member.JsonValue(), at);
      if (byName == nullptr) return;
      TJSONObject* converted = doc_.CreateObject();
      for (const TJSONPair& named : *byName) {
        const PathText nat(at, named.JsonString().Text());
        if (TJSONValue* t = Named(section, named, nat)) converted->AddPair(named.JsonString(), t);
      }
      out_->AddPair(Name(section), converted);
    } else if (section == "drawOrder" || section == "events") {
      // The same keys in both forms.
      if (KeysOf(member.JsonValue(), at) != nullptr)
        out_->AddPair(member.JsonString(), member.JsonValue());
    }
    // "physics" is dropped with the physics constraints (counted with
    // them); "attachments" and "deform" are written as 3.8's "deform"; 3.8
    // passes over sections it does not know, so nothing of them is kept.
  }

  // The 3.8 timelines of one bone, slot or constraint of a section, or null
  // when there is nothing to write.
  TJSONValue* Named(std::string_view section, const TJSONPair& named, std::string_view at) {
    if (section == "ik") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      if (keys == nullptr) return nullptr;
      TJSONArray* t = IkKeys(doc_, keys_, named.JsonString().Text(), *keys, at);
      IkStretchKeyed(named.JsonString().Text(), *keys);
      return t;
    }
    if (section == "transform") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      if (keys == nullptr) return nullptr;
      bool differ = false;
      TJSONArray* t = TransformKeys(doc_, keys_, named.JsonString().Text(), *keys, at, differ);
      if (differ) ++warnings_.xyMixes;
      return t;
    }
    TJSONObject* timelines = ObjectAt(named.JsonValue(), at);
    if (timelines == nullptr) return nullptr;
    TJSONObject* t = section == "bones"   ? BoneTimelines(doc_, keys_, *timelines, at, warnings_)
                     : section == "slots" ? Slot(named.JsonString().Text(), *timelines, at)
                                          : Path(named.JsonString().Text(), *timelines, at);
    return t->Count() > 0 ? t : nullptr;
  }

  TJSONObject* Slot(std::string_view slot, TJSONObject& timelines, std::string_view at) {
    std::vector<SequenceTimeline> none;
    auto seq = sequences_.find(slot);
    const std::vector<SequenceTimeline>& slotSequences = seq != sequences_.end() ? seq->second
                                                                                 : none;
    TJSONObject* t =
        SlotTimelines(doc_, keys_, slot, timelines, slotSequences, setup_, duration_, at);
    if (seq != sequences_.end()) sequences_.erase(seq);
    return t;
  }

  TJSONObject* Path(std::string_view constraint, TJSONObject& timelines, std::string_view at) {
    bool differ = false;
    auto scale = setup_.spacingScale.find(constraint);
    TJSONObject* t = PathTimelines(
        doc_, keys_, timelines, scale != setup_.spacingScale.end() ? scale->second : 1, at, differ);
    if (differ) ++warnings_.xyMixes;
    return t;
  }

  // A two-bone IK constraint whose child has a y, with a key that turns
  // stretch on: 4.x bends it otherwise from there (read by IkKeys).
  void IkStretchKeyed(std::string_view constraint, TJSONArray& keys) {
    auto child = setup_.ikChildOffsets.find(constraint);
    if (child == setup_.ikChildOffsets.end()) return;
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      const TJSONValue* stretch = static_cast<TJSONObject&>(*keys.Items(i)).GetValue("stretch");
      if (stretch == nullptr || stretch->Kind() != JsonKind::True) continue;
      NamedLoss loss;
      loss.kind = NamedLoss::Kind::IkStretchOffset;
      loss.names = {std::string(constraint), child->second.bone};
      loss.animations = {std::string(name_)};
      loss.amount = child->second.y;
      stretched_.push_back(std::move(loss));
      return;
    }
  }

  // Slots with sequence keys and no other timeline.
  void SlotsWithSequencesOnly() {
    if (sequences_.empty()) return;
    TJSONObject* slots = ObjectAt(out_->GetValue("slots"), where_);
    if (slots == nullptr) {
      slots = doc_.CreateObject();
      out_->AddPair(Name("slots"), slots);
    }
    for (const auto& [slot, list] : sequences_) {
      TJSONObject empty(&doc_);
      TJSONObject* t = SlotTimelines(doc_, keys_, slot, empty, list, setup_, duration_,
                                     Within(Within(where_, "slots"), slot));
      if (t->Count() > 0) slots->AddPair(slot, t);
    }
  }

  TJSONDocument& doc_;
  const Setup& setup_;
  const KeyWriter& keys_;
  std::string_view name_;
  std::string_view where_;
  RollbackWarnings& warnings_;
  double duration_ = 0;
  TJSONObject* out_ = nullptr;
  TJSONObject* deform_ = nullptr;
  std::map<std::string, std::vector<SequenceTimeline>, std::less<>> sequences_;
  // The IK constraints keyed to stretch, added at once (by an index where
  // there are many).
  std::vector<NamedLoss> stretched_;
};

}  // namespace

TJSONObject* BuildAnimation(TJSONDocument& doc, TJSONObject& animation, const Setup& setup,
                            const KeyWriter& keys, std::string_view name, std::string_view where,
                            RollbackWarnings& warnings) {
  return AnimationRollback(doc, setup, keys, name, where, warnings).Build(animation);
}

}  // namespace morvane::from4
