// Morvane engine: the 4.0, 4.1 and 4.2 binary reader, shared by its three
// files (the setup data, the skins and their attachments, the animations).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binary/binary_4x.h"
#include "binary/packed_numbers.h"
#include "binary/skel.h"
#include "json/json_internal.h"
#include "json/json_layout.h"
#include "morvane/errors.h"

namespace morvane::binary::bin4x {

// AddPair skips an empty name, as the model's other callers want; a name
// from the file may be empty (the JSON form names a physics timeline for
// every constraint ""), so such a member is appended here as AddPair
// appends.
inline void AddEmptyNamed(TJSONObject& object, TJSONValue* value) {
  const auto size = static_cast<std::uint32_t>(object.Count());
  std::uint32_t capacity = JsonLayout::Capacity(object);
  TJSONPair* members = JsonLayout::Members(object);
  if (size == capacity) {
    capacity = capacity < 4 ? 4 : capacity * 2;
    auto* moved = static_cast<TJSONPair*>(
        JsonLayout::Allocate(*object.Document(), sizeof(TJSONPair) * capacity, alignof(TJSONPair)));
    std::copy(members, members + size, moved);
    members = moved;
  }
  members[size] = TJSONPair(TJSONString(std::string_view("", 0)), value);
  JsonLayout::SetMembers(object, members, size + 1, capacity);
}

// A member named by the file: a bone, slot, skin, attachment, event,
// animation or constraint name, which may be empty.
inline void AddNamed(TJSONObject& object, std::string_view name, TJSONValue* value) {
  if (name.empty())
    AddEmptyNamed(object, value);
  else
    object.AddPair(name, value);
}

class Reader {
 public:
  Reader(Input& in, Form form, TJSONDocument& doc) : in_(in), form_(form), doc_(doc) {}

  TJSONObject* Skeleton(const Header& header);

 private:
  // ---- values ----
  TJSONValue* Number(float value) {
    char buffer[kFloatTextSize];
    return doc_.CreateNumberText(FloatText(value, buffer));
  }
  TJSONValue* Integer(std::int64_t value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return doc_.CreateNumberText({buffer, static_cast<std::size_t>(end - buffer)});
  }
  // The mass whose inverse, as the writer takes it (1 / mass, to a float),
  // is the file's: the float's shortest text when that gives it back, else
  // the double's.
  TJSONValue* MassOf(float inverse, float mass) {
    char buffer[kFloatTextSize];
    const std::string_view text = FloatText(mass, buffer);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (static_cast<float>(1 / back) == inverse) return doc_.CreateNumberText(text);
    char exact[32];
    const auto [end, ec] = std::to_chars(exact, exact + sizeof exact, 1.0 / inverse);
    (void)ec;
    return doc_.CreateNumberText({exact, static_cast<std::size_t>(end - exact)});
  }
  TJSONValue* Text(std::string_view text) { return doc_.CreateString(text); }
  TJSONValue* Bool(bool value) { return value ? doc_.CreateTrue() : doc_.CreateFalse(); }
  TJSONValue* Colour(std::uint32_t rgba, bool alpha = true) {
    static constexpr char kHex[] = "0123456789abcdef";
    char text[8];
    const int digits = alpha ? 8 : 6;
    const std::uint32_t value = alpha ? rgba : rgba & 0xFFFFFF;
    for (int i = 0; i < digits; ++i) text[i] = kHex[(value >> (4 * (digits - 1 - i))) & 15];
    return doc_.CreateString({text, static_cast<std::size_t>(digits)});
  }
  // An array of numbers held packed (packed_numbers.h).
  class Numbers : public PackedNumbers {
   public:
    explicit Numbers(Reader& reader) : PackedNumbers(reader.doc_, reader.numbers_) {}
  };
  // Reads count floats as one array of numbers.
  TJSONArray* Floats(std::size_t count) {
    Numbers numbers(*this);
    for (std::size_t i = 0; i < count; ++i) numbers.Float(F());
    return numbers.Make();
  }

  void Put(TJSONObject& object, std::string_view name, float value, float fallback) {
    if (value != fallback) object.AddPair(name, Number(value));
  }
  // A constraint's place in the update order, a varint the tree holds
  // exactly.
  void PutOrder(TJSONObject& object) {
    if (const std::size_t order = in_.Count("", 0); order != 0)
      object.AddPair("order", Integer(static_cast<std::int64_t>(order)));
  }
  void PutBool(TJSONObject& object, std::string_view name, bool value, bool fallback) {
    if (value != fallback) object.AddPair(name, Bool(value));
  }

  // ---- reads ----
  float F() { return in_.FiniteFloat(); }
  std::size_t Count(std::string_view what, std::size_t leastBytes = 1) {
    return in_.Count(what, leastBytes);
  }
  std::string_view Name(const std::vector<std::string_view>& list, std::string_view what) {
    return list[in_.Index(list.size(), what)];
  }
  // A string reference: an index + 1 into the string table, 0 for none.
  std::optional<std::string_view> Ref() {
    const std::int32_t index = in_.Varint(true);
    if (index == 0) return std::nullopt;
    if (index < 0 || static_cast<std::size_t>(index) > strings_.size())
      in_.Fail("string " + std::to_string(std::int64_t{index} - 1) + " does not exist (there are " +
               std::to_string(strings_.size()) + ")");
    return strings_[static_cast<std::size_t>(index) - 1];
  }
  std::string_view NonNullRef(std::string_view what) {
    const std::optional<std::string_view> text = Ref();
    if (!text) in_.Fail(std::string(what) + " is missing (a null string)");
    return *text;
  }
  template <std::size_t N>
  std::string_view Enum(const std::string_view (&names)[N], std::size_t value,
                        std::string_view what) {
    if (value >= N || names[value].empty())
      in_.Fail("unknown " + std::string(what) + " " + std::to_string(value));
    return names[value];
  }

  // ---- sections ----
  TJSONArray* NameList(const std::vector<std::string_view>& list, std::string_view what);
  void Bones(TJSONObject& root);
  void Slots(TJSONObject& root);
  void Ik(TJSONObject& root);
  void Transform(TJSONObject& root);
  void Path(TJSONObject& root);
  void Physics(TJSONObject& root);
  TJSONObject* Skin(bool isDefault);
  TJSONObject* Attachment(std::string_view key);
  void Sequence(TJSONObject& attachment);
  void Vertices(TJSONObject& attachment, bool weighted, std::size_t vertexCount);
  TJSONArray* Indices(std::size_t count, bool shorts);
  void Events(TJSONObject& root);
  TJSONObject* Animation();
  void SlotTimelines(TJSONObject& animation);
  void BoneTimelines(TJSONObject& animation);
  void IkTimelines(TJSONObject& animation);
  void TransformTimelines(TJSONObject& animation);
  void PathTimelines(TJSONObject& animation);
  void PhysicsTimelines(TJSONObject& animation);
  void AttachmentTimelines(TJSONObject& animation);
  TJSONArray* DeformKeys(std::size_t frames);
  void DrawOrder(TJSONObject& animation);
  void EventKeys(TJSONObject& animation);

  // The keys of a timeline of float channels with their curves.
  TJSONObject* Key(std::span<const Channel> channels);
  TJSONArray* CurveKeys(std::size_t frames, std::span<const Channel> channels);
  TJSONObject* ColourKey(int light, int dark, const char* lightName);
  std::size_t Frames(bool curve);
  // The curve of the key before the one just read: the byte, and for a
  // Bezier 4 numbers a channel.
  void Curve(TJSONObject& key, std::size_t channels);
  void Bezier(TJSONObject& key, std::size_t channels);
  // The member of parent of this name, made when there is none. A skin or
  // an animation names each of its slots, bones and constraints once, but
  // a file may name one again, which goes into the same member; looking
  // each name up among all the members before it would take time in the
  // square of their count (100,000 slots, seconds), so each object looked
  // in keeps an index of its members, brought up to date with those added
  // since.
  TJSONObject* Child(TJSONObject& parent, std::string_view name) {
    Members& members = members_[&parent];
    for (; members.indexed < parent.Count(); ++members.indexed) {
      const TJSONPair& pair = parent.GetPair(members.indexed);
      members.byName.emplace(pair.JsonString().Text(), pair.JsonValue());
    }
    if (const auto found = members.byName.find(name); found != members.byName.end())
      return static_cast<TJSONObject*>(found->second);
    TJSONObject* child = doc_.CreateObject();
    AddNamed(parent, name, child);
    return child;
  }
  struct Members {
    std::size_t indexed = 0;
    std::unordered_map<std::string_view, TJSONValue*> byName;
  };
  std::unordered_map<const TJSONObject*, Members> members_;

  // The JSON form names bones, slots, skins and events and finds each by
  // its name, so a file with two of one name has no tree of that form.
  void Unique(std::unordered_set<std::string_view>& seen, std::string_view name,
              std::string_view what) {
    if (!seen.insert(name).second)
      in_.Fail("a second " + std::string(what) + " named \"" + std::string(name) + "\"");
  }
  // "default" is the default skin's alone, whether the file has one or not.
  std::unordered_set<std::string_view> boneNames_, slotNames_, skinNames_{"default"}, eventNames_;

  Input& in_;
  Form form_;
  TJSONDocument& doc_;
  std::string numbers_;        // the text of the array of numbers being read
  std::string animationText_;  // the compact text of the animation just read
  bool nonessential_ = false;
  std::vector<std::string_view> strings_, bones_, slots_, ik_, transform_, path_, physics_, skins_;
  struct EventData {
    std::string_view name;
    std::int32_t intValue = 0;
    float floatValue = 0;
    std::optional<std::string_view> stringValue;
    bool audio = false;
  };
  std::vector<EventData> events_;
  // A linked mesh's skin, checked once every skin is read: 4.2's index
  // (the member added then), or the name before 4.2.
  struct LinkedSkin {
    TJSONObject* attachment;  // 4.2's, to be given its skin's name
    std::size_t at;           // where the skin is named
    std::size_t index;        // 4.2: the skin's index
    std::string_view name;    // before 4.2: the skin's name
    std::size_t slot;
    std::string_view parent;
  };
  std::vector<LinkedSkin> linked_;
  void LinkedSkins();

  // Every attachment read, by skin, slot and name, with what a timeline or
  // a linked mesh needs of it: the runtimes look each up when they read
  // and fail on one that is not there or not of the kind they take.
  struct Placed {
    std::size_t skin, slot;
    std::string_view name;
    bool operator==(const Placed&) const = default;
  };
  struct PlacedHash {
    std::size_t operator()(const Placed& p) const {
      return std::hash<std::string_view>()(p.name) ^ (p.skin * 0x9e3779b97f4a7c15u) ^
             (p.slot << 17);
    }
  };
  struct Kind {
    std::uint8_t type;
    bool sequence;
  };
  std::unordered_map<Placed, Kind, PlacedHash> placed_;
  std::size_t slot_ = 0;  // the slot whose attachments are being read
  const Kind* Find(std::size_t skin, std::size_t slot, std::string_view name) const {
    const auto it = placed_.find({skin, slot, name});
    return it == placed_.end() ? nullptr : &it->second;
  }
};

}  // namespace morvane::binary::bin4x
