// Morvane engine: the animations of a 4.x skeleton in the 3.8 form: the walk
// over each animation's sections, and the bone and slot timelines. Each
// timeline's keys are read with the 4.x readers' defaults, split timelines
// are merged, the per-channel curves become 3.8's one curve per key (with
// keys added where the channels disagree or a rotation turns 180 degrees or
// more, see timeline4.h), and the keys are written with 3.8's names
// (from4_keys.h; constraint and deform keys in from4_constraint_keys.cpp).
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "curves.h"
#include "from4.h"
#include "from4_json.h"
#include "from4_keys.h"
#include "json_internal.h"
#include "json_layout.h"
#include "json_number.h"
#include "json_sink.h"
#include "timeline4.h"

namespace morvane::from4 {

namespace {

// ---- The animation's duration --------------------------------------------------

// The time of the last key of every timeline below value, as 4.x takes an
// animation's duration.
void LastKeyTime(TJSONValue* value, double& duration, int depth = 0) {
  if (value == nullptr || depth > 8) return;
  if (value->IsArray()) {
    auto& keys = static_cast<TJSONArray&>(*value);
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      TJSONValue* key = keys.Items(i);
      if (key == nullptr || !key->IsObject()) continue;
      TJSONValue* time = static_cast<TJSONObject*>(key)->GetValue("time");
      if (time != nullptr && time->IsNumber()) duration = std::max(duration, JsonToDouble(time));
    }
    return;
  }
  if (!value->IsObject()) return;
  for (const TJSONPair& member : static_cast<TJSONObject&>(*value))
    LastKeyTime(member.JsonValue(), duration, depth + 1);
}

// ---- Bones -----------------------------------------------------------------------

struct BoneMerge {
  std::string_view name;  // the 3.8 timeline
  std::string_view x, y;  // the 4.x split timelines
  double neutral;         // what an axis without keys holds
};
constexpr BoneMerge kBoneMerges[] = {
    {"translate", "translatex", "translatey", 0},
    {"scale", "scalex", "scaley", 1},
    {"shear", "shearx", "sheary", 0},
};

TJSONObject* BoneTimelines(TJSONDocument& doc, TJSONObject& timelines, std::string_view where,
                           RollbackWarnings& warnings) {
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    bool known = name == "rotate" || name == "inherit";
    for (const BoneMerge& m : kBoneMerges)
      known = known || name == m.name || name == m.x || name == m.y;
    if (!known) Fail(Within(where, name), "no such bone timeline");
  }
  if (TJSONArray* keys = KeysOf(timelines.GetValue("rotate"), Within(where, "rotate"))) {
    const std::string at = Within(where, "rotate");
    auto k4 = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
    ConvertOptions options;
    options.rotation = true;
    out->AddPair(Name("rotate"),
                 WriteKeys(doc, ConvertTimeline(k4, options), WriteFields(doc, {"angle"})));
  }
  // Where a timeline stands among the bone's: 4.x applies them in order.
  const auto position = [&](std::string_view name) {
    for (std::size_t i = 0; i < timelines.Count(); ++i)
      if (timelines.GetPair(i).JsonString().Text() == name) return static_cast<int>(i);
    return -1;
  };
  for (const BoneMerge& m : kBoneMerges) {
    TJSONArray* both = KeysOf(timelines.GetValue(m.name), Within(where, m.name));
    TJSONArray* x = KeysOf(timelines.GetValue(m.x), Within(where, m.x));
    TJSONArray* y = KeysOf(timelines.GetValue(m.y), Within(where, m.y));
    if (both == nullptr && x == nullptr && y == nullptr) continue;
    std::vector<Key4> k4, kx, ky;
    if (both != nullptr) {
      const std::string at = Within(where, m.name);
      k4 = ReadKeys(*both, 2, Fields({{"x", m.neutral}, {"y", m.neutral}}, at), at);
    }
    if (x != nullptr)
      kx = ReadKeys(*x, 1, Fields({{"value", m.neutral}}, Within(where, m.x)), Within(where, m.x));
    if (y != nullptr)
      ky = ReadKeys(*y, 1, Fields({{"value", m.neutral}}, Within(where, m.y)), Within(where, m.y));
    if (x != nullptr || y != nullptr) {
      // Each axis follows the last of the bone's timelines that sets it:
      // before its first key a timeline sets the setup value, so the one
      // applied last decides the axis all the way.
      std::vector<Key4> bothX, bothY;
      if (both != nullptr) {
        bothX = Channels(k4, {0});
        bothY = Channels(k4, {1});
      }
      const bool xSplit = x != nullptr && (both == nullptr || position(m.x) > position(m.name));
      const bool ySplit = y != nullptr && (both == nullptr || position(m.y) > position(m.name));
      k4 = MergeTimelines({MergePart{xSplit ? &kx : &bothX, {m.neutral}},
                           MergePart{ySplit ? &ky : &bothY, {m.neutral}}});
    }
    out->AddPair(Name(m.name),
                 WriteKeys(doc, ConvertTimeline(k4, {}), WriteFields(doc, {"x", "y"})));
  }
  if (KeysOf(timelines.GetValue("inherit"), Within(where, "inherit")) != nullptr)
    ++warnings.inheritTimelines;
  return out;
}

// ---- Slots -----------------------------------------------------------------------

ReadValues ColorFields(std::string_view field, int channels, std::string_view where) {
  std::string name(field), at(where);
  return [name, channels, at](TJSONObject& key, double* values) {
    const TJSONValue* text = key.GetValue(name);
    if (text == nullptr || text->Kind() != JsonKind::String)
      Fail(Within(at, name), "a colour was expected");
    ReadColor(static_cast<const TJSONString*>(text)->Text(), values, channels, Within(at, name));
  };
}

ReadValues LightDark(int lightChannels, std::string_view where) {
  std::string at(where);
  return [lightChannels, at](TJSONObject& key, double* values) {
    const TJSONValue* light = key.GetValue("light");
    const TJSONValue* dark = key.GetValue("dark");
    if (light == nullptr || light->Kind() != JsonKind::String)
      Fail(Within(at, "light"), "a colour was expected");
    if (dark == nullptr || dark->Kind() != JsonKind::String)
      Fail(Within(at, "dark"), "a colour was expected");
    ReadColor(static_cast<const TJSONString*>(light)->Text(), values, lightChannels,
              Within(at, "light"));
    ReadColor(static_cast<const TJSONString*>(dark)->Text(), values + lightChannels, 3,
              Within(at, "dark"));
  };
}

TJSONObject* SlotTimelines(TJSONDocument& doc, std::string_view slot, TJSONObject& timelines,
                           const std::vector<SequenceTimeline>& sequences, const Setup& setup,
                           double duration, std::string_view where) {
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    if (name != "attachment" && name != "rgba" && name != "rgb" && name != "alpha" &&
        name != "rgba2" && name != "rgb2")
      Fail(Within(where, name), "no such slot timeline");
  }
  static const SlotSetup kNoSlot;
  auto found = setup.slots.find(slot);
  const SlotSetup& s = found != setup.slots.end() ? found->second : kNoSlot;

  TJSONObject* out = doc.CreateObject();
  TJSONArray* attachment = KeysOf(timelines.GetValue("attachment"), Within(where, "attachment"));
  if (TJSONArray* keys =
          SlotAttachmentKeys(doc, slot, attachment, sequences, setup, duration, where))
    out->AddPair(Name("attachment"), keys);

  // Colour channels: light r, g, b, a, dark r, g, b. Each 4.x timeline
  // sets some of them; each channel follows the last timeline in the slot's
  // order that sets it (before its first key a timeline sets the setup
  // value, so the one applied last decides the channel all the way), and
  // what no timeline sets keeps the slot's setup colour, which 3.8 sets.
  struct ColorTimeline {
    std::string_view name;
    std::vector<int> channels;
  };
  static const ColorTimeline kColors[] = {
      {"rgba", {0, 1, 2, 3}},           {"rgb", {0, 1, 2}},           {"alpha", {3}},
      {"rgba2", {0, 1, 2, 3, 4, 5, 6}}, {"rgb2", {0, 1, 2, 4, 5, 6}},
  };
  std::vector<Key4> read[std::size(kColors)];
  int winner[7] = {-1, -1, -1, -1, -1, -1, -1};
  int winnerAt[7] = {-1, -1, -1, -1, -1, -1, -1};
  for (std::size_t i = 0; i < timelines.Count(); ++i) {
    const std::string_view name = timelines.GetPair(i).JsonString().Text();
    for (std::size_t t = 0; t < std::size(kColors); ++t) {
      if (name != kColors[t].name) continue;
      const std::string at = Within(where, name);
      TJSONArray* keys = KeysOf(timelines.GetPair(i).JsonValue(), at);
      if (keys == nullptr) break;
      const int n = static_cast<int>(kColors[t].channels.size());
      if (name == "alpha") {
        read[t] = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
      } else if (name == "rgba" || name == "rgb") {
        read[t] = ReadKeys(*keys, n, ColorFields("color", n, at), at);
      } else {
        read[t] = ReadKeys(*keys, n, LightDark(n - 3, at), at);
      }
      for (int c = 0; c < n; ++c) {
        winner[kColors[t].channels[c]] = static_cast<int>(t);
        winnerAt[kColors[t].channels[c]] = c;
      }
      break;
    }
  }
  const bool dark = winner[4] >= 0 || winner[5] >= 0 || winner[6] >= 0;
  const bool light = winner[0] >= 0 || winner[1] >= 0 || winner[2] >= 0 || winner[3] >= 0;
  if (light || dark) {
    const double setupValue[7] = {s.color[0], s.color[1], s.color[2], s.color[3],
                                  s.dark[0],  s.dark[1],  s.dark[2]};
    const std::size_t count = dark ? 7 : 4;
    std::vector<std::vector<Key4>> channels(count);
    std::vector<MergePart> parts;
    for (std::size_t c = 0; c < count; ++c) {
      if (winner[c] >= 0)
        channels[c] = Channels(read[winner[c]], {static_cast<std::size_t>(winnerAt[c])});
      parts.push_back(MergePart{&channels[c], {setupValue[c]}});
    }
    const std::vector<Key38> keys = KeysAtColorEdges(ConvertTimeline(MergeTimelines(parts), {}));
    if (!dark) {
      out->AddPair(Name("color"), WriteKeys(doc, keys, [&doc](TJSONObject& key, const Key38& k) {
                     key.AddPair(Name("color"), Text(doc, ColorText(k.values.data(), 4)));
                   }));
    } else {
      out->AddPair(Name("twoColor"), WriteKeys(doc, keys, [&doc](TJSONObject& key, const Key38& k) {
                     key.AddPair(Name("light"), Text(doc, ColorText(k.values.data(), 4)));
                     key.AddPair(Name("dark"), Text(doc, ColorText(k.values.data() + 4, 3)));
                   }));
    }
  }
  return out;
}

// ---- One animation ---------------------------------------------------------------

// Calls each(skin, slot, attachment, where) for every attachment entry of an
// animation section keyed by skin, slot and attachment ("deform" in 4.0,
// "attachments" from 4.1).
template <class Each>
void ForEachAttachment(TJSONObject& animation, std::string_view section, std::string_view where,
                       Each&& each) {
  TJSONObject* skins = ObjectAt(animation.GetValue(section), Within(where, section));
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
  AnimationRollback(TJSONDocument& doc, const Setup& setup, std::string_view where,
                    RollbackWarnings& warnings)
      : doc_(doc), setup_(setup), where_(where), warnings_(warnings) {}

  TJSONObject* Build(TJSONObject& animation) {
    LastKeyTime(&animation, duration_);
    out_ = doc_.CreateObject();
    deform_ = doc_.CreateObject();
    AttachmentSections(animation);
    for (const TJSONPair& member : animation) Section(member);
    SlotsWithSequencesOnly();
    if (deform_->Count() > 0) out_->AddPair(Name("deform"), deform_);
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
    TJSONArray* keys = KeysOf(timeline.JsonValue(), Within(at, name));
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
    const std::string at = Within(where_, section);
    if (section == "bones" || section == "slots" || section == "ik" || section == "transform" ||
        section == "path") {
      TJSONObject* byName = ObjectAt(member.JsonValue(), at);
      if (byName == nullptr) return;
      TJSONObject* converted = doc_.CreateObject();
      for (const TJSONPair& named : *byName) {
        const std::string nat = Within(at, named.JsonString().Text());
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
  TJSONValue* Named(std::string_view section, const TJSONPair& named, const std::string& at) {
    if (section == "ik") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      return keys != nullptr ? IkKeys(doc_, *keys, at) : nullptr;
    }
    if (section == "transform") {
      TJSONArray* keys = KeysOf(named.JsonValue(), at);
      if (keys == nullptr) return nullptr;
      bool differ = false;
      TJSONArray* t = TransformKeys(doc_, *keys, at, differ);
      if (differ) ++warnings_.xyMixes;
      return t;
    }
    TJSONObject* timelines = ObjectAt(named.JsonValue(), at);
    if (timelines == nullptr) return nullptr;
    TJSONObject* t = section == "bones"   ? BoneTimelines(doc_, *timelines, at, warnings_)
                     : section == "slots" ? Slot(named.JsonString().Text(), *timelines, at)
                                          : Path(named.JsonString().Text(), *timelines, at);
    return t->Count() > 0 ? t : nullptr;
  }

  TJSONObject* Slot(std::string_view slot, TJSONObject& timelines, const std::string& at) {
    std::vector<SequenceTimeline> none;
    auto seq = sequences_.find(slot);
    const std::vector<SequenceTimeline>& slotSequences = seq != sequences_.end() ? seq->second
                                                                                 : none;
    TJSONObject* t = SlotTimelines(doc_, slot, timelines, slotSequences, setup_, duration_, at);
    if (seq != sequences_.end()) sequences_.erase(seq);
    return t;
  }

  TJSONObject* Path(std::string_view constraint, TJSONObject& timelines, const std::string& at) {
    bool differ = false;
    auto scale = setup_.spacingScale.find(constraint);
    TJSONObject* t = PathTimelines(
        doc_, timelines, scale != setup_.spacingScale.end() ? scale->second : 1, at, differ);
    if (differ) ++warnings_.xyMixes;
    return t;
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
      TJSONObject* t = SlotTimelines(doc_, slot, empty, list, setup_, duration_,
                                     Within(Within(where_, "slots"), slot));
      if (t->Count() > 0) slots->AddPair(slot, t);
    }
  }

  TJSONDocument& doc_;
  const Setup& setup_;
  std::string_view where_;
  RollbackWarnings& warnings_;
  double duration_ = 0;
  TJSONObject* out_ = nullptr;
  TJSONObject* deform_ = nullptr;
  std::map<std::string, std::vector<SequenceTimeline>, std::less<>> sequences_;
};

TJSONObject* Animation(TJSONDocument& doc, TJSONObject& animation, const Setup& setup,
                       std::string_view where, RollbackWarnings& warnings) {
  return AnimationRollback(doc, setup, where, warnings).Build(animation);
}

}  // namespace

void RollbackAnimations(TJSONObject& root, const Setup& setup, RollbackWarnings& warnings,
                        const NextStage& next) {
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  if (animations == nullptr) return;
  TJSONDocument& doc = *root.Document();
  TJSONObject* out = doc.CreateObject();
  // The keys made here are most of a large output, and as a tree they take
  // several times their text: each animation's tree lives in the scratch
  // document only until it is written.
  TJSONDocument scratch;
  std::string text;
  for (const TJSONPair& animation : *animations) {
    const std::string at = Within("animations", animation.JsonString().Text());
    TJSONObject* timelines = ObjectAt(animation.JsonValue(), at);
    if (timelines == nullptr) continue;
    TJSONObject* converted = Animation(scratch, *timelines, setup, at, warnings);
    if (next) next(*converted);
    text.clear();
    StringSink sink(text);
    converted->WriteJSON(sink);
    out->AddPair(animation.JsonString(), CreateCompactObject(doc, doc.Keep(text)));
    JsonLayout::Recycle(scratch);
  }
  root.SetValue("animations", out);
}

}  // namespace morvane::from4
