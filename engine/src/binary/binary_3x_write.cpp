// Morvane engine: the 3.8 and 3.7 binary forms written: the skeleton, its
// setup pose, skins and events (binary_3x_write.h tells the writer). 3.8
// holds its string references in a table ahead of the bones, so the body
// is written first and the table, in first-use order, goes in front of it.
#include "binary/binary_3x_write.h"

namespace morvane::binary {

namespace form3x {

// The nonessential flag is settled first, because the header states it and the bone and attachment
// writers obey it. The sections then follow in file order, which also suits the lookups: each one
// turns names into indices of lists that earlier ones filled, slots from bones, path targets from
// slots, skin lists from constraints.
void Writer3x::Write() {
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
  // By now every Ref has run, so the table is complete and can be placed between header and body.
  // 3.7 wrote its strings inline and needs none.
  if (v38_) {
    header.Varint(static_cast<std::int32_t>(table_.size()));
    for (std::string_view text : table_) header.String(text);
  }
  header.Bytes() += body.Bytes();
}

// Writes a string reference. In 3.8 this is the text's table index plus one, with 0 for null; a
// text seen for the first time joins the table. Writing "a", "b", "a" gives 1, 2, 1 and a table of
// two.
void Writer3x::Ref(std::optional<std::string_view> text) {
  if (!v38_) {
    B().String(text);
    return;
  }
  if (!text) {
    B().Varint(0);
    return;
  }
  auto it = strings_.find(*text);
  if (it == strings_.end()) {
    // The map's key and the table's entry both view the text held in tableTexts_, so that element
    // must stay in place while others are added.
    const std::string_view kept = tableTexts_.emplace_back(*text);
    it = strings_.try_emplace(kept, static_cast<std::int32_t>(table_.size())).first;
    table_.push_back(kept);
  }
  B().Varint(it->second + 1);
}

// One flag covers the whole file, so a single nonessential member anywhere turns it on, and the
// fields it governs are then written throughout, with defaults where the tree has none. Presence
// counts, not value: an "fps" of 0 is enough.
bool Writer3x::HasNonessential() const {
  if (const TJSONObject* skeleton = ObjectOrNone(root_.GetValue("skeleton")))
    for (std::string_view member : {"fps", "images", "audio"})
      if (skeleton->GetValue(member) != nullptr) return true;
  if (const TJSONValue* bones = root_.GetValue("bones"); bones != nullptr && bones->IsArray()) {
    // The cast is for Count and Items alone; the list is not changed.
    auto& list = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*bones));
    for (std::size_t i = 0; i < list.Count(); ++i)
      if (const TJSONObject* bone = ObjectOrNone(list.Items(i)); bone && bone->GetValue("color"))
        return true;
  }
  // The callback returns nothing to ForEachSkin, so a hit is noted here and the walk goes on.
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
        // A region's colour is written whatever the flag says, so a region gives no evidence
        // either way.
        if (t == "region") continue;
        if (t == "mesh" || t == "linkedmesh") {
          // A mesh's colour is likewise written regardless; only its edges, width and height
          // depend on the flag. For the remaining types it is the colour that does.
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

// Writes straight to out_, as the body's output does not exist yet when this is called.
void Writer3x::WriteHeader() {
  const TJSONObject* skeleton = ObjectOrNone(root_.GetValue("skeleton"));
  // Declared at this level because s may refer to an object it owns until the end of the method.
  TJSONDocument scratch;  // an empty skeleton where the tree has none
  const TJSONObject& s = skeleton != nullptr ? *skeleton : *scratch.CreateObject();
  out_.String(Str(s, "hash"));
  // The version the file states is the tree's when it is of this form
  // (as a reader tells the form: "3.8", then no more digits); otherwise,
  // as a 3.7 rollback's tree may still state 3.8, the form's last.
  const std::string_view form = v38_ ? "3.8" : "3.7";
  const std::optional<std::string_view> spine = Str(s, "spine");
  // For 3.8, "3.8" and "3.8.75" pass, while "3.80" and "3.7.94" do not and are replaced by
  // "3.8.99". The size test comes before the look at the fourth character, which a bare "3.8"
  // lacks.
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

void Writer3x::WriteBones() {
  // A bone's name is added after its fields are written, so a parent is looked up among the bones
  // before it. Naming itself or a later bone does not work, and the index written is below the
  // bone's own.
  EachOf("bones", [&](const TJSONObject& bone, std::size_t i) {
    const std::string_view name = NeedStr(bone, "name");
    where_ = "bone " + std::string(name);
    B().String(name);
    const std::optional<std::string_view> parent = Str(bone, "parent");
    // The first bone is the root and gets no parent index in the file; each later bone must name a
    // parent.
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
    // Colour takes space only under the nonessential flag, so this test must agree with the flag
    // in the header or the following bones would be read from the wrong bytes.
    if (nonessential_) B().Colour(Colour(bone, "color", kBoneColour));
    AddName(bones_, name, i);
  });
  where_.clear();
}

void Writer3x::WriteSlots() {
  EachOf("slots", [&](const TJSONObject& slot, std::size_t i) {
    const std::string_view name = NeedStr(slot, "name");
    where_ = "slot " + std::string(name);
    B().String(name);
    Count(static_cast<std::size_t>(Find(bones_, NeedStr(slot, "bone"), "bone")));
    B().Colour(Colour(slot, "color", kWhite));
    const std::optional<std::string_view> dark = Str(slot, "dark");
    // The shift drops the lowest byte, leaving red, green and blue in the low 24 bits. A real dark
    // colour thus has a zero top byte, white being 0x00ffffff, and cannot be confused with the
    // all-ones value that stands for none.
    B().Colour(dark ? ColourOf(*dark, "dark") >> 8 : 0xffffffffu);
    Ref(Str(slot, "attachment"));
    B().Varint(Mode(slot, "blend", kBlendModes, 0));
    AddName(slots_, name, i);
  });
  where_.clear();
}

// Writes the part common to the three kinds of constraint and adds the name to the list given,
// whose order gives the indices that skins use. It leaves where_ on this constraint for the
// caller's own fields; the caller clears it after its loop.
void Writer3x::WriteConstraintStart(const TJSONObject& c, std::string_view kind, Names& names,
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
    if (bone == nullptr || bone->Kind() != JsonKind::String) Refuse("a bone name is not a string");
    Count(static_cast<std::size_t>(
        Find(bones_, static_cast<const TJSONString*>(bone)->Text(), "bone")));
  }
  AddName(names, name, i);
}

void Writer3x::WriteIk() {
  EachOf("ik", [&](const TJSONObject& c, std::size_t i) {
    WriteConstraintStart(c, "IK constraint", iks_, i);
    Count(static_cast<std::size_t>(Find(bones_, NeedStr(c, "target"), "target bone")));
    F(Float(c, "mix", 1));
    if (v38_) F(Float(c, "softness", 0));
    // The bend is a signed byte, 1 or -1, and 0xff holds the bits of -1.
    B().Byte(Flag(c, "bendPositive", true) ? 1 : 0xff);
    B().Bool(Flag(c, "compress", false));
    B().Bool(Flag(c, "stretch", false));
    B().Bool(Flag(c, "uniform", false));
  });
  where_.clear();
}

void Writer3x::WriteTransforms() {
  EachOf("transform", [&](const TJSONObject& c, std::size_t i) {
    WriteConstraintStart(c, "transform constraint", transforms_, i);
    Count(static_cast<std::size_t>(Find(bones_, NeedStr(c, "target"), "target bone")));
    B().Bool(Flag(c, "local", false));
    B().Bool(Flag(c, "relative", false));
    // The order in these lists is the order in the file. A missing offset counts as 0 and a
    // missing mix as 1.
    for (std::string_view member : {"rotation", "x", "y", "scaleX", "scaleY", "shearY"})
      F(Float(c, member, 0));
    for (std::string_view member : {"rotateMix", "translateMix", "scaleMix", "shearMix"})
      F(Float(c, member, 1));
  });
  where_.clear();
}

void Writer3x::WritePaths() {
  EachOf("path", [&](const TJSONObject& c, std::size_t i) {
    WriteConstraintStart(c, "path constraint", paths_, i);
    // A path constraint's target is a slot, unlike the bone the other two kinds aim at.
    Count(static_cast<std::size_t>(Find(slots_, NeedStr(c, "target"), "target slot")));
    // The fallbacks are positions in the mode tables: a missing positionMode is written as 1, the
    // other two modes as 0. Reordering a table would change the bytes.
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

// Writes the default skin's slots, then the count of the other skins and each of those. The skins
// are gathered first because the default one can stand anywhere in the tree. Pointers into the
// vector are taken only once it is full, as growth would move its elements.
void Writer3x::WriteSkins() {
  std::vector<Skin> skins;
  const Skin* defaultSkin = nullptr;
  ForEachSkin([&](std::string_view name, const TJSONObject& skin, const TJSONObject* attachments) {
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
  // All names get their indices before any slot is written, since WriteSkinSlots looks its skin
  // up. For "a", "default", "b" with a filled default skin, they are default 0, a 1, b 2; with an
  // empty one, a 0 and b 1.
  std::size_t index = 0;
  if (defaultSlots != 0) AddName(skins_, "default", index++);
  for (const Skin& skin : skins)
    if (&skin != defaultSkin) AddName(skins_, skin.name, index++);
  Count(defaultSlots);
  if (defaultSlots != 0) WriteSkinSlots(*defaultSkin);
  // An empty default skin is subtracted too, because the loop below skips it just the same.
  Count(skins.size() - (defaultSkin != nullptr ? 1 : 0));
  for (const Skin& skin : skins) {
    if (&skin == defaultSkin) continue;
    where_ = "skin " + std::string(skin.name);
    // 3.8 takes the name from the string table and adds four lists of indices; 3.7 has the name
    // inline and no lists.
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
    // This waits until all skins are written, because the parent may be in a skin that comes after
    // the mesh. where_ goes back to the mesh's place, saved when it was written.
    where_ = mesh.where;
    if (!attachments_.contains({Find(skins_, mesh.skin, "skin"), mesh.slot, mesh.parent}))
      Refuse("parent mesh not found: " + std::string(mesh.parent));
  }
  where_.clear();
}

// A missing list is written as a count of 0, since the file has a place for each list. Names
// become indices into the list given.
void Writer3x::WriteSkinList(const TJSONObject& skin, std::string_view member, const Names& names) {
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

// The caller has written how many slots there are; this writes each slot's index, its number of
// entries and the entries.
void Writer3x::WriteSkinSlots(const Skin& skin) {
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
      // Recorded under the entry's key, not the attachment's own "name", because a linked mesh's
      // parent is looked up by that key.
      attachments_.insert({skinIndex, slotIndex, key});
      WriteAttachment(ObjectOf(entry.JsonValue(), "an attachment"), slotIndex);
    }
  }
}

void Writer3x::WriteAttachment(const TJSONObject& a, std::int32_t slot) {
  // The attachment's own name, null when it is the same as the key or simply not given in the
  // tree.
  Ref(Str(a, "name"));
  const std::string_view typeName = Str(a, "type").value_or("region");
  // The table's size serves as "not found", as no index can equal it.
  std::size_t type = std::size(kAttachmentTypes);
  for (std::size_t i = 0; i < std::size(kAttachmentTypes); ++i)
    if (typeName == kAttachmentTypes[i]) type = i;
  if (type == std::size(kAttachmentTypes))
    Refuse("unknown attachment type \"" + std::string(typeName) + "\"");
  // A "mesh" with a parent that is not null is written as a linked mesh: it has no geometry of its
  // own to give. A null parent leaves it a plain mesh.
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
      // The stated count is written first and then checked by WriteVertices, which refuses a
      // negative one or a list that does not fit it.
      B().Varint(vertexCount);
      WriteVertices(a, vertexCount);
      if (nonessential_) B().Colour(Colour(a, "color", kWhite));
      break;
    }
    case kMesh: {
      Ref(Str(a, "path"));
      B().Colour(Colour(a, "color", kWhite));
      TJSONArray& uvs = NeedArray(a, "uvs");
      // A mesh's vertex count comes from its texture coordinates, two to a vertex: 8 numbers make
      // 4 vertices. An odd count would leave half a pair over.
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
      // Kept for the check at the end of WriteSkins. A missing skin is written as null above, but
      // the lookup needs the name it stands for.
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
      // The number of lengths is not written; it follows from the vertex count, so exactly that
      // many must go out. With 9 vertices and two lengths given, the third is written as 0; any
      // beyond the third are dropped.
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
      // The end slot is required and is looked up among all slots, which were written before the
      // skins.
      Count(static_cast<std::size_t>(Find(slots_, NeedStr(a, "end"), "clipping end slot")));
      const std::int32_t vertexCount = Int(a, "vertexCount", 0);
      B().Varint(vertexCount);
      WriteVertices(a, vertexCount);
      if (nonessential_) B().Colour(Colour(a, "color", kClippingColour));
      break;
    }
  }
}

void Writer3x::WriteShorts(TJSONArray* list, std::string_view member) {
  const std::size_t count = list == nullptr ? 0 : list->Count();
  Count(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t v = IntOf(*list->Items(i), member);
    // The range covers signed and unsigned 16-bit values, as the file keeps only the bits: 40000
    // goes out as -25536, the same two bytes.
    if (v < -32768 || v > 65535)
      Refuse("\"" + std::string(member) + "\" holds " + std::to_string(v) + ", more than 16 bits");
    B().Short(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
  }
}

// Tells the two layouts apart by length. For 4 vertices, 8 numbers are plain x, y pairs; another
// length is taken as weighted, where each vertex is a bone count and then four numbers per bone,
// so that one vertex on two bones takes 9. With a bone on every vertex that is at least 5 numbers
// each, more than a pair.
void Writer3x::WriteVertices(const TJSONObject& a, std::int32_t vertexCount) {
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
  // The body moves i past a whole vertex, while the loop header counts vertices.
  for (std::size_t i = 0; i < n; ++vertices) {
    const std::int32_t bones = IntOf(*list.Items(i++), "vertices");
    // Checked before the inner loop, so its four reads per bone stay inside the list. If 4 numbers
    // remain and the vertex claims two bones, 8 would be needed and the tree is refused.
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
  // Catches a list that splits cleanly into vertices but into more or fewer than the caller has
  // already written as the count.
  if (vertices != vertexCount)
    Refuse(std::to_string(vertices) + " weighted vertices where " + std::to_string(vertexCount) +
           " are counted");
}

void Writer3x::WriteEvents() {
  const TJSONObject* all = nullptr;
  if (const TJSONValue* events = root_.GetValue("events");
      events != nullptr && events->Kind() != JsonKind::Null)
    all = &ObjectOf(events, "\"events\"");
  // A missing or null "events" still writes its 0, because the animations follow directly.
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
    // Volume and balance follow only when there is an audio path, even an empty one. The flag is
    // remembered with the event's values, as its keys in the animations hold those two floats on
    // the same condition.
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

}  // namespace form3x

// Each call makes its own writer, because the string table, name lists and attachment set fill up
// during a write and belong to one tree.
void Write3x(const TJSONObject& root, Form form, Output& output) {
  form3x::Writer3x(root, form, output).Write();
}

}  // namespace morvane::binary
