// Morvane engine: a tree of the 4.0, 4.1 or 4.2 JSON form written as that
// version's binary form, so its binary reader loads the same skeleton the
// JSON reader loads from the tree. Absent members take the JSON reader's
// defaults; a name that points at nothing is refused, naming the member.
// Here the header, the bones, slots and constraints, and the events; the
// skins and the animations have files of their own.
#include <cmath>
#include <string>

#include "binary/binary_4x_writer.h"
#include "json/json_internal.h"
#include "json/json_layout.h"

namespace morvane::binary::bin4x {

// Writes a named list as its length followed by the position of each name in the given table.
// Going through the lookup rather than writing text means the table must already hold the names,
// so the bones have to be written before a constraint that lists them.
void Writer::NameList(const NameIndex& names, const Members& m, std::string_view member,
                      std::string_view what) {
  const std::string where = At(m.Where(), member);
  const TJSONArray* list = ArrayOf(m.Value(member), where);
  // A missing list and an empty one come out the same, as a zero length, so the reader needs no
  // separate mark for absence.
  if (list == nullptr) {
    V(0);
    return;
  }
  V(list->Count());
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TJSONValue* item = Item(*list, i);
    // The kind is checked before the cast below, since the static_cast to a string would be
    // undefined behaviour on a number or an object. The message carries the item's own position in
    // the list.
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
  // Looks through one top-level array of objects and stops at the first that has one of the names.
  // Presence alone counts: a member that spells out its default value still turns the flag on.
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
  // Slot visibility and skin colour are considered for the 4.2 form alone, because Slots writes
  // "visible" only there; in an earlier form they would turn the flag on without being the data it
  // announces.
  if (Has42(form_) && anyIn("slots", {"visible"})) return true;
  if (Has42(form_) && anyIn("skins", {"color"})) return true;
  const TJSONArray* skins = ArrayOf(root_.GetValue("skins"), "skins");
  if (skins == nullptr) return false;
  for (std::size_t i = 0; i < skins->Count(); ++i) {
    const TJSONObject* skin = ObjectOf(Item(*skins, i), At("skins", i));
    if (skin == nullptr) continue;
    // Attachments nest three deep: slot name, then the key within the slot, then the attachment
    // itself. A level that gives no object is passed over here rather than refused.
    const TJSONObject* slots = ObjectOf(skin->GetValue("attachments"), "attachments");
    if (slots == nullptr) continue;
    for (const TJSONPair& slot : *slots) {
      const TJSONObject* keys = ObjectOf(slot.JsonValue(), "attachments");
      if (keys == nullptr) continue;
      for (const TJSONPair& key : *keys) {
        const TJSONObject* a = ObjectOf(key.JsonValue(), "attachment");
        if (a == nullptr) continue;
        const TJSONValue* type = a->GetValue("type");
        // An attachment with no type, or a type that is not a string, is treated as a region.
        const std::string_view t = type && type->Kind() == JsonKind::String
                                       ? static_cast<const TJSONString*>(type)->Text()
                                       : std::string_view("region");
        // What counts depends on the type. For the two mesh types it is the size or the edges, and
        // their colour is not a reason to set the flag. For the remaining types except region it
        // is the colour, and a region never sets it.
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
  // With no "skeleton" member this empty object takes its place, so the getters below need no null
  // checks and yield their defaults.
  TJSONObject empty(nullptr);
  const Members skeleton(skeletonObject ? *skeletonObject : empty, "skeleton");
  // Must be settled before anything of the body is written: Bones and Slots read nonessential_ to
  // decide which fields to write, and the flag in the header has to agree with them.
  nonessential_ = Nonessential();

  const std::optional<std::string_view> hashText = skeleton.String("hash");
  // A hash that is absent, or that HashBytes gives no bytes for, is written as eight zero bytes,
  // so the version string still has something in front of it.
  const std::optional<std::string> hash = hashText ? HashBytes(*hashText) : std::nullopt;
  out.Bytes().append(hash ? *hash : std::string(8, '\0'));
  const SpineVersion version = VersionOf(form_);
  // The header's version is what tells a .skel's form: the tree's own when
  // the header reads it as this form's, else the form's ("4.1").
  const std::string own = std::to_string(version.major) + "." + std::to_string(version.minor);
  const std::string_view spine = skeleton.String("spine").value_or("");
  bool ofForm = false;
  {
    // Builds the smallest header that can be tested, eight zero bytes where the hash goes and then
    // the tree's version text, and hands it to ReadHeader. The writer thus follows the reader's
    // own judgement instead of parsing the version a second way.
    Output probe;
    probe.Bytes().append(8, '\0');
    probe.String(spine);
    const std::string& bytes = probe.Bytes();
    // A version text the reader rejects with EBinaryError is not an error here. ofForm stays false
    // and the plain major.minor text is written instead.
    try {
      ofForm =
          ReadHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).version ==
          version;
    } catch (const EBinaryError&) {
    }
  }
  out.String(ofForm ? spine : std::string_view(own));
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
  // From here the section methods write to the body through out_, while the header has gone
  // straight to the caller's output. The pointer refers to a local, so it is good only until this
  // method returns; Write4x makes a new Writer for each call.
  out_ = &body;
  // The order is both the layout of the file and a dependency chain. Bones fills the bone table
  // that slots and constraints look names up in, Slots fills the one path constraints use, and the
  // animations come last because they refer to slots, bones, skins, constraints and events by
  // index.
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
      // An animation that is not held in compact form is already a usable tree and is written
      // directly.
      if (!animation->IsCompact()) {
        Animation(*animation, where);
        continue;
      }
      // A compact animation is turned back into text, parsed into scratch_ and written from there.
      // Recycling scratch_ straight afterwards, before the next pair, keeps the expanded trees
      // from piling up; the parsed object must not be used after that.
      Animation(*ParseObjectText(&scratch_, JsonLayout::CompactText(*animation)), where);
      JsonLayout::Recycle(scratch_);
    }

  // The string table stands before the body in the file, but order_ is complete only once the body
  // has been written. That is why the body was collected in a buffer and is appended last.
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
    // The first bone is the root and has no parent field in the binary form, so a "parent" on it
    // is not looked at. Later bones must name one.
    if (i > 0) {
      if (!m.Has("parent")) Refuse(where, "a bone after the first without a parent");
      IndexOfName(bones_, m, "parent", "bone");
    }
    // Added after the parent lookup on purpose: a bone can then refer only to a bone listed before
    // it, and one that names itself or a later bone is refused. The position in this table is the
    // index that the rest of the file uses.
    bones_.Add(name);
    F(m.Float("rotation", 0));
    F(m.Float("x", 0));
    F(m.Float("y", 0));
    F(m.Float("scaleX", 1));
    F(m.Float("scaleY", 1));
    F(m.Float("shearX", 0));
    F(m.Float("shearY", 0));
    F(m.Float("length", 0));
    // The member is called "inherit" in the 4.2 form and "transform" before it. The form's own
    // name wins; the other is used only when it is present and the own name is not. A 4.2 tree
    // with just "transform" is therefore still honoured, and with neither the result is "normal".
    const std::string_view own = Has42(form_) ? "inherit" : "transform";
    const std::string_view other = Has42(form_) ? "transform" : "inherit";
    const std::size_t inherit =
        EnumOf(kInherit, m, m.Has(own) || !m.Has(other) ? own : other, "normal");
    // The same index is stored differently: as a plain byte in 4.2, through the general count
    // writer before.
    if (Has42(form_))
      out_->Byte(static_cast<std::uint8_t>(inherit));
    else
      V(inherit);
    out_->Bool(m.Bool("skin", false));
    // The reader learns from the header flag whether these fields follow each bone, so they are
    // written for all bones or for none. A bone without a colour gets the default grey.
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
    // Slots are numbered in list order, and path constraints, draw order and timelines refer to
    // them by that number.
    slots_.Add(name);
    IndexOfName(bones_, m, "bone", "bone");
    out_->Colour(m.Colour("color", 0xffffffff));
    // The dark colour carries no alpha. Shifting right by 8 drops the lowest byte, so 0x112233ff
    // is written as 0x00112233, and -1 marks a slot without a dark colour.
    if (const auto dark = m.String("dark"))
      out_->Int(static_cast<std::int32_t>(Members::ParseColour(*dark, At(where, "dark")) >> 8));
    else
      out_->Int(-1);
    Ref(m.String("attachment"));
    V(EnumOf(kBlend, m, "blend", "normal"));
    // Needs both conditions: the field exists only in 4.2 and only under the nonessential flag.
    // Nonessential looks for it under the same form test.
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
    // Before 4.2 the skin flag is a field of its own at this point. In 4.2 it moves into the
    // lowest bit of the flags byte below.
    if (!Has42(form_)) out_->Bool(skin);
    NameList(bones_, m, "bones", "bone");
    IndexOfName(bones_, m, "target", "bone");
    const float mix = m.Float("mix", 1), softness = m.Float("softness", 0);
    const bool bend = m.Bool("bendPositive", true), compress = m.Bool("compress", false),
               stretch = m.Bool("stretch", false), uniform = m.Bool("uniform", false);
    if (Has42(form_)) {
      // Packs the switches into one byte, with mix and softness following only when needed. A mix
      // of 1 is told by bit 32 alone; another set mix adds 64 and its value follows. With bend and
      // stretch on and a set mix of 0.5 the byte is 2 + 8 + 32 + 64 = 106, then the mix.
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
      // The bend direction is a signed byte here, 1 or -1, and 0xff is the byte pattern of -1.
      out_->Byte(bend ? 1 : 0xff);
      out_->Bool(compress);
      out_->Bool(stretch);
      out_->Bool(uniform);
    }
  }
}

void Writer::Transform() {
  // The order of these names decides both the flag bit of each offset and the order in which the
  // values are written, so it must not change.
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
    // The vertical mixes fall back to the horizontal ones already read, not to 1. A tree with only
    // "mixX": 0.5 gives a mixY of 0.5 too, and mixScaleY follows mixScaleX the same way.
    mixes[2] = m.Float("mixY", mixes[1]);
    mixes[3] = m.Float("mixScaleX", 1);
    mixes[4] = m.Float("mixScaleY", mixes[3]);
    mixes[5] = m.Float("mixShearY", 1);
    if (Has42(form_)) {
      // Three switches and the first five offsets fill this byte, the offsets using bits 8 to 128.
      // A local constraint with just a set x offset has 2 + 16 = 18. The reader takes the presence
      // of each value from these bits, so the writes below repeat the same test in the same order.
      std::uint8_t flags = (skin ? 1 : 0) | (local ? 2 : 0) | (relative ? 4 : 0);
      for (int b = 0; b < 5; ++b)
        if (Set(offsets[b])) flags |= static_cast<std::uint8_t>(8 << b);
      out_->Byte(flags);
      for (int b = 0; b < 5; ++b)
        if (Set(offsets[b])) F(offsets[b]);
      // The sixth offset found no room in the first byte and takes bit 1 here; the six mixes use
      // bits 2 to 64. Its value goes out ahead of the mixes, matching the bit order.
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
      // Before 4.2 there are no presence bits, so the six offsets and six mixes are written
      // whatever their values.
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
    // Unlike the IK and transform constraints, a path constraint keeps the skin flag as a field of
    // its own in 4.2 as well.
    out_->Bool(m.Bool("skin", false));
    NameList(bones_, m, "bones", "bone");
    // The target is looked up among the slots, whereas the IK and transform constraints target a
    // bone.
    IndexOfName(slots_, m, "target", "slot");
    const std::size_t position = EnumOf(kPositionMode, m, "positionMode", "percent");
    const std::size_t spacing = EnumOf(kSpacingMode, m, "spacingMode", "length");
    const std::size_t rotate = EnumOf(kRotateMode, m, "rotateMode", "tangent");
    const float rotation = m.Float("rotation", 0);
    if (Has42(form_)) {
      // The three modes share one byte: position in bit 0, spacing from bit 1, rotate from bit 3,
      // and 128 tells that a rotation follows. Indexes 1, 2 and 1 give 1 + 4 + 8 = 13, or 141 with
      // a rotation.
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
    // Held in a variable because it is written in its own place and also serves as the default for
    // mixY.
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
    // The rate is stored in one byte, which sets the upper limit. Writing the test as a negated
    // range also refuses a NaN, which would pass a plain pair of "less than 1" and "greater than
    // 255" checks. A fraction is rounded, so 59.6 becomes 60.
    if (!(fps >= 1 && fps <= 255)) Refuse(At(where, "fps"), "not 1 to 255 steps a second");
    std::uint8_t flags = m.Bool("skin", false) ? 1 : 0;
    for (int b = 0; b < 5; ++b)
      if (Set(offsets[b])) flags |= static_cast<std::uint8_t>(2 << b);
    // Limit and mass are compared with their defaults instead of with Set, and the same
    // comparisons guard their values further down. Flag and value must stay in agreement, or the
    // reader would lose its place.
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
    // The file holds the inverse of the mass: a mass of 4 is written as 0.25. The division is done
    // in double and narrowed afterwards.
    if (mass != 1) F(static_cast<float>(1 / mass));
    F(m.Float("wind", 0));
    F(m.Float("gravity", 0));
    std::uint8_t flags2 = 0;
    // Each global switch takes the bit of its place in kGlobals, from 1 to 64; "windGlobal", fifth
    // in the list, is 16. The top bit tells that a mix other than 1 follows.
    for (int b = 0; b < 7; ++b)
      if (m.Bool(kGlobals[b], false)) flags2 |= static_cast<std::uint8_t>(1 << b);
    const float mix = m.Float("mix", 1);
    if (mix != 1) flags2 |= 128;
    out_->Byte(flags2);
    if (mix != 1) F(mix);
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
    // The 4.2 form has the event's name in place, while earlier forms refer to it through the
    // shared string table.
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
    // An empty audio path counts as no audio. The result is kept because EventKeys must decide by
    // it, too, whether a key has volume and balance.
    data.audio = audio && !audio->empty();
    if (data.audio) {
      F(m.Float("volume", 1));
      F(m.Float("balance", 0));
    }
    // Grows in step with events_, so the index found for an event's name also picks its defaults
    // here. EventKeys depends on that pairing.
    eventData_.push_back(data);
  }
}

}  // namespace morvane::binary::bin4x

namespace morvane::binary {

// A temporary Writer is made for each call, so name tables, string order and event defaults start
// out empty every time.
void Write4x(const TJSONObject& root, Form form, Output& output) {
  bin4x::Writer(root, form).Write(output);
}

}  // namespace morvane::binary
