// Morvane engine: the 4.0, 4.1 and 4.2 binary writer, shared by its three
// files (the setup data, the skins and their attachments, the animations).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "binary/binary_4x.h"
#include "binary/skel.h"
#include "morvane/errors.h"
#include "morvane/json.h"

namespace morvane::binary::bin4x {

[[noreturn]] inline void Refuse(std::string_view where, std::string_view what) {
  throw EJSONException(std::string(where) + ": " + std::string(what));
}

inline std::string At(std::string_view where, std::string_view member) {
  std::string text(where);
  text += '.';
  text += member;
  return text;
}
inline std::string At(std::string_view where, std::size_t index) {
  return std::string(where) + "[" + std::to_string(index) + "]";
}

// The number a JSON value holds; where (a callable giving the member's
// place) is only made when the value is refused, so that millions of keys
// and vertices cost no text each.
template <class Where>
double NumberOf(const TJSONValue& value, const Where& where) {
  if (value.IsNumber()) {
    const std::string_view text = static_cast<const TJSONString&>(value).Text();
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc{} && end == text.data() + text.size()) return number;
  }
  if constexpr (std::is_invocable_v<Where>)
    Refuse(where(), "not a number");
  else
    Refuse(where, "not a number");
}
inline double NumberAt(const TJSONValue& value, const std::string& where, std::size_t index) {
  return NumberOf(value, [&] { return At(where, index); });
}

inline const TJSONObject* ObjectOf(const TJSONValue* value, std::string_view where) {
  if (value == nullptr) return nullptr;
  if (!value->IsObject()) Refuse(where, "not an object");
  return static_cast<const TJSONObject*>(value);
}
inline const TJSONArray* ArrayOf(const TJSONValue* value, std::string_view where) {
  if (value == nullptr) return nullptr;
  if (!value->IsArray()) Refuse(where, "not an array");
  return static_cast<const TJSONArray*>(value);
}
// Items is not const in the model; reading an element does not change the
// tree's meaning (a packed array is unpacked where it stands).
inline TJSONValue* Item(const TJSONArray& array, std::size_t index) {
  return const_cast<TJSONArray&>(array).Items(index);
}

// A timeline's keys must be objects; every reader below takes them so.
inline const TJSONObject& KeyAt(const TJSONArray& keys, std::size_t i, const std::string& where) {
  const TJSONValue* key = Item(keys, i);
  if (key == nullptr || !key->IsObject()) Refuse(At(where, i), "not an object");
  return *static_cast<const TJSONObject*>(key);
}

// The members of one JSON object, read with the JSON reader's defaults.
class Members {
 public:
  Members(const TJSONObject& object, std::string where)
      : object_(object), where_(std::move(where)), made_(true) {}
  // An element of the array at where, whose place is only made when asked.
  Members(const TJSONObject& object, const std::string& where, std::size_t index)
      : object_(object), base_(&where), index_(index) {}
  const std::string& Where() const {
    if (!made_) {
      where_ = At(*base_, index_);
      made_ = true;
    }
    return where_;
  }
  bool Has(std::string_view name) const { return object_.GetValue(name) != nullptr; }
  const TJSONValue* Value(std::string_view name) const { return object_.GetValue(name); }
  float Float(std::string_view name, float fallback) const {
    const TJSONValue* value = object_.GetValue(name);
    return value ? static_cast<float>(NumberOf(*value, [&] { return At(Where(), name); }))
                 : fallback;
  }
  double Double(std::string_view name, double fallback) const {
    const TJSONValue* value = object_.GetValue(name);
    return value ? NumberOf(*value, [&] { return At(Where(), name); }) : fallback;
  }
  std::int32_t Int(std::string_view name, std::int32_t fallback) const {
    const TJSONValue* value = object_.GetValue(name);
    if (!value) return fallback;
    const double number = NumberOf(*value, [&] { return At(Where(), name); });
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
      Refuse(At(Where(), name), "out of range");
    return static_cast<std::int32_t>(number);
  }
  bool Bool(std::string_view name, bool fallback) const {
    const TJSONValue* value = object_.GetValue(name);
    if (!value || value->Kind() == JsonKind::Null) return fallback;
    if (value->Kind() != JsonKind::True && value->Kind() != JsonKind::False)
      Refuse(At(Where(), name), "not true or false");
    return value->Kind() == JsonKind::True;
  }
  std::optional<std::string_view> String(std::string_view name) const {
    const TJSONValue* value = object_.GetValue(name);
    if (!value || value->Kind() == JsonKind::Null) return std::nullopt;
    if (value->Kind() != JsonKind::String) Refuse(At(Where(), name), "not a string");
    return static_cast<const TJSONString*>(value)->Text();
  }
  std::string_view Required(std::string_view name) const {
    const auto text = String(name);
    if (!text) Refuse(At(Where(), name), "missing");
    return *text;
  }
  // "rrggbbaa" (or "rrggbb", alpha 1) as one RGBA int, as Color.fromString.
  std::uint32_t Colour(std::string_view name, std::uint32_t fallback) const {
    const auto text = String(name);
    return text ? ParseColour(*text, At(Where(), name)) : fallback;
  }
  static std::optional<std::uint32_t> TryColour(std::string_view text) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() < 6) return std::nullopt;
    std::uint32_t rgba = 0;
    for (std::size_t i = 0; i < 8; i += 2) {
      std::uint32_t byte = 0xff;
      if (i < 6 || text.size() == 8) {
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (ec != std::errc{} || end != text.data() + i + 2) return std::nullopt;
      }
      rgba = rgba << 8 | byte;
    }
    return rgba;
  }
  static std::uint32_t ParseColour(std::string_view text, const std::string& where) {
    const auto rgba = TryColour(text);
    if (!rgba) Refuse(where, "not a colour");
    return *rgba;
  }

 private:
  const TJSONObject& object_;
  mutable std::string where_;
  const std::string* base_ = nullptr;
  std::size_t index_ = 0;
  mutable bool made_ = false;
};

// Whether the 4.2 flags must say a value is there: any but +0, which its
// reader takes when they do not (a -0 is kept as the file would keep it).
inline bool Set(float value) { return value != 0 || std::signbit(value); }

class NameIndex {
 public:
  void Add(std::string_view name) { index_.emplace(name, index_.size()); }
  std::optional<std::size_t> Find(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t Size() const { return index_.size(); }

 private:
  std::unordered_map<std::string_view, std::size_t> index_;
};

class Writer {
 public:
  Writer(const TJSONObject& root, Form form) : root_(root), form_(form) {}
  void Write(Output& out);

 private:
  // ---- output ----
  void F(float value) { out_->Float(value); }
  void V(std::size_t value) { out_->Varint(static_cast<std::int32_t>(value)); }
  void Ref(std::optional<std::string_view> text) {
    if (!text) {
      out_->Varint(0);
      return;
    }
    auto it = strings_.find(*text);
    if (it == strings_.end()) {
      const std::string_view kept = orderTexts_.emplace_back(*text);
      it = strings_.emplace(kept, order_.size()).first;
      order_.push_back(kept);
    }
    out_->Varint(static_cast<std::int32_t>(it->second + 1));
  }
  std::size_t Lookup(const NameIndex& names, std::string_view name, const std::string& where,
                     std::string_view what) {
    const auto index = names.Find(name);
    if (!index) Refuse(where, "no " + std::string(what) + " named \"" + std::string(name) + "\"");
    return *index;
  }
  void IndexOfName(const NameIndex& names, const Members& m, std::string_view member,
                   std::string_view what) {
    V(Lookup(names, m.Required(member), At(m.Where(), member), what));
  }
  void NameList(const NameIndex& names, const Members& m, std::string_view member,
                std::string_view what);

  template <std::size_t N>
  std::size_t EnumOf(const std::string_view (&names)[N], const Members& m, std::string_view member,
                     std::string_view fallback) {
    const std::string_view text = m.String(member).value_or(fallback);
    const auto index = IndexOf(names, text);
    if (!index) Refuse(At(m.Where(), member), "unknown value \"" + std::string(text) + "\"");
    return *index;
  }

  bool Nonessential() const;
  void Bones();
  void Slots();
  void Ik();
  void Transform();
  void Path();
  void Physics();
  void Skins();
  void SkinAttachments(const Members& skin, std::size_t slotCount);
  void Attachment(const TJSONObject& map, std::string_view key, std::size_t slot,
                  const std::string& where);
  void Sequence(const Members& m);
  // 4.2: the vertex count and the values; before: the weighted flag and
  // the values (the count stands elsewhere, written by the caller).
  void Vertices(const Members& m, const TJSONArray& vertices, std::size_t vertexCount,
                bool weighted);
  void Indices(const TJSONArray& array, const std::string& where, bool shorts, bool counted);
  void Events();
  void Animation(const TJSONObject& animation, const std::string& where);
  std::size_t SlotTimelines(const Members& a);
  std::size_t BoneTimelines(const Members& a);
  std::size_t IkTimelines(const Members& a);
  std::size_t TransformTimelines(const Members& a);
  std::size_t PathTimelines(const Members& a);
  std::size_t PhysicsTimelines(const Members& a);
  std::size_t AttachmentTimelines(const Members& a);
  std::size_t DrawOrder(const Members& a);
  std::size_t EventKeys(const Members& a);

  void CurveKeys(const TJSONArray& keys, const std::string& where,
                 std::span<const Channel> channels);
  void ColourKeys(const TJSONArray& keys, const std::string& where, int light, int dark);
  void DeformKeys(const TJSONArray& keys, const std::string& where);
  // How many Bezier segments the keys' curves give (each channel one).
  std::size_t Beziers(const TJSONArray& keys, const std::string& where, std::size_t channels);
  // The curve of key toward the next: its byte and, for a Bezier, its numbers.
  void Curve(const Members& key, std::size_t channels);
  void BezierNumbers(const Members& key, std::size_t channels);

  const TJSONObject& root_;
  Form form_;
  Output* out_ = nullptr;
  bool nonessential_ = false;
  std::unordered_map<std::string_view, std::size_t> strings_;
  std::vector<std::string_view> order_;
  // The texts of the string table, copied: an animation's names live only
  // as long as the scratch document it is read into.
  std::deque<std::string> orderTexts_;
  // A compact animation is read into this, emptied after each one, rather
  // than expanded into the tree for good: a large rig's animations would
  // otherwise all stand as trees at once.
  TJSONDocument scratch_;
  NameIndex bones_, slots_, ik_, transform_, path_, physics_, skins_, events_;
  struct EventData {
    std::int32_t intValue = 0;
    float floatValue = 0;
    std::string_view stringValue;
    bool audio = false;
  };
  std::vector<EventData> eventData_;
  std::vector<std::string_view> pathModes_;
  const TJSONObject* defaultSkin_ = nullptr;
};

}  // namespace morvane::binary::bin4x
