// Morvane engine: the JSON document model. A document owns an arena that
// holds every value of one tree; values are plain records tagged with their
// kind, so a tree of millions of numbers stays small and is freed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Texts in the model are UTF-8. A \u escape for a lone surrogate is held as
// the three-byte form of that code unit, so every UTF-16 code unit the file
// spelled survives a round trip; a pair written as two escapes stays two
// three-byte units and is written back as the same two escapes.

enum class JsonKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

class TJSONDocument;
class TJSONObject;
class TJSONArray;
// Where WriteJSON's text goes; the engine's writer and its files know it.
class JsonSink;
// The engine's own view of how values and the arena are held; it lives
// with the parser and the writer, not in this header.
struct JsonLayout;

// Common base of values and members.
class TJSONAncestor {
 protected:
  TJSONAncestor() = default;
};

class TJSONValue : public TJSONAncestor {
 public:
  JsonKind Kind() const { return kind_; }
  bool IsObject() const { return kind_ == JsonKind::Object; }
  bool IsArray() const { return kind_ == JsonKind::Array; }
  // True for strings and numbers (a number is a kind of string).
  bool IsString() const { return kind_ == JsonKind::String || kind_ == JsonKind::Number; }
  bool IsNumber() const { return kind_ == JsonKind::Number; }
  // "TJSONObject", "TJSONNull" and so on.
  const char* ClassName() const;

  // Output form: compact, ASCII only.
  std::string ToJSON() const;
  void WriteJSON(JsonSink& sink) const;
  // Display form: like ToJSON, but only the eight short escapes are used
  // inside strings; every other character is written as it is.
  std::string ToString() const;
  // The value as text: a string's decoded text, a number written afresh,
  // "true"/"false"/"null", and empty for containers. May raise EConvertError,
  // or EOverflow for a number too large for a double.
  std::string Value() const;

  // A path of one plain name: on an object its first member of that name,
  // otherwise none. The empty path gives the value itself.
  TJSONValue* FindValue(std::string_view path);
  // As FindValue, but raises EJSONException "Value '<path>' not found".
  TJSONValue& GetValueP(std::string_view path);

 protected:
  explicit TJSONValue(JsonKind kind) : kind_(kind) {}
  JsonKind kind_;
  std::uint8_t flags_ = 0;
  std::uint32_t size_ = 0;  // text length, member count or element count
};

// The object cast: none stays none, an object gives itself, any other kind
// raises EInvalidCast "Invalid class typecast".
TJSONObject* AsObject(TJSONValue* value);

class TJSONString : public TJSONValue {
 public:
  // The decoded text.
  std::string_view Text() const { return {data_, size_}; }
  // True when every byte may be written as it is (no escape needed).
  bool IsPlain() const { return (flags_ & kPlain) != 0; }

  // Used by the parser and the document; the text must outlive the value.
  TJSONString(std::string_view text, bool isNumber = false);
  TJSONString(std::string_view text, bool isNumber, bool plain);
  TJSONString() : TJSONString(std::string_view("", 0)) {}

 private:
  static constexpr std::uint8_t kPlain = 1;
  const char* data_;
};

// A number keeps the characters it was read or made with; no double is held.
class TJSONNumber : public TJSONString {
 public:
  explicit TJSONNumber(std::string_view text) : TJSONString(text, true, true) {}
};

class TJSONBool : public TJSONValue {
 public:
  bool AsBoolean() const { return kind_ == JsonKind::True; }

 protected:
  using TJSONValue::TJSONValue;
};
class TJSONTrue : public TJSONBool {
 public:
  TJSONTrue() : TJSONBool(JsonKind::True) {}
};
class TJSONFalse : public TJSONBool {
 public:
  TJSONFalse() : TJSONBool(JsonKind::False) {}
};
class TJSONNull : public TJSONValue {
 public:
  TJSONNull() : TJSONValue(JsonKind::Null) {}
};

// One member of an object: its name and its value.
class TJSONPair : public TJSONAncestor {
 public:
  TJSONPair() = default;
  TJSONPair(TJSONString name, TJSONValue* value) : name_(name), value_(value) {}
  const TJSONString& JsonString() const { return name_; }
  TJSONValue* JsonValue() const { return value_; }
  // "name":value in output form and display form.
  std::string ToJSON() const;
  std::string ToString() const;

 private:
  TJSONString name_;
  TJSONValue* value_ = nullptr;
};

class TJSONObject : public TJSONValue {
 public:
  explicit TJSONObject(TJSONDocument* doc) : TJSONValue(JsonKind::Object), doc_(doc) {}
  // An object held as its compact output text until its members are asked
  // for; the text must live as long as the document.
  TJSONObject(TJSONDocument* doc, std::string_view compactText);

  std::size_t Count() const { return Members(), size_; }
  TJSONPair& GetPair(std::size_t index);
  const TJSONPair& GetPair(std::size_t index) const;
  // The value of the first member of exactly this (decoded) name, or none.
  TJSONValue* GetValue(std::string_view name) const;
  // Appends a member; with an empty name or no value nothing happens.
  TJSONObject& AddPair(std::string_view name, TJSONValue* value);
  // Appends a member whose name is the given string (its text is shared).
  TJSONObject& AddPair(const TJSONString& name, TJSONValue* value);
  // Takes the first member of this name out; none when there is none.
  std::optional<TJSONPair> RemovePair(std::string_view name);
  // Takes the member at index out.
  TJSONPair RemovePairAt(std::size_t index);
  // Renames the first member of this name where it stands; false if absent.
  bool RenamePair(std::string_view name, std::string_view newName);
  // Gives the first member of this name the value where it stands, or
  // appends a member when there is none; with no value nothing happens.
  TJSONObject& SetValue(std::string_view name, TJSONValue* value);

  const TJSONPair* begin() const { return Members(); }
  const TJSONPair* end() const { return Members() + size_; }
  TJSONDocument* Document() const { return doc_; }
  // True while the object is held as its compact text.
  bool IsCompact() const { return (flags_ & kCompact) != 0; }

 private:
  friend struct JsonLayout;
  static constexpr std::uint8_t kCompact = 2;
  // The member list, read from the compact text the first time it is needed.
  TJSONPair* Members() const;
  void Expand();
  // The members or the compact text, as the flags say.
  std::uint32_t capacity_ = 0;
  void* body_ = nullptr;
  TJSONDocument* doc_;
};

class TJSONArray : public TJSONValue {
 public:
  explicit TJSONArray(TJSONDocument* doc) : TJSONValue(JsonKind::Array), doc_(doc) {}

  std::size_t Count() const { return size_; }
  TJSONValue* Items(std::size_t index);
  // Appends a number made from the double.
  TJSONArray& Add(double value);
  // Appends a value.
  TJSONArray& AddElement(TJSONValue* value);
  // True while the array is held as its source text of numbers only; its
  // elements are made the first time one is asked for.
  bool IsPackedNumbers() const { return (flags_ & kPacked) != 0; }
  // True while the array is held as its compact output text (brackets
  // included), as the parser keeps arrays of compact objects; its elements
  // are read from it the first time one is asked for.
  bool IsCompact() const { return (flags_ & kCompact) != 0; }
  TJSONDocument* Document() const { return doc_; }

 private:
  friend struct JsonLayout;
  void Unpack();
  static constexpr std::uint8_t kPacked = 1;
  static constexpr std::uint8_t kCompact = 2;
  // The elements or the text they are held as, as the flags say.
  std::uint32_t capacity_ = 0;
  void* body_ = nullptr;
  TJSONDocument* doc_;
};

// Owns the values of one tree and the text they were read from.
class TJSONDocument {
 public:
  TJSONDocument();
  ~TJSONDocument();
  TJSONDocument(const TJSONDocument&) = delete;
  TJSONDocument& operator=(const TJSONDocument&) = delete;

  TJSONValue* Root() const { return root_; }
  void SetRoot(TJSONValue* root) { root_ = root; }

  TJSONObject* CreateObject();
  TJSONArray* CreateArray();
  // A number whose text follows the double-to-text rule.
  TJSONNumber* CreateNumber(double value);
  TJSONNumber* CreateNumberText(std::string_view text);
  TJSONString* CreateString(std::string_view text);
  TJSONValue* CreateTrue();
  TJSONValue* CreateFalse();
  TJSONValue* CreateNull();

  // Copies a text into the document; the copy lives as long as it does.
  std::string_view Keep(std::string_view text);

 private:
  // The arena's workings (allocation, marks, recycling, what it took from
  // the system) are JsonLayout's, among the engine's sources.
  friend struct JsonLayout;
  void* AllocateSlow(std::size_t bytes, std::size_t align);
  struct Block;
  Block* blocks_ = nullptr;
  Block* spare_ = nullptr;  // blocks given back by a recycle, used again first
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t arenaBytes_ = 0;
  std::string source_;
  TJSONValue* root_ = nullptr;
  std::vector<std::unique_ptr<TJSONDocument>> parts_;
};

using TJSONDocumentPtr = std::unique_ptr<TJSONDocument>;

// Parses one JSON value. Gives the document holding the root, or null when
// the text is refused; nothing is raised and no partial tree remains. The
// engine's own parses, with their options, are in json_parse.h among its
// sources.
TJSONDocumentPtr ParseJSONValue(std::string text);

}  // namespace morvane
