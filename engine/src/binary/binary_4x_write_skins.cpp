// Morvane engine: the 4.x binary writer's skins and their attachments.
#include <cmath>
#include <string>

#include "binary/binary_4x_writer.h"

namespace morvane::binary::bin4x {

// Splits the skins into the default one and the others, puts their names into skins_, then writes
// the default skin's attachments followed by each named skin. A skin's index is its place in the
// output rather than in the JSON: skins "a", "default", "b" get 1, 0 and 2 when the default one
// has attachments.
void Writer::Skins() {
  const TJSONArray* skins = ArrayOf(root_.GetValue("skins"), "skins");
  const std::size_t count = skins ? skins->Count() : 0;
  // Each entry keeps the place made from the JSON index, since messages written in the second pass
  // must still point at the skin's position in the source array.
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
  // Every name goes in before any attachment is written, because a 4.2 linked mesh is stored with
  // its skin's index and may name a skin that comes later. The adding order has to match the
  // writing order below, or those indices would point at other skins.
  if (defaultCount > 0) skins_.Add("default");
  for (const auto& [skin, where] : others) skins_.Add(Members(*skin, where).Required("name"));

  // The count is written even when it is 0; the named skins' count follows directly in that case.
  V(defaultCount);
  if (defaultCount > 0) SkinAttachments(Members(*defaultSkin_, defaultWhere), defaultCount);
  V(others.size());
  for (const auto& [skin, where] : others) {
    const Members m(*skin, where);
    const std::string_view name = m.Required("name");
    // 4.2 holds the skin's name in place as text, the earlier forms as a reference into the string
    // table.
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
    // Missing attachments give a null pointer and a count of 0, which ends the skin. The count is
    // tested before the call below because SkinAttachments dereferences the object without a
    // check.
    const TJSONObject* slots = ObjectOf(m.Value("attachments"), At(where, "attachments"));
    const std::size_t slotCount = slots ? slots->Count() : 0;
    V(slotCount);
    if (slotCount > 0) SkinAttachments(m, slotCount);
  }
}

// Writes one skin's slots: for each the slot's index, how many attachments it has, then each
// attachment's key and body. The caller has already written the number of slots and made sure
// there is at least one. slots_ must be filled by now, as an unknown slot name is refused.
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
      // The key goes out just before the body, which is why Attachment can leave out a name equal
      // to it.
      Ref(key.JsonString().Text());
      Attachment(*attachment, key.JsonString().Text(), slot, keyWhere);
    }
  }
}

// Writes the four numbers of a sequence. Callers come here after finding the member present and
// not null; whatever marks its presence, a flag bit in 4.2 or a bool in 4.1, is already written.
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

// Writes the vertices either as plain number pairs or as a weighted list. In the weighted list
// each vertex is a bone count followed by four numbers per bone: the bone's index and three
// floats. A vertex with two bones therefore takes 1 + 2 * 4 = 9 entries.
void Writer::Vertices(const Members& m, const TJSONArray& vertices, std::size_t vertexCount,
                      bool weighted) {
  const std::string where = At(m.Where(), "vertices");
  if (Has42(form_))
    V(vertexCount);
  else
    out_->Bool(weighted);
  if (!weighted) {
    // No length check is needed here: vertexList clears weighted exactly when the array holds
    // vertexCount * 2 numbers.
    for (std::size_t i = 0; i < vertexCount * 2; ++i)
      F(static_cast<float>(NumberAt(*Item(vertices, i), where, i)));
    return;
  }
  std::size_t at = 0;
  // Reads the flat list in order and moves at past the value, so an array that ends in the middle
  // of a vertex is refused rather than read past its end.
  const auto next = [&]() -> double {
    if (at >= vertices.Count()) Refuse(where, "fewer weighted vertices than the vertex count");
    const double value = NumberAt(*Item(vertices, at), where, at);
    ++at;
    return value;
  };
  for (std::size_t i = 0; i < vertexCount; ++i) {
    const double bones = next();
    // Written as a negation so that a NaN, which fails every comparison, is refused too. The upper
    // bound keeps the cast to an integer within range; a fraction is cut off, so 2.7 counts as 2
    // both in the output and in the loop.
    if (!(bones >= 0 && bones <= vertices.Count())) Refuse(where, "a bad bone count");
    V(static_cast<std::size_t>(bones));
    for (std::size_t b = 0; b < static_cast<std::size_t>(bones); ++b) {
      const double bone = next();
      // The index is checked against bones_, so the bones must have been registered before any
      // skin is written. next() has already moved on, hence at - 1 for the place of the bad value.
      if (!(bone >= 0 && bone < static_cast<double>(bones_.Size())))
        Refuse(At(where, at - 1), "no bone of that index");
      V(static_cast<std::size_t>(bone));
      F(static_cast<float>(next()));
      F(static_cast<float>(next()));
      F(static_cast<float>(next()));
    }
  }
  // Numbers left over mean that the bone counts and the vertex count disagree, and the list cannot
  // be trusted to have been split at the right places.
  if (at != vertices.Count()) Refuse(where, "more weighted vertices than the vertex count");
}

// Writes whole numbers as 16-bit shorts or as varints, with their count in front when counted is
// set. Without it the reader must be able to work the count out, as for 4.2 triangles.
void Writer::Indices(const TJSONArray& array, const std::string& where, bool shorts, bool counted) {
  if (counted) V(array.Count());
  for (std::size_t i = 0; i < array.Count(); ++i) {
    const double value = NumberAt(*Item(array, i), where, i);
    if (!(value >= 0 && value <= (shorts ? 65535.0 : 4294967295.0)))
      Refuse(At(where, i), "out of range");
    // Going through the unsigned type keeps the bits of the upper half: 40000 becomes the short
    // -25536, the same 16 bits. A direct cast from the double to the signed type would be
    // undefined for such a value.
    if (shorts)
      out_->Short(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    else
      out_->Varint(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
}

// Writes one attachment after its key. The forms before 4.2 put the name and type first and then
// fixed fields; 4.2 puts one byte first, holding the type and a bit for each optional value that
// follows. The bits above 8 mean different things per type, so each case completes and writes that
// byte itself.
void Writer::Attachment(const TJSONObject& map, std::string_view key, std::size_t,
                        const std::string& where) {
  const Members m(map, where);
  const std::string_view typeName = m.String("type").value_or("region");
  const auto typeIndex = IndexOf(kAttachmentType, typeName);
  if (!typeIndex)
    Refuse(At(where, "type"), "unknown attachment type \"" + std::string(typeName) + "\"");
  const auto type = static_cast<std::uint8_t>(*typeIndex);
  // The defaults form a chain: a missing name is the key, and a missing path is the name, not the
  // key. With key "a" and name "b" the path is "b", so only the name needs writing.
  const std::string_view name = m.String("name").value_or(key);
  const std::string_view path = m.String("path").value_or(name);
  const std::uint32_t colour = m.Colour("color", 0xffffffff);
  const TJSONValue* sequenceValue = m.Value("sequence");
  // A JSON null counts as no sequence, and a 4.0 file drops the sequence without refusing it.
  const bool sequence = Has41(form_) && sequenceValue != nullptr &&
                        sequenceValue->Kind() != JsonKind::Null;
  // Used by the branches before 4.2: 4.1 gets a bool and perhaps the sequence, 4.0 gets nothing at
  // all.
  const auto sequence41 = [&] {
    if (!Has41(form_)) return;
    out_->Bool(sequence);
    if (sequence) Sequence(m);
  };
  const auto vertexList = [&](std::size_t vertexCount, bool& weighted) -> const TJSONArray& {
    const TJSONArray* vertices = ArrayOf(m.Value("vertices"), At(where, "vertices"));
    if (vertices == nullptr) Refuse(At(where, "vertices"), "missing");
    // The JSON has no weighted flag; the length tells. With 4 vertices, 8 numbers are plain pairs
    // and any other length is read as a weighted list, whose shape Vertices then checks.
    weighted = vertices->Count() != vertexCount * 2;
    return *vertices;
  };
  // Reads the same member as colour above but falls back to the type's own editor colour, not to
  // opaque white.
  const auto editorColour = [&] {
    if (nonessential_) out_->Colour(m.Colour("color", EditorColour(type)));
  };
  const auto vertexCountOf = [&] {
    const std::int32_t count = m.Int("vertexCount", 0);
    // Refused before the cast, which would turn a negative count into a huge unsigned one.
    if (count < 0) Refuse(At(where, "vertexCount"), "negative");
    return static_cast<std::size_t>(count);
  };

  // The types 0 to 6 fit in the low three bits, leaving 8 and up for flags. A 4.2 point, type 5,
  // with a name of its own gives 5 | 8 = 13.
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
        // The optional values must follow in exactly this order and under the same conditions that
        // set their bits, since the byte is all that says which are there. A path of its own and a
        // rotation of 90 give 16 | 128 = 144, then the path and the rotation.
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
      // Before 4.2 the colour and sequence stand after the size; 4.2 has already written them
      // after the flags.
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
        // In 4.2 the weighted mark is a bit here, while earlier forms get it as a bool from
        // Vertices. A weighted bounding box with no name of its own gives 1 | 16 = 17.
        out_->Byte(flags | (weighted ? 16 : 0));
        if (name != key) Ref(name);
      }
      if (type == 6) {
        if (!m.Has("end")) Refuse(At(where, "end"), "missing: the binary form needs an end slot");
        IndexOfName(slots_, m, "end", "slot");
      }
      // Vertices writes the count itself in 4.2 alone, so the earlier forms need it here.
      if (!Has42(form_)) V(vertexCount);
      Vertices(m, vertices, vertexCount, weighted);
      editorColour();
      break;
    }
    case 2: {  // mesh
      const std::string uvsWhere = At(where, "uvs");
      const TJSONArray* uvs = ArrayOf(m.Value("uvs"), uvsWhere);
      if (uvs == nullptr) Refuse(uvsWhere, "missing");
      // A mesh has no vertexCount member; two uvs make one vertex, so 8 numbers give 4 vertices.
      // This count also decides whether the vertices are weighted.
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
        // Four vertices all on the hull give (8 - 4 - 2) * 3 = 6 indices, two triangles; a fifth
        // vertex inside gives 12. The signed 64-bit sum lets too large a hull come out negative
        // and fail the comparison instead of wrapping round.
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
        // 4.2 puts the vertices, with their count, before the uvs and triangles, so that count
        // serves all three. The earlier forms write the count first, then uvs and triangles, and
        // leave vertices and hull to the end.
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
        // Unlike the triangles, edges carry a count in every form, so missing edges must still
        // write a 0.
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
      // 4.0 calls this member "deform", later forms "timelines"; when missing it is true in both.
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
        // A mesh without a skin means "default" here, and the lookup refuses it if no skin of that
        // name was registered in Skins.
        V(Lookup(skins_, skin.value_or("default"), At(where, "skin"), "skin"));
        Ref(parent);
      } else {
        Ref(path != name ? std::optional(path) : std::nullopt);
        out_->Colour(colour);
        // Called for its check alone: these forms store the name, and a missing skin stays a null
        // reference.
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
        // An open, unweighted path at the default constant speed gives 4 | 32 = 36.
        out_->Byte(flags | (closed ? 16 : 0) | (constantSpeed ? 32 : 0) | (weighted ? 64 : 0));
        if (name != key) Ref(name);
      } else {
        out_->Bool(closed);
        out_->Bool(constantSpeed);
        V(vertexCount);
      }
      Vertices(m, vertices, vertexCount, weighted);
      const TJSONArray* lengths = ArrayOf(m.Value("lengths"), At(where, "lengths"));
      // The number of lengths is not written, so exactly vertexCount / 3 floats must follow
      // whatever the JSON holds. With 6 vertices and one length the second float is 0; lengths
      // beyond that number are left out.
      for (std::size_t i = 0; i < vertexCount / 3; ++i)
        F(lengths && i < lengths->Count()
              ? static_cast<float>(NumberOf(*Item(*lengths, i), At(At(where, "lengths"), i)))
              : 0.0f);
      editorColour();
      break;
    }
    case 5: {  // point
      // A point has no flags beyond the name bit, and before 4.2 its name and type are already
      // written above the switch.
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

}  // namespace morvane::binary::bin4x
