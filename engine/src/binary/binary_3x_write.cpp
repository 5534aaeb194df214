// Morvane engine: a tree of the 3.8 or 3.7 JSON form written as that
// version's binary form. Absent members take the JSON reader's defaults and
// numbers are taken as the JSON reader takes them (a double, then the
// runtime's 32-bit float); what the JSON reader would refuse (a name that
// does not exist, an unknown type) is refused here. 3.8 holds its string
// references in a table ahead of the bones, so the body is written first
// and the table, in first-use order, goes in front of it.
#include <charconv>
#include <cmath>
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

// GCC 12 warns of an overlap inside std::string's operator+ when a literal
// is joined to a temporary string (its bug 105329); the messages below do
// that, and nothing overlaps.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace morvane::binary {

namespace {

using namespace form3x;

using Names = std::unordered_map<std::string_view, std::int32_t>;

bool EqualsLower(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char a = text[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

const TJSONObject* ObjectOrNone(const TJSONValue* value) {
  return value != nullptr && value->IsObject() ? static_cast<const TJSONObject*>(value) : nullptr;
}

class Writer3x {
 public:
  Writer3x(const TJSONObject& root, Form form, Output& out)
      : root_(root), v38_(form == Form::Spine38), out_(out) {}

  void Write() {
    nonessential_ = HasNonessential();
    WriteHeader();
    // The body first: the 3.8 string table ahead of it holds what it uses.
    Output& header = out_;
    Output body;
    body_ = &body;
    WriteBones();
    WriteSlots();
    WriteIk();
    WriteTransforms();
    WritePaths();
    WriteSkins();
    WriteEvents();
    WriteAnimations();
    if (v38_) {
      header.Varint(static_cast<std::int32_t>(table_.size()));
      for (std::string_view text : table_) header.String(text);
    }
    header.Bytes() += body.Bytes();
  }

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
  void Ref(std::optional<std::string_view> text) {
    if (!v38_) {
      B().String(text);
      return;
    }
    if (!text) {
      B().Varint(0);
      return;
    }
    const auto [it, added] = strings_.try_emplace(*text, static_cast<std::int32_t>(table_.size()));
    if (added) table_.push_back(*text);
    B().Varint(it->second + 1);
  }
  void Count(std::size_t n) { B().Varint(static_cast<std::int32_t>(n)); }
  // The names of a list of named objects, each to its first index.
  static void AddName(Names& names, std::string_view name, std::size_t index) {
    names.try_emplace(name, static_cast<std::int32_t>(index));
  }

  // Whether the tree holds anything the file keeps only with the
  // nonessential flag: then the flag is set and all of it written.
  bool HasNonessential() const {
    if (const TJSONObject* skeleton = ObjectOrNone(root_.GetValue("skeleton")))
      for (std::string_view member : {"fps", "images", "audio"})
        if (skeleton->GetValue(member) != nullptr) return true;
    if (const TJSONValue* bones = root_.GetValue("bones"); bones != nullptr && bones->IsArray()) {
      auto& list = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*bones));
      for (std::size_t i = 0; i < list.Count(); ++i)
        if (const TJSONObject* bone = ObjectOrNone(list.Items(i)); bone && bone->GetValue("color"))
          return true;
    }
    bool found = false;
    ForEachSkin([&](std::string_view, const TJSONObject&, const TJSONObject* attachments) {
      if (attachments == nullptr) return;
      for (const TJSONPair& slot : *attachments) {
        const TJSONObject* entries = ObjectOrNone(slot.JsonValue());
        if (entries == nullptr) continue;
        for (const TJSONPair& entry : *entries) {
          const TJSONObject* a = ObjectOrNone(entry.JsonValue());
          if (a == nullptr) continue;
          const TJSONValue* type = a->GetValue("type");
          const std::string_view t = type != nullptr && type->Kind() == JsonKind::String
                                         ? static_cast<const TJSONString*>(type)->Text()
                                         : "region";
          if (t == "region") continue;
          if (t == "mesh" || t == "linkedmesh") {
            for (std::string_view member : {"edges", "width", "height"})
              if (a->GetValue(member) != nullptr) found = true;
          } else if (a->GetValue("color") != nullptr) {
            found = true;
          }
        }
      }
    });
    return found;
  }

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

  void WriteHeader() {
    const TJSONObject* skeleton = ObjectOrNone(root_.GetValue("skeleton"));
    TJSONDocument scratch;  // an empty skeleton where the tree has none
    const TJSONObject& s = skeleton != nullptr ? *skeleton : *scratch.CreateObject();
    out_.String(Str(s, "hash"));
    // The version the file states is the tree's when it is of this form
    // (as a reader tells the form: "3.8", then no more digits); otherwise,
    // as a 3.7 rollback's tree may still state 3.8, the form's last.
    const std::string_view form = v38_ ? "3.8" : "3.7";
    const std::optional<std::string_view> spine = Str(s, "spine");
    const bool ofForm = spine && spine->starts_with(form) &&
                        (spine->size() == 3 || (*spine)[3] < '0' || (*spine)[3] > '9');
    out_.String(ofForm ? *spine : (v38_ ? "3.8.99" : "3.7.94"));
    if (v38_) {
      out_.Float(Float(s, "x", 0));
      out_.Float(Float(s, "y", 0));
    }
    out_.Float(Float(s, "width", 0));
    out_.Float(Float(s, "height", 0));
    out_.Bool(nonessential_);
    if (nonessential_) {
      out_.Float(Float(s, "fps", 0));
      out_.String(Str(s, "images"));
      out_.String(Str(s, "audio"));
    }
  }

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

  void WriteBones() {
    EachOf("bones", [&](const TJSONObject& bone, std::size_t i) {
      const std::string_view name = NeedStr(bone, "name");
      where_ = "bone " + std::string(name);
      B().String(name);
      const std::optional<std::string_view> parent = Str(bone, "parent");
      if (i == 0) {
        if (parent) Refuse("parent bone not found: " + std::string(*parent));
      } else {
        if (!parent) Refuse("no parent: a binary skeleton has one root bone, the first");
        Count(static_cast<std::size_t>(Find(bones_, *parent, "parent bone")));
      }
      F(Float(bone, "rotation", 0));
      F(Float(bone, "x", 0));
      F(Float(bone, "y", 0));
      F(Float(bone, "scaleX", 1));
      F(Float(bone, "scaleY", 1));
      F(Float(bone, "shearX", 0));
      F(Float(bone, "shearY", 0));
      F(Float(bone, "length", 0));
      B().Varint(Mode(bone, "transform", kTransformModes, 0));
      if (v38_) B().Bool(Flag(bone, "skin", false));
      if (nonessential_) B().Colour(Colour(bone, "color", kBoneColour));
      AddName(bones_, name, i);
    });
    where_.clear();
  }

  void WriteSlots() {
    EachOf("slots", [&](const TJSONObject& slot, std::size_t i) {
      const std::string_view name = NeedStr(slot, "name");
      where_ = "slot " + std::string(name);
      B().String(name);
      Count(static_cast<std::size_t>(Find(bones_, NeedStr(slot, "bone"), "bone")));
      B().Colour(Colour(slot, "color", kWhite));
      const std::optional<std::string_view> dark = Str(slot, "dark");
      B().Colour(dark ? ColourOf(*dark, "dark") >> 8 : 0xffffffffu);
      Ref(Str(slot, "attachment"));
      B().Varint(Mode(slot, "blend", kBlendModes, 0));
      AddName(slots_, name, i);
    });
    where_.clear();
  }

  void WriteConstraintStart(const TJSONObject& c, std::string_view kind, Names& names,
                            std::size_t i) {
    const std::string_view name = NeedStr(c, "name");
    where_ = std::string(kind) + " " + std::string(name);
    B().String(name);
    B().Varint(Int(c, "order", 0));
    if (v38_) B().Bool(Flag(c, "skin", false));
    TJSONArray& bones = NeedArray(c, "bones");
    Count(bones.Count());
    for (std::size_t b = 0; b < bones.Count(); ++b) {
      const TJSONValue* bone = bones.Items(b);
      if (bone == nullptr || bone->Kind() != JsonKind::String)
        Refuse("a bone name is not a string");
      Count(static_cast<std::size_t>(
          Find(bones_, static_cast<const TJSONString*>(bone)->Text(), "bone")));
    }
    AddName(names, name, i);
  }

  void WriteIk() {
    EachOf("ik", [&](const TJSONObject& c, std::size_t i) {
      WriteConstraintStart(c, "IK constraint", iks_, i);
      Count(static_cast<std::size_t>(Find(bones_, NeedStr(c, "target"), "target bone")));
      F(Float(c, "mix", 1));
      if (v38_) F(Float(c, "softness", 0));
      B().Byte(Flag(c, "bendPositive", true) ? 1 : 0xff);
      B().Bool(Flag(c, "compress", false));
      B().Bool(Flag(c, "stretch", false));
      B().Bool(Flag(c, "uniform", false));
    });
    where_.clear();
  }

  void WriteTransforms() {
    EachOf("transform", [&](const TJSONObject& c, std::size_t i) {
      WriteConstraintStart(c, "transform constraint", transforms_, i);
      Count(static_cast<std::size_t>(Find(bones_, NeedStr(c, "target"), "target bone")));
      B().Bool(Flag(c, "local", false));
      B().Bool(Flag(c, "relative", false));
      for (std::string_view member : {"rotation", "x", "y", "scaleX", "scaleY", "shearY"})
        F(Float(c, member, 0));
      for (std::string_view member : {"rotateMix", "translateMix", "scaleMix", "shearMix"})
        F(Float(c, member, 1));
    });
    where_.clear();
  }

  void WritePaths() {
    EachOf("path", [&](const TJSONObject& c, std::size_t i) {
      WriteConstraintStart(c, "path constraint", paths_, i);
      Count(static_cast<std::size_t>(Find(slots_, NeedStr(c, "target"), "target slot")));
      B().Varint(Mode(c, "positionMode", kPositionModes, 1));
      B().Varint(Mode(c, "spacingMode", kSpacingModes, 0));
      B().Varint(Mode(c, "rotateMode", kRotateModes, 0));
      F(Float(c, "rotation", 0));
      F(Float(c, "position", 0));
      F(Float(c, "spacing", 0));
      F(Float(c, "rotateMix", 1));
      F(Float(c, "translateMix", 1));
    });
    where_.clear();
  }

  // ---- Skins and attachments ----

  struct Skin {
    std::string_view name;
    const TJSONObject* skin;
    const TJSONObject* attachments;
  };

  void WriteSkins() {
    std::vector<Skin> skins;
    const Skin* defaultSkin = nullptr;
    ForEachSkin(
        [&](std::string_view name, const TJSONObject& skin, const TJSONObject* attachments) {
          skins.push_back({name, &skin, attachments});
        });
    for (const Skin& skin : skins)
      if (skin.name == "default") {
        defaultSkin = &skin;
        break;
      }
    // The default skin goes first, and only when it holds a slot: a file
    // with none has no default skin.
    const std::size_t defaultSlots = defaultSkin != nullptr && defaultSkin->attachments != nullptr
                                         ? defaultSkin->attachments->Count()
                                         : 0;
    std::size_t index = 0;
    if (defaultSlots != 0) AddName(skins_, "default", index++);
    for (const Skin& skin : skins)
      if (&skin != defaultSkin) AddName(skins_, skin.name, index++);
    Count(defaultSlots);
    if (defaultSlots != 0) WriteSkinSlots(*defaultSkin);
    Count(skins.size() - (defaultSkin != nullptr ? 1 : 0));
    for (const Skin& skin : skins) {
      if (&skin == defaultSkin) continue;
      where_ = "skin " + std::string(skin.name);
      if (v38_) {
        Ref(skin.name);
        WriteSkinList(*skin.skin, "bones", bones_);
        WriteSkinList(*skin.skin, "ik", iks_);
        WriteSkinList(*skin.skin, "transform", transforms_);
        WriteSkinList(*skin.skin, "path", paths_);
      } else {
        B().String(skin.name);
      }
      Count(skin.attachments != nullptr ? skin.attachments->Count() : 0);
      if (skin.attachments != nullptr) WriteSkinSlots(skin);
    }
    // The JSON reader finds a linked mesh's parent in the skin named (the
    // default skin when none is) and the mesh's own slot.
    for (const LinkedMesh& mesh : linkedMeshes_) {
      where_ = mesh.where;
      if (!attachments_.contains({Find(skins_, mesh.skin, "skin"), mesh.slot, mesh.parent}))
        Refuse("parent mesh not found: " + std::string(mesh.parent));
    }
    where_.clear();
  }

  void WriteSkinList(const TJSONObject& skin, std::string_view member, const Names& names) {
    TJSONArray* list = ArrayOrNone(skin, member);
    const std::size_t count = list == nullptr ? 0 : list->Count();
    Count(count);
    for (std::size_t i = 0; i < count; ++i) {
      const TJSONValue* name = list->Items(i);
      if (name == nullptr || name->Kind() != JsonKind::String)
        Refuse("a name in \"" + std::string(member) + "\" is not a string");
      Count(static_cast<std::size_t>(
          Find(names, static_cast<const TJSONString*>(name)->Text(), member)));
    }
  }

  void WriteSkinSlots(const Skin& skin) {
    for (const TJSONPair& slot : *skin.attachments) {
      const std::string_view slotName = slot.JsonString().Text();
      where_ = "skin " + std::string(skin.name) + ", slot " + std::string(slotName);
      const std::int32_t slotIndex = Find(slots_, slotName, "slot");
      Count(static_cast<std::size_t>(slotIndex));
      const TJSONObject& entries = ObjectOf(slot.JsonValue(), "a skin's slot");
      Count(entries.Count());
      const std::int32_t skinIndex = Find(skins_, skin.name, "skin");
      for (const TJSONPair& entry : entries) {
        const std::string_view key = entry.JsonString().Text();
        where_ = "skin " + std::string(skin.name) + ", attachment " + std::string(slotName) + "/" +
                 std::string(key);
        Ref(key);
        attachments_.insert({skinIndex, slotIndex, key});
        WriteAttachment(ObjectOf(entry.JsonValue(), "an attachment"), slotIndex);
      }
    }
  }

  void WriteAttachment(const TJSONObject& a, std::int32_t slot) {
    Ref(Str(a, "name"));
    const std::string_view typeName = Str(a, "type").value_or("region");
    std::size_t type = std::size(kAttachmentTypes);
    for (std::size_t i = 0; i < std::size(kAttachmentTypes); ++i)
      if (typeName == kAttachmentTypes[i]) type = i;
    if (type == std::size(kAttachmentTypes))
      Refuse("unknown attachment type \"" + std::string(typeName) + "\"");
    if (type == kMesh && a.GetValue("parent") != nullptr &&
        a.GetValue("parent")->Kind() != JsonKind::Null)
      type = kLinkedMesh;
    B().Byte(static_cast<std::uint8_t>(type));
    switch (type) {
      case kRegion:
        Ref(Str(a, "path"));
        F(Float(a, "rotation", 0));
        F(Float(a, "x", 0));
        F(Float(a, "y", 0));
        F(Float(a, "scaleX", 1));
        F(Float(a, "scaleY", 1));
        F(Float(a, "width", 0));
        F(Float(a, "height", 0));
        B().Colour(Colour(a, "color", kWhite));
        break;
      case kBoundingBox: {
        const std::int32_t vertexCount = Int(a, "vertexCount", 0);
        B().Varint(vertexCount);
        WriteVertices(a, vertexCount);
        if (nonessential_) B().Colour(Colour(a, "color", kWhite));
        break;
      }
      case kMesh: {
        Ref(Str(a, "path"));
        B().Colour(Colour(a, "color", kWhite));
        TJSONArray& uvs = NeedArray(a, "uvs");
        if (uvs.Count() % 2 != 0) Refuse("an odd count of \"uvs\"");
        const auto vertexCount = static_cast<std::int32_t>(uvs.Count() / 2);
        B().Varint(vertexCount);
        for (std::size_t i = 0; i < uvs.Count(); ++i) F(FloatOf(*uvs.Items(i), "uvs"));
        WriteShorts(ArrayOrNone(a, "triangles"), "triangles");
        WriteVertices(a, vertexCount);
        B().Varint(Int(a, "hull", 0));
        if (nonessential_) {
          WriteShorts(ArrayOrNone(a, "edges"), "edges");
          F(Float(a, "width", 0));
          F(Float(a, "height", 0));
        }
        break;
      }
      case kLinkedMesh:
        Ref(Str(a, "path"));
        B().Colour(Colour(a, "color", kWhite));
        Ref(Str(a, "skin"));
        Ref(NeedStr(a, "parent"));
        linkedMeshes_.push_back(
            {where_, Str(a, "skin").value_or("default"), slot, NeedStr(a, "parent")});
        B().Bool(Flag(a, "deform", true));
        if (nonessential_) {
          F(Float(a, "width", 0));
          F(Float(a, "height", 0));
        }
        break;
      case kPath: {
        B().Bool(Flag(a, "closed", false));
        B().Bool(Flag(a, "constantSpeed", true));
        const std::int32_t vertexCount = Int(a, "vertexCount", 0);
        B().Varint(vertexCount);
        WriteVertices(a, vertexCount);
        TJSONArray* lengths = ArrayOrNone(a, "lengths");
        for (std::int32_t i = 0; i < vertexCount / 3; ++i) {
          const auto at = static_cast<std::size_t>(i);
          F(lengths != nullptr && at < lengths->Count() ? FloatOf(*lengths->Items(at), "lengths")
                                                        : 0.0f);
        }
        if (nonessential_) B().Colour(Colour(a, "color", kWhite));
        break;
      }
      case kPoint:
        F(Float(a, "rotation", 0));
        F(Float(a, "x", 0));
        F(Float(a, "y", 0));
        if (nonessential_) B().Colour(Colour(a, "color", kPointColour));
        break;
      case kClipping: {
        Count(static_cast<std::size_t>(Find(slots_, NeedStr(a, "end"), "clipping end slot")));
        const std::int32_t vertexCount = Int(a, "vertexCount", 0);
        B().Varint(vertexCount);
        WriteVertices(a, vertexCount);
        if (nonessential_) B().Colour(Colour(a, "color", kClippingColour));
        break;
      }
    }
  }

  void WriteShorts(TJSONArray* list, std::string_view member) {
    const std::size_t count = list == nullptr ? 0 : list->Count();
    Count(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t v = IntOf(*list->Items(i), member);
      if (v < -32768 || v > 65535)
        Refuse("\"" + std::string(member) + "\" holds " + std::to_string(v) +
               ", more than 16 bits");
      B().Short(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    }
  }

  // Vertices as the JSON reader tells them: as many numbers as two for
  // each vertex are x, y pairs; any other count is weighted.
  void WriteVertices(const TJSONObject& a, std::int32_t vertexCount) {
    if (vertexCount < 0) Refuse("a negative vertex count");
    TJSONArray& list = NeedArray(a, "vertices");
    const std::size_t n = list.Count();
    if (n == static_cast<std::size_t>(vertexCount) * 2) {
      B().Bool(false);
      for (std::size_t i = 0; i < n; ++i) F(FloatOf(*list.Items(i), "vertices"));
      return;
    }
    B().Bool(true);
    std::int32_t vertices = 0;
    for (std::size_t i = 0; i < n; ++vertices) {
      const std::int32_t bones = IntOf(*list.Items(i++), "vertices");
      if (bones < 0 || static_cast<std::size_t>(bones) * 4 > n - i)
        Refuse("weighted \"vertices\" end within a vertex");
      B().Varint(bones);
      for (std::int32_t b = 0; b < bones; ++b) {
        const std::int32_t bone = IntOf(*list.Items(i++), "vertices");
        if (bone < 0 || static_cast<std::size_t>(bone) >= bones_.size())
          Refuse("bone " + std::to_string(bone) + " of weighted \"vertices\" does not exist");
        B().Varint(bone);
        F(FloatOf(*list.Items(i++), "vertices"));
        F(FloatOf(*list.Items(i++), "vertices"));
        F(FloatOf(*list.Items(i++), "vertices"));
      }
    }
    if (vertices != vertexCount)
      Refuse(std::to_string(vertices) + " weighted vertices where " + std::to_string(vertexCount) +
             " are counted");
  }

  // ---- Events ----

  struct EventData {
    std::int32_t intValue;
    float floatValue;
    std::string_view stringValue;
    bool audio;
  };

  void WriteEvents() {
    const TJSONObject* all = nullptr;
    if (const TJSONValue* events = root_.GetValue("events");
        events != nullptr && events->Kind() != JsonKind::Null)
      all = &ObjectOf(events, "\"events\"");
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& pair : *all) {
      const std::string_view name = pair.JsonString().Text();
      where_ = "event " + std::string(name);
      const TJSONObject& e = ObjectOf(pair.JsonValue(), "an event");
      if (v38_)
        Ref(name);
      else
        B().String(name);
      EventData data{Int(e, "int", 0), Float(e, "float", 0), Str(e, "string").value_or(""), false};
      B().Varint(data.intValue, false);
      F(data.floatValue);
      B().String(data.stringValue);
      const std::optional<std::string_view> audio = Str(e, "audio");
      B().String(audio);
      if (audio) {
        data.audio = true;
        F(Float(e, "volume", 1));
        F(Float(e, "balance", 0));
      }
      if (events_.try_emplace(name, static_cast<std::int32_t>(eventData_.size())).second)
        eventData_.push_back(data);
    }
    where_.clear();
  }

  // ---- Animations ----

  void WriteAnimations() {
    const TJSONObject* all = nullptr;
    if (const TJSONValue* animations = root_.GetValue("animations");
        animations != nullptr && animations->Kind() != JsonKind::Null)
      all = &ObjectOf(animations, "\"animations\"");
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& pair : *all) {
      where_ = "animation " + std::string(pair.JsonString().Text());
      B().String(pair.JsonString().Text());
      WriteAnimation(ObjectOf(pair.JsonValue(), "an animation"));
    }
    where_.clear();
  }

  const TJSONObject* Section(const TJSONObject& animation, std::string_view member) const {
    const TJSONValue* value = animation.GetValue(member);
    if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
    return &ObjectOf(value, "\"" + std::string(member) + "\"");
  }

  void WriteCurve(const TJSONObject& key) {
    const TJSONValue* curve = key.GetValue("curve");
    if (curve == nullptr) {
      B().Byte(kLinear);
      return;
    }
    if (curve->Kind() == JsonKind::String) {
      if (static_cast<const TJSONString*>(curve)->Text() != "stepped")
        Refuse("a curve that is not \"stepped\"");
      B().Byte(kStepped);
      return;
    }
    if (v38_ && curve->IsNumber()) {
      B().Byte(kBezier);
      F(FloatOf(*curve, "curve"));
      F(Float(key, "c2", 0));
      F(Float(key, "c3", 1));
      F(Float(key, "c4", 1));
      return;
    }
    if (!v38_ && curve->IsArray()) {
      auto& points = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*curve));
      if (points.Count() == 4) {
        B().Byte(kBezier);
        for (std::size_t i = 0; i < 4; ++i) F(FloatOf(*points.Items(i), "curve"));
        return;
      }
    }
    Refuse(std::string("a curve the ") + (v38_ ? "3.8" : "3.7") +
           " form does not hold: " + curve->ToJSON());
  }

  // A timeline's keys: the count, then for each its time, what write
  // writes, and (but for the last, and where the timeline has curves) its
  // curve.
  template <class WriteKey>
  void WriteKeys(const TJSONValue* value, bool curves, WriteKey&& write) {
    if (value == nullptr || !value->IsArray()) Refuse("a timeline is not an array");
    auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
    const std::size_t count = keys.Count();
    Count(count);
    for (std::size_t i = 0; i < count; ++i) {
      const TJSONObject& key = ObjectOf(keys.Items(i), "a key");
      F(Float(key, "time", 0));
      write(key);
      if (curves && i + 1 < count) WriteCurve(key);
    }
  }

  // The index of a timeline name in names, refused when it has none.
  template <std::size_t N>
  std::uint8_t TimelineType(std::string_view name, const std::string_view (&names)[N],
                            std::string_view of) const {
    for (std::size_t i = 0; i < N; ++i)
      if (name == names[i]) return static_cast<std::uint8_t>(i);
    Refuse("invalid timeline type for a " + std::string(of) + ": " + std::string(name));
  }

  void WriteAnimation(const TJSONObject& animation) {
    WriteSlotTimelines(Section(animation, "slots"));
    WriteBoneTimelines(Section(animation, "bones"));
    WriteIkTimelines(Section(animation, "ik"));
    WriteTransformTimelines(Section(animation, "transform"));
    WritePathTimelines(Section(animation, v38_ ? "path" : "paths"));
    WriteDeformTimelines(Section(animation, "deform"));
    const TJSONValue* drawOrder = animation.GetValue("drawOrder");
    if (drawOrder == nullptr) drawOrder = animation.GetValue("draworder");
    WriteDrawOrder(drawOrder);
    WriteEventKeys(animation.GetValue("events"));
  }

  void WriteSlotTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& slot : *all) {
      Count(static_cast<std::size_t>(Find(slots_, slot.JsonString().Text(), "slot")));
      const TJSONObject& timelines = ObjectOf(slot.JsonValue(), "a slot's timelines");
      Count(timelines.Count());
      for (const TJSONPair& timeline : timelines) {
        const std::uint8_t type =
            TimelineType(timeline.JsonString().Text(), kSlotTimelines, "slot");
        B().Byte(type);
        switch (type) {
          case kSlotAttachment:
            WriteKeys(timeline.JsonValue(), false,
                      [&](const TJSONObject& key) { Ref(Str(key, "name")); });
            break;
          case kSlotColour:
            WriteKeys(timeline.JsonValue(), true,
                      [&](const TJSONObject& key) { B().Colour(Colour(key, "color", kWhite)); });
            break;
          case kSlotTwoColour:
            WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
              B().Colour(ColourOf(NeedStr(key, "light"), "light"));
              B().Colour(ColourOf(NeedStr(key, "dark"), "dark") >> 8);
            });
            break;
        }
      }
    }
  }

  void WriteBoneTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& bone : *all) {
      Count(static_cast<std::size_t>(Find(bones_, bone.JsonString().Text(), "bone")));
      const TJSONObject& timelines = ObjectOf(bone.JsonValue(), "a bone's timelines");
      Count(timelines.Count());
      for (const TJSONPair& timeline : timelines) {
        const std::uint8_t type =
            TimelineType(timeline.JsonString().Text(), kBoneTimelines, "bone");
        B().Byte(type);
        if (type == kBoneRotate) {
          WriteKeys(timeline.JsonValue(), true,
                    [&](const TJSONObject& key) { F(Float(key, "angle", 0)); });
          continue;
        }
        // 3.8 takes an absent scale as 1, 3.7 as 0.
        const float absent = type == kBoneScale && v38_ ? 1.0f : 0.0f;
        WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
          F(Float(key, "x", absent));
          F(Float(key, "y", absent));
        });
      }
    }
  }

  void WriteIkTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& c : *all) {
      Count(static_cast<std::size_t>(Find(iks_, c.JsonString().Text(), "IK constraint")));
      WriteKeys(c.JsonValue(), true, [&](const TJSONObject& key) {
        F(Float(key, "mix", 1));
        if (v38_) F(Float(key, "softness", 0));
        B().Byte(Flag(key, "bendPositive", true) ? 1 : 0xff);
        B().Bool(Flag(key, "compress", false));
        B().Bool(Flag(key, "stretch", false));
      });
    }
  }

  void WriteTransformTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& c : *all) {
      Count(static_cast<std::size_t>(
          Find(transforms_, c.JsonString().Text(), "transform constraint")));
      WriteKeys(c.JsonValue(), true, [&](const TJSONObject& key) {
        for (std::string_view member : {"rotateMix", "translateMix", "scaleMix", "shearMix"})
          F(Float(key, member, 1));
      });
    }
  }

  void WritePathTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& c : *all) {
      Count(static_cast<std::size_t>(Find(paths_, c.JsonString().Text(), "path constraint")));
      const TJSONObject& timelines = ObjectOf(c.JsonValue(), "a path constraint's timelines");
      // The JSON reader passes over names it does not know.
      std::size_t known = 0;
      for (const TJSONPair& timeline : timelines)
        for (std::string_view name : kPathTimelines) known += timeline.JsonString().Text() == name;
      Count(known);
      for (const TJSONPair& timeline : timelines) {
        const std::string_view name = timeline.JsonString().Text();
        std::size_t type = std::size(kPathTimelines);
        for (std::size_t i = 0; i < std::size(kPathTimelines); ++i)
          if (name == kPathTimelines[i]) type = i;
        if (type == std::size(kPathTimelines)) continue;
        B().Byte(static_cast<std::uint8_t>(type));
        if (type == kPathMix) {
          WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
            F(Float(key, "rotateMix", 1));
            F(Float(key, "translateMix", 1));
          });
        } else {
          WriteKeys(timeline.JsonValue(), true,
                    [&](const TJSONObject& key) { F(Float(key, name, 0)); });
        }
      }
    }
  }

  void WriteDeformTimelines(const TJSONObject* all) {
    Count(all == nullptr ? 0 : all->Count());
    if (all == nullptr) return;
    for (const TJSONPair& skin : *all) {
      const std::int32_t skinIndex = Find(skins_, skin.JsonString().Text(), "skin");
      Count(static_cast<std::size_t>(skinIndex));
      const TJSONObject& slots = ObjectOf(skin.JsonValue(), "a deformed skin");
      Count(slots.Count());
      for (const TJSONPair& slot : slots) {
        const std::int32_t slotIndex = Find(slots_, slot.JsonString().Text(), "slot");
        Count(static_cast<std::size_t>(slotIndex));
        const TJSONObject& timelines = ObjectOf(slot.JsonValue(), "a deformed slot");
        Count(timelines.Count());
        for (const TJSONPair& timeline : timelines) {
          if (!attachments_.contains({skinIndex, slotIndex, timeline.JsonString().Text()}))
            Refuse("deform attachment not found: " + std::string(timeline.JsonString().Text()));
          Ref(timeline.JsonString().Text());
          WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
            TJSONArray* vertices = ArrayOrNone(key, "vertices");
            const std::size_t count = vertices == nullptr ? 0 : vertices->Count();
            Count(count);
            if (count == 0) return;
            B().Varint(Int(key, "offset", 0));
            for (std::size_t i = 0; i < count; ++i) F(FloatOf(*vertices->Items(i), "vertices"));
          });
        }
      }
    }
  }

  void WriteDrawOrder(const TJSONValue* value) {
    if (value == nullptr || value->Kind() == JsonKind::Null) {
      Count(0);
      return;
    }
    if (!value->IsArray()) Refuse("\"drawOrder\" is not an array");
    auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
    Count(keys.Count());
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      const TJSONObject& key = ObjectOf(keys.Items(i), "a draw order key");
      F(Float(key, "time", 0));
      TJSONArray* offsets = ArrayOrNone(key, "offsets");
      const std::size_t count = offsets == nullptr ? 0 : offsets->Count();
      Count(count);
      for (std::size_t ii = 0; ii < count; ++ii) {
        const TJSONObject& offset = ObjectOf(offsets->Items(ii), "a draw order offset");
        Count(static_cast<std::size_t>(Find(slots_, NeedStr(offset, "slot"), "slot")));
        B().Varint(Int(offset, "offset", 0));
      }
    }
  }

  void WriteEventKeys(const TJSONValue* value) {
    if (value == nullptr || value->Kind() == JsonKind::Null) {
      Count(0);
      return;
    }
    if (!value->IsArray()) Refuse("\"events\" is not an array");
    auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
    Count(keys.Count());
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      const TJSONObject& key = ObjectOf(keys.Items(i), "an event key");
      F(Float(key, "time", 0));
      const std::int32_t index = Find(events_, NeedStr(key, "name"), "event");
      const EventData& data = eventData_[static_cast<std::size_t>(index)];
      B().Varint(index);
      B().Varint(Int(key, "int", data.intValue), false);
      F(Float(key, "float", data.floatValue));
      const TJSONValue* text = key.GetValue("string");
      B().Bool(text != nullptr);
      if (text != nullptr) B().String(Str(key, "string"));
      if (data.audio) {
        F(Float(key, "volume", 1));
        F(Float(key, "balance", 0));
      }
    }
  }

  const TJSONObject& root_;
  const bool v38_;
  Output& out_;
  Output* body_ = nullptr;
  bool nonessential_ = false;
  std::string where_;  // what is being written, for a refusal's message
  Names strings_;
  std::vector<std::string_view> table_;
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

}  // namespace

void Write3x(const TJSONObject& root, Form form, Output& output) {
  Writer3x(root, form, output).Write();
}

}  // namespace morvane::binary
