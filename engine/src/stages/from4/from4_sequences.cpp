// Morvane engine: 4.1's sequences in the 3.8 form. An attachment with a
// sequence shows one of its numbered images; 3.8 has no sequences, so each
// frame becomes an attachment of its own (mesh frames as linked meshes of
// the first, so deform keys still drive them all), and the sequence keys
// become attachment keys that show the same frame at every time.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rollback_limits.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

namespace {

// Frame i's image: the path, then start + i with zeros in front up to
// digits characters.
std::string FramePath(std::string_view path, int start, int digits, int i) {
  std::string number = std::to_string(start + i);
  std::string out(path);
  if (static_cast<int>(number.size()) < digits) out.append(digits - number.size(), '0');
  out += number;
  return out;
}

struct Found {
  TJSONObject* slotKeys;  // key -> attachment, of one slot in one skin
  std::string skin;
  std::string slot;
  std::string key;
  TJSONObject* attachment;
};

// Every key a slot has in any skin: frame keys must be new to all of them.
using TakenKeys = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// The attachments with a sequence, in skin order; notes the keys every slot
// has and the linked meshes that follow their parent's timelines.
std::vector<Found> FindSequences(TJSONArray& skins, Setup& setup, TakenKeys& taken) {
  std::vector<Found> found;
  for (std::size_t i = 0; i < skins.Count(); ++i) {
    const std::string at = Within("skins", std::to_string(i));
    TJSONObject* skin = ObjectAt(skins.Items(i), at);
    if (skin == nullptr) continue;
    const std::string name = TextOf(*skin, "name", "", at);
    TJSONObject* attachments = ObjectAt(skin->GetValue("attachments"), Within(at, "attachments"));
    if (attachments == nullptr) continue;
    for (const TJSONPair& slot : *attachments) {
      TJSONObject* keys = ObjectAt(slot.JsonValue(), Within(at, slot.JsonString().Text()));
      if (keys == nullptr) continue;
      const std::string slotName(slot.JsonString().Text());
      auto& slotKeys = taken[slotName];
      for (const TJSONPair& key : *keys) {
        const std::string keyName(key.JsonString().Text());
        slotKeys.emplace(keyName);
        TJSONObject* attachment = ObjectAt(key.JsonValue(), Within(at, keyName));
        if (attachment == nullptr) continue;
        if (TextOf(*attachment, "type", "region", at) == "linkedmesh" &&
            FlagOf(*attachment,
                   attachment->GetValue("timelines") != nullptr ? "timelines" : "deform", true, at))
          setup.timelineParents[slotName][keyName] = TextOf(*attachment, "parent", "", at);
        if (attachment->GetValue("sequence") != nullptr)
          found.push_back({keys, name, slotName, keyName, attachment});
      }
    }
  }
  return found;
}

// A sequence's numbers, checked.
struct SequenceData {
  int count;
  int start;
  int digits;
  int setupFrame;
};

SequenceData ReadSequence(TJSONObject& sequence, const std::string& at) {
  const double count = NumberOf(sequence, "count", 0, at);
  const double start = NumberOf(sequence, "start", 1, at);
  const double digits = NumberOf(sequence, "digits", 0, at);
  // The editor writes "setup"; spine-c 4.1 and 4.2 read "setupIndex".
  double setupIndex = NumberOf(sequence, "setup", -1, at);
  if (setupIndex < 0) setupIndex = NumberOf(sequence, "setupIndex", 0, at);
  if (count < 1 || count != std::floor(count))
    Fail(at, "the frame count must be a whole number from 1");
  // One sequence past what the whole file may make is refused as that limit.
  if (count > static_cast<double>(limits::kMostSequenceAttachments))
    limits::Refuse(at, "the sequences would make more than " +
                           std::to_string(limits::kMostSequenceAttachments) +
                           " attachments in the file (the limit)");
  if (start < 0 || start > 1e9 || digits < 0 || digits > 20 || setupIndex >= count)
    Fail(at, "start, digits or setup is out of range");
  return {static_cast<int>(count), static_cast<int>(start), static_cast<int>(digits),
          static_cast<int>(setupIndex)};
}

// The frame keys of an attachment key in a slot, the same in every skin: made
// the first time, new to every key the slot has.
const SequenceFrames& FramesOf(const Found& f, const SequenceData& data, Setup& setup,
                               TakenKeys& taken, const std::string& at) {
  auto& slotSequences = setup.sequences[f.slot];
  auto known = slotSequences.find(f.key);
  if (known != slotSequences.end()) {
    if (known->second.count != data.count)
      Fail(at, "the same attachment key has sequences of different lengths in two skins");
    return known->second;
  }
  SequenceFrames frames;
  frames.count = data.count;
  frames.setupIndex = data.setupFrame;
  auto& slotKeys = taken[f.slot];
  for (int i = 0; i < data.count; ++i) {
    if (i == data.setupFrame) {
      frames.frameKeys.push_back(f.key);
      continue;
    }
    std::string key = FramePath(f.key, data.start, data.digits, i);
    while (slotKeys.count(key) != 0) key += '_';
    slotKeys.insert(key);
    frames.frameKeys.push_back(key);
  }
  return slotSequences.emplace(f.key, std::move(frames)).first->second;
}

// The frames beside the attachment, which keeps its key (and so every
// reference to it) as the setup frame. A mesh's other frames share its
// vertices and its deform keys.
void WriteFrames(TJSONDocument& doc, const Found& f, const SequenceData& data,
                 const SequenceFrames& frames, const std::string& type, const std::string& path) {
  f.attachment->RemovePair("sequence");
  f.attachment->SetValue("path",
                         Text(doc, FramePath(path, data.start, data.digits, data.setupFrame)));
  for (int i = 0; i < data.count; ++i) {
    if (i == data.setupFrame) continue;
    TJSONObject* frame = doc.CreateObject();
    if (type == "mesh") {
      frame->AddPair(Name("type"), Text(doc, "linkedmesh"));
      frame->AddPair(Name("parent"), Text(doc, f.key));
      if (f.skin != "default") frame->AddPair(Name("skin"), Text(doc, f.skin));
      frame->AddPair(Name("deform"), Flag(doc, true));
      for (std::string_view member : {"name", "color", "width", "height"})
        if (TJSONValue* value = f.attachment->GetValue(member)) frame->AddPair(Name(member), value);
    } else {
      for (const TJSONPair& member : *f.attachment)
        if (member.JsonString().Text() != "path")
          frame->AddPair(member.JsonString(), member.JsonValue());
    }
    frame->AddPair(Name("path"), Text(doc, FramePath(path, data.start, data.digits, i)));
    f.slotKeys->AddPair(frames.frameKeys[i], frame);
  }
}

}  // namespace

void ExpandSequences(TJSONObject& root, Setup& setup) {
  TJSONArray* skins = ArrayAt(root.GetValue("skins"), "skins");
  if (skins == nullptr) return;
  TakenKeys taken;
  std::size_t made = 0;  // attachments the frames make, in every skin
  for (const Found& f : FindSequences(*skins, setup, taken)) {
    const std::string at = Within(Within(Within("skins", f.skin), f.slot), f.key);
    const std::string sat = Within(at, "sequence");
    TJSONObject* sequence = ObjectAt(f.attachment->GetValue("sequence"), sat);
    if (sequence == nullptr) continue;
    const SequenceData data = ReadSequence(*sequence, sat);
    made += static_cast<std::size_t>(data.count);
    if (made > limits::kMostSequenceAttachments) {
      limits::Refuse(sat, "the sequences would make more than " +
                              std::to_string(limits::kMostSequenceAttachments) +
                              " attachments in the file (the limit)");
    }
    const std::string type = TextOf(*f.attachment, "type", "region", at);
    const std::string name = TextOf(*f.attachment, "name", f.key, at);
    const std::string path = TextOf(*f.attachment, "path", name, at);
    const SequenceFrames& frames = FramesOf(f, data, setup, taken, sat);
    WriteFrames(*root.Document(), f, data, frames, type, path);
  }
}

namespace {

enum class Mode { Hold, Once, Loop, Pingpong, OnceReverse, LoopReverse, PingpongReverse };

Mode ReadMode(std::string_view text, std::string_view where) {
  static constexpr std::pair<std::string_view, Mode> kModes[] = {
      {"hold", Mode::Hold},
      {"once", Mode::Once},
      {"loop", Mode::Loop},
      {"pingpong", Mode::Pingpong},
      {"onceReverse", Mode::OnceReverse},
      {"loopReverse", Mode::LoopReverse},
      {"pingpongReverse", Mode::PingpongReverse},
  };
  for (const auto& [name, mode] : kModes)
    if (name == text) return mode;
  Fail(where, "no such sequence mode");
}

struct SequenceKey {
  double time;
  Mode mode;
  int index;
  double delay;
};

// The frame a sequence key shows at time t (t at or after the key), as the
// 4.x runtime works it out; -1 never comes out of it.
int FrameAt(const SequenceKey& key, double t, int count) {
  long long index = key.index;
  if (key.mode != Mode::Hold) {
    // JavaScript's "| 0": what is no finite number counts as 0.
    const double steps = (t - key.time) / key.delay + 0.00001;
    if (std::isfinite(steps) && steps < 2e9) index += static_cast<long long>(steps);
    const long long n = count;
    switch (key.mode) {
      case Mode::Hold: break;
      case Mode::Once: index = std::min(n - 1, index); break;
      case Mode::Loop: index %= n; break;
      case Mode::Pingpong: {
        const long long m = 2 * n - 2;
        index = m == 0 ? 0 : index % m;
        if (index >= n) index = m - index;
        break;
      }
      case Mode::OnceReverse: index = std::max(n - 1 - index, 0LL); break;
      case Mode::LoopReverse: index = n - 1 - (index % n); break;
      case Mode::PingpongReverse: {
        const long long m = 2 * n - 2;
        index = m == 0 ? 0 : (index + n - 1) % m;
        if (index >= n) index = m - index;
        break;
      }
    }
  }
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  return static_cast<int>(index);
}

struct AttachmentKey {
  double time;
  bool none;  // no attachment
  std::string name;
};

std::vector<AttachmentKey> ReadAttachmentKeys(TJSONArray* attachmentKeys, const std::string& at) {
  std::vector<AttachmentKey> keys;
  for (std::size_t i = 0; attachmentKeys != nullptr && i < attachmentKeys->Count(); ++i) {
    const std::string kat = Within(at, std::to_string(i));
    TJSONObject* key = ObjectAt(attachmentKeys->Items(i), kat);
    if (key == nullptr) Fail(kat, "a key object was expected");
    AttachmentKey k;
    k.time = NumberOf(*key, "time", 0, kat);
    if (!keys.empty() && k.time < keys.back().time) Fail(kat, "keys are out of time order");
    const TJSONValue* name = key->GetValue("name");
    // 4.1 and later leave "name" out for no attachment; 3.8's C reader
    // reads it unchecked.
    k.none = name == nullptr || name->Kind() == JsonKind::Null;
    if (!k.none) k.name = TextOf(*key, "name", "", kat);
    keys.push_back(std::move(k));
  }
  return keys;
}

std::vector<SequenceKey> ReadSequenceKeys(const SequenceTimeline& timeline) {
  std::vector<SequenceKey> list;
  for (std::size_t i = 0; i < timeline.keys->Count(); ++i) {
    const std::string kat = Within(timeline.where, std::to_string(i));
    TJSONObject* key = ObjectAt(timeline.keys->Items(i), kat);
    if (key == nullptr) Fail(kat, "a key object was expected");
    SequenceKey k;
    k.time = NumberOf(*key, "time", 0, kat);
    if (!list.empty() && k.time < list.back().time) Fail(kat, "keys are out of time order");
    k.mode = ReadMode(TextOf(*key, "mode", "hold", kat), Within(kat, "mode"));
    const double index = NumberOf(*key, "index", 0, kat);
    if (index < 0 || index > 1e6) Fail(Within(kat, "index"), "the frame index is out of range");
    k.index = static_cast<int>(index);
    k.delay = NumberOf(*key, "delay", 0, kat);
    list.push_back(k);
  }
  return list;
}

using SequenceKeys = std::map<std::string, std::vector<SequenceKey>, std::less<>>;

// Every time the shown image may change: the attachment keys, the sequence
// keys and each frame change after them, in order, each once.
std::vector<double> ChangeTimes(const std::vector<AttachmentKey>& keys,
                                const SequenceKeys& sequences, double duration,
                                std::string_view where) {
  std::vector<double> times;
  for (const AttachmentKey& k : keys) times.push_back(k.time);
  for (const auto& entry : sequences) {
    const std::vector<SequenceKey>& list = entry.second;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const SequenceKey& k = list[i];
      times.push_back(k.time);
      if (k.mode == Mode::Hold || !(k.delay > 0)) continue;
      const double until = i + 1 < list.size() ? list[i + 1].time : duration;
      // A frame changes at most once a step, and a finite number of steps
      // shows every frame of a cycle.
      for (long long step = 1;; ++step) {
        // 4.x moves on to frame n once (t - time) / delay + 0.00001 reaches
        // n, a little before time + n * delay; the key stands just after
        // that (where rounding cannot put it before).
        const double t = k.time + (static_cast<double>(step) - 0.000005) * k.delay;
        if (!(t < until)) break;
        if (times.size() > limits::kMostSequenceChanges) {
          limits::Refuse(where, "the sequences would change frames more than " +
                                    std::to_string(limits::kMostSequenceChanges) +
                                    " times (the limit)");
        }
        times.push_back(t);
      }
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// What a slot shows at a time, as the 4.x runtime poses it from the setup
// pose: the attachment in effect, and for one with a sequence the frame its
// sequence keys give (the setup frame before them).
class ShownAttachment {
 public:
  ShownAttachment(std::string_view slot, const Setup& setup, const std::vector<AttachmentKey>& keys,
                  const SequenceKeys& sequences)
      : keys_(keys), sequences_(sequences) {
    if (auto s = setup.sequences.find(slot); s != setup.sequences.end()) frames_ = &s->second;
    if (auto p = setup.timelineParents.find(slot); p != setup.timelineParents.end())
      parents_ = &p->second;
    if (auto s = setup.slots.find(slot); s != setup.slots.end()) setup_ = &s->second;
  }

  // The setup pose's attachment into name; false for none.
  bool AtSetup(std::string& name) const {
    if (setup_ == nullptr || !setup_->hasAttachment) return false;
    name = setup_->attachment;
    return true;
  }

  // The attachment shown at t into name; false for none.
  bool At(double t, std::string& name) const {
    bool none = !AtSetup(name);
    for (const AttachmentKey& k : keys_) {
      if (k.time > t) break;
      none = k.none;
      name = k.name;
    }
    if (none) return false;
    if (frames_ == nullptr) return true;
    auto frames = frames_->find(name);
    if (frames == frames_->end()) return true;
    name = frames->second.frameKeys[Frame(t, name, frames->second)];
    return true;
  }

 private:
  int Frame(double t, const std::string& name, const SequenceFrames& frames) const {
    // A linked mesh that follows its parent's timelines shows the frame the
    // parent's sequence keys give, counted in the parent's frames.
    std::string driver = name;
    if (sequences_.find(name) == sequences_.end() && parents_ != nullptr) {
      if (auto parent = parents_->find(name); parent != parents_->end()) driver = parent->second;
    }
    auto list = sequences_.find(driver);
    if (list == sequences_.end()) return frames.setupIndex;
    const SequenceKey* current = nullptr;
    for (const SequenceKey& k : list->second) {
      if (k.time > t) break;
      current = &k;
    }
    if (current == nullptr) return frames.setupIndex;
    return std::min(FrameAt(*current, t, frames_->at(driver).count), frames.count - 1);
  }

  const std::vector<AttachmentKey>& keys_;
  const SequenceKeys& sequences_;
  const std::map<std::string, SequenceFrames, std::less<>>* frames_ = nullptr;
  const std::map<std::string, std::string, std::less<>>* parents_ = nullptr;
  const SlotSetup* setup_ = nullptr;
};

}  // namespace

TJSONArray* SlotAttachmentKeys(TJSONDocument& doc, std::string_view slot,
                               TJSONArray* attachmentKeys,
                               const std::vector<SequenceTimeline>& sequenceTimelines,
                               const Setup& setup, double duration, std::string_view where) {
  const std::vector<AttachmentKey> keys =
      ReadAttachmentKeys(attachmentKeys, Within(where, "attachment"));
  const auto slotSequences = setup.sequences.find(slot);
  // Sequence keys by the attachment they drive (only attachments that have
  // a sequence: the runtime passes over the others).
  SequenceKeys sequences;
  for (const SequenceTimeline& timeline : sequenceTimelines) {
    std::vector<SequenceKey> list = ReadSequenceKeys(timeline);
    if (slotSequences != setup.sequences.end() &&
        slotSequences->second.count(timeline.attachment) != 0)
      sequences[timeline.attachment] = std::move(list);
  }

  TJSONArray* out = doc.CreateArray();
  auto write = [&](double time, const std::string* name) {
    TJSONObject* key = doc.CreateObject();
    if (time != 0) key->AddPair(Name("time"), Number(doc, time));
    key->AddPair(Name("name"), name != nullptr ? Text(doc, *name) : doc.CreateNull());
    out->AddElement(key);
  };
  if (sequences.empty()) {
    // Names stay: the setup frame of a sequence keeps its key.
    if (keys.empty()) return nullptr;
    for (const AttachmentKey& k : keys) write(k.time, k.none ? nullptr : &k.name);
    return out;
  }

  const ShownAttachment shown(slot, setup, keys, sequences);
  std::string before;
  bool beforeShown = shown.AtSetup(before);
  for (double t : ChangeTimes(keys, sequences, duration, where)) {
    std::string name;
    const bool now = shown.At(t, name);
    if (now == beforeShown && (!now || name == before) && out->Count() > 0) continue;
    write(t, now ? &name : nullptr);
    before = name;
    beforeShown = now;
  }
  return out->Count() > 0 ? out : nullptr;
}

}  // namespace morvane::from4
