// Morvane engine: the 3.8 and 3.7 binary forms read: the skeleton, its
// setup pose, skins and events (binary_3x_read.h tells the reader).
#include <string>
#include <unordered_map>

#include "binary/binary_3x_read.h"
#include "morvane/errors.h"

namespace morvane::binary {

namespace form3x {

// The file has no table of offsets: each section starts where the one before it ended, so these
// calls must keep the order of the bytes. The order also serves the lookups: slots name bones by
// index, path constraints name slots, skins name bones, slots and constraints, and each index is
// checked against a list that an earlier call has filled.
void Reader3x::Read() {
  TJSONObject* root = doc_.CreateObject();
  doc_.SetRoot(root);
  ReadSkeleton(*root);
  // The shared strings must be in strings_ before the slots, where the first Ref() comes. A 3.7
  // file has no such table, and its bones follow the skeleton at once.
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

// The hash and version come from the header, which is read already; the bytes taken here start
// with the position (3.8) or the size (3.7).
void Reader3x::ReadSkeleton(TJSONObject& root) {
  TJSONObject& skeleton = *Member(root, "skeleton");
  if (header_.hash) Put(skeleton, "hash", Text(*header_.hash));
  Put(skeleton, "spine", Text(header_.versionText));
  if (v38_) {
    PutFloat(skeleton, "x", F());
    PutFloat(skeleton, "y", F());
  }
  PutFloat(skeleton, "width", F());
  PutFloat(skeleton, "height", F());
  // This flag holds for the rest of the file: it tells whether bones and attachments carry their
  // extra fields, so a wrong value here would put every later read out of step.
  nonessential_ = in_.Bool();
  if (nonessential_) {
    // The last argument is the value the JSON form leaves out. F() runs before the call either
    // way, so the four bytes are consumed even when no member is written. The same holds for the
    // other Put helpers below.
    PutFloat(skeleton, "fps", F(), 0);
    if (const auto images = in_.String()) Put(skeleton, "images", Text(*images));
    if (const auto audio = in_.String()) Put(skeleton, "audio", Text(*audio));
  }
}

void Reader3x::ReadBones(TJSONObject& root) {
  // 34 is the least a bone takes: one byte of name, eight floats (32) and one byte of mode. The
  // first bone of a 3.7 file can be that short, as it has no parent index.
  const std::size_t count = in_.Count("bones", 34);
  TJSONArray& list = *MemberArray(root, "bones");
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject& bone = *doc_.CreateObject();
    list.AddElement(&bone);
    const std::string_view name = in_.NonNullString("a bone's name");
    AddName(bones_, name, "bone");
    Put(bone, "name", Text(name));
    // The first bone is the root and has no parent index in the file. For the others the bound is
    // i, not the size of bones_, which already holds this bone: bone 3 may name only 0, 1 or 2, so
    // a parent comes before its children and no cycle can form.
    if (i > 0) Put(bone, "parent", Text(bones_[in_.Index(i, "parent bone")]));
    // The file's order, with rotation first and length last, is not the order of the JSON members,
    // so the values are read into locals first. Each declarator is evaluated in full before the
    // next, which keeps the reads in sequence.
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

// Without slots the root gets no "slots" member at all; the constraints and events do the same,
// while "bones" is made even when empty.
void Reader3x::ReadSlots(TJSONObject& root) {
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
    // All bits set stands for "no dark colour". Any other value keeps its low 24 bits as six
    // digits: 0x00112233 gives "112233".
    if (dark != 0xffffffffu) Put(slot, "dark", Hex(dark & 0xffffff, 6));
    if (const auto attachment = Ref()) Put(slot, "attachment", Text(*attachment));
    const std::size_t blend = Mode(std::size(kBlendModes), "blend mode");
    if (blend != 0) Put(slot, "blend", Text(kBlendModes[blend]));
  }
}

// Reads the head that all three kinds of constraint share and leaves the input at the target,
// which the caller reads next. The name goes into the caller's own list, in file order, because
// the 3.8 skins later name constraints by their index in it.
TJSONObject& Reader3x::ReadConstraintStart(TJSONArray& list, NameList& names,
                                           std::string_view kind) {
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

void Reader3x::ReadIk(TJSONObject& root) {
  const std::size_t count = in_.Count("IK constraints", 10);
  if (count == 0) return;
  TJSONArray& list = *MemberArray(root, "ik");
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject& c = ReadConstraintStart(list, iks_, "IK constraint");
    Put(c, "target", Text(bones_[in_.Index(bones_.size(), "target bone")]));
    PutFloat(c, "mix", F(), 1);
    if (v38_) PutFloat(c, "softness", F(), 0);
    // Bend() is true for 1, the JSON default, so only a byte of -1 writes "bendPositive": false.
    PutFalse(c, "bendPositive", Bend());
    PutTrue(c, "compress", in_.Bool());
    PutTrue(c, "stretch", in_.Bool());
    PutTrue(c, "uniform", in_.Bool());
  }
}

// Only 1 and -1 have a JSON form, as true and false; any other byte stops the read instead of
// being rounded to one of them.
bool Reader3x::Bend() {
  const std::int8_t bend = in_.SignedByte();
  if (bend != 1 && bend != -1)
    in_.Fail("a bend direction of " + std::to_string(bend) + " (1 or -1)");
  return bend == 1;
}

void Reader3x::ReadTransforms(TJSONObject& root) {
  const std::size_t count = in_.Count("transform constraints", 44);
  if (count == 0) return;
  TJSONArray& list = *MemberArray(root, "transform");
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject& c = ReadConstraintStart(list, transforms_, "transform constraint");
    Put(c, "target", Text(bones_[in_.Index(bones_.size(), "target bone")]));
    PutTrue(c, "local", in_.Bool());
    PutTrue(c, "relative", in_.Bool());
    // Six offsets with a default of 0, then four mixes with a default of 1. The calls follow the
    // file, so moving one would give its value to another member.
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

void Reader3x::ReadPaths(TJSONObject& root) {
  const std::size_t count = in_.Count("path constraints", 27);
  if (count == 0) return;
  TJSONArray& list = *MemberArray(root, "path");
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject& c = ReadConstraintStart(list, paths_, "path constraint");
    // The target of a path constraint is a slot, unlike the other two kinds, which target a bone;
    // the index is checked against slots_.
    Put(c, "target", Text(slots_[in_.Index(slots_.size(), "target slot")]));
    const std::size_t position = Mode(std::size(kPositionModes), "position mode");
    const std::size_t spacing = Mode(std::size(kSpacingModes), "spacing mode");
    const std::size_t rotate = Mode(std::size(kRotateModes), "rotate mode");
    // "percent", number 1, is the default position mode, so 0 is written as "fixed" and 1 is left
    // out. For spacing and rotate the default is number 0.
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

// The default skin comes first and has no name in the file, only a count of slots, where 0 means
// there is none. The named skins follow with a count of their own.
void Reader3x::ReadSkins(TJSONObject& root) {
  // 3.8: an array of skins, each with its name; 3.7: an object of them.
  TJSONArray* list = nullptr;
  TJSONObject* byName = nullptr;
  // Starts a skin and returns its object. The name is added to skins_ first, as ReadSkinSlots
  // takes the last entry there for the skin it fills. The container is made with the first skin,
  // so a file without skins gets no "skins" member.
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
    // In 3.8 the slots sit in the skin's "attachments", beside its lists of bones and constraints;
    // in 3.7 the skin object holds the slots directly.
    ReadSkinSlots(v38_ ? *Member(skin, "attachments") : skin, defaultSlots);
  }
  // The least a named skin takes: in 3.8 a name, four list counts and a slot count, one byte each,
  // which makes 6; in 3.7 only the name and the slot count, 2.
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
  // This waits for the last skin, because a linked mesh may name a skin, or a parent in its own
  // skin, that the file gives later.
  ResolveLinkedMeshes();
}

// Checks the references that ReadAttachment noted and changes nothing in the document. A parent is
// looked for in the named skin under the same slot as the linked mesh.
void Reader3x::ResolveLinkedMeshes() {
  // The skins by name (the first of a name): looking each linked mesh's up
  // in the list would take time in the square of their number.
  std::unordered_map<std::string_view, std::size_t> skinNamed;
  if (!linkedMeshes_.empty())
    for (std::size_t i = 0; i < skins_.size(); ++i) skinNamed.emplace(skins_[i], i);
  for (const LinkedMesh& mesh : linkedMeshes_) {
    std::optional<std::size_t> skin;
    if (!mesh.skin) {
      // A linked mesh that names no skin means the default one, which has index 0 because
      // ReadSkins adds it before the named skins.
      if (hasDefaultSkin_) skin = 0;
    } else if (const auto named = skinNamed.find(*mesh.skin); named != skinNamed.end()) {
      skin = named->second;
    }
    // By now the input stands past all skins, so the error gives the offset kept with the mesh
    // instead of the current one.
    if (!skin)
      Input::FailAt(
          mesh.at, "a linked mesh's skin not found: " + std::string(mesh.skin.value_or("default")));
    if (!attachments_.contains({*skin, mesh.slot, mesh.parent}))
      Input::FailAt(mesh.at, "a linked mesh's parent mesh not found: " + std::string(mesh.parent));
  }
  linkedMeshes_.clear();
}

// Turns a list of indices into the names they stand for. The member serves both as the JSON key
// and as the label in error messages, and an empty list writes nothing.
void Reader3x::ReadSkinList(TJSONObject& skin, std::string_view member, const NameList& names) {
  const std::size_t count = in_.Count(member);
  if (count == 0) return;
  TJSONArray& list = *MemberArray(skin, member);
  for (std::size_t i = 0; i < count; ++i)
    list.AddElement(Text(names[in_.Index(names.size(), member)]));
}

// Fills the skin that was added last. The map holds the slot objects made so far for this one
// skin, by slot index, so that a slot listed again can be matched to its object.
void Reader3x::ReadSkinSlots(TJSONObject& attachments, std::size_t slotCount) {
  std::unordered_map<std::size_t, TJSONObject*> made;
  for (std::size_t i = 0; i < slotCount; ++i) {
    const std::size_t slotIndex = in_.Index(slots_.size(), "slot");
    TJSONObject& slot = *Merged(attachments, slots_[slotIndex], slotIndex, made);
    const std::size_t count = in_.Count("attachments", 3);
    for (std::size_t ii = 0; ii < count; ++ii) {
      const std::string_view key = NonNullRef("an attachment's name in its skin");
      // The key is the skin, the slot and the name in the skin, not the attachment's own name:
      // linked meshes find their parent by these three.
      attachments_.insert({skins_.size() - 1, slotIndex, key});
      ReadAttachment(*Named(slot, key), key, slotIndex);
    }
  }
}

// The key is the name the skin uses; the attachment may carry a name of its own, written only when
// it differs. What follows the type byte depends on the type, so each case must consume exactly
// its own fields.
void Reader3x::ReadAttachment(TJSONObject& a, std::string_view key, std::size_t slot) {
  const std::optional<std::string_view> name = Ref();
  if (name && *name != key) Put(a, "name", Text(*name));
  // Taken before the type byte is read, so that the error points at that byte and not past it.
  const std::size_t typeAt = in_.Offset();
  const std::int8_t type = in_.SignedByte();
  if (type < 0 || static_cast<std::size_t>(type) >= std::size(kAttachmentTypes))
    Input::FailAt(typeAt, "an attachment of unknown type " + std::to_string(type));
  if (type != kRegion) Put(a, "type", Text(kAttachmentTypes[static_cast<std::size_t>(type)]));
  const std::string_view resolved = name ? *name : key;
  // The path defaults to the attachment's own name, or to the key if it has none. With key "head"
  // and no name, a path of "head" is left out and "faces/head" is written.
  const auto putPath = [&] {
    if (const auto path = Ref(); path && *path != resolved) Put(a, "path", Text(*path));
  };
  switch (type) {
    case kRegion: {
      putPath();
      // The file gives the rotation before the position, the JSON form after the scale, hence the
      // locals.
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
      // The count is written beside the vertices because the length of a weighted list does not
      // give it: each vertex takes more or fewer entries with its number of bones.
      Put(a, "vertexCount", Integer(static_cast<std::int64_t>(vertexCount)));
      ReadVertices(a, vertexCount);
      if (nonessential_) PutColour(a, "color", in_.Colour(), kWhite);
      break;
    }
    case kMesh: {
      putPath();
      PutColour(a, "color", in_.Colour(), kWhite);
      // Here the count is that of the UV pairs, two floats or 8 bytes each; the same number then
      // tells ReadVertices how many positions to take.
      const std::size_t vertexCount = in_.Count("vertices", 8);
      Numbers uvs(*this);
      for (std::size_t i = 0; i < vertexCount * 2; ++i) uvs.Float(F());
      Put(a, "uvs", uvs.Make());
      Put(a, "triangles", ReadShorts("triangle indices"));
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
      // Kept for ResolveLinkedMeshes, which reports a missing skin or parent at this place.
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
      Numbers lengths(*this);
      // One length for every three vertices, rounded down: 6 vertices are followed by 2 floats.
      for (std::size_t i = 0; i < vertexCount / 3; ++i) lengths.Float(F());
      Put(a, "lengths", lengths.Make());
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

// The list is read in any case, to move the input past it; only a list with entries becomes a
// member.
void Reader3x::ReadEdges(TJSONObject& a) {
  TJSONArray* edges = ReadShorts("edges");
  if (edges->Count() != 0) Put(a, "edges", edges);
}

TJSONArray* Reader3x::ReadShorts(std::string_view what) {
  const std::size_t count = in_.Count(what, 2);
  Numbers list(*this);
  for (std::size_t i = 0; i < count; ++i) list.Int(in_.Short());
  return list.Make();
}

// A leading flag chooses between two layouts. Plain vertices are x and y. Weighted ones are a bone
// count, then a bone index, x, y and weight for each bone, all in one flat list: a vertex on 2
// bones gives 1 + 2 * 4 = 9 numbers. Bones stay indices here, not names.
void Reader3x::ReadVertices(TJSONObject& a, std::size_t vertexCount) {
  Numbers list(*this);
  if (!in_.Bool()) {
    // Some callers read the count without a size for each vertex, so it is checked here, before
    // the loop. Dividing the bytes left, not multiplying the count, cannot overflow: with 100
    // bytes left, 12 vertices pass and 13 fail.
    if (vertexCount > in_.Remaining() / 8)
      in_.Fail(std::to_string(vertexCount) + " vertices cannot fit in the " +
               std::to_string(in_.Remaining()) + " bytes left");
    for (std::size_t i = 0; i < vertexCount * 2; ++i) list.Float(F());
    Put(a, "vertices", list.Make());
    return;
  }
  // A weighted vertex has no fixed size, but its bone count takes at least one byte, so this
  // bounds the loop.
  if (vertexCount > in_.Remaining())
    in_.Fail(std::to_string(vertexCount) + " weighted vertices cannot fit in the " +
             std::to_string(in_.Remaining()) + " bytes left");
  for (std::size_t i = 0; i < vertexCount; ++i) {
    // 13 is the least a bone takes here: one byte of index and three floats.
    const std::size_t bones = in_.Count("vertex bones", 13);
    list.Int(static_cast<std::int64_t>(bones));
    for (std::size_t ii = 0; ii < bones; ++ii) {
      list.Int(static_cast<std::int64_t>(in_.Index(bones_.size(), "bone")));
      list.Float(F());
      list.Float(F());
      list.Float(F());
    }
  }
  Put(a, "vertices", list.Make());
}

// Each event goes two ways: into the JSON without its default values, and into events_ with all of
// its int, float and string. events_ and eventNames_ grow together, so one index serves both.
void Reader3x::ReadEvents(TJSONObject& root) {
  const std::size_t count = in_.Count("events", 7);
  if (count == 0) return;
  TJSONObject& all = *Member(root, "events");
  events_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = v38_ ? NonNullRef("an event's name")
                                       : in_.NonNullString("an event's name");
    AddName(eventNames_, name, "event");
    TJSONObject& e = *Named(all, name);
    // The braces matter: the elements of a braced list are evaluated from left to right, so the
    // int, the float and the string are read in file order. Arguments in parentheses would have no
    // such guarantee.
    EventData data{name, in_.Varint(false), F(), in_.String(), false};
    if (data.intValue != 0) Put(e, "int", Integer(data.intValue));
    PutFloat(e, "float", data.floatValue, 0);
    // A null and an empty string both leave the member out; events_ still keeps the two apart.
    if (data.stringValue && !data.stringValue->empty()) Put(e, "string", Text(*data.stringValue));
    // Volume and balance are in the file only after an audio path, so reading them without one
    // would eat into the next event.
    if (const auto audio = in_.String()) {
      data.audio = true;
      Put(e, "audio", Text(*audio));
      PutFloat(e, "volume", F(), 1);
      PutFloat(e, "balance", F(), 0);
    }
    events_.push_back(data);
  }
}

}  // namespace form3x

// A new reader for each call, so no names, strings or noted meshes carry over from one file to the
// next; the result is the root set in doc.
void Read3x(Input& input, Form form, const Header& header, TJSONDocument& doc) {
  form3x::Reader3x(input, form, header, doc).Read();
}

}  // namespace morvane::binary
