// Morvane engine: the writer of the 3.8 and 3.7 binary forms, from a tree
// of their version's JSON form. Absent members take the JSON reader's
// defaults and numbers are taken as the JSON reader takes them (a double,
// then the runtime's 32-bit float); what the JSON reader would refuse (a
// name that does not exist, an unknown type) is refused here. The setup
// pose and skins are written in binary_3x_write.cpp, the animations in
// binary_3x_write_animations.cpp.
#pragma once

#include <charconv>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "binary/binary_3x.h"
#include "binary/skel.h"
#include "morvane/errors.h"
#include "morvane/json.h"

// GCC 12 warns of an overlap inside std::string's operator+ when a literal
// is joined to a temporary string (its bug 105329); the writer's messages
// do that, and nothing overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace morvane::binary::form3x {

using Names = std::unordered_map<std::string_view, std::int32_t>;

inline bool EqualsLower(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char a = text[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

inline const TJSONObject* ObjectOrNone(const TJSONValue* value) {
  return value != nullptr && value->IsObject() ? static_cast<const TJSONObject*>(value) : nullptr;
}
class Writer3x {
 public:
  Writer3x(const TJSONObject& root, Form form, Output& out)
      : root_(root), v38_(form == Form::Spine38), out_(out) {}

  void Write();

 private:
  // ---- Reading the tree ----

  [[noreturn]] void Refuse(const std::string& what) const {
    throw EJSONException(where_.empty() ? what : where_ + ": " + what);
  }

  double Double(const TJSONValue& value, std::string_view member) const {
    if (!value.IsNumber()) Refuse("\"" + std::string(member) + "\" is not a number");
    const std::string_view text = static_cast<const TJSONString&>(value).Text();
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc{} || end != text.data() + text.size())
      Refuse("\"" + std::string(member) + "\" is not a number a float holds: " + std::string(text));
    return d;
  }
  float FloatOf(const TJSONValue& value, std::string_view member) const {
    const auto f = static_cast<float>(Double(value, member));
    if (!std::isfinite(f))
      Refuse("\"" + std::string(member) + "\" is not a number a float holds: " + value.Value());
    return f;
  }
  float Float(const TJSONObject& o, std::string_view member, float absent) const {
    const TJSONValue* value = o.GetValue(member);
    return value == nullptr ? absent : FloatOf(*value, member);
  }
  std::int32_t IntOf(const TJSONValue& value, std::string_view member) const {
    const double d = Double(value, member);
    if (!(d > -2147483649.0 && d < 2147483648.0))
      Refuse("\"" + std::string(member) + "\" is not a number an int holds: " + value.Value());
    return static_cast<std::int32_t>(d);
  }
  std::int32_t Int(const TJSONObject& o, std::string_view member, std::int32_t absent) const {
    const TJSONValue* value = o.GetValue(member);
    return value == nullptr ? absent : IntOf(*value, member);
  }
  // As the JSON reader takes a flag: any value by what JavaScript makes of it.
  bool Flag(const TJSONObject& o, std::string_view member, bool absent) const {
    const TJSONValue* value = o.GetValue(member);
    if (value == nullptr) return absent;
    switch (value->Kind()) {
      case JsonKind::True: return true;
      case JsonKind::False:
      case JsonKind::Null: return false;
      case JsonKind::Number: return Double(*value, member) != 0;
      case JsonKind::String: return !static_cast<const TJSONString*>(value)->Text().empty();
      default: return true;
    }
  }
  // A text member; none when absent or null.
  std::optional<std::string_view> Str(const TJSONObject& o, std::string_view member) const {
    const TJSONValue* value = o.GetValue(member);
    if (value == nullptr || value->Kind() == JsonKind::Null) return std::nullopt;
    if (value->Kind() != JsonKind::String)
      Refuse("\"" + std::string(member) + "\" is not a string");
    return static_cast<const TJSONString*>(value)->Text();
  }
  std::string_view NeedStr(const TJSONObject& o, std::string_view member) const {
    const std::optional<std::string_view> text = Str(o, member);
    if (!text) Refuse("no \"" + std::string(member) + "\"");
    return *text;
  }
  const TJSONObject& ObjectOf(const TJSONValue* value, std::string_view what) const {
    if (value == nullptr || !value->IsObject()) Refuse(std::string(what) + " is not an object");
    return *static_cast<const TJSONObject*>(value);
  }
  TJSONArray* ArrayOrNone(const TJSONObject& o, std::string_view member) const {
    TJSONValue* value = o.GetValue(member);
    if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
    if (!value->IsArray()) Refuse("\"" + std::string(member) + "\" is not an array");
    return static_cast<TJSONArray*>(value);
  }
  TJSONArray& NeedArray(const TJSONObject& o, std::string_view member) const {
    TJSONArray* list = ArrayOrNone(o, member);
    if (list == nullptr) Refuse("no \"" + std::string(member) + "\"");
    return *list;
  }
  // "rrggbbaa" (or "rrggbb", alpha ff), with an optional '#', as the JSON
  // reader takes a colour.
  std::uint32_t ColourOf(std::string_view text, std::string_view member) const {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    std::uint32_t rgba = 0;
    const std::size_t digits = text.size() >= 8 ? 8 : 6;
    if (text.size() < 6)
      Refuse("\"" + std::string(member) + "\" is not a colour: " + std::string(text));
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text[i];
      std::uint32_t v;
      if (c >= '0' && c <= '9')
        v = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        Refuse("\"" + std::string(member) + "\" is not a colour: " + std::string(text));
      rgba = rgba << 4 | v;
    }
    return digits == 8 ? rgba : rgba << 8 | 0xff;
  }
  std::uint32_t Colour(const TJSONObject& o, std::string_view member, std::uint32_t absent) const {
    const std::optional<std::string_view> text = Str(o, member);
    return text ? ColourOf(*text, member) : absent;
  }
  template <std::size_t N>
  std::int32_t Mode(const TJSONObject& o, std::string_view member,
                    const std::string_view (&modes)[N], std::int32_t absent) const {
    const std::optional<std::string_view> text = Str(o, member);
    if (!text) return absent;
    for (std::size_t i = 0; i < N; ++i)
      if (EqualsLower(*text, modes[i])) return static_cast<std::int32_t>(i);
    Refuse("unknown " + std::string(member) + " \"" + std::string(*text) + "\"");
  }
  std::int32_t Find(const Names& names, std::string_view name, std::string_view what) const {
    const auto it = names.find(name);
    if (it == names.end()) Refuse(std::string(what) + " not found: " + std::string(name));
    return it->second;
  }

  // ---- Writing ----

  Output& B() { return *body_; }
  void F(float value) { B().Float(value); }
  void Ref(std::optional<std::string_view> text);
  void Count(std::size_t n) { B().Varint(static_cast<std::int32_t>(n)); }
  // The names of a list of named objects, each to its first index.
  static void AddName(Names& names, std::string_view name, std::size_t index) {
    names.try_emplace(name, static_cast<std::int32_t>(index));
  }

  // Whether the tree holds anything the file keeps only with the
  // nonessential flag: then the flag is set and all of it written.
  bool HasNonessential() const;

  // Each skin of the tree with its name, its object and its attachments
  // (none when it has none): 3.8 an array of skins, 3.7 an object of them.
  template <class Visit>
  void ForEachSkin(Visit&& visit) const {
    const TJSONValue* skins = root_.GetValue("skins");
    if (skins == nullptr || skins->Kind() == JsonKind::Null) return;
    if (v38_) {
      if (!skins->IsArray()) Refuse("\"skins\" is not an array");
      auto& list = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*skins));
      for (std::size_t i = 0; i < list.Count(); ++i) {
        const TJSONObject& skin = ObjectOf(list.Items(i), "a skin");
        visit(NeedStr(skin, "name"), skin, ObjectOrNone(skin.GetValue("attachments")));
      }
      return;
    }
    const TJSONObject& all = ObjectOf(skins, "\"skins\"");
    for (const TJSONPair& skin : all) {
      const TJSONObject& slots = ObjectOf(skin.JsonValue(), "a skin");
      visit(skin.JsonString().Text(), slots, &slots);
    }
  }

  void WriteHeader();

  // Each element of a root array of objects (none when absent).
  template <class Visit>
  std::size_t EachOf(std::string_view member, Visit&& visit) {
    TJSONArray* list = ArrayOrNone(root_, member);
    const std::size_t count = list == nullptr ? 0 : list->Count();
    Count(count);
    for (std::size_t i = 0; i < count; ++i)
      visit(ObjectOf(list->Items(i), "an element of \"" + std::string(member) + "\""), i);
    return count;
  }

  void WriteBones();
  void WriteSlots();
  void WriteConstraintStart(const TJSONObject& c, std::string_view kind, Names& names,
                            std::size_t i);
  void WriteIk();
  void WriteTransforms();
  void WritePaths();

  // ---- Skins and attachments ----

  struct Skin {
    std::string_view name;
    const TJSONObject* skin;
    const TJSONObject* attachments;
  };

  void WriteSkins();
  void WriteSkinList(const TJSONObject& skin, std::string_view member, const Names& names);
  void WriteSkinSlots(const Skin& skin);
  void WriteAttachment(const TJSONObject& a, std::int32_t slot);
  void WriteShorts(TJSONArray* list, std::string_view member);

  // Vertices as the JSON reader tells them: as many numbers as two for
  // each vertex are x, y pairs; any other count is weighted.
  void WriteVertices(const TJSONObject& a, std::int32_t vertexCount);

  // ---- Events ----

  struct EventData {
    std::int32_t intValue;
    float floatValue;
    std::string_view stringValue;
    bool audio;
  };

  void WriteEvents();

  // ---- Animations ----

  void WriteAnimations();
  const TJSONObject* Section(const TJSONObject& animation, std::string_view member) const;
  void WriteCurve(const TJSONObject& key);

  // A timeline's keys: the count, then for each its time, what write
  // writes, and (but for the last, and where the timeline has curves) its
  // curve.
  template <class WriteKey>
  void WriteKeys(const TJSONValue* value, bool curves, WriteKey&& write);

  // The index of a timeline name in names, refused when it has none.
  template <std::size_t N>
  std::uint8_t TimelineType(std::string_view name, const std::string_view (&names)[N],
                            std::string_view of) const {
    for (std::size_t i = 0; i < N; ++i)
      if (name == names[i]) return static_cast<std::uint8_t>(i);
    Refuse("invalid timeline type for a " + std::string(of) + ": " + std::string(name));
  }

  void WriteAnimation(const TJSONObject& animation);
  void WriteSlotTimelines(const TJSONObject* all);
  void WriteBoneTimelines(const TJSONObject* all);
  void WriteIkTimelines(const TJSONObject* all);
  void WriteTransformTimelines(const TJSONObject* all);
  void WritePathTimelines(const TJSONObject* all);
  void WriteDeformTimelines(const TJSONObject* all);
  void WriteDrawOrder(const TJSONValue* value);
  void WriteEventKeys(const TJSONValue* value);

  const TJSONObject& root_;
  const bool v38_;
  Output& out_;
  Output* body_ = nullptr;
  bool nonessential_ = false;
  std::string where_;  // what is being written, for a refusal's message
  Names strings_;
  std::vector<std::string_view> table_;
  // The texts of the string table, copied: an animation's names live only
  // as long as the scratch document it is read into.
  std::deque<std::string> tableTexts_;
  // A compact animation is read into this, emptied after each one, rather
  // than expanded into the tree for good: a large rig's animations would
  // otherwise all stand as trees at once.
  TJSONDocument scratch_;
  Names bones_, slots_, iks_, transforms_, paths_, skins_, events_;
  std::vector<EventData> eventData_;
  // Every attachment of every skin (skin, slot and its name there), for
  // the linked meshes' parents and the deform timelines.
  std::set<std::tuple<std::int32_t, std::int32_t, std::string_view>> attachments_;
  struct LinkedMesh {
    std::string where;
    std::string_view skin;
    std::int32_t slot;
    std::string_view parent;
  };
  std::vector<LinkedMesh> linkedMeshes_;
};

}  // namespace morvane::binary::form3x
