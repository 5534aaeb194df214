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
  // An array of numbers held as text: number texts joined by commas, with
  // no whitespace; the text must live as long as the document.
  TJSONArray* CreatePackedNumbers(std::string_view text, std::uint32_t count);
  TJSONValue* CreateTrue();
  TJSONValue* CreateFalse();
  TJSONValue* CreateNull();

  // Copies a text into the document; the copy lives as long as it does.
  std::string_view Keep(std::string_view text);
  // Bytes the arena has taken from the system.
  std::size_t ArenaBytes() const;

 private:
  friend struct JsonLayout;
  void* AllocateSlow(std::size_t bytes, std::size_t align);
  struct Block;
  Block* blocks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t arenaBytes_ = 0;
  std::string source_;
  TJSONValue* root_ = nullptr;
  std::vector<std::unique_ptr<TJSONDocument>> parts_;
};

using TJSONDocumentPtr = std::unique_ptr<TJSONDocument>;

// How the parser is to see the text.
enum class ParseMode {
  // The text as given.
  Plain,
  // The text as its canonical lines would be: every line break (CR LF, a lone
  // CR or a lone LF) inside a string reads as CR LF, and a text that is not
  // empty ends with CR LF. Lets a file be parsed without rewriting its lines.
  CanonicalLines,
};

// Lets a caller act on the objects of arrays while a text is parsed.
class ParseVisitor {
 public:
  virtual ~ParseVisitor() = default;
  // The member of the root object (the first of this name) that is walked:
  // through its objects, down to the objects in its arrays.
  virtual std::string_view WalkedMember() const = 0;
  // An object in an array on the walk, once read, with the name of the
  // member that holds the array.
  virtual void ArrayObject(TJSONObject& object, std::string_view holder) = 0;
  // Asked once for each member of the root object but the walked one, by
  // name: true when the objects in its array (if it holds one) are to be
  // shown to RootArrayObject.
  virtual bool WatchesRootArray(std::string_view member) {
    (void)member;
    return false;
  }
  // An object in the array of a watched root member, once read and before
  // it is kept as compact text.
  virtual void RootArrayObject(TJSONObject& object, std::string_view member) {
    (void)object;
    (void)member;
  }
  // Where a second thread may start reading the text: a member start of the
  // walked member's object, counted from the text's first byte, or 0 for
  // none. Asked once, with the whole text (followed by a zero byte) and
  // where its root starts. A wrong place costs time, never a different
  // tree: the parser checks it on arriving there.
  virtual std::size_t SplitPoint(std::string_view text, std::size_t root) const {
    (void)text;
    (void)root;
    return 0;
  }
  // A visitor of its own for the second thread, or null when the text is to
  // be read by one thread only. The second thread reads only inside the
  // walked member.
  virtual std::unique_ptr<ParseVisitor> Fork() const { return nullptr; }
  // Takes over what a forked visitor saw, once everything before its part
  // has been visited.
  virtual void Join(ParseVisitor& part) { (void)part; }
};

struct ParseOptions {
  ParseMode mode = ParseMode::Plain;
  // Objects in arrays (keyframes, bones, slots) are kept as their compact
  // text once read and visited: a fraction of the memory of their members.
  bool compactArrayObjects = false;
  ParseVisitor* visitor = nullptr;
  // The caller has already cut the text at its first zero byte (the
  // skeleton decoder does), so the parser need not look for one.
  bool endsBeforeAnyZero = false;
};

// Why and where a text was refused. Line and column count from 1: a line
// ends at each line break (CR LF, a lone CR or a lone LF) of the text as it
// was given to the parser, and the column counts bytes of that line (a
// byte-order mark opening the text is not counted).
struct ParseError {
  // "expected ',' or '}'", "unexpected end of text", "invalid number" and
  // so on: what the parser wanted where it stopped.
  std::string reason;
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Parses one JSON value. Gives the document holding the root, or null when
// the text is refused; nothing is raised and no partial tree remains.
TJSONDocumentPtr ParseJSONValue(std::string text, ParseMode mode = ParseMode::Plain);
// Parses text[begin, end) of a buffer the document takes over.
TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                ParseMode mode);
// With error, a refusal also says why and where.
TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                const ParseOptions& options, ParseError* error = nullptr);

// The double-to-text rule: nearest 18-digit figure, cut to 15 digits half-up,
// fixed notation for exponents -3 to 15, otherwise "E" notation.
std::string DoubleToText(double value);

// The value as a double: numbers and strings read as decimal text, true 1,
// false 0; raises EConvertError, EOverflow or EJSONException.
double JsonToDouble(const TJSONValue* value);

// Appends the double-to-text form of a decimal text's value, worked out from
// its digits alone; false (nothing appended) when that cannot be done here
// (not a decimal text, more than 15 significant digits, a huge exponent).
bool DecimalTextToText(std::string_view text, std::string& out);

// Reads a decimal text ("." as the point, blanks around it allowed); none
// when the text is no such number. A number too large for a double gives
// an infinity of its sign, which no decimal text otherwise reads as.
std::optional<double> ReadDecimal(std::string_view text);

// Where the tree's text goes: a string, a file, a buffer.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // A sink may lend the writer room in its own buffer, which spares a copy:
  // Room gives where the next bytes may go (null: nothing lent), Filled how
  // many of them were written there.
  virtual char* Room(std::size_t& size) {
    size = 0;
    return nullptr;
  }
  virtual void Filled(std::size_t size) { (void)size; }
};

class StringSink final : public JsonSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(const char* data, std::size_t size) override { out_.append(data, size); }

 private:
  std::string& out_;
};

}  // namespace morvane
