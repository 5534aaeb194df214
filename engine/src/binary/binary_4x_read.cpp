// Morvane engine: the 4.0, 4.1 and 4.2 binary forms read into the tree of
// that version's JSON export. One pass over the file; the differences
// between the three versions are the only branches. Here the header's
// rest, the bones, slots and constraints, and the events; the skins and the
// animations have files of their own.
#include <cmath>
#include <string>

#include "binary/binary_4x_reader.h"

namespace morvane::binary::bin4x {

// Reads the whole file in its stored order. The order of the calls is fixed twice over: the input
// only moves forward, and each section fills the name lists that later sections refer to, bones
// before slots, and both before the constraints.
TJSONObject* Reader::Skeleton(const Header& header) {
  TJSONObject* root = doc_.CreateObject();
  TJSONObject* skeleton = doc_.CreateObject();
  root->AddPair("skeleton", skeleton);
  // A hash that is absent, not 8 bytes long or all zeros gets no member.
  if (header.hash && header.hash->size() == 8 && *header.hash != std::string(8, '\0'))
    skeleton->AddPair("hash", Text(HashText(*header.hash)));
  skeleton->AddPair("spine", Text(header.versionText));
  skeleton->AddPair("x", Number(F()));
  skeleton->AddPair("y", Number(F()));
  skeleton->AddPair("width", Number(F()));
  skeleton->AddPair("height", Number(F()));
  // Only 4.2 stores this float; reading it in the other forms would shift every field after it.
  if (Has42(form_)) Put(*skeleton, "referenceScale", F(), 100);
  // Kept in a member because Bones and Slots must also know whether their optional fields were
  // stored.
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
  // The skin read with true stands outside the count below and may be null, in which case it adds
  // no element.
  if (TJSONObject* skin = Skin(true)) skins->AddElement(skin);
  const std::size_t count = Count("skins");
  for (std::size_t i = 0; i < count; ++i) skins->AddElement(Skin(false));
  if (skins->Count() > 0) root->AddPair("skins", skins);
  // Runs only after the last skin has been read, so that all of them are there to look in.
  LinkedSkins();

  Events(*root);
  // Animations come last because their timelines refer to slots, bones, constraints, skins and
  // events by position in the lists filled above.
  const std::size_t animations = Count("animations");
  if (animations > 0) {
    TJSONObject* map = doc_.CreateObject();
    for (std::size_t i = 0; i < animations; ++i) {
      const std::string_view name = in_.NonNullString("an animation's name");
      // The name was read in a statement of its own because C++ does not fix the order in which
      // arguments are evaluated, and the name must leave the stream before the body.
      AddNamed(*map, name, Animation());
    }
    root->AddPair("animations", map);
  }
  return root;
}

// Reads a count and then that many references into list, giving their names in stored order. The
// list must already be filled when this is called.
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
    // The first bone is the root and has no parent field at all. For the others, bones_ holds only
    // the bones before this one during the lookup, so the push must stay below it, or a bone could
    // name itself as its parent.
    if (i > 0) bone->AddPair("parent", Text(Name(bones_, "bone")));
    bones_.push_back(name);
    // Each float is read whether or not it equals the default in the last argument, so the eight
    // calls must keep the file's order.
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
    // Mode 0 is the JSON default and is left out. The member is called "inherit" in 4.2 and
    // "transform" before it, with the same mode names: number 3 gives "noScale" in both.
    if (inherit != 0) bone->AddPair(Has42(form_) ? "inherit" : "transform", Text(mode));
    PutBool(*bone, "skin", in_.Bool(), false);
    // These fields are in the file only when the header's flag was set, and the icon and
    // visibility only in 4.2. They are read even when they hold their defaults, since the next
    // bone starts right after them.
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
    // All 32 bits set, which reads as -1, means the slot has no dark colour. Black is 0 and so is
    // still written.
    const std::int32_t dark = in_.Int();
    if (dark != -1) slot->AddPair("dark", Colour(static_cast<std::uint32_t>(dark), false));
    if (const auto attachment = Ref()) slot->AddPair("attachment", Text(*attachment));
    // Blend 0 is "normal", the default, and gets no member; 2 gives "multiply".
    const std::size_t blend = in_.Count("", 0);
    if (blend != 0) slot->AddPair("blend", Text(Enum(kBlend, blend, "blend mode")));
    // Visibility needs both conditions: 4.2 stores it only among the nonessential fields.
    if (nonessential_ && Has42(form_)) PutBool(*slot, "visible", in_.Bool(), true);
    slots->AddElement(slot);
  }
  root.AddPair("slots", slots);
}

// The forms store the same settings differently: 4.2 packs the switches into a flag byte and
// leaves out floats at common values, the others store each field. Both branches fill the same
// locals, so the members are written in one place.
void Reader::Ik(TJSONObject& root) {
  const std::size_t count = Count("IK constraints", 4);
  if (count == 0) return;
  TJSONArray* list = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* ik = doc_.CreateObject();
    const std::string_view name = in_.NonNullString("an IK constraint's name");
    // The position in ik_ is the number IkTimelines later looks a constraint up by, so names are
    // pushed in file order.
    ik_.push_back(name);
    ik->AddPair("name", Text(name));
    PutOrder(*ik);
    bool skin = false;
    // The older forms hold this byte before the bone list, 4.2 as a flag after the target, hence
    // the two places that set skin.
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
      // Bit 32 says the mix is not 0, and bit 64 that it is stored. Flags of 32 give a mix of 1
      // without reading a float, 96 read one, and with 32 clear the mix is 0 whatever 64 says. The
      // mix must be read before the softness.
      mix = (flags & 32) == 0 ? 0 : (flags & 64) != 0 ? F() : 1;
      if ((flags & 128) != 0) softness = F();
    } else {
      mix = F();
      softness = F();
      // The direction is stored as a signed number here, so 1 is true and -1 is false.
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

// Like Ik, gathers either layout into shared locals before writing. The name tables below are in
// the order of the stored floats, and of the flag bits in 4.2, so their entries cannot be moved.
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
      // Bits 3 to 7 announce the first five offsets: 8 is rotation, 16 is x and 128 is scaleY. The
      // sixth did not fit and takes the lowest bit of the second byte. An offset not announced
      // stays 0.
      for (int b = 0; b < 5; ++b)
        if ((flags & (8 << b)) != 0) offsets[b] = F();
      const std::uint8_t flags2 = in_.Byte();
      if ((flags2 & 1) != 0) offsets[5] = F();
      // Bits 1 to 6 announce the mixes, 2 for mixRotate up to 64 for mixShearY. A mix not
      // announced is 0, not the JSON default of 1, so it has to be written out: flags of 2 store
      // mixRotate alone, and mixX goes into the tree as 0.
      for (int b = 0; b < 6; ++b)
        if ((flags2 & (2 << b)) != 0) mixes[b] = F();
    } else {
      local = in_.Bool();
      relative = in_.Bool();
      // The older forms store all twelve floats, with no flags to skip any.
      for (float& offset : offsets) offset = F();
      for (float& mix : mixes) mix = F();
    }
    PutBool(*constraint, "skin", skin, false);
    for (int b = 0; b < 6; ++b) Put(*constraint, kOffsets[b], offsets[b], 0);
    Put(*constraint, kMixes[0], mixes[0], 1);
    Put(*constraint, kMixes[1], mixes[1], 1);
    // A missing mixY takes the value of mixX, and a missing mixScaleY that of mixScaleX. With mixX
    // at 0.5, a mixY of 1 must therefore be written, while one of 0.5 need not be.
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
    // This byte sits here in all three forms; unlike the IK and transform constraints, 4.2 keeps
    // it out of the flags.
    PutBool(*constraint, "skin", in_.Bool(), false);
    constraint->AddPair("bones", NameList(bones_, "bone"));
    // The target is a slot, not a bone, so Slots must have run.
    constraint->AddPair("target", Text(Name(slots_, "slot")));
    std::size_t position, spacing, rotate;
    float rotation = 0;
    if (Has42(form_)) {
      // One bit of position mode, two of spacing, two of rotate, and the top bit for a stored
      // rotation. Flags of 149 give position 1, "percent", spacing 2, "percent", rotate 2,
      // "chainScale", and a rotation float to read.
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
    // The default here is 1, "percent", so 0 is written as "fixed"; the two modes below have 0 as
    // their default.
    if (position != 1)
      constraint->AddPair("positionMode", Text(Enum(kPositionMode, position, "position mode")));
    if (spacing != 0)
      constraint->AddPair("spacingMode", Text(Enum(kSpacingMode, spacing, "spacing mode")));
    if (rotate != 0)
      constraint->AddPair("rotateMode", Text(Enum(kRotateMode, rotate, "rotate mode")));
    Put(*constraint, "rotation", rotation, 0);
    Put(*constraint, "position", F(), 0);
    Put(*constraint, "spacing", F(), 0);
    // The declarators are evaluated from left to right, which is the file's order. mixX is kept
    // because it is the default for mixY.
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
    // Bits 1 to 5 announce the offsets, 2 for x up to 32 for shearX. One not announced has no
    // float in the file and no member in the tree.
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
      // An inverse of 0.5 gives a mass of 2. An inverse of 0 gives infinity, which JSON has no
      // number for, so the read fails. A mass of 1 is the default and gets no member, as when bit
      // 128 is clear.
      const float inverse = F();
      // The JSON form holds the mass, the binary its inverse.
      const auto mass = static_cast<float>(1.0 / inverse);
      if (!std::isfinite(mass)) in_.Fail("a physics constraint's inverse mass that gives no mass");
      if (mass != 1) constraint->AddPair("mass", MassOf(inverse, mass));
    }
    Put(*constraint, "wind", F(), 0);
    Put(*constraint, "gravity", F(), 0);
    const std::uint8_t flags2 = in_.Byte();
    // The low seven bits are the global switches, 1 for inertia up to 64 for mix, and only those
    // set get a member. The top bit announces a mix float.
    for (int b = 0; b < 7; ++b)
      if ((flags2 & (1 << b)) != 0) constraint->AddPair(kGlobals[b], Bool(true));
    if ((flags2 & 128) != 0) Put(*constraint, "mix", F(), 1);
    list->AddElement(constraint);
  }
  root.AddPair("physics", list);
}

// Writes each event to the tree and also keeps its values in events_, because EventKeys leaves out
// what a key shares with its event and needs data.audio to know which fields a key has.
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
    // An empty audio path is still written, but volume and balance are stored only after a path
    // that is not empty.
    if (const auto audio = in_.String()) {
      event->AddPair("audio", Text(*audio));
      if (!audio->empty()) {
        data.audio = true;
        Put(*event, "volume", F(), 1);
        Put(*event, "balance", F(), 0);
      }
    }
    AddNamed(*map, data.name, event);
    // Event keys name their event by its position here, so the order must stay that of the file.
    events_.push_back(data);
  }
  root.AddPair("events", map);
}

}  // namespace morvane::binary::bin4x

namespace morvane::binary {

void Read4x(Input& input, Form form, const Header& header, TJSONDocument& doc) {
  bin4x::Reader reader(input, form, doc);
  // The root is set only once the whole file has been read, so a read that ends in an exception
  // sets none.
  doc.SetRoot(reader.Skeleton(header));
}

}  // namespace morvane::binary
