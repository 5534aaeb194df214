// Morvane engine: the parser. One pass over the text, building the tree in
// the document's arena. Depth is counted here, so deep input is refused with
// the parser's own error, never by running out of stack.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "json_internal.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"

namespace morvane {

namespace {

constexpr int kMaxDepth = 512;
constexpr std::size_t kPadding = 32;
// Objects of arrays up to this size are kept as compact text: keyframes,
// bones and slots, not whole skins.
constexpr std::size_t kCompactLimit = 4096;

// Raised inside the parser only; the entry point turns it into "no tree".
struct Refused {};

// Byte classes inside a string: ordinary and written as it is, ordinary but
// escaped on output, or one that ends the fast scan.
enum : unsigned char { kPlainByte = 0, kEscapedByte = 1, kStopByte = 2 };

struct StringTable {
  unsigned char cls[256];
  constexpr StringTable(bool canonical) : cls() {
    for (int c = 0; c < 256; ++c) cls[c] = (c < 0x20 || c >= 0x80 || c == '/') ? kEscapedByte : kPlainByte;
    cls[static_cast<unsigned char>('"')] = kStopByte;
    cls[static_cast<unsigned char>('\\')] = kStopByte;
    if (canonical) {
      cls[static_cast<unsigned char>('\r')] = kStopByte;
      cls[static_cast<unsigned char>('\n')] = kStopByte;
    }
  }
};
constexpr StringTable kPlainTable(false);
constexpr StringTable kCanonicalTable(true);

// Well-formed UTF-8, but for surrogates, which the model holds in their
// three-byte form.
bool IsModelUtf8(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    const int len = Utf8SequenceLength(p, end, true);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

void AppendUtf8(std::string& out, unsigned cu) {
  if (cu < 0x80) {
    out += static_cast<char>(cu);
  } else if (cu < 0x800) {
    out += static_cast<char>(0xC0 | (cu >> 6));
    out += static_cast<char>(0x80 | (cu & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cu >> 12));
    out += static_cast<char>(0x80 | ((cu >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cu & 0x3F));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

class JsonParser {
 public:
  JsonParser(TJSONDocument* doc, const char* begin, const char* end, const ParseOptions& options)
      : doc_(doc), p_(begin), end_(end), canonical_(options.mode == ParseMode::CanonicalLines),
        compact_(options.compactArrayObjects), visitor_(options.visitor),
        table_(canonical_ ? kCanonicalTable.cls : kPlainTable.cls) {}

  // An object's compact text, known to be valid and free of whitespace.
  TJSONObject* ParseCompactObject() {
    if (*p_ != '{') throw Refused{};
    TJSONValue* object = ParseValue(0, Walk{});
    if (p_ != end_) throw Refused{};
    return static_cast<TJSONObject*>(object);
  }

  TJSONValue* ParseRoot() {
    const char* start = p_;
    // One U+FEFF as the very first character is skipped.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    SkipSpace();
    if (p_ == end_) throw Refused{};
    TJSONValue* root = ParseValue(0, Walk{false, true, {}});
    if (root->IsObject() || root->IsArray()) {
      SkipSpace();
      if (p_ != end_) throw Refused{};
    } else {
      // Nothing may follow a scalar root, not even whitespace; a canonical
      // text that is not empty always ends with a line break.
      if (p_ != end_) throw Refused{};
      if (canonical_ && end_ != start) throw Refused{};
    }
    return root;
  }

 private:
  void SkipSpace() {
    while (IsJsonSpace(*p_)) ++p_;
  }

  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  void Expect(char c) {
    if (p_ >= end_ || *p_ != c) throw Refused{};
    ++p_;
  }

  // Where a value stands on the walk of the visitor: inside the walked root
  // member and only through objects, with the name of the member holding it.
  struct Walk {
    bool on = false;
    bool root = false;
    std::string_view holder;
  };

  TJSONValue* ParseValue(int depth, Walk walk) {
    if (p_ >= end_) throw Refused{};
    switch (*p_) {
      case '{': return ParseObject(depth + 1, walk);
      case '[': return ParseArray(depth + 1, walk);
      case '"': return NewIn<TJSONString>(doc_, ParseString());
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const char* start = p_;
        ScanNumber();
        return NewIn<TJSONNumber>(doc_, std::string_view(start, static_cast<std::size_t>(p_ - start)));
      }
      case 't': Literal("true"); return NewIn<TJSONTrue>(doc_);
      case 'f': Literal("false"); return NewIn<TJSONFalse>(doc_);
      case 'n': Literal("null"); return NewIn<TJSONNull>(doc_);
      default: throw Refused{};
    }
  }

  void Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      throw Refused{};
    p_ += word.size();
  }

  // Number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and also
  // "-" followed straight by the exponent part (-e5), which 3.x tools read.
  // Returns false, leaving p_ anywhere, when the text is no number.
  bool TryScanNumber(const char*& p) const {
    // The text is followed by a zero byte, so no scan runs past its end.
    if (*p == '-') {
      ++p;
      if (*p == 'e' || *p == 'E') return ScanExponent(p);
    }
    if (!IsDigit(*p)) return false;
    if (*p == '0') {
      ++p;
    } else {
      while (IsDigit(*p)) ++p;
    }
    if (*p == '.') {
      ++p;
      if (!IsDigit(*p)) return false;
      while (IsDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') return ScanExponent(p);
    return true;
  }

  static bool ScanExponent(const char*& p) {
    ++p;  // e or E
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    return true;
  }

  void ScanNumber() {
    if (!TryScanNumber(p_)) throw Refused{};
  }

  // Reads a string from its opening quotation mark; gives the decoded text,
  // which points into the source when nothing had to be decoded.
  TJSONString ParseString() {
    ++p_;  // opening quotation mark
    const char* start = p_;
    bool plain = true;
    bool ascii = true;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(end_);
    int run = 0;
    for (;;) {
      // Past the first bytes (most names are short), eight bytes at a time
      // while none of them needs a look: no quotation mark, backslash,
      // solidus, control character or byte above 0x7F. The padding after
      // the text makes these reads safe.
      if (run > 16) {
        for (;;) {
          std::uint64_t w;
          std::memcpy(&w, q, 8);
          if (NeedsLook(w)) break;
          q += 8;
        }
      }
      ++run;
      unsigned char cls = table_[*q];
      if (cls == kPlainByte) {
        ++q;
        continue;
      }
      if (cls == kEscapedByte) {
        if (q >= end) throw Refused{};  // the zero byte after the text
        plain = false;
        if (*q >= 0x80) ascii = false;
        ++q;
        continue;
      }
      if (q >= end) throw Refused{};
      if (*q == '"') break;
      // A backslash, or in canonical text a line break: decode the rest.
      p_ = reinterpret_cast<const char*>(q);
      return DecodeString(start);
    }
    p_ = reinterpret_cast<const char*>(q) + 1;
    std::string_view text(start, static_cast<std::size_t>(reinterpret_cast<const char*>(q) - start));
    if (!ascii && !IsModelUtf8(reinterpret_cast<const unsigned char*>(text.data()), q)) throw Refused{};
    return TJSONString(text, false, plain);
  }

  static bool NeedsLook(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
    return ((w & kHigh) | below | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) |
            hasZero(w ^ (kOnes * '/'))) != 0;
  }

  // The slow path: escapes, or line breaks to make canonical. p_ stands on
  // the first byte that needs it; start is the string's first byte.
  TJSONString DecodeString(const char* start) {
    scratch_.assign(start, static_cast<std::size_t>(p_ - start));
    for (;;) {
      if (p_ >= end_) throw Refused{};
      char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c == '\\') {
        if (++p_ >= end_) throw Refused{};
        switch (*p_++) {
          case '"': scratch_ += '"'; break;
          case '\\': scratch_ += '\\'; break;
          case '/': scratch_ += '/'; break;
          case 'b': scratch_ += '\b'; break;
          case 'f': scratch_ += '\f'; break;
          case 'n': scratch_ += '\n'; break;
          case 'r': scratch_ += '\r'; break;
          case 't': scratch_ += '\t'; break;
          case 'u': {
            if (end_ - p_ < 4) throw Refused{};
            unsigned cu = 0;
            for (int i = 0; i < 4; ++i) {
              int h = HexValue(p_[i]);
              if (h < 0) throw Refused{};
              cu = cu * 16 + static_cast<unsigned>(h);
            }
            p_ += 4;
            // One code unit each; surrogates are held alone, unpaired.
            AppendUtf8(scratch_, cu);
            break;
          }
          default: throw Refused{};
        }
      } else if (canonical_ && (c == '\r' || c == '\n')) {
        // CR LF, a lone CR and a lone LF each read as one CR LF.
        ++p_;
        if (c == '\r' && p_ < end_ && *p_ == '\n') ++p_;
        scratch_ += "\r\n";
      } else {
        scratch_ += c;
        ++p_;
      }
    }
    if (!IsModelUtf8(reinterpret_cast<const unsigned char*>(scratch_.data()),
                     reinterpret_cast<const unsigned char*>(scratch_.data() + scratch_.size())))
      throw Refused{};
    std::string_view kept = doc_->Keep(scratch_);
    return TJSONString(kept, false, IsPlainText(kept));
  }

  TJSONValue* ParseObject(int depth, Walk walk) {
    if (depth > kMaxDepth) throw Refused{};
    ++p_;  // {
    auto* object = NewIn<TJSONObject>(doc_, doc_);
    SkipSpace();
    if (Peek() == '}') {
      ++p_;
      return object;
    }
    const std::size_t base = members_.size();
    for (;;) {
      if (Peek() != '"') throw Refused{};
      TJSONString name = ParseString();
      SkipSpace();
      Expect(':');
      SkipSpace();
      Walk inner;
      if (walk.on) {
        inner = Walk{true, false, name.Text()};
      } else if (walk.root && visitor_ != nullptr && !walked_ && name.Text() == visitor_->WalkedMember()) {
        walked_ = true;
        inner = Walk{true, false, name.Text()};
      }
      TJSONValue* value = ParseValue(depth, inner);
      members_.emplace_back(name, value);
      SkipSpace();
      char c = Peek();
      if (c == ',') {
        ++p_;
        SkipSpace();
        continue;
      }
      if (c == '}') {
        ++p_;
        break;
      }
      throw Refused{};
    }
    const std::size_t count = members_.size() - base;
    auto* members = static_cast<TJSONPair*>(doc_->Allocate(sizeof(TJSONPair) * count, alignof(TJSONPair)));
    std::copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), members);
    members_.resize(base);
    object->members_ = members;
    object->size_ = static_cast<std::uint32_t>(count);
    object->capacity_ = static_cast<std::uint32_t>(count);
    return object;
  }

  // An array of numbers only (mesh vertices, uvs, triangles) is kept as its
  // source text; it is written back by dropping the whitespace.
  // The array's text is compacted in place as it is read: each number moves
  // left over the whitespace before it, so writing it back is one copy.
  bool TryPackedNumbers(TJSONArray* array) {
    const char* q = p_ + 1;
    while (IsJsonSpace(*q)) ++q;
    if (!(*q == '-' || IsDigit(*q))) return false;
    char* const inner = const_cast<char*>(p_) + 1;
    char* w = inner;
    std::size_t count = 0;
    for (;;) {
      const char* number = q;
      // The offending token itself stays as it was.
      if (!TryScanNumber(q)) return Uncompact(w, number);
      std::size_t length = static_cast<std::size_t>(q - number);
      MoveLeft(w, number, length);
      w += length;
      ++count;
      while (IsJsonSpace(*q)) ++q;
      if (*q == ']') break;
      if (*q != ',') return Uncompact(w, q);
      *w++ = ',';
      ++q;
      while (IsJsonSpace(*q)) ++q;
    }
    std::size_t length = static_cast<std::size_t>(w - inner);
    if (length > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return Uncompact(w, q);
    // What lies between the compacted text and the bracket becomes blanks.
    std::memset(w, ' ', static_cast<std::size_t>(q - w));
    array->packed_ = inner;
    array->capacity_ = static_cast<std::uint32_t>(length);
    array->size_ = static_cast<std::uint32_t>(count);
    array->flags_ |= TJSONArray::kPacked;
    p_ = q + 1;
    return true;
  }

  // Copies a short number left over the whitespace before it; everything is
  // loaded before anything is stored, and exactly length bytes are stored.
  static void MoveLeft(char* w, const char* from, std::size_t length) {
    if (w == from) return;
    if (length >= 8 && length <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + length - 8, 8);
      std::memcpy(w, &a, 8);
      std::memcpy(w + length - 8, &b, 8);
    } else if (length >= 4 && length < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + length - 4, 4);
      std::memcpy(w, &a, 4);
      std::memcpy(w + length - 4, &b, 4);
    } else if (length < 4) {
      char a = from[0], b = from[length / 2], c = from[length - 1];
      w[0] = a;
      w[length / 2] = b;
      w[length - 1] = c;
    } else {
      std::memmove(w, from, length);
    }
  }

  // Keeps an object of an array as its compact output text, written over its
  // own source text where it fits, and gives back the memory of its members.
  TJSONValue* Compact(TJSONObject* object, const char* start, TJSONDocument::Mark mark) {
    const std::size_t span = static_cast<std::size_t>(p_ - start);
    if (span > kCompactLimit) return object;
    compactText_.clear();
    StringSink sink(compactText_);
    object->WriteJSON(sink);
    doc_->Release(mark);
    std::string_view text;
    if (compactText_.size() <= span) {
      char* at = const_cast<char*>(start);
      std::memcpy(at, compactText_.data(), compactText_.size());
      text = std::string_view(at, compactText_.size());
    } else {
      // Padded, so that reading it again may look a few bytes ahead.
      auto* at = static_cast<char*>(doc_->Allocate(compactText_.size() + kPadding, 1));
      std::memcpy(at, compactText_.data(), compactText_.size());
      std::memset(at + compactText_.size(), 0, kPadding);
      text = std::string_view(at, compactText_.size());
    }
    return NewIn<TJSONObject>(doc_, doc_, text);
  }

  // Not numbers only after all: blanks over the bytes the compaction left
  // behind keep the text equivalent for the general parse.
  static bool Uncompact(char* w, const char* q) {
    std::memset(w, ' ', static_cast<std::size_t>(q - w));
    return false;
  }

  TJSONValue* ParseArray(int depth, Walk walk) {
    if (depth > kMaxDepth) throw Refused{};
    auto* array = NewIn<TJSONArray>(doc_, doc_);
    if (TryPackedNumbers(array)) return array;
    ++p_;  // [
    SkipSpace();
    if (Peek() == ']') {
      ++p_;
      return array;
    }
    const std::size_t base = elements_.size();
    for (;;) {
      const TJSONDocument::Mark mark = doc_->GetMark();
      const char* start = p_;
      TJSONValue* element = ParseValue(depth, Walk{});
      if (element->IsObject()) {
        auto* object = static_cast<TJSONObject*>(element);
        if (walk.on && visitor_ != nullptr) visitor_->ArrayObject(*object, walk.holder);
        if (compact_) element = Compact(object, start, mark);
      }
      elements_.push_back(element);
      SkipSpace();
      char c = Peek();
      if (c == ',') {
        ++p_;
        SkipSpace();
        continue;
      }
      if (c == ']') {
        ++p_;
        break;
      }
      throw Refused{};
    }
    const std::size_t count = elements_.size() - base;
    auto** elements = static_cast<TJSONValue**>(doc_->Allocate(sizeof(TJSONValue*) * count, alignof(TJSONValue*)));
    std::copy(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), elements);
    elements_.resize(base);
    array->elements_ = elements;
    array->size_ = static_cast<std::uint32_t>(count);
    array->capacity_ = static_cast<std::uint32_t>(count);
    return array;
  }

  TJSONDocument* doc_;
  const char* p_;
  const char* end_;
  bool canonical_;
  bool compact_;
  ParseVisitor* visitor_;
  bool walked_ = false;
  const unsigned char* table_;
  std::string compactText_;
  std::vector<TJSONPair> members_;
  std::vector<TJSONValue*> elements_;
  std::string scratch_;
};

bool IsPlainText(std::string_view text) {
  for (unsigned char c : text)
    if (kPlainTable.cls[c] != kPlainByte) return false;
  return true;
}

TJSONDocumentPtr ParseJSONValue(std::string text, ParseMode mode) {
  std::size_t size = text.size();
  return ParseJSONValue(std::move(text), 0, size, ParseOptions{mode});
}

TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end, ParseMode mode) {
  return ParseJSONValue(std::move(buffer), begin, end, ParseOptions{mode});
}

TJSONObject* ParseObjectText(TJSONDocument* doc, std::string_view text) {
  try {
    JsonParser parser(doc, text.data(), text.data() + text.size(), ParseOptions{});
    return parser.ParseCompactObject();
  } catch (const Refused&) {
    // Only text this library wrote is read here.
    throw std::logic_error("compact object text does not parse");
  }
}

TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                const ParseOptions& options) {
  const ParseMode mode = options.mode;
  auto doc = std::make_unique<TJSONDocument>();
  // Zero bytes after the text let the scanners run without bounds checks.
  if (end > buffer.size()) end = buffer.size();
  if (begin > end) begin = end;
  buffer.resize(end);
  buffer.append(kPadding, '\0');
  doc->Source() = std::move(buffer);
  const char* base = doc->Source().data();
  const char* b = base + begin;
  const char* e = base + end;
  if (mode == ParseMode::CanonicalLines && !options.endsBeforeAnyZero) {
    // The first U+0000 ends a canonical text.
    if (const void* zero = std::memchr(b, 0, static_cast<std::size_t>(e - b))) e = static_cast<const char*>(zero);
  }
  try {
    JsonParser parser(doc.get(), b, e, options);
    doc->SetRoot(parser.ParseRoot());
  } catch (const Refused&) {
    return nullptr;
  }
  return doc;
}

}  // namespace morvane
