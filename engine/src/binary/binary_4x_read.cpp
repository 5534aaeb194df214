// Morvane engine: the 4.0, 4.1 and 4.2 binary forms read into the tree of
// that version's JSON export. One pass over the file; the differences
// between the three versions are the only branches.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "binary/binary_4x.h"
#include "binary/skel.h"
#include "json_layout.h"
#include "morvane/errors.h"

namespace morvane::binary {

namespace {

using namespace bin4x;

// AddPair skips an empty name, as the model's other callers want; a name
// from the file may be empty (the JSON form names a physics timeline for
// every constraint ""), so such a member is appended here as AddPair
// appends.
void AddEmptyNamed(TJSONObject& object, TJSONValue* value) {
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
void AddNamed(TJSONObject& object, std::string_view name, TJSONValue* value) {
  if (name.empty())
    AddEmptyNamed(object, value);
  else
    object.AddPair(name, value);
}

// One value channel of a curve timeline's keys: its JSON name and the value
// the JSON reader takes when the key leaves it out. sameAs: the channel
// whose value is the default instead (a transform key's mixY is its mixX).
struct Channel {
  std::string_view name;
  float fallback = 0;
  int sameAs = -1;
};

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
      in_.Fail("string " + std::to_string(index - 1) + " does not exist (there are " +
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
  TJSONObject* Child(TJSONObject& parent, std::string_view name) {
    if (TJSONValue* value = parent.GetValue(name)) return static_cast<TJSONObject*>(value);
    TJSONObject* child = doc_.CreateObject();
    AddNamed(parent, name, child);
    return child;
  }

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
    TJSONObject* attachment;
    std::size_t at;
    std::size_t index;
    std::string_view name;
  };
  std::vector<LinkedSkin> linked_;
  void LinkedSkins();
};

TJSONObject* Reader::Skeleton(const Header& header) {
  TJSONObject* root = doc_.CreateObject();
  TJSONObject* skeleton = doc_.CreateObject();
  root->AddPair("skeleton", skeleton);
  if (header.hash && header.hash->size() == 8 && *header.hash != std::string(8, '\0'))
    skeleton->AddPair("hash", Text(HashText(*header.hash)));
  skeleton->AddPair("spine", Text(header.versionText));
  skeleton->AddPair("x", Number(F()));
  skeleton->AddPair("y", Number(F()));
  skeleton->AddPair("width", Number(F()));
  skeleton->AddPair("height", Number(F()));
  if (Has42(form_)) Put(*skeleton, "referenceScale", F(), 100);
  nonessential_ = in_.Bool();
  if (nonessential_) {
    skeleton->AddPair("fps", Number(F()));
    if (const auto images = in_.String()) skeleton->AddPair("images", Text(*images));
    if (const auto audio = in_.String()) skeleton->AddPair("audio", Text(*audio));
  }
  const std::size_t strings = Count("strings");
  strings_.reserve(strings);
  for (std::size_t i = 0; i < strings; ++i) strings_.push_back(in_.NonNullString("a string"));

  Bones(*root);
  Slots(*root);
  Ik(*root);
  Transform(*root);
  Path(*root);
  if (Has42(form_)) Physics(*root);

  TJSONArray* skins = doc_.CreateArray();
  if (TJSONObject* skin = Skin(true)) skins->AddElement(skin);
  const std::size_t count = Count("skins");
  for (std::size_t i = 0; i < count; ++i) skins->AddElement(Skin(false));
  if (skins->Count() > 0) root->AddPair("skins", skins);
  LinkedSkins();

  Events(*root);
  const std::size_t animations = Count("animations");
  if (animations > 0) {
    TJSONObject* map = doc_.CreateObject();
    for (std::size_t i = 0; i < animations; ++i) {
      const std::string_view name = in_.NonNullString("an animation's name");
      AddNamed(*map, name, Animation());
    }
    root->AddPair("animations", map);
  }
  return root;
}

TJSONArray* Reader::NameList(const std::vector<std::string_view>& list, std::string_view what) {
  const std::size_t count = Count(what);
  TJSONArray* names = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) names->AddElement(Text(Name(list, what)));
  return names;
}

void Reader::Bones(TJSONObject& root) {
  const std::size_t count = Count("bones", 34);
  if (count == 0) return;
  TJSONArray* bones = doc_.CreateArray();
  bones_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* bone = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("a bone's name");
    Unique(boneNames_, name, "bone");
    bone->AddPair("name", Text(name));
    if (i > 0) bone->AddPair("parent", Text(Name(bones_, "bone")));
    bones_.push_back(name);
    Put(*bone, "rotation", F(), 0);
    Put(*bone, "x", F(), 0);
    Put(*bone, "y", F(), 0);
    Put(*bone, "scaleX", F(), 1);
    Put(*bone, "scaleY", F(), 1);
    Put(*bone, "shearX", F(), 0);
    Put(*bone, "shearY", F(), 0);
    Put(*bone, "length", F(), 0);
    const std::size_t inherit = Has42(form_) ? in_.Byte()
                                             : static_cast<std::size_t>(in_.Count("", 0));
    const std::string_view mode = Enum(kInherit, inherit, "inheritance mode");
    if (inherit != 0) bone->AddPair(Has42(form_) ? "inherit" : "transform", Text(mode));
    PutBool(*bone, "skin", in_.Bool(), false);
    if (nonessential_) {
      const std::uint32_t colour = in_.Colour();
      if (colour != 0x9b9b9bff) bone->AddPair("color", Colour(colour));
      if (Has42(form_)) {
        if (const auto icon = in_.String()) bone->AddPair("icon", Text(*icon));
        PutBool(*bone, "visible", in_.Bool(), true);
      }
    }
    bones->AddElement(bone);
  }
  root.AddPair("bones", bones);
}

void Reader::Slots(TJSONObject& root) {
  const std::size_t count = Count("slots", 12);
  if (count == 0) return;
  TJSONArray* slots = doc_.CreateArray();
  slots_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* slot = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("a slot's name");
    Unique(slotNames_, name, "slot");
    slots_.push_back(name);
    slot->AddPair("name", Text(name));
    slot->AddPair("bone", Text(Name(bones_, "bone")));
    const std::uint32_t colour = in_.Colour();
    if (colour != 0xffffffff) slot->AddPair("color", Colour(colour));
    const std::int32_t dark = in_.Int();
    if (dark != -1) slot->AddPair("dark", Colour(static_cast<std::uint32_t>(dark), false));
    if (const auto attachment = Ref()) slot->AddPair("attachment", Text(*attachment));
    const std::size_t blend = in_.Count("", 0);
    if (blend != 0) slot->AddPair("blend", Text(Enum(kBlend, blend, "blend mode")));
    if (nonessential_ && Has42(form_)) PutBool(*slot, "visible", in_.Bool(), true);
    slots->AddElement(slot);
  }
  root.AddPair("slots", slots);
}

void Reader::Ik(TJSONObject& root) {
  const std::size_t count = Count("IK constraints", 4);
  if (count == 0) return;
  TJSONArray* list = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* ik = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("an IK constraint's name");
    ik_.push_back(name);
    ik->AddPair("name", Text(name));
    PutOrder(*ik);
    bool skin = false;
    if (!Has42(form_)) skin = in_.Bool();
    ik->AddPair("bones", NameList(bones_, "bone"));
    ik->AddPair("target", Text(Name(bones_, "bone")));
    float mix = 1, softness = 0;
    bool bendPositive = true, compress = false, stretch = false, uniform = false;
    if (Has42(form_)) {
      const std::uint8_t flags = in_.Byte();
      skin = (flags & 1) != 0;
      bendPositive = (flags & 2) != 0;
      compress = (flags & 4) != 0;
      stretch = (flags & 8) != 0;
      uniform = (flags & 16) != 0;
      mix = (flags & 32) == 0 ? 0 : (flags & 64) != 0 ? F() : 1;
      if ((flags & 128) != 0) softness = F();
    } else {
      mix = F();
      softness = F();
      bendPositive = in_.SignedByte() > 0;
      compress = in_.Bool();
      stretch = in_.Bool();
      uniform = in_.Bool();
    }
    PutBool(*ik, "skin", skin, false);
    Put(*ik, "mix", mix, 1);
    Put(*ik, "softness", softness, 0);
    PutBool(*ik, "bendPositive", bendPositive, true);
    PutBool(*ik, "compress", compress, false);
    PutBool(*ik, "stretch", stretch, false);
    PutBool(*ik, "uniform", uniform, false);
    list->AddElement(ik);
  }
  root.AddPair("ik", list);
}

void Reader::Transform(TJSONObject& root) {
  const std::size_t count = Count("transform constraints", 4);
  if (count == 0) return;
  TJSONArray* list = doc_.CreateArray();
  static constexpr std::string_view kOffsets[] = {"rotation", "x",      "y",
                                                  "scaleX",   "scaleY", "shearY"};
  static constexpr std::string_view kMixes[] = {"mixRotate", "mixX",      "mixY",
                                                "mixScaleX", "mixScaleY", "mixShearY"};
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* constraint = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("a transform constraint's name");
    transform_.push_back(name);
    constraint->AddPair("name", Text(name));
    PutOrder(*constraint);
    bool skin = false, local = false, relative = false;
    if (!Has42(form_)) skin = in_.Bool();
    constraint->AddPair("bones", NameList(bones_, "bone"));
    constraint->AddPair("target", Text(Name(bones_, "bone")));
    float offsets[6] = {}, mixes[6] = {};
    if (Has42(form_)) {
      const std::uint8_t flags = in_.Byte();
      skin = (flags & 1) != 0;
      local = (flags & 2) != 0;
      relative = (flags & 4) != 0;
      for (int b = 0; b < 5; ++b)
        if ((flags & (8 << b)) != 0) offsets[b] = F();
      const std::uint8_t flags2 = in_.Byte();
      if ((flags2 & 1) != 0) offsets[5] = F();
      for (int b = 0; b < 6; ++b)
        if ((flags2 & (2 << b)) != 0) mixes[b] = F();
    } else {
      local = in_.Bool();
      relative = in_.Bool();
      for (float& offset : offsets) offset = F();
      for (float& mix : mixes) mix = F();
    }
    PutBool(*constraint, "skin", skin, false);
    for (int b = 0; b < 6; ++b) Put(*constraint, kOffsets[b], offsets[b], 0);
    Put(*constraint, kMixes[0], mixes[0], 1);
    Put(*constraint, kMixes[1], mixes[1], 1);
    Put(*constraint, kMixes[2], mixes[2], mixes[1]);
    Put(*constraint, kMixes[3], mixes[3], 1);
    Put(*constraint, kMixes[4], mixes[4], mixes[3]);
    Put(*constraint, kMixes[5], mixes[5], 1);
    PutBool(*constraint, "local", local, false);
    PutBool(*constraint, "relative", relative, false);
    list->AddElement(constraint);
  }
  root.AddPair("transform", list);
}

void Reader::Path(TJSONObject& root) {
  const std::size_t count = Count("path constraints", 4);
  if (count == 0) return;
  TJSONArray* list = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* constraint = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("a path constraint's name");
    path_.push_back(name);
    constraint->AddPair("name", Text(name));
    PutOrder(*constraint);
    PutBool(*constraint, "skin", in_.Bool(), false);
    constraint->AddPair("bones", NameList(bones_, "bone"));
    constraint->AddPair("target", Text(Name(slots_, "slot")));
    std::size_t position, spacing, rotate;
    float rotation = 0;
    if (Has42(form_)) {
      const std::uint8_t flags = in_.Byte();
      position = flags & 1;
      spacing = (flags >> 1) & 3;
      rotate = (flags >> 3) & 3;
      if ((flags & 128) != 0) rotation = F();
    } else {
      position = in_.Count("", 0);
      spacing = in_.Count("", 0);
      rotate = in_.Count("", 0);
      rotation = F();
    }
    if (position != 1)
      constraint->AddPair("positionMode", Text(Enum(kPositionMode, position, "position mode")));
    if (spacing != 0)
      constraint->AddPair("spacingMode", Text(Enum(kSpacingMode, spacing, "spacing mode")));
    if (rotate != 0)
      constraint->AddPair("rotateMode", Text(Enum(kRotateMode, rotate, "rotate mode")));
    Put(*constraint, "rotation", rotation, 0);
    Put(*constraint, "position", F(), 0);
    Put(*constraint, "spacing", F(), 0);
    const float mixRotate = F(), mixX = F(), mixY = F();
    Put(*constraint, "mixRotate", mixRotate, 1);
    Put(*constraint, "mixX", mixX, 1);
    Put(*constraint, "mixY", mixY, mixX);
    list->AddElement(constraint);
  }
  root.AddPair("path", list);
}

void Reader::Physics(TJSONObject& root) {
  const std::size_t count = Count("physics constraints", 28);
  if (count == 0) return;
  TJSONArray* list = doc_.CreateArray();
  static constexpr std::string_view kOffsets[] = {"x", "y", "rotate", "scaleX", "shearX"};
  static constexpr std::string_view kGlobals[] = {
      "inertiaGlobal", "strengthGlobal", "dampingGlobal", "massGlobal",
      "windGlobal",    "gravityGlobal",  "mixGlobal"};
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* constraint = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("a physics constraint's name");
    physics_.push_back(name);
    constraint->AddPair("name", Text(name));
    PutOrder(*constraint);
    constraint->AddPair("bone", Text(Name(bones_, "bone")));
    const std::uint8_t flags = in_.Byte();
    PutBool(*constraint, "skin", (flags & 1) != 0, false);
    for (int b = 0; b < 5; ++b)
      if ((flags & (2 << b)) != 0) Put(*constraint, kOffsets[b], F(), 0);
    if ((flags & 64) != 0) Put(*constraint, "limit", F(), 5000);
    const std::uint8_t fps = in_.Byte();
    if (fps == 0) in_.Fail("a physics constraint of 0 steps a second");
    Put(*constraint, "fps", fps, 60);
    Put(*constraint, "inertia", F(), 1);
    Put(*constraint, "strength", F(), 100);
    Put(*constraint, "damping", F(), 1);
    if ((flags & 128) != 0) {
      const float inverse = F();
      // The JSON form holds the mass, the binary its inverse.
      const auto mass = static_cast<float>(1.0 / inverse);
      if (!std::isfinite(mass)) in_.Fail("a physics constraint's inverse mass that gives no mass");
      if (mass != 1) constraint->AddPair("mass", MassOf(inverse, mass));
    }
    Put(*constraint, "wind", F(), 0);
    Put(*constraint, "gravity", F(), 0);
    const std::uint8_t flags2 = in_.Byte();
    for (int b = 0; b < 7; ++b)
      if ((flags2 & (1 << b)) != 0) constraint->AddPair(kGlobals[b], Bool(true));
    if ((flags2 & 128) != 0) Put(*constraint, "mix", F(), 1);
    list->AddElement(constraint);
  }
  root.AddPair("physics", list);
}

TJSONObject* Reader::Skin(bool isDefault) {
  TJSONObject* skin = doc_.CreateObject();
  std::size_t slotCount;
  if (isDefault) {
    slotCount = Count("slots of the default skin", 2);
    if (slotCount == 0) return nullptr;
    skin->AddPair("name", Text("default"));
    skins_.push_back("default");
  } else {
    const std::string_view name = Has42(form_) ? in_.NonNullString("a skin's name")
                                               : NonNullRef("a skin's name");
    Unique(skinNames_, name, "skin");
    skins_.push_back(name);
    skin->AddPair("name", Text(name));
    if (nonessential_ && Has42(form_)) {
      const std::uint32_t colour = in_.Colour();
      if (colour != 0xfe9e4fff) skin->AddPair("color", Colour(colour));
    }
    const auto list = [&](std::string_view member, const std::vector<std::string_view>& names,
                          std::string_view what) {
      TJSONArray* array = NameList(names, what);
      if (array->Count() > 0) skin->AddPair(member, array);
    };
    list("bones", bones_, "bone");
    list("ik", ik_, "IK constraint");
    list("transform", transform_, "transform constraint");
    list("path", path_, "path constraint");
    if (Has42(form_)) list("physics", physics_, "physics constraint");
    slotCount = Count("slots of a skin", 2);
  }
  TJSONObject* attachments = doc_.CreateObject();
  for (std::size_t i = 0; i < slotCount; ++i) {
    const std::string_view slot = Name(slots_, "slot");
    const std::size_t count = Count("attachments", 2);
    TJSONObject* keys = Child(*attachments, slot);
    for (std::size_t ii = 0; ii < count; ++ii) {
      const std::string_view key = NonNullRef("an attachment's name");
      AddNamed(*keys, key, Attachment(key));
    }
  }
  skin->AddPair("attachments", attachments);
  return skin;
}

void Reader::LinkedSkins() {
  for (const LinkedSkin& linked : linked_) {
    if (linked.attachment == nullptr) {
      if (std::find(skins_.begin(), skins_.end(), linked.name) == skins_.end())
        Input::FailAt(linked.at,
                      "a linked mesh's skin \"" + std::string(linked.name) + "\" does not exist");
      continue;
    }
    if (linked.index >= skins_.size())
      Input::FailAt(linked.at, "skin " + std::to_string(linked.index) +
                                   " does not exist (there are " + std::to_string(skins_.size()) +
                                   ")");
    if (skins_[linked.index] != "default")
      linked.attachment->AddPair("skin", Text(skins_[linked.index]));
  }
}

void Reader::Sequence(TJSONObject& attachment) {
  TJSONObject* sequence = doc_.CreateObject();
  sequence->AddPair("count", Integer(in_.Count("", 0)));
  const std::size_t start = in_.Count("", 0);
  if (start != 1) sequence->AddPair("start", Integer(start));
  const std::size_t digits = in_.Count("", 0);
  if (digits != 0) sequence->AddPair("digits", Integer(digits));
  const std::size_t setup = in_.Count("", 0);
  if (setup != 0) sequence->AddPair("setup", Integer(setup));
  attachment.AddPair("sequence", sequence);
}

void Reader::Vertices(TJSONObject& attachment, bool weighted, std::size_t vertexCount) {
  TJSONArray* vertices = doc_.CreateArray();
  if (!weighted) {
    if (vertexCount > in_.Remaining() / 8) in_.Fail("vertices run past the file's end");
    for (std::size_t i = 0; i < vertexCount * 2; ++i) vertices->AddElement(Number(F()));
  } else {
    for (std::size_t i = 0; i < vertexCount; ++i) {
      const std::size_t bones = Count("bones of a vertex", 13);
      vertices->AddElement(Integer(bones));
      for (std::size_t ii = 0; ii < bones; ++ii) {
        vertices->AddElement(Integer(in_.Index(bones_.size(), "bone")));
        vertices->AddElement(Number(F()));
        vertices->AddElement(Number(F()));
        vertices->AddElement(Number(F()));
      }
    }
  }
  attachment.AddPair("vertices", vertices);
}

TJSONArray* Reader::Indices(std::size_t count, bool shorts) {
  if (count > in_.Remaining() / (shorts ? 2 : 1)) in_.Fail("indices run past the file's end");
  TJSONArray* array = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i)
    array->AddElement(Integer(shorts ? static_cast<std::uint16_t>(in_.Short())
                                     : static_cast<std::uint32_t>(in_.Varint(true))));
  return array;
}

TJSONObject* Reader::Attachment(std::string_view key) {
  TJSONObject* attachment = doc_.CreateObject();
  std::uint8_t flags = 0;
  std::string_view name = key;
  std::uint8_t type;
  if (Has42(form_)) {
    flags = in_.Byte();
    if ((flags & 8) != 0) name = NonNullRef("an attachment's name");
    type = flags & 7;
  } else {
    if (const auto own = Ref()) name = *own;
    type = in_.Byte();
  }
  const std::size_t at = in_.Offset();
  if (type >= std::size(kAttachmentType))
    Input::FailAt(at - 1, "unknown attachment type " + std::to_string(type));
  if (name != key) attachment->AddPair("name", Text(name));
  if (type != 0) attachment->AddPair("type", Text(kAttachmentType[type]));
  const auto path = [&](std::optional<std::string_view> text) {
    if (text && *text != name) attachment->AddPair("path", Text(*text));
  };
  const auto colour = [&](std::uint32_t rgba) {
    if (rgba != 0xffffffff) attachment->AddPair("color", Colour(rgba));
  };
  // The editor's colour of a box, path, point or clip; left out when it is
  // the one the runtime's class starts with.
  const auto editorColour = [&] {
    if (!nonessential_) return;
    const std::uint32_t rgba = in_.Colour();
    if (rgba != EditorColour(type)) attachment->AddPair("color", Colour(rgba));
  };
  const auto sequence41 = [&] {
    if (Has41(form_) && in_.Bool()) Sequence(*attachment);
  };
  switch (type) {
    case 0: {  // region
      float rotation = 0;
      if (Has42(form_)) {
        if ((flags & 16) != 0) path(Ref());
        if ((flags & 32) != 0) colour(in_.Colour());
        if ((flags & 64) != 0) Sequence(*attachment);
        if ((flags & 128) != 0) rotation = F();
      } else {
        path(Ref());
        rotation = F();
      }
      Put(*attachment, "x", F(), 0);
      Put(*attachment, "y", F(), 0);
      Put(*attachment, "scaleX", F(), 1);
      Put(*attachment, "scaleY", F(), 1);
      Put(*attachment, "rotation", rotation, 0);
      attachment->AddPair("width", Number(F()));
      attachment->AddPair("height", Number(F()));
      if (!Has42(form_)) {
        colour(in_.Colour());
        sequence41();
      }
      break;
    }
    case 1:    // bounding box
    case 6: {  // clipping
      if (type == 6) attachment->AddPair("end", Text(Name(slots_, "slot")));
      const std::size_t vertexCount = Count("vertices", 1);
      attachment->AddPair("vertexCount", Integer(vertexCount));
      Vertices(*attachment, Has42(form_) ? (flags & 16) != 0 : in_.Bool(), vertexCount);
      editorColour();
      break;
    }
    case 2: {  // mesh
      std::size_t hull = 0, vertexCount = 0;
      TJSONArray* uvs = doc_.CreateArray();
      TJSONArray* triangles = nullptr;
      TJSONObject* vertices = doc_.CreateObject();
      const auto readUvs = [&] {
        if (vertexCount > in_.Remaining() / 8) in_.Fail("UVs run past the file's end");
        for (std::size_t i = 0; i < vertexCount * 2; ++i) uvs->AddElement(Number(F()));
      };
      if (Has42(form_)) {
        if ((flags & 16) != 0) path(Ref());
        if ((flags & 32) != 0) colour(in_.Colour());
        if ((flags & 64) != 0) Sequence(*attachment);
        hull = in_.Count("", 0);
        vertexCount = Count("vertices", 1);
        Vertices(*vertices, (flags & 128) != 0, vertexCount);
        readUvs();
        const std::int64_t triangleCount =
            (2 * static_cast<std::int64_t>(vertexCount) - static_cast<std::int64_t>(hull) - 2) * 3;
        if (triangleCount < 0) in_.Fail("a mesh whose hull has more than its vertices");
        triangles = Indices(static_cast<std::size_t>(triangleCount), false);
      } else {
        path(Ref());
        colour(in_.Colour());
        vertexCount = Count("vertices", 1);
        readUvs();
        triangles = Indices(Count("triangles", 2), true);
        Vertices(*vertices, in_.Bool(), vertexCount);
        hull = in_.Count("", 0);
        sequence41();
      }
      attachment->AddPair("uvs", uvs);
      attachment->AddPair("triangles", triangles);
      attachment->AddPair("vertices", vertices->GetValue("vertices"));
      attachment->AddPair("hull", Integer(hull));
      if (nonessential_) {
        TJSONArray* edges = Has42(form_) ? Indices(Count("edges"), false)
                                         : Indices(Count("edges", 2), true);
        if (edges->Count() > 0) attachment->AddPair("edges", edges);
        Put(*attachment, "width", F(), 0);
        Put(*attachment, "height", F(), 0);
      }
      break;
    }
    case 3: {  // linked mesh
      bool timelines;
      if (Has42(form_)) {
        if ((flags & 16) != 0) path(Ref());
        if ((flags & 32) != 0) colour(in_.Colour());
        if ((flags & 64) != 0) Sequence(*attachment);
        timelines = (flags & 128) != 0;
        // The skin may come after this one: the runtimes resolve linked
        // meshes once every skin is read, and so is its name here.
        linked_.push_back(
            {attachment, in_.Offset(), static_cast<std::size_t>(in_.Count("", 0)), {}});
        attachment->AddPair("parent", Text(NonNullRef("a linked mesh's parent")));
      } else {
        path(Ref());
        colour(in_.Colour());
        const std::size_t at = in_.Offset();
        if (const auto skin = Ref()) {
          attachment->AddPair("skin", Text(*skin));
          linked_.push_back({nullptr, at, 0, *skin});
        }
        attachment->AddPair("parent", Text(NonNullRef("a linked mesh's parent")));
        timelines = in_.Bool();
        sequence41();
      }
      PutBool(*attachment, Has41(form_) ? "timelines" : "deform", timelines, true);
      if (nonessential_) {
        Put(*attachment, "width", F(), 0);
        Put(*attachment, "height", F(), 0);
      }
      break;
    }
    case 4: {  // path
      bool closed, constantSpeed, weighted = false;
      if (Has42(form_)) {
        closed = (flags & 16) != 0;
        constantSpeed = (flags & 32) != 0;
        weighted = (flags & 64) != 0;
      } else {
        closed = in_.Bool();
        constantSpeed = in_.Bool();
      }
      PutBool(*attachment, "closed", closed, false);
      PutBool(*attachment, "constantSpeed", constantSpeed, true);
      const std::size_t vertexCount = Count("vertices", 1);
      attachment->AddPair("vertexCount", Integer(vertexCount));
      if (!Has42(form_)) weighted = in_.Bool();
      Vertices(*attachment, weighted, vertexCount);
      TJSONArray* lengths = doc_.CreateArray();
      if (vertexCount / 3 > in_.Remaining() / 4) in_.Fail("lengths run past the file's end");
      for (std::size_t i = 0; i < vertexCount / 3; ++i) lengths->AddElement(Number(F()));
      attachment->AddPair("lengths", lengths);
      editorColour();
      break;
    }
    case 5: {  // point
      const float rotation = F();
      Put(*attachment, "x", F(), 0);
      Put(*attachment, "y", F(), 0);
      Put(*attachment, "rotation", rotation, 0);
      editorColour();
      break;
    }
  }
  return attachment;
}

void Reader::Events(TJSONObject& root) {
  const std::size_t count = Count("events", 7);
  if (count == 0) return;
  TJSONObject* map = doc_.CreateObject();
  events_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    EventData data;
    data.name = Has42(form_) ? in_.NonNullString("an event's name") : NonNullRef("an event's name");
    Unique(eventNames_, data.name, "event");
    TJSONObject* event = doc_.CreateObject();
    data.intValue = in_.Varint(false);
    data.floatValue = F();
    data.stringValue = in_.String();
    if (data.intValue != 0) event->AddPair("int", Integer(data.intValue));
    Put(*event, "float", data.floatValue, 0);
    if (data.stringValue && !data.stringValue->empty())
      event->AddPair("string", Text(*data.stringValue));
    if (const auto audio = in_.String()) {
      event->AddPair("audio", Text(*audio));
      if (!audio->empty()) {
        data.audio = true;
        Put(*event, "volume", F(), 1);
        Put(*event, "balance", F(), 0);
      }
    }
    AddNamed(*map, data.name, event);
    events_.push_back(data);
  }
  root.AddPair("events", map);
}

void Reader::Bezier(TJSONObject& key, std::size_t channels) {
  TJSONArray* curve = doc_.CreateArray();
  for (std::size_t i = 0; i < channels * 4; ++i) curve->AddElement(Number(F()));
  key.AddPair("curve", curve);
}

void Reader::Curve(TJSONObject& key, std::size_t channels) {
  switch (in_.Byte()) {
    case kCurveStepped: key.AddPair("curve", Text("stepped")); break;
    case kCurveBezier: Bezier(key, channels); break;
    default: break;
  }
}

// A key's time and channel values, as the timeline's JSON keys hold them.
TJSONObject* Reader::Key(std::span<const Channel> channels) {
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  float values[7];
  for (std::size_t c = 0; c < channels.size(); ++c) {
    values[c] = F();
    const Channel& channel = channels[c];
    Put(*key, channel.name, values[c],
        channel.sameAs >= 0 ? values[channel.sameAs] : channel.fallback);
  }
  return key;
}

std::size_t Reader::Frames(bool curve) {
  // Every key starts with its time; a timeline of curves reads its first
  // key whatever the count says, so it must have one.
  const std::size_t frames = Count("keys", 4);
  if (curve && frames == 0) in_.Fail("a timeline with no keys");
  return frames;
}

TJSONArray* Reader::CurveKeys(std::size_t frames, std::span<const Channel> channels) {
  in_.Count("", 0);  // the Bezier count, which the JSON form leaves to its reader
  TJSONArray* keys = doc_.CreateArray();
  TJSONObject* previous = Key(channels);
  keys->AddElement(previous);
  for (std::size_t frame = 1; frame < frames; ++frame) {
    TJSONObject* key = Key(channels);
    // The curve from a key to the next follows the next key's values.
    Curve(*previous, channels.size());
    keys->AddElement(key);
    previous = key;
  }
  return keys;
}

TJSONObject* Reader::ColourKey(int light, int dark, const char* lightName) {
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  const auto colour = [&](int channels) {
    std::uint32_t rgba = 0;
    for (int c = 0; c < channels; ++c) rgba = rgba << 8 | in_.Byte();
    return rgba;
  };
  key->AddPair(lightName, Colour(colour(light), light == 4));
  if (dark > 0) key->AddPair("dark", Colour(colour(dark), false));
  return key;
}

void Reader::SlotTimelines(TJSONObject& animation) {
  const std::size_t count = Count("slot timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view slot = Name(slots_, "slot");
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "slots"), slot);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kSlotTimeline))
        Input::FailAt(at, "unknown slot timeline type " + std::to_string(type));
      const std::size_t frames = Frames(type != kAttachment);
      TJSONArray* keys = doc_.CreateArray();
      if (type == kAttachment) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          const auto name = Ref();
          key->AddPair("name", name ? Text(*name) : doc_.CreateNull());
          keys->AddElement(key);
        }
      } else if (type == kAlpha) {
        in_.Count("", 0);
        TJSONObject* previous = nullptr;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          Put(*key, "value", static_cast<float>(in_.Byte() / 255.0), 0);
          if (previous) Curve(*previous, 1);
          keys->AddElement(key);
          previous = key;
        }
      } else {
        in_.Count("", 0);
        const int light = type == kRgba || type == kRgba2 ? 4 : 3;
        const int dark = type == kRgba2 || type == kRgb2 ? 3 : 0;
        const char* lightName = dark > 0 ? "light" : "color";
        TJSONObject* previous = nullptr;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = ColourKey(light, dark, lightName);
          if (previous) Curve(*previous, static_cast<std::size_t>(light + dark));
          keys->AddElement(key);
          previous = key;
        }
      }
      map->AddPair(kSlotTimeline[type], keys);
    }
  }
}

void Reader::BoneTimelines(TJSONObject& animation) {
  static constexpr Channel kValue0[] = {{"value", 0}};
  static constexpr Channel kValue1[] = {{"value", 1}};
  static constexpr Channel kXY0[] = {{"x", 0}, {"y", 0}};
  static constexpr Channel kXY1[] = {{"x", 1}, {"y", 1}};
  const std::size_t count = Count("bone timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view bone = Name(bones_, "bone");
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "bones"), bone);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type > (Has42(form_) ? kBoneInherit : kBoneInherit - 1))
        Input::FailAt(at, "unknown bone timeline type " + std::to_string(type));
      TJSONArray* keys;
      if (type == kBoneInherit) {
        const std::size_t frames = Frames(false);
        keys = doc_.CreateArray();
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          const std::uint8_t inherit = in_.Byte();
          const std::string_view mode = Enum(kInherit, inherit, "inheritance mode");
          if (inherit != 0) key->AddPair("inherit", Text(mode));
          keys->AddElement(key);
        }
      } else {
        const std::size_t frames = Frames(true);
        switch (type) {
          case 1: keys = CurveKeys(frames, kXY0); break;
          case 4: keys = CurveKeys(frames, kXY1); break;
          case 7: keys = CurveKeys(frames, kXY0); break;
          case 5:
          case 6: keys = CurveKeys(frames, kValue1); break;
          default: keys = CurveKeys(frames, kValue0); break;
        }
      }
      map->AddPair(kBoneTimeline[type], keys);
    }
  }
}

void Reader::IkTimelines(TJSONObject& animation) {
  const std::size_t count = Count("IK timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(ik_, "IK constraint");
    const std::size_t frames = Frames(true);
    in_.Count("", 0);
    TJSONArray* keys = doc_.CreateArray();
    TJSONObject* previous = nullptr;
    for (std::size_t frame = 0; frame < frames; ++frame) {
      TJSONObject* key = doc_.CreateObject();
      if (Has42(form_)) {
        const std::uint8_t flags = in_.Byte();
        Put(*key, "time", F(), 0);
        const float mix = (flags & 1) == 0 ? 0 : (flags & 2) != 0 ? F() : 1;
        Put(*key, "mix", mix, 1);
        if ((flags & 4) != 0) Put(*key, "softness", F(), 0);
        PutBool(*key, "bendPositive", (flags & 8) != 0, true);
        PutBool(*key, "compress", (flags & 16) != 0, false);
        PutBool(*key, "stretch", (flags & 32) != 0, false);
        if (previous) {
          if ((flags & 64) != 0)
            previous->AddPair("curve", Text("stepped"));
          else if ((flags & 128) != 0)
            Bezier(*previous, 2);
        }
      } else {
        Put(*key, "time", F(), 0);
        Put(*key, "mix", F(), 1);
        Put(*key, "softness", F(), 0);
        if (previous) Curve(*previous, 2);
        PutBool(*key, "bendPositive", in_.SignedByte() > 0, true);
        PutBool(*key, "compress", in_.Bool(), false);
        PutBool(*key, "stretch", in_.Bool(), false);
      }
      keys->AddElement(key);
      previous = key;
    }
    AddNamed(*Child(animation, "ik"), name, keys);
  }
}

void Reader::TransformTimelines(TJSONObject& animation) {
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1},         {"mixY", 1, 1},
                                       {"mixScaleX", 1}, {"mixScaleY", 1, 3}, {"mixShearY", 1}};
  const std::size_t count = Count("transform timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(transform_, "transform constraint");
    const std::size_t frames = Frames(true);
    AddNamed(*Child(animation, "transform"), name, CurveKeys(frames, kMixes));
  }
}

void Reader::PathTimelines(TJSONObject& animation) {
  static constexpr Channel kValue[] = {{"value", 0}};
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1}, {"mixY", 1, 1}};
  const std::size_t count = Count("path timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(path_, "path constraint");
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "path"), name);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kPathTimeline))
        Input::FailAt(at, "unknown path timeline type " + std::to_string(type));
      const std::size_t frames = Frames(true);
      map->AddPair(kPathTimeline[type],
                   type == 2 ? CurveKeys(frames, kMixes) : CurveKeys(frames, kValue));
    }
  }
}

void Reader::PhysicsTimelines(TJSONObject& animation) {
  static constexpr Channel kValue[] = {{"value", 0}};
  const std::size_t count = Count("physics timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    // 0 for every physics constraint (the JSON's empty name), else index + 1.
    const std::int32_t index = in_.Varint(true);
    if (index < 0 || static_cast<std::size_t>(index) > physics_.size())
      in_.Fail("physics constraint " + std::to_string(index - 1) + " does not exist (there are " +
               std::to_string(physics_.size()) + ")");
    const std::string_view name = index == 0 ? std::string_view()
                                             : physics_[static_cast<std::size_t>(index) - 1];
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "physics"), name);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kPhysicsTimeline) || kPhysicsTimeline[type].empty())
        Input::FailAt(at, "unknown physics timeline type " + std::to_string(type));
      TJSONArray* keys;
      if (type == kPhysicsReset) {
        const std::size_t frames = Frames(false);
        keys = doc_.CreateArray();
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          keys->AddElement(key);
        }
      } else {
        keys = CurveKeys(Frames(true), kValue);
      }
      map->AddPair(kPhysicsTimeline[type], keys);
    }
  }
}

TJSONArray* Reader::DeformKeys(std::size_t frames) {
  in_.Count("", 0);
  TJSONArray* keys = doc_.CreateArray();
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  for (std::size_t frame = 0;; ++frame) {
    const std::size_t end = in_.Count("", 0);
    if (end != 0) {
      const std::size_t start = in_.Count("", 0);
      if (end > in_.Remaining() / 4) in_.Fail("deform values run past the file's end");
      if (start != 0) key->AddPair("offset", Integer(start));
      TJSONArray* vertices = doc_.CreateArray();
      for (std::size_t v = 0; v < end; ++v) vertices->AddElement(Number(F()));
      key->AddPair("vertices", vertices);
    }
    keys->AddElement(key);
    if (frame + 1 == frames) break;
    TJSONObject* next = doc_.CreateObject();
    Put(*next, "time", F(), 0);
    Curve(*key, 1);
    key = next;
  }
  return keys;
}

void Reader::AttachmentTimelines(TJSONObject& animation) {
  const std::size_t count = Count("attachment timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view skin = Name(skins_, "skin");
    const std::size_t slotCount = Count("slots", 2);
    TJSONObject* skinMap = Child(*Child(animation, Has41(form_) ? "attachments" : "deform"), skin);
    for (std::size_t ii = 0; ii < slotCount; ++ii) {
      TJSONObject* slotMap = Child(*skinMap, Name(slots_, "slot"));
      const std::size_t attachments = Count("attachments", 3);
      for (std::size_t iii = 0; iii < attachments; ++iii) {
        const std::string_view attachment = NonNullRef("an attachment's name");
        if (!Has41(form_)) {
          AddNamed(*slotMap, attachment, DeformKeys(Frames(true)));
          continue;
        }
        const std::size_t at = in_.Offset();
        const std::uint8_t type = in_.Byte();
        if (type > 1) Input::FailAt(at, "unknown attachment timeline type " + std::to_string(type));
        TJSONObject* map = Child(*slotMap, attachment);
        if (type == 0) {
          map->AddPair("deform", DeformKeys(Frames(true)));
          continue;
        }
        const std::size_t frames = Count("keys", 12);
        TJSONArray* keys = doc_.CreateArray();
        float lastDelay = 0;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          const std::int32_t modeAndIndex = in_.Int();
          const std::string_view mode = Enum(kSequenceMode, modeAndIndex & 0xf, "sequence mode");
          if ((modeAndIndex & 0xf) != 0) key->AddPair("mode", Text(mode));
          if ((modeAndIndex >> 4) != 0) key->AddPair("index", Integer(modeAndIndex >> 4));
          const float delay = F();
          Put(*key, "delay", delay, lastDelay);
          lastDelay = delay;
          keys->AddElement(key);
        }
        map->AddPair("sequence", keys);
      }
    }
  }
}

void Reader::DrawOrder(TJSONObject& animation) {
  const std::size_t count = Count("draw order keys", 5);
  if (count == 0) return;
  TJSONArray* keys = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* key = doc_.CreateObject();
    Put(*key, "time", F(), 0);
    const std::size_t offsets = Count("draw order offsets", 2);
    if (offsets > slots_.size()) in_.Fail("more draw order offsets than slots");
    if (offsets > 0) {
      TJSONArray* list = doc_.CreateArray();
      for (std::size_t ii = 0; ii < offsets; ++ii) {
        TJSONObject* offset = doc_.CreateObject();
        offset->AddPair("slot", Text(Name(slots_, "slot")));
        offset->AddPair("offset", Integer(in_.Varint(true)));
        list->AddElement(offset);
      }
      key->AddPair("offsets", list);
    }
    keys->AddElement(key);
  }
  animation.AddPair("drawOrder", keys);
}

void Reader::EventKeys(TJSONObject& animation) {
  const std::size_t count = Count("event keys", 11);
  if (count == 0) return;
  TJSONArray* keys = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* key = doc_.CreateObject();
    Put(*key, "time", F(), 0);
    const EventData& data = events_[in_.Index(events_.size(), "event")];
    key->AddPair("name", Text(data.name));
    const std::int32_t intValue = in_.Varint(false);
    if (intValue != data.intValue) key->AddPair("int", Integer(intValue));
    Put(*key, "float", F(), data.floatValue);
    std::optional<std::string_view> text;
    if (Has42(form_) || in_.Bool()) text = in_.String();
    if (text && *text != data.stringValue.value_or("")) key->AddPair("string", Text(*text));
    if (data.audio) {
      Put(*key, "volume", F(), 1);
      Put(*key, "balance", F(), 0);
    }
    keys->AddElement(key);
  }
  animation.AddPair("events", keys);
}

TJSONObject* Reader::Animation() {
  in_.Count("", 0);  // how many timelines follow, which the tree does not hold
  TJSONObject* animation = doc_.CreateObject();
  SlotTimelines(*animation);
  BoneTimelines(*animation);
  IkTimelines(*animation);
  TransformTimelines(*animation);
  PathTimelines(*animation);
  if (Has42(form_)) PhysicsTimelines(*animation);
  AttachmentTimelines(*animation);
  DrawOrder(*animation);
  EventKeys(*animation);
  return animation;
}

}  // namespace

void Read4x(Input& input, Form form, const Header& header, TJSONDocument& doc) {
  Reader reader(input, form, doc);
  doc.SetRoot(reader.Skeleton(header));
}

}  // namespace morvane::binary
