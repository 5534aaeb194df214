// Morvane engine: the grammar. One pass over the text, building the tree in
// the document's arena. Depth is counted here, so deep input is refused with
// the parser's own error, never by running out of stack.
#include "files/skeleton_files.h"
#include "json/json_layout.h"
#include "json/json_parser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace morvane {

namespace {

// Inputs nest at most so deep; our outputs one level more.
constexpr int kMaxDepth = 512;

}  // namespace

// Limits are 512 open containers, or 513 with rollbackOutput. The compactor is handed this parser
// as its scanner, so both work on one cursor.
JsonParser::JsonParser(TJSONDocument* doc, const char* begin, const char* end,
                       const ParseOptions& options)
    : JsonScanner(doc, begin, end, options.mode == ParseMode::CanonicalLines), options_(options),
      maxDepth_(options.rollbackOutput ? kMaxDepth + 1 : kMaxDepth), compactor_(doc, *this) {}

// Destroying part_ cancels and joins the second thread, so a refusal that abandons the parse still
// waits for it. The document must therefore outlive the parser.
JsonParser::~JsonParser() = default;

// Takes no whitespace at either end. StartPart is called only from ParseRoot, so this runs in one
// thread.
TJSONValue* JsonParser::ParseCompact(char open) {
  if (*p_ != open) Refuse(reason::kExpectedValue, p_);
  TJSONValue* value = ParseValue(0, Walk{});
  if (p_ != end_) Refuse(reason::kTextAfter, p_);
  return value;
}

// The arena goes back to its mark after each callback, so memory does not grow with the array's
// length and the callback must not keep the element. [7,8] gives 7 with index 0, then 8 with index
// 1; [] gives no call.
void JsonParser::EachElement(
    const std::function<void(TJSONValue& element, std::size_t index)>& each) {
  if (*p_ != '[') Refuse(reason::kExpectedValue, p_);
  ++p_;
  if (Peek() == ']') {
    ++p_;
  } else {
    for (std::size_t i = 0;; ++i) {
      const JsonLayout::Mark mark = JsonLayout::GetMark(*doc_);
      each(*ParseValue(0, Walk{}), i);
      JsonLayout::Release(*doc_, mark);
      if (!NextOrEnd(']', reason::kExpectedArrayEnd)) break;
    }
  }
  if (p_ != end_) Refuse(reason::kTextAfter, p_);
}

TJSONValue* JsonParser::ParseSpan() {
  TJSONValue* value = ParseValue(0, Walk{});
  if (p_ != end_) Refuse(reason::kTextAfter, p_);
  return value;
}

TJSONValue* JsonParser::ParseRoot() {
  const char* start = p_;
  // One U+FEFF as the very first character is skipped.
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  // Lines and columns of a refusal count from here, so a byte-order mark takes up no column.
  lineStart_ = p_;
  SkipSpace();
  if (p_ == end_) Refuse(reason::kEndOfText, p_);
  StartPart();
  TJSONValue* root = ParseValue(0, Walk{false, true, {}});
  if (root->IsObject() || root->IsArray()) {
    SkipSpace();
    if (p_ != end_) Refuse(reason::kTextAfter, p_);
  } else {
    // Nothing may follow a scalar root, not even whitespace; a canonical
    // text that is not empty always ends with a line break.
    if (p_ != end_) Refuse(reason::kTextAfter, p_);
    // Thrown directly because p_ equals end_ here, and Refuse would turn the reason into
    // kEndOfText. A value has been read by now, so every scalar root of a canonical text ends
    // here.
    if (canonical_ && end_ != start) throw Refused{reason::kTextAfter, p_};
  }
  return root;
}

// depth counts the containers already open around the value: a root array is read at depth 1, an
// array inside it at 2.
TJSONValue* JsonParser::ParseValue(int depth, Walk walk) {
  if (p_ >= end_) Refuse(reason::kEndOfText, p_);
  switch (*p_) {
    case '{': return ParseObject(depth + 1, walk);
    case '[': return ParseArray(depth + 1, walk);
    case '"': return NewIn<TJSONString>(doc_, ParseString());
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      // The number stays as its source text, so 1.50 is not turned into 1.5. The scan stops where
      // the grammar does: in [01] it takes the 0, and NextOrEnd refuses the 1.
      const char* start = p_;
      ScanNumber();
      return NewIn<TJSONNumber>(doc_,
                                std::string_view(start, static_cast<std::size_t>(p_ - start)));
    }
    case 't': Literal("true"); return NewIn<TJSONTrue>(doc_);
    case 'f': Literal("false"); return NewIn<TJSONFalse>(doc_);
    case 'n': Literal("null"); return NewIn<TJSONNull>(doc_);
    default: Refuse(reason::kExpectedValue, p_);
  }
}

// Members gather on members_, which all open objects share; base marks where this object's own
// begin. An empty object returns before any member array is allocated.
TJSONValue* JsonParser::ParseObject(int depth, Walk walk) {
  if (depth > maxDepth_) Refuse(reason::kTooDeep, p_);
  ++p_;  // {
  auto* object = NewIn<TJSONObject>(doc_, doc_);
  SkipSpace();
  if (Peek() == '}') {
    ++p_;
    return object;
  }
  const std::size_t base = members_.size();
  // Only the walked member's object is ever shared with a second thread.
  ParseMembers(depth, walk, depth == 2 && walk.on);
  const auto [members, count] = MoveToArena(members_, base);
  JsonLayout::SetMembers(*object, members, count, count);
  return object;
}

// Copies the entries from base on into one contiguous block and cuts the stack back for the
// enclosing container. With base 2 and five entries, three move and two stay.
template <class T>
std::pair<T*, std::uint32_t> JsonParser::MoveToArena(std::vector<T>& stack, std::size_t base) {
  const std::size_t count = stack.size() - base;
  auto* moved = static_cast<T*>(JsonLayout::Allocate(*doc_, sizeof(T) * count, alignof(T)));
  std::copy(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), moved);
  stack.resize(base);
  return {moved, static_cast<std::uint32_t>(count)};
}

// Starts on the first member's name and returns just past the closing brace.
void JsonParser::ParseMembers(int depth, Walk walk, bool walkedObject) {
  // The members of the walked member's object, in this thread or a part's.
  const bool asText = depth == 2 && walk.on && options_.visitor != nullptr &&
                      options_.visitor->KeepsWalkedMembersAsText();
  for (;;) {
    // When TakePart succeeds it has also gone through the closing brace, so NextOrEnd must not
    // run.
    if (partStart_ != nullptr && p_ >= partStart_ && TakePart(walkedObject)) return;
    // A relaxed load is enough, as the flag carries no other data with it. cancel_ is null outside
    // a part's parser.
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed))
      throw Refused{reason::kCancelled, p_};
    // Also refuses a trailing comma: after {"a":1, a closing brace is not a name.
    if (Peek() != '"') Refuse(reason::kExpectedName, p_);
    TJSONString name = ParseString();
    SkipSpace();
    Expect(':');
    SkipSpace();
    if (asText) {
      // No pair is pushed here, so a member handed over as text does not enter the tree.
      ReadAsText(depth, name);
    } else {
      TJSONValue* value = ParseValue(depth, walk.Member(name.Text(), options_.visitor, walked_));
      // Pushed only once the value is read: a nested object has by then taken its own members off
      // the stack, which keeps this object's pairs next to each other.
      members_.emplace_back(name, value);
    }
    if (!NextOrEnd('}', reason::kExpectedObjectEnd)) return;
  }
}

// Points doc_ at a scratch document while the value is checked, so strings decoded on the way do
// not pile up in the real one. The name was read before the switch and so outlives the recycling.
// The visitor gets the value's source bytes, without the whitespace after them.
void JsonParser::ReadAsText(int depth, const TJSONString& name) {
  if (!textScratch_) textScratch_ = std::make_unique<TJSONDocument>();
  TJSONDocument* const home = doc_;
  const char* const start = p_;
  doc_ = textScratch_.get();
  try {
    CheckValue(depth);
  } catch (...) {
    // Whoever catches the refusal must find doc_ on the real document again.
    doc_ = home;
    throw;
  }
  doc_ = home;
  JsonLayout::Recycle(*textScratch_);
  options_.visitor->WalkedMemberText(name,
                                     std::string_view(start, static_cast<std::size_t>(p_ - start)));
}

// The same grammar as ParseValue, ParseObject, ParseMembers and ParseArray,
// token by token, without the tree: the text is read again when it is
// used, and number arrays are packed then.
void JsonParser::CheckValue(int depth) {
  if (p_ >= end_) Refuse(reason::kEndOfText, p_);
  switch (*p_) {
    // Depth must grow just as in ParseValue, so that both refuse at the same bracket: a member
    // value of the walked object is checked with depth 2 and opens its first container at 3.
    case '{': CheckObject(depth + 1); return;
    case '[': CheckArray(depth + 1); return;
    case '"': ParseString(); return;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': ScanNumber(); return;
    case 't': Literal("true"); return;
    case 'f': Literal("false"); return;
    case 'n': Literal("null"); return;
    default: Refuse(reason::kExpectedValue, p_);
  }
}

void JsonParser::CheckObject(int depth) {
  if (depth > maxDepth_) Refuse(reason::kTooDeep, p_);
  ++p_;  // {
  SkipSpace();
  if (Peek() == '}') {
    ++p_;
    return;
  }
  for (;;) {
    // A guess of the second thread's start that fell in here was wrong.
    if (partStart_ != nullptr && p_ >= partStart_) TakePart(false);
    // Without this check, a cancelled part would read a large value to its end before stopping.
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed))
      throw Refused{reason::kCancelled, p_};
    if (Peek() != '"') Refuse(reason::kExpectedName, p_);
    ParseString();
    SkipSpace();
    Expect(':');
    SkipSpace();
    CheckValue(depth);
    if (!NextOrEnd('}', reason::kExpectedObjectEnd)) return;
  }
}

void JsonParser::CheckArray(int depth) {
  if (depth > maxDepth_) Refuse(reason::kTooDeep, p_);
  ++p_;  // [
  SkipSpace();
  if (Peek() == ']') {
    ++p_;
    return;
  }
  // A comma must be followed by a value, so [1,] is refused when CheckValue meets the bracket.
  do {
    CheckValue(depth);
  } while (NextOrEnd(']', reason::kExpectedArrayEnd));
}

TJSONValue* JsonParser::ParseArray(int depth, Walk walk) {
  if (depth > maxDepth_) Refuse(reason::kTooDeep, p_);
  auto* array = NewIn<TJSONArray>(doc_, doc_);
  // On success the array is complete and p_ is past its end; otherwise p_ must still stand on the
  // opening bracket for the code below.
  if (compactor_.PackedNumbers(*array)) return array;
  // Taken after the array itself was allocated, so going back to this mark keeps the array and
  // drops only what its elements added.
  const JsonLayout::Mark arrayMark = JsonLayout::GetMark(*doc_);
  const char* const arrayStart = p_;
  ++p_;  // [
  SkipSpace();
  if (Peek() == ']') {
    ++p_;
    return array;
  }
  const std::size_t base = elements_.size();
  for (;;) {
    const JsonLayout::Mark mark = JsonLayout::GetMark(*doc_);
    const char* start = p_;
    TJSONValue* element = ParseValue(depth, Walk{});
    if (element->IsObject()) {
      auto* object = static_cast<TJSONObject*>(element);
      // The visitor sees the object before compaction, which may put another value in its place;
      // use element, not object, from there on.
      walk.ArrayObject(*object, options_.visitor);
      if (options_.compactArrayObjects) element = compactor_.ObjectRead(object, start, mark);
    }
    elements_.push_back(element);
    if (!NextOrEnd(']', reason::kExpectedArrayEnd)) break;
  }
  // Success skips MoveToArena, so elements_ must already be cut back to base; entries left there
  // would end up in the enclosing array.
  if (options_.compactArrayObjects &&
      compactor_.ArrayRead(*array, elements_, base, arrayStart, arrayMark))
    return array;
  const auto [elements, count] = MoveToArena(elements_, base);
  JsonLayout::SetElements(*array, elements, count, count);
  return array;
}

TJSONDocumentPtr ParseJSONValue(std::string text) {
  return ParseJSONValue(std::move(text), ParseMode::Plain);
}

TJSONDocumentPtr ParseJSONValue(std::string text, ParseMode mode) {
  // Read before the move: argument evaluation has no fixed order, so text could already be empty
  // if size() were called inside the call.
  std::size_t size = text.size();
  return ParseJSONValue(std::move(text), 0, size, ParseOptions{mode});
}

TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                ParseMode mode) {
  return ParseJSONValue(std::move(buffer), begin, end, ParseOptions{mode});
}

namespace {

// Reads compact text this library wrote: an object's or an array's.
TJSONValue* ParseCompactText(TJSONDocument* doc, std::string_view text, char open) {
  try {
    JsonParser parser(doc, text.data(), text.data() + text.size(), ParseOptions{});
    return parser.ParseCompact(open);
  } catch (const Refused&) {
    throw std::logic_error("compact text does not parse");
  }
}

}  // namespace

// Elements before a refusal have already been handed over by the time logic_error is thrown.
// Exceptions of the callback's own pass through unchanged.
void EachElementOfText(TJSONDocument& doc, std::string_view text,
                       const std::function<void(TJSONValue& element, std::size_t index)>& each) {
  JsonParser parser(&doc, text.data(), text.data() + text.size(), ParseOptions{});
  try {
    parser.EachElement(each);
  } catch (const Refused&) {
    throw std::logic_error("compact text does not parse");
  }
}

// mode must be that of the first reading, since canonical mode changes line breaks inside strings.
TJSONValue* ParseTextAgain(TJSONDocument& doc, std::string_view text, ParseMode mode,
                           bool compactArrayObjects) {
  ParseOptions options;
  options.mode = mode;
  options.compactArrayObjects = compactArrayObjects;
  try {
    JsonParser parser(&doc, text.data(), text.data() + text.size(), options);
    return parser.ParseSpan();
  } catch (const Refused&) {
    throw std::logic_error("a text read once does not parse again");
  }
}

// The cast holds because ParseCompact accepts only text starting with the given character, and a
// brace leads to ParseObject.
TJSONObject* ParseObjectText(TJSONDocument* doc, std::string_view text) {
  return static_cast<TJSONObject*>(ParseCompactText(doc, text, '{'));
}

TJSONArray* ParseArrayText(TJSONDocument* doc, std::string_view text) {
  return static_cast<TJSONArray*>(ParseCompactText(doc, text, '['));
}

// Gives null for a refused text, filling error when it is not null; lines are counted from begin,
// not from the buffer's start. Other exceptions pass through.
TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                const ParseOptions& options, ParseError* error) {
  const ParseMode mode = options.mode;
  auto doc = std::make_unique<TJSONDocument>();
  // Zero bytes after the text let the scanners run without bounds checks.
  if (end > buffer.size()) end = buffer.size();
  // With four bytes, begin 7 and end 10 both become 4: an empty text, refused as ended.
  if (begin > end) begin = end;
  buffer.resize(end);
  buffer.append(kPadding, '\0');
  JsonLayout::Source(*doc) = std::move(buffer);
  // Pointers are taken only after the move, which may relocate the bytes. Strings that need no
  // decoding point into this buffer, so the document has to own it.
  const char* base = JsonLayout::Source(*doc).data();
  const char* b = base + begin;
  const char* e = base + end;
  if (mode == ParseMode::CanonicalLines && !options.endsBeforeAnyZero) {
    // The first U+0000 ends a canonical text.
    if (const void* zero = std::memchr(b, 0, static_cast<std::size_t>(e - b)))
      e = static_cast<const char*>(zero);
  }
  // Declared after doc and so destroyed first, which joins the second thread while the source text
  // still exists.
  JsonParser parser(doc.get(), b, e, options);
  try {
    doc->SetRoot(parser.ParseRoot());
  } catch (const Refused& refused) {
    if (error != nullptr) *error = parser.Locate(refused);
    return nullptr;
  }
  return doc;
}

}  // namespace morvane
