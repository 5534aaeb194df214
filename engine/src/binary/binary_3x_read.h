// Morvane engine: the reader of the 3.8 and 3.7 binary forms, the tree of
// their version's JSON form made as the file is read. One reader for both:
// 3.7 lacks the string table, the skeleton's x and y, the skin-required
// flags, IK softness and the skins' bone and constraint lists, and holds
// its skins by name in an object; its curves are four-number arrays and
// every key states its time. Members equal to what the JSON reader takes
// when they are absent are left out, as the editor's export leaves them
// out. The setup pose and skins are read in binary_3x_read.cpp, the
// animations in binary_3x_read_animations.cpp.
#pragma once

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binary/binary_3x.h"
#include "binary/packed_numbers.h"
#include "binary/skel.h"
#include "json/json_internal.h"

namespace morvane::binary::form3x {

// A member name written by the reader itself: its text is static, so the
// tree shares it instead of copying it into the arena.
inline TJSONString Name(std::string_view literal) { return TJSONString(literal, false, true); }

class Reader3x {
 public:
  Reader3x(Input& input, Form form, const Header& header, TJSONDocument& doc)
      : in_(input), v38_(form == Form::Spine38), header_(header), doc_(doc) {}

  void Read();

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

  // An array of numbers held packed (packed_numbers.h).
  class Numbers : public PackedNumbers {
   public:
    explicit Numbers(Reader3x& reader) : PackedNumbers(reader.doc_, reader.numbers_) {}
  };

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
  // A key of a timeline, made as the compact text of its object (what the
  // writer gives for it, as the parser keeps the keys it reads): a key is
  // then one piece of text in the arena, not an object with a value for
  // each member. Members in the order they are added.
  class KeyText {
   public:
    explicit KeyText(std::string& text) : text_(text) { text_.assign(1, '{'); }
    void Float(std::string_view name, float value) {
      Name(name);
      Number(value);
    }
    void Float(std::string_view name, float value, float absent) {
      if (value != absent) Float(name, value);
    }
    void Int(std::string_view name, std::int64_t value) {
      Name(name);
      char buffer[24];
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
      (void)ec;
      text_.append(buffer, end);
    }
    void True(std::string_view name, bool value) {
      if (value) Raw(name, "true");
    }
    void False(std::string_view name, bool value) {
      if (!value) Raw(name, "false");
    }
    void Null(std::string_view name) { Raw(name, "null"); }
    void Hex(std::string_view name, std::uint32_t value, int digits) {
      static constexpr char kDigits[] = "0123456789abcdef";
      Name(name);
      text_ += '"';
      for (int i = 0; i < digits; ++i) text_ += kDigits[(value >> (4 * (digits - 1 - i))) & 15];
      text_ += '"';
    }
    void Colour(std::string_view name, std::uint32_t rgba) { Hex(name, rgba, 8); }
    void Colour(std::string_view name, std::uint32_t rgba, std::uint32_t absent) {
      if (rgba != absent) Colour(name, rgba);
    }
    // A text as the writer writes it: as it is, or escaped where it must be.
    void Text(std::string_view name, std::string_view value) {
      Name(name);
      const TJSONString text(value);
      if (text.IsPlain()) {
        text_ += '"';
        text_ += value;
        text_ += '"';
      } else {
        text_ += text.ToJSON();
      }
    }
    // An array member: its items, numbers or objects of members, follow.
    void BeginArray(std::string_view name) {
      Name(name);
      text_ += '[';
      item_ = false;
    }
    void Item(float value) {
      NextItem();
      Number(value);
    }
    void BeginItemObject() {
      NextItem();
      text_ += '{';
      comma_ = false;
    }
    void EndItemObject() { text_ += '}'; }
    void EndArray() {
      text_ += ']';
      comma_ = true;
    }
    std::string_view Finish() {
      text_ += '}';
      return text_;
    }

   private:
    void Name(std::string_view name) {
      if (comma_) text_ += ',';
      comma_ = true;
      text_ += '"';
      text_ += name;
      text_ += "\":";
    }
    void Raw(std::string_view name, std::string_view value) {
      Name(name);
      text_ += value;
    }
    void Number(float value) {
      char buffer[kFloatTextSize];
      text_ += FloatText(value, buffer);
    }
    void NextItem() {
      if (item_) text_ += ',';
      item_ = true;
    }
    std::string& text_;
    bool comma_ = false;
    bool item_ = false;
  };
  // The time of a key: 3.8 takes an absent time as 0, 3.7 reads it unchecked.
  void PutTime(KeyText& key, float time) {
    if (!v38_ || time != 0) key.Float("time", time);
  }
  TJSONObject* KeyObject(KeyText& key) { return CreateCompactObject(doc_, key.Finish()); }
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
  // As Named, for a slot's, a bone's or a skin's list in a skin or an
  // animation, where a file may give one twice: the runtime takes what both
  // hold, and so does the one member they go into (a JSON reader would take
  // the last of two). made holds the members by the list's index.
  TJSONObject* Merged(TJSONObject& o, std::string_view name, std::size_t index,
                      std::unordered_map<std::size_t, TJSONObject*>& made) {
    TJSONObject*& child = made[index];
    if (child == nullptr) child = Named(o, name);
    return child;
  }
  TJSONArray* NamedArray(TJSONObject& o, std::string_view name) {
    TJSONArray* child = doc_.CreateArray();
    o.AddPair(name, child);
    return child;
  }

  // ---- The skeleton and its setup pose ----

  void ReadSkeleton(TJSONObject& root);
  void ReadBones(TJSONObject& root);
  void ReadSlots(TJSONObject& root);

  // The start every constraint shares: name, order, skin flag and bones.
  TJSONObject& ReadConstraintStart(TJSONArray& list, NameList& names, std::string_view kind);
  void ReadIk(TJSONObject& root);
  // True for a positive bend; the JSON form holds no other than 1 and -1.
  bool Bend();
  void ReadTransforms(TJSONObject& root);
  void ReadPaths(TJSONObject& root);

  // ---- Skins and attachments ----

  void ReadSkins(TJSONObject& root);

  // The runtime finds each linked mesh's parent once every skin is read,
  // in the skin named (the default skin when none is) and the mesh's own
  // slot, and refuses a file where it finds none.
  void ResolveLinkedMeshes();
  void ReadSkinList(TJSONObject& skin, std::string_view member, const NameList& names);
  void ReadSkinSlots(TJSONObject& attachments, std::size_t slotCount);
  void ReadAttachment(TJSONObject& a, std::string_view key, std::size_t slot);

  // A mesh's hull edges: left out when there are none, as the JSON reader
  // takes no edges then.
  void ReadEdges(TJSONObject& a);
  // A count and as many shorts (a mesh's triangles or edges).
  TJSONArray* ReadShorts(std::string_view what);

  // Vertices as the JSON form holds them: x, y pairs, or for weighted ones
  // each vertex's bone count and then bone, x, y and weight for each bone.
  void ReadVertices(TJSONObject& a, std::size_t vertexCount);

  // ---- Events ----

  void ReadEvents(TJSONObject& root);

  // ---- Animations ----

  void ReadAnimations(TJSONObject& root);

  // The curve after every key but the last.
  void ReadCurve(KeyText& key);

  // A timeline's keys: each made by read (which reads its values after the
  // time), then its curve unless it is the last or the timeline has none.
  template <class ReadKey>
  void ReadKeys(TJSONArray& list, std::size_t leastBytes, bool curves, ReadKey&& read);
  [[noreturn]] void UnknownTimeline(std::size_t at, std::string_view of, int type);
  void ReadAnimation(TJSONObject& animation);
  void ReadSlotTimelines(TJSONObject& animation);
  void ReadBoneTimelines(TJSONObject& animation);
  void ReadConstraintTimelines(TJSONObject& animation);
  void ReadDeformTimelines(TJSONObject& animation);
  void ReadDrawOrder(TJSONObject& animation);
  void ReadEventKeys(TJSONObject& animation);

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
  std::string numbers_;  // the texts of the array of numbers being read
  std::string key_;      // the text of the key being read
  NameList bones_, slots_, iks_, transforms_, paths_, skins_, eventNames_;
  std::vector<EventData> events_;
  bool hasDefaultSkin_ = false;
  // Every attachment of every skin: skin, slot and the name it has there.
  std::set<std::tuple<std::size_t, std::size_t, std::string_view>> attachments_;
  std::vector<LinkedMesh> linkedMeshes_;
};

}  // namespace morvane::binary::form3x
