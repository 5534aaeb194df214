// Morvane engine: the 3.8 and 3.7 binary forms read into the tree of their
// version's JSON form. One reader for both: 3.7 lacks the string table, the
// skeleton's x and y, the skin-required flags, IK softness and the skins'
// bone and constraint lists, and holds its skins by name in an object; its
// curves are four-number arrays and every key states its time. Members
// equal to what the JSON reader takes when they are absent are left out, as
// the editor's export leaves them out.
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "binary/binary_3x.h"
#include "binary/skel.h"
#include "morvane/errors.h"

namespace morvane::binary {

namespace {

using namespace form3x;

// A member name written by the reader itself: its text is static, so the
// tree shares it instead of copying it into the arena.
TJSONString Name(std::string_view literal) { return TJSONString(literal, false, true); }

class Reader3x {
 public:
  Reader3x(Input& input, Form form, const Header& header, TJSONDocument& doc)
      : in_(input), v38_(form == Form::Spine38), header_(header), doc_(doc) {}

  void Read() {
    TJSONObject* root = doc_.CreateObject();
    doc_.SetRoot(root);
    ReadSkeleton(*root);
    if (v38_) {
      const std::size_t count = in_.Count("strings");
      strings_.reserve(count);
      for (std::size_t i = 0; i < count; ++i) strings_.push_back(in_.String());
    }
    ReadBones(*root);
    ReadSlots(*root);
    ReadIk(*root);
    ReadTransforms(*root);
    ReadPaths(*root);
    ReadSkins(*root);
    ReadEvents(*root);
    ReadAnimations(*root);
  }

 private:
  // ---- Values ----

  float F() { return in_.FiniteFloat(); }

  // A string reference: an index (plus one) into the table in 3.8, an
  // inline string in 3.7.
  std::optional<std::string_view> Ref() {
    if (!v38_) return in_.String();
    const std::int32_t n = in_.Varint(true);
    if (n == 0) return std::nullopt;
    if (n < 0 || static_cast<std::size_t>(n) > strings_.size())
      in_.Fail("string " + std::to_string(n - 1) + " does not exist (there are " +
               std::to_string(strings_.size()) + ")");
    return strings_[static_cast<std::size_t>(n - 1)];
  }
  std::string_view NonNullRef(std::string_view what) {
    const std::optional<std::string_view> text = Ref();
    if (!text) in_.Fail(std::string(what) + " is null");
    return *text;
  }
  std::size_t Mode(std::size_t size, std::string_view what) { return in_.Index(size, what); }

  // The names of a list the file's indices point into, each once: the
  // JSON form refers by name, so a second of one name could not be told
  // from the first (a skin other than the default named "default" neither).
  struct NameList {
    std::vector<std::string_view> names;
    std::unordered_set<std::string_view> seen;
    std::size_t size() const { return names.size(); }
    std::string_view operator[](std::size_t i) const { return names[i]; }
  };
  void AddName(NameList& list, std::string_view name, std::string_view what) {
    if (!list.seen.insert(name).second)
      in_.Fail("a second " + std::string(what) + " named " + std::string(name));
    list.names.push_back(name);
  }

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
  TJSONValue* Text(std::string_view text) { return doc_.CreateString(text); }
  TJSONValue* Hex(std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    for (int i = 0; i < digits; ++i) buffer[i] = kDigits[(value >> (4 * (digits - 1 - i))) & 15];
    return doc_.CreateString({buffer, static_cast<std::size_t>(digits)});
  }
  TJSONValue* Colour(std::uint32_t rgba) { return Hex(rgba, 8); }

  void Put(TJSONObject& o, std::string_view name, TJSONValue* value) {
    o.AddPair(Name(name), value);
  }
  void PutFloat(TJSONObject& o, std::string_view name, float value) { Put(o, name, Number(value)); }
  void PutFloat(TJSONObject& o, std::string_view name, float value, float absent) {
    if (value != absent) Put(o, name, Number(value));
  }
  void PutTrue(TJSONObject& o, std::string_view name, bool value) {
    if (value) Put(o, name, doc_.CreateTrue());
  }
  void PutFalse(TJSONObject& o, std::string_view name, bool value) {
    if (!value) Put(o, name, doc_.CreateFalse());
  }
  void PutColour(TJSONObject& o, std::string_view name, std::uint32_t rgba, std::uint32_t absent) {
    if (rgba != absent) Put(o, name, Colour(rgba));
  }
  // The time of a key: 3.8 takes an absent time as 0, 3.7 reads it unchecked.
  void PutTime(TJSONObject& key, float time) {
    if (!v38_ || time != 0) PutFloat(key, "time", time);
  }
  TJSONObject* Member(TJSONObject& o, std::string_view name) {
    TJSONObject* child = doc_.CreateObject();
    Put(o, name, child);
    return child;
  }
  TJSONArray* MemberArray(TJSONObject& o, std::string_view name) {
    TJSONArray* child = doc_.CreateArray();
    Put(o, name, child);
    return child;
  }
  // The object of a name the file gives (a bone's, a slot's...).
  TJSONObject* Named(TJSONObject& o, std::string_view name) {
    TJSONObject* child = doc_.CreateObject();
    o.AddPair(name, child);
    return child;
  }
  TJSONArray* NamedArray(TJSONObject& o, std::string_view name) {
    TJSONArray* child = doc_.CreateArray();
    o.AddPair(name, child);
    return child;
  }

  // ---- The skeleton and its setup pose ----

  void ReadSkeleton(TJSONObject& root) {
    TJSONObject& skeleton = *Member(root, "skeleton");
    if (header_.hash) Put(skeleton, "hash", Text(*header_.hash));
    Put(skeleton, "spine", Text(header_.versionText));
    if (v38_) {
      PutFloat(skeleton, "x", F());
      PutFloat(skeleton, "y", F());
    }
    PutFloat(skeleton, "width", F());
    PutFloat(skeleton, "height", F());
    nonessential_ = in_.Bool();
    if (nonessential_) {
      PutFloat(skeleton, "fps", F(), 0);
      if (const auto images = in_.String()) Put(skeleton, "images", Text(*images));
      if (const auto audio = in_.String()) Put(skeleton, "audio", Text(*audio));
    }
  }

  void ReadBones(TJSONObject& root) {
    const std::size_t count = in_.Count("bones", 34);
    TJSONArray& list = *MemberArray(root, "bones");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& bone = *doc_.CreateObject();
      list.AddElement(&bone);
      const std::string_view name = in_.NonNullString("a bone's name");
      AddName(bones_, name, "bone");
      Put(bone, "name", Text(name));
      if (i > 0) Put(bone, "parent", Text(bones_[in_.Index(i, "parent bone")]));
      const float rotation = F(), x = F(), y = F(), scaleX = F(), scaleY = F(), shearX = F(),
                  shearY = F(), length = F();
      PutFloat(bone, "length", length, 0);
      PutFloat(bone, "rotation", rotation, 0);
      PutFloat(bone, "x", x, 0);
      PutFloat(bone, "y", y, 0);
      PutFloat(bone, "scaleX", scaleX, 1);
      PutFloat(bone, "scaleY", scaleY, 1);
      PutFloat(bone, "shearX", shearX, 0);
      PutFloat(bone, "shearY", shearY, 0);
      const std::size_t mode = Mode(std::size(kTransformModes), "transform mode");
      if (mode != 0) Put(bone, "transform", Text(kTransformModes[mode]));
      if (v38_) PutTrue(bone, "skin", in_.Bool());
      if (nonessential_) PutColour(bone, "color", in_.Colour(), kBoneColour);
    }
  }

  void ReadSlots(TJSONObject& root) {
    const std::size_t count = in_.Count("slots", 11);
    if (count == 0) return;
    TJSONArray& list = *MemberArray(root, "slots");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& slot = *doc_.CreateObject();
      list.AddElement(&slot);
      const std::string_view name = in_.NonNullString("a slot's name");
      AddName(slots_, name, "slot");
      Put(slot, "name", Text(name));
      Put(slot, "bone", Text(bones_[in_.Index(bones_.size(), "bone")]));
      PutColour(slot, "color", in_.Colour(), kWhite);
      const std::uint32_t dark = in_.Colour();
      if (dark != 0xffffffffu) Put(slot, "dark", Hex(dark & 0xffffff, 6));
      if (const auto attachment = Ref()) Put(slot, "attachment", Text(*attachment));
      const std::size_t blend = Mode(std::size(kBlendModes), "blend mode");
      if (blend != 0) Put(slot, "blend", Text(kBlendModes[blend]));
    }
  }

  // The start every constraint shares: name, order, skin flag and bones.
  TJSONObject& ReadConstraintStart(TJSONArray& list, NameList& names, std::string_view kind) {
    TJSONObject& c = *doc_.CreateObject();
    list.AddElement(&c);
    const std::string_view name = in_.NonNullString("a constraint's name");
    AddName(names, name, kind);
    Put(c, "name", Text(name));
    const std::int32_t order = in_.Varint(true);
    if (order != 0) Put(c, "order", Integer(order));
    if (v38_) PutTrue(c, "skin", in_.Bool());
    const std::size_t count = in_.Count("constrained bones");
    TJSONArray& bones = *MemberArray(c, "bones");
    for (std::size_t i = 0; i < count; ++i)
      bones.AddElement(Text(bones_[in_.Index(bones_.size(), "bone")]));
    return c;
  }

  void ReadIk(TJSONObject& root) {
    const std::size_t count = in_.Count("IK constraints", 10);
    if (count == 0) return;
    TJSONArray& list = *MemberArray(root, "ik");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& c = ReadConstraintStart(list, iks_, "IK constraint");
      Put(c, "target", Text(bones_[in_.Index(bones_.size(), "target bone")]));
      PutFloat(c, "mix", F(), 1);
      if (v38_) PutFloat(c, "softness", F(), 0);
      PutFalse(c, "bendPositive", Bend());
      PutTrue(c, "compress", in_.Bool());
      PutTrue(c, "stretch", in_.Bool());
      PutTrue(c, "uniform", in_.Bool());
    }
  }
  // True for a positive bend; the JSON form holds no other than 1 and -1.
  bool Bend() {
    const std::int8_t bend = in_.SignedByte();
    if (bend != 1 && bend != -1)
      in_.Fail("a bend direction of " + std::to_string(bend) + " (1 or -1)");
    return bend == 1;
  }

  void ReadTransforms(TJSONObject& root) {
    const std::size_t count = in_.Count("transform constraints", 44);
    if (count == 0) return;
    TJSONArray& list = *MemberArray(root, "transform");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& c = ReadConstraintStart(list, transforms_, "transform constraint");
      Put(c, "target", Text(bones_[in_.Index(bones_.size(), "target bone")]));
      PutTrue(c, "local", in_.Bool());
      PutTrue(c, "relative", in_.Bool());
      PutFloat(c, "rotation", F(), 0);
      PutFloat(c, "x", F(), 0);
      PutFloat(c, "y", F(), 0);
      PutFloat(c, "scaleX", F(), 0);
      PutFloat(c, "scaleY", F(), 0);
      PutFloat(c, "shearY", F(), 0);
      PutFloat(c, "rotateMix", F(), 1);
      PutFloat(c, "translateMix", F(), 1);
      PutFloat(c, "scaleMix", F(), 1);
      PutFloat(c, "shearMix", F(), 1);
    }
  }

  void ReadPaths(TJSONObject& root) {
    const std::size_t count = in_.Count("path constraints", 27);
    if (count == 0) return;
    TJSONArray& list = *MemberArray(root, "path");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& c = ReadConstraintStart(list, paths_, "path constraint");
      Put(c, "target", Text(slots_[in_.Index(slots_.size(), "target slot")]));
      const std::size_t position = Mode(std::size(kPositionModes), "position mode");
      const std::size_t spacing = Mode(std::size(kSpacingModes), "spacing mode");
      const std::size_t rotate = Mode(std::size(kRotateModes), "rotate mode");
      if (position != 1) Put(c, "positionMode", Text(kPositionModes[position]));
      if (spacing != 0) Put(c, "spacingMode", Text(kSpacingModes[spacing]));
      if (rotate != 0) Put(c, "rotateMode", Text(kRotateModes[rotate]));
      PutFloat(c, "rotation", F(), 0);
      PutFloat(c, "position", F(), 0);
      PutFloat(c, "spacing", F(), 0);
      PutFloat(c, "rotateMix", F(), 1);
      PutFloat(c, "translateMix", F(), 1);
    }
  }

  // ---- Skins and attachments ----

  void ReadSkins(TJSONObject& root) {
    // 3.8: an array of skins, each with its name; 3.7: an object of them.
    TJSONArray* list = nullptr;
    TJSONObject* byName = nullptr;
    const auto add = [&](std::string_view name) -> TJSONObject& {
      AddName(skins_, name, "skin");
      if (!v38_) {
        if (byName == nullptr) byName = Member(root, "skins");
        return *Named(*byName, name);
      }
      if (list == nullptr) list = MemberArray(root, "skins");
      TJSONObject& skin = *doc_.CreateObject();
      list->AddElement(&skin);
      Put(skin, "name", Text(name));
      return skin;
    };
    const std::size_t defaultSlots = in_.Count("skin slots", 2);
    hasDefaultSkin_ = defaultSlots != 0;
    if (defaultSlots != 0) {
      TJSONObject& skin = add("default");
      ReadSkinSlots(v38_ ? *Member(skin, "attachments") : skin, defaultSlots);
    }
    const std::size_t count = in_.Count("skins", v38_ ? 6 : 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = v38_ ? NonNullRef("a skin's name")
                                         : in_.NonNullString("a skin's name");
      TJSONObject& skin = add(name);
      if (v38_) {
        ReadSkinList(skin, "bones", bones_);
        ReadSkinList(skin, "ik", iks_);
        ReadSkinList(skin, "transform", transforms_);
        ReadSkinList(skin, "path", paths_);
      }
      ReadSkinSlots(v38_ ? *Member(skin, "attachments") : skin, in_.Count("skin slots", 2));
    }
    ResolveLinkedMeshes();
  }

  // The runtime finds each linked mesh's parent once every skin is read,
  // in the skin named (the default skin when none is) and the mesh's own
  // slot, and refuses a file where it finds none.
  void ResolveLinkedMeshes() {
    for (const LinkedMesh& mesh : linkedMeshes_) {
      std::optional<std::size_t> skin;
      if (!mesh.skin) {
        if (hasDefaultSkin_) skin = 0;
      } else {
        for (std::size_t i = 0; i < skins_.size() && !skin; ++i)
          if (skins_[i] == *mesh.skin) skin = i;
      }
      if (!skin)
        Input::FailAt(mesh.at, "a linked mesh's skin not found: " +
                                   std::string(mesh.skin.value_or("default")));
      if (!attachments_.contains({*skin, mesh.slot, mesh.parent}))
        Input::FailAt(mesh.at,
                      "a linked mesh's parent mesh not found: " + std::string(mesh.parent));
    }
    linkedMeshes_.clear();
  }

  void ReadSkinList(TJSONObject& skin, std::string_view member, const NameList& names) {
    const std::size_t count = in_.Count(member);
    if (count == 0) return;
    TJSONArray& list = *MemberArray(skin, member);
    for (std::size_t i = 0; i < count; ++i)
      list.AddElement(Text(names[in_.Index(names.size(), member)]));
  }

  void ReadSkinSlots(TJSONObject& attachments, std::size_t slotCount) {
    for (std::size_t i = 0; i < slotCount; ++i) {
      const std::size_t slotIndex = in_.Index(slots_.size(), "slot");
      TJSONObject& slot = *Named(attachments, slots_[slotIndex]);
      const std::size_t count = in_.Count("attachments", 3);
      for (std::size_t ii = 0; ii < count; ++ii) {
        const std::string_view key = NonNullRef("an attachment's name in its skin");
        attachments_.insert({skins_.size() - 1, slotIndex, key});
        ReadAttachment(*Named(slot, key), key, slotIndex);
      }
    }
  }

  void ReadAttachment(TJSONObject& a, std::string_view key, std::size_t slot) {
    const std::optional<std::string_view> name = Ref();
    if (name && *name != key) Put(a, "name", Text(*name));
    const std::size_t typeAt = in_.Offset();
    const std::int8_t type = in_.SignedByte();
    if (type < 0 || static_cast<std::size_t>(type) >= std::size(kAttachmentTypes))
      Input::FailAt(typeAt, "an attachment of unknown type " + std::to_string(type));
    if (type != kRegion) Put(a, "type", Text(kAttachmentTypes[static_cast<std::size_t>(type)]));
    const std::string_view resolved = name ? *name : key;
    const auto putPath = [&] {
      if (const auto path = Ref(); path && *path != resolved) Put(a, "path", Text(*path));
    };
    switch (type) {
      case kRegion: {
        putPath();
        const float rotation = F(), x = F(), y = F(), scaleX = F(), scaleY = F(), width = F(),
                    height = F();
        PutFloat(a, "x", x, 0);
        PutFloat(a, "y", y, 0);
        PutFloat(a, "scaleX", scaleX, 1);
        PutFloat(a, "scaleY", scaleY, 1);
        PutFloat(a, "rotation", rotation, 0);
        PutFloat(a, "width", width);
        PutFloat(a, "height", height);
        PutColour(a, "color", in_.Colour(), kWhite);
        break;
      }
      case kBoundingBox: {
        const std::size_t vertexCount = in_.Count("vertices");
        Put(a, "vertexCount", Integer(static_cast<std::int64_t>(vertexCount)));
        ReadVertices(a, vertexCount);
        if (nonessential_) PutColour(a, "color", in_.Colour(), kWhite);
        break;
      }
      case kMesh: {
        putPath();
        PutColour(a, "color", in_.Colour(), kWhite);
        const std::size_t vertexCount = in_.Count("vertices", 8);
        TJSONArray& uvs = *MemberArray(a, "uvs");
        for (std::size_t i = 0; i < vertexCount * 2; ++i) uvs.AddElement(Number(F()));
        ReadShorts(*MemberArray(a, "triangles"), "triangle indices");
        ReadVertices(a, vertexCount);
        const std::int32_t hull = in_.Varint(true);
        if (hull != 0) Put(a, "hull", Integer(hull));
        if (nonessential_) {
          ReadEdges(a);
          PutFloat(a, "width", F(), 0);
          PutFloat(a, "height", F(), 0);
        }
        break;
      }
      case kLinkedMesh: {
        putPath();
        PutColour(a, "color", in_.Colour(), kWhite);
        const std::size_t at = in_.Offset();
        const auto skin = Ref();
        if (skin) Put(a, "skin", Text(*skin));
        const std::string_view parent = NonNullRef("a linked mesh's parent");
        Put(a, "parent", Text(parent));
        linkedMeshes_.push_back({skin, slot, parent, at});
        PutFalse(a, "deform", in_.Bool());
        if (nonessential_) {
          PutFloat(a, "width", F(), 0);
          PutFloat(a, "height", F(), 0);
        }
        break;
      }
      case kPath: {
        PutTrue(a, "closed", in_.Bool());
        PutFalse(a, "constantSpeed", in_.Bool());
        const std::size_t vertexCount = in_.Count("vertices");
        Put(a, "vertexCount", Integer(static_cast<std::int64_t>(vertexCount)));
        ReadVertices(a, vertexCount);
        TJSONArray& lengths = *MemberArray(a, "lengths");
        for (std::size_t i = 0; i < vertexCount / 3; ++i) lengths.AddElement(Number(F()));
        if (nonessential_) PutColour(a, "color", in_.Colour(), kWhite);
        break;
      }
      case kPoint: {
        const float rotation = F(), x = F(), y = F();
        PutFloat(a, "x", x, 0);
        PutFloat(a, "y", y, 0);
        PutFloat(a, "rotation", rotation, 0);
        if (nonessential_) PutColour(a, "color", in_.Colour(), kPointColour);
        break;
      }
      case kClipping: {
        Put(a, "end", Text(slots_[in_.Index(slots_.size(), "end slot")]));
        const std::size_t vertexCount = in_.Count("vertices");
        Put(a, "vertexCount", Integer(static_cast<std::int64_t>(vertexCount)));
        ReadVertices(a, vertexCount);
        if (nonessential_) PutColour(a, "color", in_.Colour(), kClippingColour);
        break;
      }
    }
  }

  // A mesh's hull edges: left out when there are none, as the JSON reader
  // takes no edges then.
  void ReadEdges(TJSONObject& a) {
    TJSONArray* edges = nullptr;
    const std::size_t count = in_.Count("edges", 2);
    for (std::size_t i = 0; i < count; ++i) {
      if (edges == nullptr) edges = MemberArray(a, "edges");
      edges->AddElement(Integer(in_.Short()));
    }
  }

  void ReadShorts(TJSONArray& list, std::string_view what) {
    const std::size_t count = in_.Count(what, 2);
    for (std::size_t i = 0; i < count; ++i) list.AddElement(Integer(in_.Short()));
  }

  // Vertices as the JSON form holds them: x, y pairs, or for weighted ones
  // each vertex's bone count and then bone, x, y and weight for each bone.
  void ReadVertices(TJSONObject& a, std::size_t vertexCount) {
    TJSONArray& list = *MemberArray(a, "vertices");
    if (!in_.Bool()) {
      if (vertexCount > in_.Remaining() / 8)
        in_.Fail(std::to_string(vertexCount) + " vertices cannot fit in the " +
                 std::to_string(in_.Remaining()) + " bytes left");
      for (std::size_t i = 0; i < vertexCount * 2; ++i) list.AddElement(Number(F()));
      return;
    }
    if (vertexCount > in_.Remaining())
      in_.Fail(std::to_string(vertexCount) + " weighted vertices cannot fit in the " +
               std::to_string(in_.Remaining()) + " bytes left");
    for (std::size_t i = 0; i < vertexCount; ++i) {
      const std::size_t bones = in_.Count("vertex bones", 13);
      list.AddElement(Integer(static_cast<std::int64_t>(bones)));
      for (std::size_t ii = 0; ii < bones; ++ii) {
        list.AddElement(Integer(static_cast<std::int64_t>(in_.Index(bones_.size(), "bone"))));
        list.AddElement(Number(F()));
        list.AddElement(Number(F()));
        list.AddElement(Number(F()));
      }
    }
  }

  // ---- Events ----

  void ReadEvents(TJSONObject& root) {
    const std::size_t count = in_.Count("events", 7);
    if (count == 0) return;
    TJSONObject& all = *Member(root, "events");
    events_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = v38_ ? NonNullRef("an event's name")
                                         : in_.NonNullString("an event's name");
      AddName(eventNames_, name, "event");
      TJSONObject& e = *Named(all, name);
      EventData data{name, in_.Varint(false), F(), in_.String(), false};
      if (data.intValue != 0) Put(e, "int", Integer(data.intValue));
      PutFloat(e, "float", data.floatValue, 0);
      if (data.stringValue && !data.stringValue->empty()) Put(e, "string", Text(*data.stringValue));
      if (const auto audio = in_.String()) {
        data.audio = true;
        Put(e, "audio", Text(*audio));
        PutFloat(e, "volume", F(), 1);
        PutFloat(e, "balance", F(), 0);
      }
      events_.push_back(data);
    }
  }

  // ---- Animations ----

  void ReadAnimations(TJSONObject& root) {
    const std::size_t count = in_.Count("animations", 9);
    if (count == 0) return;
    TJSONObject& all = *Member(root, "animations");
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = in_.NonNullString("an animation's name");
      ReadAnimation(*Named(all, name));
    }
  }

  // The curve after every key but the last.
  void ReadCurve(TJSONObject& key) {
    const std::size_t at = in_.Offset();
    const std::uint8_t type = in_.Byte();
    if (type == kLinear) return;
    if (type == kStepped) {
      Put(key, "curve", Text("stepped"));
      return;
    }
    if (type != kBezier) Input::FailAt(at, "a curve of unknown type " + std::to_string(type));
    const float cx1 = F(), cy1 = F(), cx2 = F(), cy2 = F();
    if (!v38_) {
      TJSONArray& curve = *MemberArray(key, "curve");
      curve.AddElement(Number(cx1));
      curve.AddElement(Number(cy1));
      curve.AddElement(Number(cx2));
      curve.AddElement(Number(cy2));
      return;
    }
    PutFloat(key, "curve", cx1);
    PutFloat(key, "c2", cy1, 0);
    PutFloat(key, "c3", cx2, 1);
    PutFloat(key, "c4", cy2, 1);
  }

  // A timeline's keys: each made by read (which reads its values after the
  // time), then its curve unless it is the last or the timeline has none.
  template <class ReadKey>
  void ReadKeys(TJSONArray& list, std::size_t leastBytes, bool curves, ReadKey&& read) {
    const std::size_t count = in_.Count("keys", leastBytes);
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& key = *doc_.CreateObject();
      list.AddElement(&key);
      PutTime(key, F());
      read(key);
      if (curves && i + 1 < count) ReadCurve(key);
    }
  }

  [[noreturn]] void UnknownTimeline(std::size_t at, std::string_view of, int type) {
    Input::FailAt(at, "a " + std::string(of) + " timeline of unknown type " + std::to_string(type));
  }

  void ReadAnimation(TJSONObject& animation) {
    ReadSlotTimelines(animation);
    ReadBoneTimelines(animation);
    ReadConstraintTimelines(animation);
    ReadDeformTimelines(animation);
    ReadDrawOrder(animation);
    ReadEventKeys(animation);
  }

  void ReadSlotTimelines(TJSONObject& animation) {
    const std::size_t count = in_.Count("slot timelines", 2);
    if (count == 0) return;
    TJSONObject& all = *Member(animation, "slots");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& slot = *Named(all, slots_[in_.Index(slots_.size(), "slot")]);
      const std::size_t timelines = in_.Count("timelines", 2);
      for (std::size_t ii = 0; ii < timelines; ++ii) {
        const std::size_t at = in_.Offset();
        const std::uint8_t type = in_.Byte();
        if (type >= std::size(kSlotTimelines)) UnknownTimeline(at, "slot", type);
        TJSONArray& keys = *MemberArray(slot, kSlotTimelines[type]);
        switch (type) {
          case kSlotAttachment:
            ReadKeys(keys, 5, false, [&](TJSONObject& key) {
              const auto name = Ref();
              Put(key, "name", name ? Text(*name) : doc_.CreateNull());
            });
            break;
          case kSlotColour:
            ReadKeys(keys, 9, true,
                     [&](TJSONObject& key) { PutColour(key, "color", in_.Colour(), kWhite); });
            break;
          case kSlotTwoColour:
            ReadKeys(keys, 13, true, [&](TJSONObject& key) {
              Put(key, "light", Colour(in_.Colour()));
              Put(key, "dark", Hex(in_.Colour() & 0xffffff, 6));
            });
            break;
        }
      }
    }
  }

  void ReadBoneTimelines(TJSONObject& animation) {
    const std::size_t count = in_.Count("bone timelines", 2);
    if (count == 0) return;
    TJSONObject& all = *Member(animation, "bones");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& bone = *Named(all, bones_[in_.Index(bones_.size(), "bone")]);
      const std::size_t timelines = in_.Count("timelines", 2);
      for (std::size_t ii = 0; ii < timelines; ++ii) {
        const std::size_t at = in_.Offset();
        const std::uint8_t type = in_.Byte();
        if (type >= std::size(kBoneTimelines)) UnknownTimeline(at, "bone", type);
        TJSONArray& keys = *MemberArray(bone, kBoneTimelines[type]);
        if (type == kBoneRotate) {
          ReadKeys(keys, 8, true, [&](TJSONObject& key) {
            const float angle = F();
            if (!v38_ || angle != 0) PutFloat(key, "angle", angle);
          });
          continue;
        }
        // 3.8 takes an absent scale as 1; 3.7 as 0, so it is always written.
        const float absent = type == kBoneScale ? 1.0f : 0.0f;
        const bool always = type == kBoneScale && !v38_;
        ReadKeys(keys, 12, true, [&](TJSONObject& key) {
          const float x = F(), y = F();
          if (always || x != absent) PutFloat(key, "x", x);
          if (always || y != absent) PutFloat(key, "y", y);
        });
      }
    }
  }

  void ReadConstraintTimelines(TJSONObject& animation) {
    std::size_t count = in_.Count("IK timelines", 2);
    if (count != 0) {
      TJSONObject& all = *Member(animation, "ik");
      for (std::size_t i = 0; i < count; ++i) {
        TJSONArray& keys = *NamedArray(all, iks_[in_.Index(iks_.size(), "IK constraint")]);
        ReadKeys(keys, v38_ ? 15 : 11, true, [&](TJSONObject& key) {
          PutFloat(key, "mix", F(), 1);
          if (v38_) PutFloat(key, "softness", F(), 0);
          PutFalse(key, "bendPositive", Bend());
          PutTrue(key, "compress", in_.Bool());
          PutTrue(key, "stretch", in_.Bool());
        });
      }
    }
    count = in_.Count("transform timelines", 2);
    if (count != 0) {
      TJSONObject& all = *Member(animation, "transform");
      for (std::size_t i = 0; i < count; ++i) {
        TJSONArray& keys =
            *NamedArray(all, transforms_[in_.Index(transforms_.size(), "transform constraint")]);
        ReadKeys(keys, 20, true, [&](TJSONObject& key) {
          PutFloat(key, "rotateMix", F(), 1);
          PutFloat(key, "translateMix", F(), 1);
          PutFloat(key, "scaleMix", F(), 1);
          PutFloat(key, "shearMix", F(), 1);
        });
      }
    }
    count = in_.Count("path timelines", 2);
    if (count != 0) {
      TJSONObject& all = *Member(animation, v38_ ? "path" : "paths");
      for (std::size_t i = 0; i < count; ++i) {
        TJSONObject& path = *Named(all, paths_[in_.Index(paths_.size(), "path constraint")]);
        const std::size_t timelines = in_.Count("timelines", 2);
        for (std::size_t ii = 0; ii < timelines; ++ii) {
          const std::size_t at = in_.Offset();
          const std::uint8_t type = in_.Byte();
          if (type >= std::size(kPathTimelines)) UnknownTimeline(at, "path constraint", type);
          TJSONArray& keys = *MemberArray(path, kPathTimelines[type]);
          if (type == kPathMix) {
            ReadKeys(keys, 12, true, [&](TJSONObject& key) {
              PutFloat(key, "rotateMix", F(), 1);
              PutFloat(key, "translateMix", F(), 1);
            });
          } else {
            const std::string_view member = kPathTimelines[type];
            ReadKeys(keys, 8, true, [&](TJSONObject& key) { PutFloat(key, member, F(), 0); });
          }
        }
      }
    }
  }

  void ReadDeformTimelines(TJSONObject& animation) {
    const std::size_t count = in_.Count("deform timelines", 2);
    if (count == 0) return;
    TJSONObject& all = *Member(animation, "deform");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t skinIndex = in_.Index(skins_.size(), "skin");
      TJSONObject& skin = *Named(all, skins_[skinIndex]);
      const std::size_t slots = in_.Count("deform slots", 2);
      for (std::size_t ii = 0; ii < slots; ++ii) {
        const std::size_t slotIndex = in_.Index(slots_.size(), "slot");
        TJSONObject& slot = *Named(skin, slots_[slotIndex]);
        const std::size_t attachments = in_.Count("deform timelines", 2);
        for (std::size_t iii = 0; iii < attachments; ++iii) {
          const std::string_view name = NonNullRef("a deformed attachment's name");
          // The runtime looks the attachment up in the skin and slot to
          // deform it, and fails where there is none.
          if (!attachments_.contains({skinIndex, slotIndex, name}))
            in_.Fail("a deformed attachment not found in its skin: " + std::string(name));
          TJSONArray& keys = *NamedArray(slot, name);
          ReadKeys(keys, 5, true, [&](TJSONObject& key) {
            const std::size_t end = in_.Count("deform values", 4);
            if (end == 0) return;
            const std::int32_t start = in_.Varint(true);
            if (start != 0) Put(key, "offset", Integer(start));
            TJSONArray& vertices = *MemberArray(key, "vertices");
            for (std::size_t v = 0; v < end; ++v) vertices.AddElement(Number(F()));
          });
        }
      }
    }
  }

  void ReadDrawOrder(TJSONObject& animation) {
    const std::size_t count = in_.Count("draw order keys", 5);
    if (count == 0) return;
    TJSONArray& keys = *MemberArray(animation, "drawOrder");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& key = *doc_.CreateObject();
      keys.AddElement(&key);
      PutTime(key, F());
      const std::size_t offsets = in_.Count("draw order offsets", 2);
      if (offsets == 0) continue;
      TJSONArray& list = *MemberArray(key, "offsets");
      for (std::size_t ii = 0; ii < offsets; ++ii) {
        TJSONObject& offset = *doc_.CreateObject();
        list.AddElement(&offset);
        Put(offset, "slot", Text(slots_[in_.Index(slots_.size(), "slot")]));
        Put(offset, "offset", Integer(in_.Varint(true)));
      }
    }
  }

  void ReadEventKeys(TJSONObject& animation) {
    const std::size_t count = in_.Count("event keys", 11);
    if (count == 0) return;
    TJSONArray& keys = *MemberArray(animation, "events");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONObject& key = *doc_.CreateObject();
      keys.AddElement(&key);
      PutTime(key, F());
      const EventData& data = events_[in_.Index(events_.size(), "event")];
      Put(key, "name", Text(data.name));
      const std::int32_t intValue = in_.Varint(false);
      if (intValue != data.intValue) Put(key, "int", Integer(intValue));
      PutFloat(key, "float", F(), data.floatValue);
      // A key's own string, even one equal to the event's, stays the key's.
      if (in_.Bool()) {
        const auto text = in_.String();
        Put(key, "string", text ? Text(*text) : doc_.CreateNull());
      }
      if (data.audio) {
        PutFloat(key, "volume", F(), 1);
        PutFloat(key, "balance", F(), 0);
      }
    }
  }

  struct EventData {
    std::string_view name;
    std::int32_t intValue;
    float floatValue;
    std::optional<std::string_view> stringValue;
    bool audio;
  };

  struct LinkedMesh {
    std::optional<std::string_view> skin;
    std::size_t slot;
    std::string_view parent;
    std::size_t at;  // where its skin name starts
  };

  Input& in_;
  const bool v38_;
  const Header& header_;
  TJSONDocument& doc_;
  bool nonessential_ = false;
  std::vector<std::optional<std::string_view>> strings_;
  NameList bones_, slots_, iks_, transforms_, paths_, skins_, eventNames_;
  std::vector<EventData> events_;
  bool hasDefaultSkin_ = false;
  // Every attachment of every skin: skin, slot and the name it has there.
  std::set<std::tuple<std::size_t, std::size_t, std::string_view>> attachments_;
  std::vector<LinkedMesh> linkedMeshes_;
};

}  // namespace

void Read3x(Input& input, Form form, const Header& header, TJSONDocument& doc) {
  Reader3x(input, form, header, doc).Read();
}

}  // namespace morvane::binary
