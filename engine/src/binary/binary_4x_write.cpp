// Morvane engine: a tree of the 4.0, 4.1 or 4.2 JSON form written as that
// version's binary form, so its binary reader loads the same skeleton the
// JSON reader loads from the tree. Absent members take the JSON reader's
// defaults; a name that points at nothing is refused, naming the member.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "binary/binary_4x.h"
#include "binary/skel.h"
#include "morvane/errors.h"

namespace morvane::binary {

namespace {

using namespace bin4x;

[[noreturn]] void Refuse(std::string_view where, std::string_view what) {
  throw EJSONException(std::string(where) + ": " + std::string(what));
}

std::string At(std::string_view where, std::string_view member) {
  std::string text(where);
  text += '.';
  text += member;
  return text;
}
std::string At(std::string_view where, std::size_t index) {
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
double NumberAt(const TJSONValue& value, const std::string& where, std::size_t index) {
  return NumberOf(value, [&] { return At(where, index); });
}

const TJSONObject* ObjectOf(const TJSONValue* value, std::string_view where) {
  if (value == nullptr) return nullptr;
  if (!value->IsObject()) Refuse(where, "not an object");
  return static_cast<const TJSONObject*>(value);
}
const TJSONArray* ArrayOf(const TJSONValue* value, std::string_view where) {
  if (value == nullptr) return nullptr;
  if (!value->IsArray()) Refuse(where, "not an array");
  return static_cast<const TJSONArray*>(value);
}
// Items is not const in the model; reading an element does not change the
// tree's meaning (a packed array is unpacked where it stands).
TJSONValue* Item(const TJSONArray& array, std::size_t index) {
  return const_cast<TJSONArray&>(array).Items(index);
}

// A timeline's keys must be objects; every reader below takes them so.
const TJSONObject& KeyAt(const TJSONArray& keys, std::size_t i, const std::string& where) {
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
bool Set(float value) { return value != 0 || std::signbit(value); }

struct Channel {
  std::string_view name;
  float fallback = 0;
  int sameAs = -1;
};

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
    const auto [it, added] = strings_.emplace(*text, order_.size());
    if (added) order_.push_back(*text);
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

void Writer::NameList(const NameIndex& names, const Members& m, std::string_view member,
                      std::string_view what) {
  const std::string where = At(m.Where(), member);
  const TJSONArray* list = ArrayOf(m.Value(member), where);
  if (list == nullptr) {
    V(0);
    return;
  }
  V(list->Count());
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJSONValue* item = Item(*list, i);
    if (item == nullptr || item->Kind() != JsonKind::String) Refuse(At(where, i), "not a name");
    V(Lookup(names, static_cast<const TJSONString*>(item)->Text(), At(where, i), what));
  }
}

// Whether any member the binary form holds only as nonessential data is
// in the tree: the flag and that data are written when one is.
bool Writer::Nonessential() const {
  if (const TJSONObject* skeleton = ObjectOf(root_.GetValue("skeleton"), "skeleton"))
    if (skeleton->GetValue("fps") || skeleton->GetValue("images") || skeleton->GetValue("audio"))
      return true;
  const auto anyIn = [&](std::string_view list, std::initializer_list<std::string_view> names) {
    const TJSONArray* array = ArrayOf(root_.GetValue(list), list);
    if (array == nullptr) return false;
    for (std::size_t i = 0; i < array->Count(); ++i)
      if (const TJSONObject* item = ObjectOf(Item(*array, i), At(list, i)))
        for (const std::string_view name : names)
          if (item->GetValue(name)) return true;
    return false;
  };
  if (anyIn("bones", {"color", "icon", "visible"})) return true;
  if (Has42(form_) && anyIn("slots", {"visible"})) return true;
  if (Has42(form_) && anyIn("skins", {"color"})) return true;
  const TJSONArray* skins = ArrayOf(root_.GetValue("skins"), "skins");
  if (skins == nullptr) return false;
  for (std::size_t i = 0; i < skins->Count(); ++i) {
    const TJSONObject* skin = ObjectOf(Item(*skins, i), At("skins", i));
    if (skin == nullptr) continue;
    const TJSONObject* slots = ObjectOf(skin->GetValue("attachments"), "attachments");
    if (slots == nullptr) continue;
    for (const TJSONPair& slot : *slots) {
      const TJSONObject* keys = ObjectOf(slot.JsonValue(), "attachments");
      if (keys == nullptr) continue;
      for (const TJSONPair& key : *keys) {
        const TJSONObject* a = ObjectOf(key.JsonValue(), "attachment");
        if (a == nullptr) continue;
        const TJSONValue* type = a->GetValue("type");
        const std::string_view t = type && type->Kind() == JsonKind::String
                                       ? static_cast<const TJSONString*>(type)->Text()
                                       : std::string_view("region");
        if (t == "mesh" || t == "linkedmesh") {
          if (a->GetValue("width") || a->GetValue("height") || a->GetValue("edges")) return true;
        } else if (t != "region" && a->GetValue("color")) {
          return true;
        }
      }
    }
  }
  return false;
}

void Writer::Write(Output& out) {
  const TJSONObject* skeletonObject = ObjectOf(root_.GetValue("skeleton"), "skeleton");
  TJSONObject empty(nullptr);
  const Members skeleton(skeletonObject ? *skeletonObject : empty, "skeleton");
  nonessential_ = Nonessential();

  const std::optional<std::string_view> hashText = skeleton.String("hash");
  const std::optional<std::string> hash = hashText ? HashBytes(*hashText) : std::nullopt;
  out.Bytes().append(hash ? *hash : std::string(8, '\0'));
  const SpineVersion version = VersionOf(form_);
  const std::string fallback = std::to_string(version.major) + "." + std::to_string(version.minor);
  out.String(skeleton.String("spine").value_or(fallback));
  out.Float(skeleton.Float("x", 0));
  out.Float(skeleton.Float("y", 0));
  out.Float(skeleton.Float("width", 0));
  out.Float(skeleton.Float("height", 0));
  if (Has42(form_)) out.Float(skeleton.Float("referenceScale", 100));
  out.Bool(nonessential_);
  if (nonessential_) {
    out.Float(skeleton.Float("fps", 30));
    out.String(skeleton.String("images"));
    out.String(skeleton.String("audio"));
  }

  // The body first, so the string table holds each string in first-use
  // order; then the table and the body after the header.
  Output body;
  out_ = &body;
  Bones();
  Slots();
  Ik();
  Transform();
  Path();
  if (Has42(form_)) Physics();
  Skins();
  Events();
  const TJSONObject* animations = ObjectOf(root_.GetValue("animations"), "animations");
  V(animations ? animations->Count() : 0);
  if (animations)
    for (const TJSONPair& pair : *animations) {
      body.String(pair.JsonString().Text());
      const std::string where = At("animations", pair.JsonString().Text());
      const TJSONObject* animation = ObjectOf(pair.JsonValue(), where);
      if (animation == nullptr) Refuse(where, "not an object");
      Animation(*animation, where);
    }

  out.Varint(static_cast<std::int32_t>(order_.size()));
  for (const std::string_view text : order_) out.String(text);
  out.Bytes().append(body.Bytes());
}

void Writer::Bones() {
  const TJSONArray* bones = ArrayOf(root_.GetValue("bones"), "bones");
  const std::size_t count = bones ? bones->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("bones", i);
    const TJSONObject* object = ObjectOf(Item(*bones, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    if (i > 0) {
      if (!m.Has("parent")) Refuse(where, "a bone after the first without a parent");
      IndexOfName(bones_, m, "parent", "bone");
    }
    bones_.Add(name);
    F(m.Float("rotation", 0));
    F(m.Float("x", 0));
    F(m.Float("y", 0));
    F(m.Float("scaleX", 1));
    F(m.Float("scaleY", 1));
    F(m.Float("shearX", 0));
    F(m.Float("shearY", 0));
    F(m.Float("length", 0));
    const std::string_view own = Has42(form_) ? "inherit" : "transform";
    const std::string_view other = Has42(form_) ? "transform" : "inherit";
    const std::size_t inherit =
        EnumOf(kInherit, m, m.Has(own) || !m.Has(other) ? own : other, "normal");
    if (Has42(form_))
      out_->Byte(static_cast<std::uint8_t>(inherit));
    else
      V(inherit);
    out_->Bool(m.Bool("skin", false));
    if (nonessential_) {
      out_->Colour(m.Colour("color", 0x9b9b9bff));
      if (Has42(form_)) {
        out_->String(m.String("icon"));
        out_->Bool(m.Bool("visible", true));
      }
    }
  }
}

void Writer::Slots() {
  const TJSONArray* slots = ArrayOf(root_.GetValue("slots"), "slots");
  const std::size_t count = slots ? slots->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("slots", i);
    const TJSONObject* object = ObjectOf(Item(*slots, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    slots_.Add(name);
    IndexOfName(bones_, m, "bone", "bone");
    out_->Colour(m.Colour("color", 0xffffffff));
    if (const auto dark = m.String("dark"))
      out_->Int(static_cast<std::int32_t>(Members::ParseColour(*dark, At(where, "dark")) >> 8));
    else
      out_->Int(-1);
    Ref(m.String("attachment"));
    V(EnumOf(kBlend, m, "blend", "normal"));
    if (nonessential_ && Has42(form_)) out_->Bool(m.Bool("visible", true));
  }
}

// The constraints' common start: name, order, and (before 4.2) the skin flag.
void Writer::Ik() {
  const TJSONArray* list = ArrayOf(root_.GetValue("ik"), "ik");
  const std::size_t count = list ? list->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("ik", i);
    const TJSONObject* object = ObjectOf(Item(*list, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    ik_.Add(name);
    V(static_cast<std::size_t>(m.Int("order", 0)));
    const bool skin = m.Bool("skin", false);
    if (!Has42(form_)) out_->Bool(skin);
    NameList(bones_, m, "bones", "bone");
    IndexOfName(bones_, m, "target", "bone");
    const float mix = m.Float("mix", 1), softness = m.Float("softness", 0);
    const bool bend = m.Bool("bendPositive", true), compress = m.Bool("compress", false),
               stretch = m.Bool("stretch", false), uniform = m.Bool("uniform", false);
    if (Has42(form_)) {
      std::uint8_t flags = (skin ? 1 : 0) | (bend ? 2 : 0) | (compress ? 4 : 0) |
                           (stretch ? 8 : 0) | (uniform ? 16 : 0);
      if (Set(mix)) flags |= mix == 1 ? 32 : 32 | 64;
      if (Set(softness)) flags |= 128;
      out_->Byte(flags);
      if ((flags & 64) != 0) F(mix);
      if (Set(softness)) F(softness);
    } else {
      F(mix);
      F(softness);
      out_->Byte(bend ? 1 : 0xff);
      out_->Bool(compress);
      out_->Bool(stretch);
      out_->Bool(uniform);
    }
  }
}

void Writer::Transform() {
  static constexpr std::string_view kOffsets[] = {"rotation", "x",      "y",
                                                  "scaleX",   "scaleY", "shearY"};
  const TJSONArray* list = ArrayOf(root_.GetValue("transform"), "transform");
  const std::size_t count = list ? list->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("transform", i);
    const TJSONObject* object = ObjectOf(Item(*list, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    transform_.Add(name);
    V(static_cast<std::size_t>(m.Int("order", 0)));
    const bool skin = m.Bool("skin", false);
    if (!Has42(form_)) out_->Bool(skin);
    NameList(bones_, m, "bones", "bone");
    IndexOfName(bones_, m, "target", "bone");
    const bool local = m.Bool("local", false), relative = m.Bool("relative", false);
    float offsets[6], mixes[6];
    for (int b = 0; b < 6; ++b) offsets[b] = m.Float(kOffsets[b], 0);
    mixes[0] = m.Float("mixRotate", 1);
    mixes[1] = m.Float("mixX", 1);
    mixes[2] = m.Float("mixY", mixes[1]);
    mixes[3] = m.Float("mixScaleX", 1);
    mixes[4] = m.Float("mixScaleY", mixes[3]);
    mixes[5] = m.Float("mixShearY", 1);
    if (Has42(form_)) {
      std::uint8_t flags = (skin ? 1 : 0) | (local ? 2 : 0) | (relative ? 4 : 0);
      for (int b = 0; b < 5; ++b)
        if (Set(offsets[b])) flags |= static_cast<std::uint8_t>(8 << b);
      out_->Byte(flags);
      for (int b = 0; b < 5; ++b)
        if (Set(offsets[b])) F(offsets[b]);
      std::uint8_t flags2 = Set(offsets[5]) ? 1 : 0;
      for (int b = 0; b < 6; ++b)
        if (Set(mixes[b])) flags2 |= static_cast<std::uint8_t>(2 << b);
      out_->Byte(flags2);
      if (Set(offsets[5])) F(offsets[5]);
      for (int b = 0; b < 6; ++b)
        if (Set(mixes[b])) F(mixes[b]);
    } else {
      out_->Bool(local);
      out_->Bool(relative);
      for (const float offset : offsets) F(offset);
      for (const float mix : mixes) F(mix);
    }
  }
}

void Writer::Path() {
  const TJSONArray* list = ArrayOf(root_.GetValue("path"), "path");
  const std::size_t count = list ? list->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("path", i);
    const TJSONObject* object = ObjectOf(Item(*list, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    path_.Add(name);
    V(static_cast<std::size_t>(m.Int("order", 0)));
    out_->Bool(m.Bool("skin", false));
    NameList(bones_, m, "bones", "bone");
    IndexOfName(slots_, m, "target", "slot");
    const std::size_t position = EnumOf(kPositionMode, m, "positionMode", "percent");
    const std::size_t spacing = EnumOf(kSpacingMode, m, "spacingMode", "length");
    const std::size_t rotate = EnumOf(kRotateMode, m, "rotateMode", "tangent");
    const float rotation = m.Float("rotation", 0);
    if (Has42(form_)) {
      out_->Byte(static_cast<std::uint8_t>(position | spacing << 1 | rotate << 3 |
                                           (Set(rotation) ? 128 : 0)));
      if (Set(rotation)) F(rotation);
    } else {
      V(position);
      V(spacing);
      V(rotate);
      F(rotation);
    }
    F(m.Float("position", 0));
    F(m.Float("spacing", 0));
    const float mixX = m.Float("mixX", 1);
    F(m.Float("mixRotate", 1));
    F(mixX);
    F(m.Float("mixY", mixX));
  }
}

void Writer::Physics() {
  static constexpr std::string_view kOffsets[] = {"x", "y", "rotate", "scaleX", "shearX"};
  static constexpr std::string_view kGlobals[] = {
      "inertiaGlobal", "strengthGlobal", "dampingGlobal", "massGlobal",
      "windGlobal",    "gravityGlobal",  "mixGlobal"};
  const TJSONArray* list = ArrayOf(root_.GetValue("physics"), "physics");
  const std::size_t count = list ? list->Count() : 0;
  V(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = At("physics", i);
    const TJSONObject* object = ObjectOf(Item(*list, i), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    const std::string_view name = m.Required("name");
    out_->String(name);
    physics_.Add(name);
    V(static_cast<std::size_t>(m.Int("order", 0)));
    IndexOfName(bones_, m, "bone", "bone");
    float offsets[5];
    for (int b = 0; b < 5; ++b) offsets[b] = m.Float(kOffsets[b], 0);
    const float limit = m.Float("limit", 5000);
    const double mass = m.Double("mass", 1);
    const double fps = m.Double("fps", 60);
    if (!(fps >= 1 && fps <= 255)) Refuse(At(where, "fps"), "not 1 to 255 steps a second");
    std::uint8_t flags = m.Bool("skin", false) ? 1 : 0;
    for (int b = 0; b < 5; ++b)
      if (Set(offsets[b])) flags |= static_cast<std::uint8_t>(2 << b);
    if (limit != 5000) flags |= 64;
    if (mass != 1) flags |= 128;
    out_->Byte(flags);
    for (int b = 0; b < 5; ++b)
      if (Set(offsets[b])) F(offsets[b]);
    if (limit != 5000) F(limit);
    out_->Byte(static_cast<std::uint8_t>(std::lround(fps)));
    F(m.Float("inertia", 1));
    F(m.Float("strength", 100));
    F(m.Float("damping", 1));
    if (mass != 1) F(static_cast<float>(1 / mass));
    F(m.Float("wind", 0));
    F(m.Float("gravity", 0));
    std::uint8_t flags2 = 0;
    for (int b = 0; b < 7; ++b)
      if (m.Bool(kGlobals[b], false)) flags2 |= static_cast<std::uint8_t>(1 << b);
    const float mix = m.Float("mix", 1);
    if (mix != 1) flags2 |= 128;
    out_->Byte(flags2);
    if (mix != 1) F(mix);
  }
}

void Writer::Skins() {
  const TJSONArray* skins = ArrayOf(root_.GetValue("skins"), "skins");
  const std::size_t count = skins ? skins->Count() : 0;
  std::vector<std::pair<const TJSONObject*, std::string>> others;
  std::string defaultWhere;
  for (std::size_t i = 0; i < count; ++i) {
    std::string where = At("skins", i);
    const TJSONObject* skin = ObjectOf(Item(*skins, i), where);
    if (skin == nullptr) Refuse(where, "not an object");
    const std::string_view name = Members(*skin, where).Required("name");
    // The binary's default skin holds attachments only: a skin named
    // "default" with bones, constraints or a colour of its own is written as
    // a named skin, which keeps them.
    const bool plain = skin->GetValue("bones") == nullptr && skin->GetValue("ik") == nullptr &&
                       skin->GetValue("transform") == nullptr &&
                       skin->GetValue("path") == nullptr && skin->GetValue("physics") == nullptr &&
                       skin->GetValue("color") == nullptr;
    if (name == "default" && defaultSkin_ == nullptr && plain) {
      defaultSkin_ = skin;
      defaultWhere = where;
    } else {
      others.emplace_back(skin, std::move(where));
    }
  }
  // The binary form has no default skin without attachments (its reader
  // gives none for a count of 0), so the other skins' indices start at 0.
  const TJSONObject* defaultSlots = defaultSkin_ ? ObjectOf(defaultSkin_->GetValue("attachments"),
                                                            At(defaultWhere, "attachments"))
                                                 : nullptr;
  const std::size_t defaultCount = defaultSlots ? defaultSlots->Count() : 0;
  if (defaultCount > 0) skins_.Add("default");
  for (const auto& [skin, where] : others) skins_.Add(Members(*skin, where).Required("name"));

  V(defaultCount);
  if (defaultCount > 0) SkinAttachments(Members(*defaultSkin_, defaultWhere), defaultCount);
  V(others.size());
  for (const auto& [skin, where] : others) {
    const Members m(*skin, where);
    const std::string_view name = m.Required("name");
    if (Has42(form_))
      out_->String(name);
    else
      Ref(name);
    if (nonessential_ && Has42(form_)) out_->Colour(m.Colour("color", 0xfe9e4fff));
    NameList(bones_, m, "bones", "bone");
    NameList(ik_, m, "ik", "IK constraint");
    NameList(transform_, m, "transform", "transform constraint");
    NameList(path_, m, "path", "path constraint");
    if (Has42(form_)) NameList(physics_, m, "physics", "physics constraint");
    const TJSONObject* slots = ObjectOf(m.Value("attachments"), At(where, "attachments"));
    const std::size_t slotCount = slots ? slots->Count() : 0;
    V(slotCount);
    if (slotCount > 0) SkinAttachments(m, slotCount);
  }
}

void Writer::SkinAttachments(const Members& skin, std::size_t) {
  const std::string where = At(skin.Where(), "attachments");
  const TJSONObject* slots = ObjectOf(skin.Value("attachments"), where);
  for (const TJSONPair& pair : *slots) {
    const std::string_view slotName = pair.JsonString().Text();
    const std::string slotWhere = At(where, slotName);
    const std::size_t slot = Lookup(slots_, slotName, slotWhere, "slot");
    V(slot);
    const TJSONObject* keys = ObjectOf(pair.JsonValue(), slotWhere);
    if (keys == nullptr) Refuse(slotWhere, "not an object");
    V(keys->Count());
    for (const TJSONPair& key : *keys) {
      const std::string keyWhere = At(slotWhere, key.JsonString().Text());
      const TJSONObject* attachment = ObjectOf(key.JsonValue(), keyWhere);
      if (attachment == nullptr) Refuse(keyWhere, "not an object");
      Ref(key.JsonString().Text());
      Attachment(*attachment, key.JsonString().Text(), slot, keyWhere);
    }
  }
}

void Writer::Sequence(const Members& attachment) {
  const std::string where = At(attachment.Where(), "sequence");
  const TJSONObject* object = ObjectOf(attachment.Value("sequence"), where);
  if (object == nullptr) Refuse(where, "not an object");
  const Members m(*object, where);
  V(static_cast<std::size_t>(m.Int("count", 0)));
  V(static_cast<std::size_t>(m.Int("start", 1)));
  V(static_cast<std::size_t>(m.Int("digits", 0)));
  V(static_cast<std::size_t>(m.Int("setup", 0)));
}

void Writer::Vertices(const Members& m, const TJSONArray& vertices, std::size_t vertexCount,
                      bool weighted) {
  const std::string where = At(m.Where(), "vertices");
  if (Has42(form_))
    V(vertexCount);
  else
    out_->Bool(weighted);
  if (!weighted) {
    for (std::size_t i = 0; i < vertexCount * 2; ++i)
      F(static_cast<float>(NumberAt(*Item(vertices, i), where, i)));
    return;
  }
  std::size_t at = 0;
  const auto next = [&]() -> double {
    if (at >= vertices.Count()) Refuse(where, "fewer weighted vertices than the vertex count");
    const double value = NumberAt(*Item(vertices, at), where, at);
    ++at;
    return value;
  };
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const double bones = next();
    if (!(bones >= 0 && bones <= vertices.Count())) Refuse(where, "a bad bone count");
    V(static_cast<std::size_t>(bones));
    for (std::size_t b = 0; b < static_cast<std::size_t>(bones); ++b) {
      const double bone = next();
      if (!(bone >= 0 && bone < static_cast<double>(bones_.Size())))
        Refuse(At(where, at - 1), "no bone of that index");
      V(static_cast<std::size_t>(bone));
      F(static_cast<float>(next()));
      F(static_cast<float>(next()));
      F(static_cast<float>(next()));
    }
  }
  if (at != vertices.Count()) Refuse(where, "more weighted vertices than the vertex count");
}

void Writer::Indices(const TJSONArray& array, const std::string& where, bool shorts, bool counted) {
  if (counted) V(array.Count());
  for (std::size_t i = 0; i < array.Count(); ++i) {
    const double value = NumberAt(*Item(array, i), where, i);
    if (!(value >= 0 && value <= (shorts ? 65535.0 : 4294967295.0)))
      Refuse(At(where, i), "out of range");
    if (shorts)
      out_->Short(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    else
      out_->Varint(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
}

void Writer::Attachment(const TJSONObject& map, std::string_view key, std::size_t,
                        const std::string& where) {
  const Members m(map, where);
  const std::string_view typeName = m.String("type").value_or("region");
  const auto typeIndex = IndexOf(kAttachmentType, typeName);
  if (!typeIndex)
    Refuse(At(where, "type"), "unknown attachment type \"" + std::string(typeName) + "\"");
  const auto type = static_cast<std::uint8_t>(*typeIndex);
  const std::string_view name = m.String("name").value_or(key);
  const std::string_view path = m.String("path").value_or(name);
  const std::uint32_t colour = m.Colour("color", 0xffffffff);
  const TJSONValue* sequenceValue = m.Value("sequence");
  const bool sequence = Has41(form_) && sequenceValue != nullptr &&
                        sequenceValue->Kind() != JsonKind::Null;
  const auto sequence41 = [&] {
    if (!Has41(form_)) return;
    out_->Bool(sequence);
    if (sequence) Sequence(m);
  };
  const auto vertexList = [&](std::size_t vertexCount, bool& weighted) -> const TJSONArray& {
    const TJSONArray* vertices = ArrayOf(m.Value("vertices"), At(where, "vertices"));
    if (vertices == nullptr) Refuse(At(where, "vertices"), "missing");
    weighted = vertices->Count() != vertexCount * 2;
    return *vertices;
  };
  const auto editorColour = [&] {
    if (nonessential_) out_->Colour(m.Colour("color", EditorColour(type)));
  };
  const auto vertexCountOf = [&] {
    const std::int32_t count = m.Int("vertexCount", 0);
    if (count < 0) Refuse(At(where, "vertexCount"), "negative");
    return static_cast<std::size_t>(count);
  };

  std::uint8_t flags = type;
  if (Has42(form_)) {
    if (name != key) flags |= 8;
  } else {
    Ref(name != key ? std::optional(name) : std::nullopt);
    out_->Byte(type);
  }
  switch (type) {
    case 0: {  // region
      const float rotation = m.Float("rotation", 0);
      if (Has42(form_)) {
        if (path != name) flags |= 16;
        if (colour != 0xffffffff) flags |= 32;
        if (sequence) flags |= 64;
        if (Set(rotation)) flags |= 128;
        out_->Byte(flags);
        if (name != key) Ref(name);
        if (path != name) Ref(path);
        if (colour != 0xffffffff) out_->Colour(colour);
        if (sequence) Sequence(m);
        if (Set(rotation)) F(rotation);
      } else {
        Ref(path != name ? std::optional(path) : std::nullopt);
        F(rotation);
      }
      F(m.Float("x", 0));
      F(m.Float("y", 0));
      F(m.Float("scaleX", 1));
      F(m.Float("scaleY", 1));
      F(m.Float("width", 32));
      F(m.Float("height", 32));
      if (!Has42(form_)) {
        out_->Colour(colour);
        sequence41();
      }
      break;
    }
    case 1:    // bounding box
    case 6: {  // clipping
      const std::size_t vertexCount = vertexCountOf();
      bool weighted;
      const TJSONArray& vertices = vertexList(vertexCount, weighted);
      if (Has42(form_)) {
        out_->Byte(flags | (weighted ? 16 : 0));
        if (name != key) Ref(name);
      }
      if (type == 6) {
        if (!m.Has("end")) Refuse(At(where, "end"), "missing: the binary form needs an end slot");
        IndexOfName(slots_, m, "end", "slot");
      }
      if (!Has42(form_)) V(vertexCount);
      Vertices(m, vertices, vertexCount, weighted);
      editorColour();
      break;
    }
    case 2: {  // mesh
      const std::string uvsWhere = At(where, "uvs");
      const TJSONArray* uvs = ArrayOf(m.Value("uvs"), uvsWhere);
      if (uvs == nullptr) Refuse(uvsWhere, "missing");
      const std::size_t vertexCount = uvs->Count() / 2;
      bool weighted;
      const TJSONArray& vertices = vertexList(vertexCount, weighted);
      const TJSONArray* triangles = ArrayOf(m.Value("triangles"), At(where, "triangles"));
      if (triangles == nullptr) Refuse(At(where, "triangles"), "missing");
      const std::int32_t hull = m.Int("hull", 0);
      const auto writeUvs = [&] {
        for (std::size_t i = 0; i < vertexCount * 2; ++i)
          F(static_cast<float>(NumberAt(*Item(*uvs, i), uvsWhere, i)));
      };
      if (Has42(form_)) {
        // 4.2 stores no triangle count: its reader takes the one a hull
        // and the vertices inside it give.
        const std::int64_t expected = (2 * static_cast<std::int64_t>(vertexCount) - hull - 2) * 3;
        if (static_cast<std::int64_t>(triangles->Count()) != expected)
          Refuse(At(where, "triangles"), std::to_string(triangles->Count()) +
                                             " indices where the hull and vertices give " +
                                             std::to_string(expected));
        if (path != name) flags |= 16;
        if (colour != 0xffffffff) flags |= 32;
        if (sequence) flags |= 64;
        if (weighted) flags |= 128;
        out_->Byte(flags);
        if (name != key) Ref(name);
        if (path != name) Ref(path);
        if (colour != 0xffffffff) out_->Colour(colour);
        if (sequence) Sequence(m);
        V(static_cast<std::size_t>(hull));
        Vertices(m, vertices, vertexCount, weighted);
        writeUvs();
        Indices(*triangles, At(where, "triangles"), false, false);
      } else {
        Ref(path != name ? std::optional(path) : std::nullopt);
        out_->Colour(colour);
        V(vertexCount);
        writeUvs();
        Indices(*triangles, At(where, "triangles"), true, true);
        Vertices(m, vertices, vertexCount, weighted);
        V(static_cast<std::size_t>(hull));
        sequence41();
      }
      if (nonessential_) {
        const TJSONArray* edges = ArrayOf(m.Value("edges"), At(where, "edges"));
        if (edges)
          Indices(*edges, At(where, "edges"), !Has42(form_), true);
        else
          V(0);
        F(m.Float("width", 0));
        F(m.Float("height", 0));
      }
      break;
    }
    case 3: {  // linked mesh
      const bool timelines = m.Bool(Has41(form_) ? "timelines" : "deform", true);
      const std::optional<std::string_view> skin = m.String("skin");
      const std::string_view parent = m.Required("parent");
      if (Has42(form_)) {
        if (path != name) flags |= 16;
        if (colour != 0xffffffff) flags |= 32;
        if (sequence) flags |= 64;
        if (timelines) flags |= 128;
        out_->Byte(flags);
        if (name != key) Ref(name);
        if (path != name) Ref(path);
        if (colour != 0xffffffff) out_->Colour(colour);
        if (sequence) Sequence(m);
        V(Lookup(skins_, skin.value_or("default"), At(where, "skin"), "skin"));
        Ref(parent);
      } else {
        Ref(path != name ? std::optional(path) : std::nullopt);
        out_->Colour(colour);
        if (skin) Lookup(skins_, *skin, At(where, "skin"), "skin");
        Ref(skin);
        Ref(parent);
        out_->Bool(timelines);
        sequence41();
      }
      if (nonessential_) {
        F(m.Float("width", 0));
        F(m.Float("height", 0));
      }
      break;
    }
    case 4: {  // path
      const std::size_t vertexCount = vertexCountOf();
      bool weighted;
      const TJSONArray& vertices = vertexList(vertexCount, weighted);
      const bool closed = m.Bool("closed", false), constantSpeed = m.Bool("constantSpeed", true);
      if (Has42(form_)) {
        out_->Byte(flags | (closed ? 16 : 0) | (constantSpeed ? 32 : 0) | (weighted ? 64 : 0));
        if (name != key) Ref(name);
      } else {
        out_->Bool(closed);
        out_->Bool(constantSpeed);
        V(vertexCount);
      }
      Vertices(m, vertices, vertexCount, weighted);
      const TJSONArray* lengths = ArrayOf(m.Value("lengths"), At(where, "lengths"));
      for (std::size_t i = 0; i < vertexCount / 3; ++i)
        F(lengths && i < lengths->Count()
              ? static_cast<float>(NumberOf(*Item(*lengths, i), At(At(where, "lengths"), i)))
              : 0.0f);
      editorColour();
      break;
    }
    case 5: {  // point
      if (Has42(form_)) {
        out_->Byte(flags);
        if (name != key) Ref(name);
      }
      F(m.Float("rotation", 0));
      F(m.Float("x", 0));
      F(m.Float("y", 0));
      editorColour();
      break;
    }
  }
}

void Writer::Events() {
  const TJSONObject* events = ObjectOf(root_.GetValue("events"), "events");
  V(events ? events->Count() : 0);
  if (events == nullptr) return;
  for (const TJSONPair& pair : *events) {
    const std::string_view name = pair.JsonString().Text();
    const std::string where = At("events", name);
    const TJSONObject* object = ObjectOf(pair.JsonValue(), where);
    if (object == nullptr) Refuse(where, "not an object");
    const Members m(*object, where);
    if (Has42(form_))
      out_->String(name);
    else
      Ref(name);
    events_.Add(name);
    EventData data;
    data.intValue = m.Int("int", 0);
    data.floatValue = m.Float("float", 0);
    data.stringValue = m.String("string").value_or("");
    out_->Varint(data.intValue, false);
    F(data.floatValue);
    out_->String(data.stringValue);
    const std::optional<std::string_view> audio = m.String("audio");
    out_->String(audio);
    data.audio = audio && !audio->empty();
    if (data.audio) {
      F(m.Float("volume", 1));
      F(m.Float("balance", 0));
    }
    eventData_.push_back(data);
  }
}

std::size_t Writer::Beziers(const TJSONArray& keys, const std::string& where,
                            std::size_t channels) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < keys.Count(); ++i)
    if (const TJSONObject* key = &KeyAt(keys, i, where))
      if (const TJSONValue* curve = key->GetValue("curve"); curve && curve->IsArray())
        count += channels;
  return count;
}

void Writer::BezierNumbers(const Members& key, std::size_t channels) {
  // Only called for a curve that is an array.
  const auto* curve = static_cast<const TJSONArray*>(key.Value("curve"));
  if (curve->Count() < channels * 4)
    Refuse(At(key.Where(), "curve"), std::to_string(curve->Count()) + " numbers where its " +
                                         std::to_string(channels) + " values need " +
                                         std::to_string(channels * 4));
  for (std::size_t i = 0; i < channels * 4; ++i)
    F(static_cast<float>(
        NumberOf(*Item(*curve, i), [&] { return At(At(key.Where(), "curve"), i); })));
}

void Writer::Curve(const Members& key, std::size_t channels) {
  const TJSONValue* curve = key.Value("curve");
  if (curve == nullptr) {
    out_->Byte(kCurveLinear);
  } else if (curve->IsArray()) {
    out_->Byte(kCurveBezier);
    BezierNumbers(key, channels);
  } else if (curve->Kind() == JsonKind::String &&
             static_cast<const TJSONString*>(curve)->Text() == "stepped") {
    out_->Byte(kCurveStepped);
  } else {
    // The JSON readers take any other curve as linear.
    out_->Byte(kCurveLinear);
  }
}

void Writer::CurveKeys(const TJSONArray& keys, const std::string& where,
                       std::span<const Channel> channels) {
  V(keys.Count());
  V(Beziers(keys, where, channels.size()));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    float values[7];
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const Channel& channel = channels[c];
      values[c] =
          key.Float(channel.name, channel.sameAs >= 0 ? values[channel.sameAs] : channel.fallback);
      F(values[c]);
    }
    if (i > 0) Curve(Members(KeyAt(keys, i - 1, where), where, i - 1), channels.size());
  }
}

void Writer::ColourKeys(const TJSONArray& keys, const std::string& where, int light, int dark) {
  V(keys.Count());
  V(Beziers(keys, where, static_cast<std::size_t>(light + dark)));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    const auto bytes = [&](std::string_view member, int count) {
      const auto rgba = Members::TryColour(key.Required(member));
      if (!rgba) Refuse(At(key.Where(), member), "not a colour");
      for (int c = 0; c < count; ++c) out_->Byte(static_cast<std::uint8_t>(*rgba >> (24 - 8 * c)));
    };
    bytes(dark > 0 ? "light" : "color", light);
    if (dark > 0) bytes("dark", dark);
    if (i > 0)
      Curve(Members(KeyAt(keys, i - 1, where), where, i - 1),
            static_cast<std::size_t>(light + dark));
  }
}

std::size_t Writer::SlotTimelines(const Members& a) {
  const std::string where = At(a.Where(), "slots");
  const TJSONObject* slots = ObjectOf(a.Value("slots"), where);
  V(slots ? slots->Count() : 0);
  if (slots == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& pair : *slots) {
    const std::string slotWhere = At(where, pair.JsonString().Text());
    V(Lookup(slots_, pair.JsonString().Text(), slotWhere, "slot"));
    const TJSONObject* map = ObjectOf(pair.JsonValue(), slotWhere);
    if (map == nullptr) Refuse(slotWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *map) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(slotWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && IndexOf(kSlotTimeline, timeline.JsonString().Text()))
        ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *map) {
      const std::string at = At(slotWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = IndexOf(kSlotTimeline, timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      switch (*type) {
        case kAttachment:
          V(keys->Count());
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            Ref(key.String("name"));
          }
          break;
        case kAlpha: {
          V(keys->Count());
          V(Beziers(*keys, at, 1));
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            const double value = key.Double("value", 0);
            out_->Byte(static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
            if (i > 0) Curve(Members(KeyAt(*keys, i - 1, at), at, i - 1), 1);
          }
          break;
        }
        case kRgba: ColourKeys(*keys, at, 4, 0); break;
        case kRgb: ColourKeys(*keys, at, 3, 0); break;
        case kRgba2: ColourKeys(*keys, at, 4, 3); break;
        case kRgb2: ColourKeys(*keys, at, 3, 3); break;
      }
    }
  }
  return timelines;
}

std::size_t Writer::BoneTimelines(const Members& a) {
  static constexpr Channel kValue0[] = {{"value", 0}};
  static constexpr Channel kValue1[] = {{"value", 1}};
  static constexpr Channel kXY0[] = {{"x", 0}, {"y", 0}};
  static constexpr Channel kXY1[] = {{"x", 1}, {"y", 1}};
  const std::string where = At(a.Where(), "bones");
  const TJSONObject* bones = ObjectOf(a.Value("bones"), where);
  V(bones ? bones->Count() : 0);
  if (bones == nullptr) return 0;
  std::size_t timelines = 0;
  const std::size_t known = Has42(form_) ? std::size(kBoneTimeline) : kBoneInherit;
  const auto typeOf = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < known; ++i)
      if (kBoneTimeline[i] == name) return i;
    return std::nullopt;
  };
  for (const TJSONPair& pair : *bones) {
    const std::string boneWhere = At(where, pair.JsonString().Text());
    V(Lookup(bones_, pair.JsonString().Text(), boneWhere, "bone"));
    const TJSONObject* map = ObjectOf(pair.JsonValue(), boneWhere);
    if (map == nullptr) Refuse(boneWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *map) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(boneWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && typeOf(timeline.JsonString().Text())) ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *map) {
      const std::string at = At(boneWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = typeOf(timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      switch (*type) {
        case kBoneInherit:
          V(keys->Count());
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            out_->Byte(static_cast<std::uint8_t>(EnumOf(kInherit, key, "inherit", "normal")));
          }
          break;
        case 1:
        case 7: CurveKeys(*keys, at, kXY0); break;
        case 4: CurveKeys(*keys, at, kXY1); break;
        case 5:
        case 6: CurveKeys(*keys, at, kValue1); break;
        default: CurveKeys(*keys, at, kValue0); break;
      }
    }
  }
  return timelines;
}

std::size_t Writer::IkTimelines(const Members& a) {
  const std::string where = At(a.Where(), "ik");
  const TJSONObject* map = ObjectOf(a.Value("ik"), where);
  std::size_t count = 0;
  if (map)
    for (const TJSONPair& pair : *map) {
      const TJSONArray* keys = ArrayOf(pair.JsonValue(), At(where, pair.JsonString().Text()));
      if (keys && keys->Count() > 0) ++count;
    }
  V(count);
  if (count == 0) return 0;
  for (const TJSONPair& pair : *map) {
    const std::string at = At(where, pair.JsonString().Text());
    const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
    if (!keys || keys->Count() == 0) continue;
    V(Lookup(ik_, pair.JsonString().Text(), at, "IK constraint"));
    V(keys->Count());
    V(Beziers(*keys, at, 2));
    for (std::size_t i = 0; i < keys->Count(); ++i) {
      const Members key(KeyAt(*keys, i, at), at, i);
      const float time = key.Float("time", 0), mix = key.Float("mix", 1),
                  softness = key.Float("softness", 0);
      const bool bend = key.Bool("bendPositive", true), compress = key.Bool("compress", false),
                 stretch = key.Bool("stretch", false);
      if (Has42(form_)) {
        std::uint8_t flags = (Set(mix) ? 1 : 0) | (Set(mix) && mix != 1 ? 2 : 0) |
                             (Set(softness) ? 4 : 0) | (bend ? 8 : 0) | (compress ? 16 : 0) |
                             (stretch ? 32 : 0);
        std::optional<Members> previous;
        if (i > 0) {
          previous.emplace(KeyAt(*keys, i - 1, at), at, i - 1);
          const TJSONValue* curve = previous->Value("curve");
          if (curve && curve->IsArray())
            flags |= 128;
          else if (curve && curve->Kind() == JsonKind::String &&
                   static_cast<const TJSONString*>(curve)->Text() == "stepped")
            flags |= 64;
        }
        out_->Byte(flags);
        F(time);
        if ((flags & 2) != 0) F(mix);
        if ((flags & 4) != 0) F(softness);
        if ((flags & 128) != 0) BezierNumbers(*previous, 2);
      } else {
        F(time);
        F(mix);
        F(softness);
        if (i > 0) Curve(Members(KeyAt(*keys, i - 1, at), at, i - 1), 2);
        out_->Byte(bend ? 1 : 0xff);
        out_->Bool(compress);
        out_->Bool(stretch);
      }
    }
  }
  return count;
}

std::size_t Writer::TransformTimelines(const Members& a) {
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1},         {"mixY", 1, 1},
                                       {"mixScaleX", 1}, {"mixScaleY", 1, 3}, {"mixShearY", 1}};
  const std::string where = At(a.Where(), "transform");
  const TJSONObject* map = ObjectOf(a.Value("transform"), where);
  std::size_t count = 0;
  if (map)
    for (const TJSONPair& pair : *map) {
      const TJSONArray* keys = ArrayOf(pair.JsonValue(), At(where, pair.JsonString().Text()));
      if (keys && keys->Count() > 0) ++count;
    }
  V(count);
  if (count == 0) return 0;
  for (const TJSONPair& pair : *map) {
    const std::string at = At(where, pair.JsonString().Text());
    const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
    if (!keys || keys->Count() == 0) continue;
    V(Lookup(transform_, pair.JsonString().Text(), at, "transform constraint"));
    CurveKeys(*keys, at, kMixes);
  }
  return count;
}

std::size_t Writer::PathTimelines(const Members& a) {
  static constexpr Channel kValue[] = {{"value", 0}};
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1}, {"mixY", 1, 1}};
  const std::string where = At(a.Where(), "path");
  const TJSONObject* map = ObjectOf(a.Value("path"), where);
  V(map ? map->Count() : 0);
  if (map == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& pair : *map) {
    const std::string pathWhere = At(where, pair.JsonString().Text());
    V(Lookup(path_, pair.JsonString().Text(), pathWhere, "path constraint"));
    const TJSONObject* constraint = ObjectOf(pair.JsonValue(), pathWhere);
    if (constraint == nullptr) Refuse(pathWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *constraint) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(pathWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && IndexOf(kPathTimeline, timeline.JsonString().Text()))
        ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *constraint) {
      const std::string at = At(pathWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = IndexOf(kPathTimeline, timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      if (*type == 2)
        CurveKeys(*keys, at, kMixes);
      else
        CurveKeys(*keys, at, kValue);
    }
  }
  return timelines;
}

std::size_t Writer::PhysicsTimelines(const Members& a) {
  static constexpr Channel kValue[] = {{"value", 0}};
  const std::string where = At(a.Where(), "physics");
  const TJSONObject* map = ObjectOf(a.Value("physics"), where);
  V(map ? map->Count() : 0);
  if (map == nullptr) return 0;
  std::size_t timelines = 0;
  const auto typeOf = [](std::string_view name) -> std::optional<std::size_t> {
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kPhysicsTimeline); ++i)
      if (kPhysicsTimeline[i] == name) return i;
    return std::nullopt;
  };
  for (const TJSONPair& pair : *map) {
    const std::string_view name = pair.JsonString().Text();
    const std::string constraintWhere = At(where, name);
    V(name.empty() ? 0 : Lookup(physics_, name, constraintWhere, "physics constraint") + 1);
    const TJSONObject* constraint = ObjectOf(pair.JsonValue(), constraintWhere);
    if (constraint == nullptr) Refuse(constraintWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *constraint) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(constraintWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && typeOf(timeline.JsonString().Text())) ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *constraint) {
      const std::string at = At(constraintWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = typeOf(timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      if (*type == kPhysicsReset) {
        V(keys->Count());
        for (std::size_t i = 0; i < keys->Count(); ++i)
          F(Members(KeyAt(*keys, i, at), at, i).Float("time", 0));
      } else {
        CurveKeys(*keys, at, kValue);
      }
    }
  }
  return timelines;
}

void Writer::DeformKeys(const TJSONArray& keys, const std::string& where) {
  V(keys.Count());
  V(Beziers(keys, where, 1));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    if (i > 0) Curve(Members(KeyAt(keys, i - 1, where), where, i - 1), 1);
    const TJSONValue* value = key.Value("vertices");
    if (value && !value->IsArray()) Refuse(At(key.Where(), "vertices"), "not an array");
    const auto* vertices = static_cast<const TJSONArray*>(value);
    if (vertices == nullptr || vertices->Count() == 0) {
      V(0);
      continue;
    }
    V(vertices->Count());
    const std::int32_t offset = key.Int("offset", 0);
    if (offset < 0) Refuse(At(key.Where(), "offset"), "negative");
    V(static_cast<std::size_t>(offset));
    for (std::size_t v = 0; v < vertices->Count(); ++v)
      F(static_cast<float>(
          NumberOf(*Item(*vertices, v), [&] { return At(At(key.Where(), "vertices"), v); })));
  }
}

std::size_t Writer::AttachmentTimelines(const Members& a) {
  const std::string_view member = Has41(form_) ? "attachments" : "deform";
  const std::string where = At(a.Where(), member);
  const TJSONObject* skins = ObjectOf(a.Value(member), where);
  V(skins ? skins->Count() : 0);
  if (skins == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& skinPair : *skins) {
    const std::string skinWhere = At(where, skinPair.JsonString().Text());
    V(Lookup(skins_, skinPair.JsonString().Text(), skinWhere, "skin"));
    const TJSONObject* slots = ObjectOf(skinPair.JsonValue(), skinWhere);
    if (slots == nullptr) Refuse(skinWhere, "not an object");
    V(slots->Count());
    for (const TJSONPair& slotPair : *slots) {
      const std::string slotWhere = At(skinWhere, slotPair.JsonString().Text());
      V(Lookup(slots_, slotPair.JsonString().Text(), slotWhere, "slot"));
      const TJSONObject* attachments = ObjectOf(slotPair.JsonValue(), slotWhere);
      if (attachments == nullptr) Refuse(slotWhere, "not an object");
      if (!Has41(form_)) {
        std::size_t count = 0;
        for (const TJSONPair& pair : *attachments)
          if (const TJSONArray* keys =
                  ArrayOf(pair.JsonValue(), At(slotWhere, pair.JsonString().Text()));
              keys && keys->Count() > 0)
            ++count;
        V(count);
        timelines += count;
        for (const TJSONPair& pair : *attachments) {
          const std::string at = At(slotWhere, pair.JsonString().Text());
          const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
          if (!keys || keys->Count() == 0) continue;
          Ref(pair.JsonString().Text());
          DeformKeys(*keys, at);
        }
        continue;
      }
      // 4.1 and 4.2 list one entry per timeline: an attachment with a deform
      // and a sequence timeline is named twice.
      std::size_t count = 0;
      for (const TJSONPair& pair : *attachments) {
        const TJSONObject* map =
            ObjectOf(pair.JsonValue(), At(slotWhere, pair.JsonString().Text()));
        if (map == nullptr) continue;
        for (const TJSONPair& timeline : *map) {
          const std::string_view type = timeline.JsonString().Text();
          const TJSONArray* keys = ArrayOf(timeline.JsonValue(), type);
          if (keys && keys->Count() > 0 && (type == "deform" || type == "sequence")) ++count;
        }
      }
      V(count);
      timelines += count;
      for (const TJSONPair& pair : *attachments) {
        const std::string attachmentWhere = At(slotWhere, pair.JsonString().Text());
        const TJSONObject* map = ObjectOf(pair.JsonValue(), attachmentWhere);
        if (map == nullptr) continue;
        for (const TJSONPair& timeline : *map) {
          const std::string_view type = timeline.JsonString().Text();
          const std::string at = At(attachmentWhere, type);
          const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
          if (!keys || keys->Count() == 0 || (type != "deform" && type != "sequence")) continue;
          Ref(pair.JsonString().Text());
          if (type == "deform") {
            out_->Byte(0);
            DeformKeys(*keys, at);
            continue;
          }
          out_->Byte(1);
          V(keys->Count());
          float lastDelay = 0;
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            const std::size_t mode = EnumOf(kSequenceMode, key, "mode", "hold");
            const std::int32_t index = key.Int("index", 0);
            out_->Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(index) << 4 | mode));
            lastDelay = key.Float("delay", lastDelay);
            F(lastDelay);
          }
        }
      }
    }
  }
  return timelines;
}

std::size_t Writer::DrawOrder(const Members& a) {
  const std::string where = At(a.Where(), "drawOrder");
  const TJSONArray* keys = ArrayOf(a.Value("drawOrder"), where);
  V(keys ? keys->Count() : 0);
  if (keys == nullptr || keys->Count() == 0) return 0;
  for (std::size_t i = 0; i < keys->Count(); ++i) {
    const Members key(KeyAt(*keys, i, where), where, i);
    F(key.Float("time", 0));
    const std::string at = At(key.Where(), "offsets");
    const TJSONArray* offsets = ArrayOf(key.Value("offsets"), at);
    V(offsets ? offsets->Count() : 0);
    if (offsets == nullptr) continue;
    for (std::size_t ii = 0; ii < offsets->Count(); ++ii) {
      const Members offset(KeyAt(*offsets, ii, at), at, ii);
      IndexOfName(slots_, offset, "slot", "slot");
      out_->Varint(offset.Int("offset", 0));
    }
  }
  return 1;
}

std::size_t Writer::EventKeys(const Members& a) {
  const std::string where = At(a.Where(), "events");
  const TJSONArray* keys = ArrayOf(a.Value("events"), where);
  V(keys ? keys->Count() : 0);
  if (keys == nullptr || keys->Count() == 0) return 0;
  for (std::size_t i = 0; i < keys->Count(); ++i) {
    const Members key(KeyAt(*keys, i, where), where, i);
    F(key.Float("time", 0));
    const std::size_t index =
        Lookup(events_, key.Required("name"), At(key.Where(), "name"), "event");
    V(index);
    const EventData& data = eventData_[index];
    out_->Varint(key.Int("int", data.intValue), false);
    F(key.Float("float", data.floatValue));
    const std::optional<std::string_view> text = key.String("string");
    if (!Has42(form_)) out_->Bool(text.has_value());
    if (text || Has42(form_)) out_->String(text);
    if (data.audio) {
      F(key.Float("volume", 1));
      F(key.Float("balance", 0));
    }
  }
  return 1;
}

void Writer::Animation(const TJSONObject& animation, const std::string& where) {
  const Members a(animation, where);
  Output* outer = out_;
  Output timelines;
  out_ = &timelines;
  std::size_t count = SlotTimelines(a);
  count += BoneTimelines(a);
  count += IkTimelines(a);
  count += TransformTimelines(a);
  count += PathTimelines(a);
  if (Has42(form_)) count += PhysicsTimelines(a);
  count += AttachmentTimelines(a);
  count += DrawOrder(a);
  count += EventKeys(a);
  out_ = outer;
  V(count);
  out_->Bytes().append(timelines.Bytes());
}

}  // namespace

void Write4x(const TJSONObject& root, Form form, Output& output) {
  Writer(root, form).Write(output);
}

}  // namespace morvane::binary
