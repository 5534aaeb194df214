// Morvane engine: the 4.x binary reader's skins and their attachments.
#include <cmath>
#include <string>

#include "binary/binary_4x_reader.h"

namespace morvane::binary::bin4x {

// Turns the skins of a 4.x binary file into JSON objects, reading the input strictly in order, so
// each read must happen even where its value is then left out. Skin walks a skin's slots and hands
// each key to Attachment, which decodes one attachment by its type with the help of Sequence,
// Vertices and Indices. Skin then records the result's kind in placed_, while Attachment queues
// linked meshes in linked_. LinkedSkins settles that queue against skins_ and placed_, so it has
// to run after the last skin is read.
TJSONObject* Reader::Skin(bool isDefault) {
  TJSONObject* skin = doc_.CreateObject();
  std::size_t slotCount;
  if (isDefault) {
    slotCount = Count("slots of the default skin", 2);
    // A default skin without slots gives no object and takes no place in skins_, so the first
    // named skin then has index 0. The caller has to expect the null.
    if (slotCount == 0) return nullptr;
    skin->AddPair("name", Text("default"));
    skins_.push_back("default");
  } else {
    const std::string_view name = Has42(form_) ? in_.NonNullString("a skin's name")
                                               : NonNullRef("a skin's name");
    // skinNames_ starts out holding "default", so a named skin that calls itself that fails here
    // as a duplicate.
    Unique(skinNames_, name, "skin");
    skins_.push_back(name);
    skin->AddPair("name", Text(name));
    if (nonessential_ && Has42(form_)) {
      const std::uint32_t colour = in_.Colour();
      if (colour != 0xfe9e4fff) skin->AddPair("color", Colour(colour));
    }
    const auto list = [&](std::string_view member, const std::vector<std::string_view>& names,
                          std::string_view what) {
      // The list is read before its emptiness is tested, because an empty one still takes up its
      // place in the file. The calls below follow the file's order, and physics is there only in
      // 4.2.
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
    // Kept in a member because Attachment stores it with a linked mesh, whose parent is looked up
    // in the same slot.
    slot_ = in_.Index(slots_.size(), "slot");
    const std::string_view slot = slots_[slot_];
    const std::size_t count = Count("attachments", 2);
    // A slot that the skin names twice gets the same object back, so its attachments are merged.
    TJSONObject* keys = Child(*attachments, slot);
    for (std::size_t ii = 0; ii < count; ++ii) {
      const std::string_view key = NonNullRef("an attachment's name");
      TJSONObject* attachment = Attachment(key);
      AddNamed(*keys, key, attachment);
      // Attachment writes no "type" for a region, so a missing member stands for type 0.
      const auto* type = static_cast<const TJSONString*>(attachment->GetValue("type"));
      Kind kind;
      kind.type =
          static_cast<std::uint8_t>(type ? IndexOf(kAttachmentType, type->Text()).value_or(0) : 0);
      kind.sequence = attachment->GetValue("sequence") != nullptr;
      // Filed under the key, not the attachment's own name, since lookups go by key. The index is
      // that of the skin pushed above, and a repeated key keeps the last kind.
      placed_[Placed{skins_.size() - 1, slot_, key}] = kind;
    }
  }
  skin->AddPair("attachments", attachments);
  return skin;
}

void Reader::LinkedSkins() {
  // The skins by name, for the linked meshes of 4.0 and 4.1, which name
  // theirs: looking each up in the list would take time in the square of
  // their number. The first of a name, as a search of the list finds.
  std::unordered_map<std::string_view, std::size_t> skinNamed;
  // emplace leaves an existing entry alone, which is what keeps the first skin of a name.
  if (!Has42(form_))
    for (std::size_t i = 0; i < skins_.size(); ++i) skinNamed.emplace(skins_[i], i);
  for (const LinkedSkin& linked : linked_) {
    std::size_t skin = linked.index;
    // A null attachment marks an entry from before 4.2, which is looked up by name. Its "skin"
    // member, if any, was already written by Attachment.
    if (linked.attachment == nullptr) {
      const auto named = skinNamed.find(linked.name);
      // skins_.size() stands for "not found". FailAt must not return, as skin is used as an index
      // further down.
      skin = named == skinNamed.end() ? skins_.size() : named->second;
      if (skin == skins_.size())
        Input::FailAt(linked.at,
                      "a linked mesh's skin \"" + std::string(linked.name) + "\" does not exist");
    } else if (skin >= skins_.size()) {
      Input::FailAt(linked.at, "skin " + std::to_string(skin) + " does not exist (there are " +
                                   std::to_string(skins_.size()) + ")");
    } else if (skins_[skin] != "default") {
      linked.attachment->AddPair("skin", Text(skins_[skin]));
    }
    // The parent must sit in the same slot of the skin found and be a mesh (2) or itself a linked
    // mesh (3).
    const Kind* parent = Find(skin, linked.slot, linked.parent);
    if (parent == nullptr || (parent->type != 2 && parent->type != 3))
      Input::FailAt(linked.at, "a linked mesh's parent \"" + std::string(linked.parent) +
                                   "\" is no mesh of skin \"" + std::string(skins_[skin]) + "\"");
  }
}

// Reads four numbers and leaves out those at their defaults: count 8, start 1, digits 2, setup 0
// becomes {"count": 8, "digits": 2}.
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
  if (!weighted) {
    // An unweighted vertex is two floats, 8 bytes. Dividing what remains, rather than multiplying
    // the count, cannot overflow, and the test comes before anything is read.
    if (vertexCount > in_.Remaining() / 8) in_.Fail("vertices run past the file's end");
    attachment.AddPair("vertices", Floats(vertexCount * 2));
    return;
  }
  // Weighted vertices go into one flat array: the number of bones, then for each bone its index
  // and three floats. A vertex with two bones adds 1 + 2 * 4 = 9 numbers. The array uses the
  // reader's shared numbers_ text, so read no other array before Make.
  Numbers vertices(*this);
  for (std::size_t i = 0; i < vertexCount; ++i) {
    // A bone takes at least 13 bytes here: one for the index varint and 12 for three floats.
    const std::size_t bones = Count("bones of a vertex", 13);
    vertices.Int(static_cast<std::int64_t>(bones));
    for (std::size_t ii = 0; ii < bones; ++ii) {
      vertices.Int(static_cast<std::int64_t>(in_.Index(bones_.size(), "bone")));
      vertices.Float(F());
      vertices.Float(F());
      vertices.Float(F());
    }
  }
  attachment.AddPair("vertices", vertices.Make());
}

TJSONArray* Reader::Indices(std::size_t count, bool shorts) {
  // A short takes 2 bytes and a varint at least 1, so a count beyond this cannot fit. The unsigned
  // casts below keep a short such as 65535 from being written as -1.
  if (count > in_.Remaining() / (shorts ? 2 : 1)) in_.Fail("indices run past the file's end");
  Numbers indices(*this);
  for (std::size_t i = 0; i < count; ++i)
    indices.Int(shorts ? static_cast<std::uint16_t>(in_.Short())
                       : static_cast<std::uint32_t>(in_.Varint(true)));
  return indices.Make();
}

TJSONObject* Reader::Attachment(std::string_view key) {
  TJSONObject* attachment = doc_.CreateObject();
  std::uint8_t flags = 0;
  std::string_view name = key;
  std::uint8_t type;
  if (Has42(form_)) {
    // In 4.2 one byte holds the type in its low three bits, 8 for a name of its own, and higher
    // bits whose meaning depends on the type. For example 88 = 64 + 16 + 8 is a region (type 0)
    // with its own name, a path and a sequence.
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
  // Compared with the attachment's own name, which may differ from the key, so name must be
  // settled before this is called.
  const auto path = [&](std::optional<std::string_view> text) {
    if (text && *text != name) attachment->AddPair("path", Text(*text));
  };
  const auto colour = [&](std::uint32_t rgba) {
    if (rgba != 0xffffffff) attachment->AddPair("color", Colour(rgba));
  };
  // The editor's colour of a box, path, point or clip; left out when it is
  // the one the runtime's class starts with.
  const auto editorColour = [&] {
    // The colour is in the file only along with the nonessential data; reading it otherwise would
    // swallow the bytes that follow.
    if (!nonessential_) return;
    const std::uint32_t rgba = in_.Colour();
    if (rgba != EditorColour(type)) attachment->AddPair("color", Colour(rgba));
  };
  // Used only on the branches before 4.2, where a bool says whether a sequence follows; 4.0 does
  // not have even the bool.
  const auto sequence41 = [&] {
    if (Has41(form_) && in_.Bool()) Sequence(*attachment);
  };
  switch (type) {
    case 0: {  // region
      // Held back because the file gives rotation before x and y, while the member is written
      // after the scale. In 4.2 it stays 0 when its flag is not set.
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
      // A clip first names the slot it ends at; the rest is read as for a box.
      if (type == 6) attachment->AddPair("end", Text(Name(slots_, "slot")));
      const std::size_t vertexCount = Count("vertices", 1);
      attachment->AddPair("vertexCount", Integer(vertexCount));
      Vertices(*attachment, Has42(form_) ? (flags & 16) != 0 : in_.Bool(), vertexCount);
      editorColour();
      break;
    }
    case 2: {  // mesh
      std::size_t hull = 0, vertexCount = 0;
      TJSONArray* uvs = nullptr;
      TJSONArray* triangles = nullptr;
      // A scratch object: 4.2 stores the vertices before the UVs and older forms after the
      // triangles, yet the members come out in one order below.
      TJSONObject* vertices = doc_.CreateObject();
      const auto readUvs = [&] {
        if (vertexCount > in_.Remaining() / 8) in_.Fail("UVs run past the file's end");
        uvs = Floats(vertexCount * 2);
      };
      if (Has42(form_)) {
        if ((flags & 16) != 0) path(Ref());
        if ((flags & 32) != 0) colour(in_.Colour());
        if ((flags & 64) != 0) Sequence(*attachment);
        hull = in_.Count("", 0);
        vertexCount = Count("vertices", 1);
        Vertices(*vertices, (flags & 128) != 0, vertexCount);
        readUvs();
        // 4.2 stores no index count, so it is worked out: 10 vertices with a hull of 6 give (20 -
        // 6 - 2) * 3 = 36 indices, or 12 triangles. Signed arithmetic lets an oversized hull show
        // as negative instead of wrapping: 2 vertices with a hull of 4 give -6.
        const std::int64_t triangleCount =
            (2 * static_cast<std::int64_t>(vertexCount) - static_cast<std::int64_t>(hull) - 2) * 3;
        if (triangleCount < 0) in_.Fail("a mesh whose hull has more than its vertices");
        triangles = Indices(static_cast<std::size_t>(triangleCount), false);
      } else {
        path(Ref());
        colour(in_.Colour());
        vertexCount = Count("vertices", 1);
        readUvs();
        // Before 4.2 the count is stored, and it counts indices, not triangles.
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
        const std::size_t at = in_.Offset();
        const auto skin = static_cast<std::size_t>(in_.Count("", 0));
        const std::string_view parent = NonNullRef("a linked mesh's parent");
        attachment->AddPair("parent", Text(parent));
        // Passing the attachment marks a 4.2 entry and lets LinkedSkins add the skin's name later.
        linked_.push_back({attachment, at, skin, {}, slot_, parent});
      } else {
        path(Ref());
        colour(in_.Colour());
        const std::size_t at = in_.Offset();
        const auto skin = Ref();
        if (skin) attachment->AddPair("skin", Text(*skin));
        const std::string_view parent = NonNullRef("a linked mesh's parent");
        attachment->AddPair("parent", Text(parent));
        // A null reference means the default skin, so that name is looked up though no "skin"
        // member is written.
        linked_.push_back({nullptr, at, 0, skin.value_or("default"), slot_, parent});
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
      // Before 4.2 the weighted bool comes after the vertex count, so it cannot be read with the
      // two bools above.
      if (!Has42(form_)) weighted = in_.Bool();
      Vertices(*attachment, weighted, vertexCount);
      // There is one length, a 4-byte float, for every three vertices: 12 vertices are followed by
      // 4 lengths.
      if (vertexCount / 3 > in_.Remaining() / 4) in_.Fail("lengths run past the file's end");
      attachment->AddPair("lengths", Floats(vertexCount / 3));
      editorColour();
      break;
    }
    case 5: {  // point
      // The file puts rotation first, but the member goes after x and y.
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

}  // namespace morvane::binary::bin4x
