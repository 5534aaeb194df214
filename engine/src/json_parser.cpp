// Morvane engine: the parser. One pass over the text, building the tree in
// the document's arena. Depth is counted here, so deep input is refused with
// the parser's own error, never by running out of stack.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json_internal.h"
#include "platform/simd.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"

namespace morvane {

namespace {

constexpr int kMaxDepth = 512;
constexpr std::size_t kPadding = 32;
// Objects of arrays up to this size are kept as compact text: keyframes,
// bones and slots, not whole skins.
constexpr std::size_t kCompactLimit = 4096;

// Why a text is refused, as ParseError::reason gives it.
namespace reason {
constexpr const char* kEndOfText = "unexpected end of text";
constexpr const char* kExpectedValue = "expected a value";
constexpr const char* kExpectedName = "expected a member name";
constexpr const char* kExpectedColon = "expected ':'";
constexpr const char* kExpectedObjectEnd = "expected ',' or '}'";
constexpr const char* kExpectedArrayEnd = "expected ',' or ']'";
constexpr const char* kInvalidLiteral = "invalid literal";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidUtf8 = "invalid UTF-8 in string";
constexpr const char* kTooDeep = "nesting deeper than 512";
constexpr const char* kTextAfter = "text after the value";
constexpr const char* kCancelled = "cancelled";
}  // namespace reason

// Raised inside the parser only; the entry point turns it into "no tree"
// and, when asked, a ParseError.
struct Refused {
  const char* reason;
  const char* at;  // the byte the parser stood on
};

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
    // ASCII eight bytes at a time.
    std::uint64_t w;
    while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080ULL) == 0)) p += 8;
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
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
      : doc_(doc), p_(begin), begin_(begin), end_(end), canonical_(options.mode == ParseMode::CanonicalLines),
        compact_(options.compactArrayObjects), visitor_(options.visitor), options_(options),
        table_(canonical_ ? kCanonicalTable.cls : kPlainTable.cls) {}

  // An object's or array's compact text, known to be valid and free of
  // whitespace.
  TJSONValue* ParseCompact(char open) {
    if (*p_ != open) Refuse(reason::kExpectedValue, p_);
    TJSONValue* value = ParseValue(0, Walk{});
    if (p_ != end_) Refuse(reason::kTextAfter, p_);
    return value;
  }

  TJSONValue* ParseRoot() {
    const char* start = p_;
    // One U+FEFF as the very first character is skipped.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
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
      if (canonical_ && end_ != start) throw Refused{reason::kTextAfter, p_};
    }
    return root;
  }

  // Where the refused text went wrong, counted in the text as it was read.
  ParseError Locate(const Refused& refused) const {
    const char* at = std::max(refused.at, lineStart_);
    std::size_t line = 1 + lostBreaks_;
    const char* lineStart = lostLineStart_ != nullptr && lostLineStart_ > lineStart_ ? lostLineStart_ : lineStart_;
    for (const char* q = lineStart_; q < at; ++q) {
      if (IsLineBreak(q)) {
        ++line;
        lineStart = std::max(lineStart, q + 1);
      }
    }
    return ParseError{refused.reason, line, static_cast<std::size_t>(at - lineStart) + 1};
  }

 private:
  [[noreturn]] void Refuse(const char* why, const char* at) const {
    throw Refused{at >= end_ ? reason::kEndOfText : why, std::min(at, end_)};
  }

  // A LF, or a CR not followed by LF (a CR LF counts at its LF).
  static bool IsLineBreak(const char* q) { return *q == '\n' || (*q == '\r' && q[1] != '\n'); }

  // Notes the line breaks in [from, to) before they are written over, so
  // that a later refusal still tells its line and column as read. The byte
  // at `to` is still the one read.
  void NoteOverwrittenBreaks(const char* from, const char* to) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const char* q = from;
    while (q < to) {
      std::uint64_t w;
      // Eight bytes at a time while none of them is CR or below.
      if (to - q >= 8 && (std::memcpy(&w, q, 8), ((w - kOnes * ('\r' + 1)) & ~w & kHigh) == 0)) {
        q += 8;
        continue;
      }
      if (IsLineBreak(q)) NoteLostBreak(q);
      ++q;
    }
  }
  void NoteLostBreak(const char* at) {
    ++lostBreaks_;
    if (lostLineStart_ == nullptr || at + 1 > lostLineStart_) lostLineStart_ = at + 1;
  }

  void SkipSpace() {
    while (IsJsonSpace(*p_)) ++p_;
  }

  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  void Expect(char c) {
    if (p_ >= end_ || *p_ != c) Refuse(reason::kExpectedColon, p_);
    ++p_;
  }

  // Where a value stands on the walk of the visitor: inside the walked root
  // member and only through objects, with the name of the member holding it;
  // or the value of a watched root member (rootArray), whose array's objects
  // the visitor sees too.
  struct Walk {
    bool on = false;
    bool root = false;
    std::string_view holder;
    bool rootArray = false;
  };

  TJSONValue* ParseValue(int depth, Walk walk) {
    if (p_ >= end_) Refuse(reason::kEndOfText, p_);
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
      default: Refuse(reason::kExpectedValue, p_);
    }
  }

  void Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      Refuse(reason::kInvalidLiteral, p_);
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
    const char* start = p_;
    if (!TryScanNumber(p_)) Refuse(reason::kInvalidNumber, start);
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
          if (HasEscapedByte(w)) break;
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
        if (q >= end) Refuse(reason::kEndOfText, end_);  // the zero byte after the text
        plain = false;
        if (*q >= 0x80) ascii = false;
        ++q;
        continue;
      }
      if (q >= end) Refuse(reason::kEndOfText, end_);
      if (*q == '"') break;
      // A backslash, or in canonical text a line break: decode the rest.
      p_ = reinterpret_cast<const char*>(q);
      return DecodeString(start);
    }
    p_ = reinterpret_cast<const char*>(q) + 1;
    std::string_view text(start, static_cast<std::size_t>(reinterpret_cast<const char*>(q) - start));
    if (!ascii && !IsModelUtf8(reinterpret_cast<const unsigned char*>(text.data()), q))
      Refuse(reason::kInvalidUtf8, start - 1);
    return TJSONString(text, false, plain);
  }


  // The slow path: escapes, or line breaks to make canonical. p_ stands on
  // the first byte that needs it; start is the string's first byte.
  TJSONString DecodeString(const char* start) {
    scratch_.assign(start, static_cast<std::size_t>(p_ - start));
    for (;;) {
      // A run of bytes taken as they are, appended at once; eight bytes at a
      // time while none of them needs a look.
      const char* run = p_;
      for (;;) {
        std::uint64_t w;
        while (end_ - p_ >= 8 && (std::memcpy(&w, p_, 8), !HasEscapedByte(w))) p_ += 8;
        if (p_ >= end_ || table_[static_cast<unsigned char>(*p_)] == kStopByte) break;
        ++p_;
      }
      if (p_ > run) scratch_.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ >= end_) Refuse(reason::kEndOfText, end_);
      char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c == '\\') {
        const char* backslash = p_;
        if (++p_ >= end_) Refuse(reason::kEndOfText, end_);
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
            if (end_ - p_ < 4) Refuse(reason::kInvalidEscape, backslash);
            unsigned cu = 0;
            for (int i = 0; i < 4; ++i) {
              int h = HexValue(p_[i]);
              if (h < 0) Refuse(reason::kInvalidEscape, backslash);
              cu = cu * 16 + static_cast<unsigned>(h);
            }
            p_ += 4;
            // One code unit each; surrogates are held alone, unpaired.
            AppendUtf8(scratch_, cu);
            break;
          }
          default: Refuse(reason::kInvalidEscape, backslash);
        }
      } else {
        // In canonical text: CR LF, a lone CR and a lone LF each read as one
        // CR LF.
        ++p_;
        if (c == '\r' && p_ < end_ && *p_ == '\n') ++p_;
        scratch_ += "\r\n";
      }
    }
    if (!IsModelUtf8(reinterpret_cast<const unsigned char*>(scratch_.data()),
                     reinterpret_cast<const unsigned char*>(scratch_.data() + scratch_.size())))
      Refuse(reason::kInvalidUtf8, start - 1);
    std::string_view kept = doc_->Keep(scratch_);
    return TJSONString(kept, false, IsPlainText(kept));
  }

  TJSONValue* ParseObject(int depth, Walk walk) {
    if (depth > kMaxDepth) Refuse(reason::kTooDeep, p_);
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
    object->members_ = members;
    object->size_ = count;
    object->capacity_ = count;
    return object;
  }

  // Moves what a container gathered on a scratch stack, from base on, into
  // the arena: where it went and how many there are.
  template <class T>
  std::pair<T*, std::uint32_t> MoveToArena(std::vector<T>& stack, std::size_t base) {
    const std::size_t count = stack.size() - base;
    auto* moved = static_cast<T*>(doc_->Allocate(sizeof(T) * count, alignof(T)));
    std::copy(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), moved);
    stack.resize(base);
    return {moved, static_cast<std::uint32_t>(count)};
  }

  // Reads an object's members from the first one's name through the closing
  // brace onto members_.
  void ParseMembers(int depth, Walk walk, bool walkedObject) {
    for (;;) {
      if (part_ != nullptr && p_ >= part_->start && TakePart(walkedObject)) return;
      if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) throw Refused{reason::kCancelled, p_};
      if (Peek() != '"') Refuse(reason::kExpectedName, p_);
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
      } else if (walk.root && visitor_ != nullptr && visitor_->WatchesRootArray(name.Text())) {
        inner = Walk{false, false, name.Text(), true};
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
        return;
      }
      Refuse(reason::kExpectedObjectEnd, p_);
    }
  }

  // ---- A second thread for the later members of the walked object --------
  //
  // A large skeleton is mostly its animations. In a large text, a second
  // thread reads from a guessed member start of the walked object about
  // halfway through the text to that object's end, on a copy of the text
  // from there, into a document of its own. This thread reads on as usual;
  // arriving at the guess at a member start of the walked object, it waits
  // for the other thread and takes its members. The other thread assumed
  // only what holds at any member start of that object, so the tree is the
  // one this thread would have read. At any other member start past the
  // guess, or when the other thread refused its text, the guess was wrong:
  // this thread reads on by itself, and the copy kept every change the
  // other made out of the text.

  struct Part {
    const char* start = nullptr;  // where it began in the text
    std::size_t size = 0;         // bytes copied: start up to the text's end
    char* copy = nullptr;
    TJSONDocumentPtr doc;
    std::unique_ptr<ParseVisitor> visitor;
    std::vector<TJSONPair> members;
    std::size_t used = 0;  // bytes of the copy read, closing brace included
    bool read = false;
    std::exception_ptr failure;
    std::atomic<bool> cancel{false};
    std::atomic<int> halvesCopied{0};
    std::thread thread;

    ~Part() {
      cancel.store(true, std::memory_order_relaxed);
      if (thread.joinable()) thread.join();
    }
    void AwaitCopy() {
      for (int n = halvesCopied.load(std::memory_order_acquire); n < 2; n = halvesCopied.load(std::memory_order_acquire))
        halvesCopied.wait(n, std::memory_order_acquire);
    }
    void CopiedHalf() {
      halvesCopied.fetch_add(1, std::memory_order_release);
      halvesCopied.notify_all();
    }
  };

  // A member start of the walked object as an editor that indents with tabs
  // writes one: a line that opens with `tabs` tabs and a quotation mark,
  // after a comma. Searched for from `from`, over a few megabytes at most.
  const char* GuessMemberStart(const char* from, std::size_t tabs) const {
    constexpr std::size_t kWindow = 4 << 20;
    const char* last = end_ - static_cast<std::ptrdiff_t>(tabs + 2);
    if (from >= last) return nullptr;
    const char* stop = static_cast<std::size_t>(last - from) > kWindow ? from + kWindow : last;
    for (const char* q = from; q < stop; ++q) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(stop - q)));
      if (q == nullptr) return nullptr;
      std::size_t n = 0;
      while (n < tabs && q[1 + n] == '\t') ++n;
      if (n != tabs || q[1 + n] != '"') continue;
      const char* before = q;
      while (before > begin_ && IsJsonSpace(before[-1])) --before;
      if (before > begin_ && before[-1] == ',') return q + 1 + n;
    }
    return nullptr;
  }

  // Where about half the work of reading the rest of the text lies. Reading
  // costs per byte and more per string (names, keyframe members): long
  // number arrays read fast, animations slowly. Samples of the text tell
  // how many quotation marks stand where.
  const char* HalfTheWork() const {
    constexpr int kSamples = 128;
    constexpr double kQuoteCost = 20;  // in bytes' worth of reading
    const std::size_t size = static_cast<std::size_t>(end_ - p_);
    // A quarter of the text at most, for small texts.
    const std::size_t kSample = std::min<std::size_t>(4096, size / (4 * kSamples));
    const double stretch = static_cast<double>(size) / kSamples;
    double cost[kSamples];
    double total = 0;
    for (int i = 0; i < kSamples; ++i) {
      const char* at = p_ + static_cast<std::size_t>(stretch * i);
      const std::size_t n = std::min(kSample, static_cast<std::size_t>(end_ - at));
      const auto quotes = static_cast<double>(std::count(at, at + n, '"'));
      cost[i] = stretch * (1 + kQuoteCost * quotes / static_cast<double>(n ? n : 1));
      total += cost[i];
    }
    double run = 0;
    for (int i = 0; i < kSamples; ++i) {
      if (run + cost[i] >= total / 2)
        return p_ + static_cast<std::size_t>(stretch * (i + (total / 2 - run) / cost[i]));
      run += cost[i];
    }
    return p_ + size / 2;
  }

  // How many tabs open the lines of the walked object's members: one more
  // than open the root's, as the text before the root's first member shows;
  // 0 when the root is no object or is not indented with tabs.
  std::size_t MemberTabs() const {
    if (*p_ != '{') return 0;
    const char* q = p_ + 1;
    const char* line = nullptr;
    for (; IsJsonSpace(*q); ++q)
      if (*q == '\n' || *q == '\r') line = q + 1;
    if (*q != '"' || line == nullptr || q - line > 8) return 0;
    for (const char* t = line; t < q; ++t)
      if (*t != '\t') return 0;
    return static_cast<std::size_t>(q - line) + 1;
  }

  void StartPart() {
    if (visitor_ == nullptr || cancel_ != nullptr) return;  // a part never splits again
    const char* start = nullptr;
    if (options_.splitAt != 0) {
      if (options_.splitAt >= static_cast<std::size_t>(end_ - begin_)) return;
      start = begin_ + options_.splitAt;
      if (start < p_) return;
    } else {
      if (static_cast<std::size_t>(end_ - p_) < options_.splitFrom) return;
      // Where about half the work lies, so that both threads finish about
      // together; the walked object usually runs to the text's end.
      const std::size_t tabs = MemberTabs();
      if (tabs == 0) return;
      start = GuessMemberStart(HalfTheWork(), tabs);
      if (start == nullptr) return;
    }
    auto part = std::make_unique<Part>();
    part->visitor = visitor_->Fork();
    if (!part->visitor) return;
    part->start = start;
    part->size = static_cast<std::size_t>(end_ - start);
    part->doc = std::make_unique<TJSONDocument>();
    part->copy = static_cast<char*>(part->doc->Allocate(part->size + kPadding, 1));
    Part* raw = part.get();
    ParseOptions options = options_;
    options.visitor = part->visitor.get();
    try {
      part->thread = std::thread([raw, options] { ReadPart(*raw, options); });
    } catch (const std::system_error&) {
      return;  // no second thread to be had: one reads everything
    }
    part_ = std::move(part);
    // Each thread copies half; neither reads on before both halves are in.
    // Until then this thread writes nothing into the text past the guess.
    std::memcpy(raw->copy, start, raw->size / 2);
    raw->CopiedHalf();
    raw->AwaitCopy();
  }

  static void ReadPart(Part& part, const ParseOptions& options) {
    const std::size_t half = part.size / 2;
    std::memcpy(part.copy + half, part.start + half, part.size - half);
    std::memset(part.copy + part.size, 0, kPadding);
    part.CopiedHalf();
    part.AwaitCopy();
    try {
      JsonParser parser(part.doc.get(), part.copy, part.copy + part.size, options);
      parser.cancel_ = &part.cancel;
      parser.ParseMembers(2, Walk{true, false, {}}, false);
      part.members = std::move(parser.members_);
      part.used = static_cast<std::size_t>(parser.p_ - part.copy);
      part.read = true;
    } catch (const Refused&) {
      // Not a member start after all, or the text is wrong there: the first
      // thread finds out which.
    } catch (...) {
      part.failure = std::current_exception();
    }
  }

  // At the first member start at or past the part's start: takes the part's
  // members, through the object's closing brace, when this is the walked
  // object and the part began right here and read its text.
  bool TakePart(bool walkedObject) {
    std::unique_ptr<Part> part = std::move(part_);
    if (!walkedObject || p_ != part->start) return false;  // a wrong guess
    part->thread.join();
    if (part->failure) std::rethrow_exception(part->failure);
    if (!part->read) return false;
    visitor_->Join(*part->visitor);
    members_.insert(members_.end(), part->members.begin(), part->members.end());
    p_ = part->start + part->used;
    doc_->Adopt(std::move(part->doc));
    return true;
  }

  // An array of numbers only (mesh vertices, uvs, triangles) is kept as its
  // source text; it is written back by dropping the whitespace.
  // The array's text is compacted in place as it is read: each number moves
  // left over the whitespace before it, so writing it back is one copy.
  bool TryPackedNumbers(TJSONArray* array) {
    const char* q = p_ + 1;
    while (IsJsonSpace(*q)) ++q;
    if (!(*q == '-' || IsDigit(*q))) return false;
    NoteOverwrittenBreaks(p_ + 1, q);
    char* const inner = const_cast<char*>(p_) + 1;
    char* w = inner;
    std::size_t count = 0;
    for (;;) {
      const char* number = q;
      std::size_t length = PlainNumberLength(q);
      if (length != 0) {
        q += length;
      } else {
        // The offending token itself stays as it was.
        if (!TryScanNumber(q)) return Uncompact(w, number);
        length = static_cast<std::size_t>(q - number);
      }
      MoveLeft(w, number, length);
      w += length;
      ++count;
      SkipSpaceNotingBreaks(q);
      if (*q == ']') break;
      if (*q != ',') return Uncompact(w, q);
      *w++ = ',';
      ++q;
      SkipSpaceNotingBreaks(q);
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

  // Skips whitespace in a number array that is compacted in place: its line
  // breaks go.
  void SkipSpaceNotingBreaks(const char*& q) {
    for (; IsJsonSpace(*q); ++q)
      if (IsLineBreak(q)) NoteLostBreak(q);
  }

  // The length of the number at p when it is a plain decimal one (a sign,
  // digits, at most one point with digits on both sides, no exponent) of
  // fewer than 16 bytes, told from one look at 16 bytes without a branch
  // per byte; 0 leaves it to the full scan. Mesh arrays are mostly such
  // numbers. The padding after the text makes the look safe.
  static std::size_t PlainNumberLength(const char* p) {
#if MORVANE_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
    const auto points = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const unsigned sign = p[0] == '-' ? 1u : 0u;
    const unsigned body = digits | points | sign;
    const auto length = static_cast<unsigned>(std::countr_zero(~body));
    if (length >= 16) return 0;
    const char after = p[length];
    if (after == 'e' || after == 'E' || after == '+' || after == '-') return 0;
    if (((digits >> sign) & 1u) == 0) return 0;  // a digit first
    const unsigned point = points & ((1u << length) - 1);
    if (point != 0) {
      if ((point & (point - 1)) != 0) return 0;  // two points
      const auto at = static_cast<unsigned>(std::countr_zero(point));
      if (((digits >> (at + 1)) & 1u) == 0 || at + 1 >= length) return 0;  // a digit after it
    }
    // A leading zero stands alone before the point or the end.
    if (p[sign] == '0' && sign + 1 < length && p[sign + 1] != '.') return 0;
    return length;
#else
    (void)p;
    return 0;
#endif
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
    return NewIn<TJSONObject>(doc_, doc_, Place(compactText_, start, span));
  }

  // Puts compact text over the source text it stands for where it fits,
  // else into the arena.
  std::string_view Place(const std::string& text, const char* start, std::size_t span) {
    if (text.size() <= span) {
      NoteOverwrittenBreaks(start, start + text.size());
      char* at = const_cast<char*>(start);
      std::memcpy(at, text.data(), text.size());
      return std::string_view(at, text.size());
    }
    // Padded, so that reading it again may look a few bytes ahead.
    auto* at = static_cast<char*>(doc_->Allocate(text.size() + kPadding, 1));
    std::memcpy(at, text.data(), text.size());
    std::memset(at + text.size(), 0, kPadding);
    return std::string_view(at, text.size());
  }

  // An array whose elements all became compact objects is kept as its own
  // compact text (keyframes, bones, slots), which gives back the memory of
  // its elements.
  bool CompactArray(TJSONArray* array, std::size_t base, const char* start, TJSONDocument::Mark mark) {
    const std::size_t count = elements_.size() - base;
    if (count > 0xFFFFFFFFu) return false;
    std::size_t size = 1 + count;  // brackets and commas
    for (std::size_t i = base; i < elements_.size(); ++i) {
      const TJSONValue* e = elements_[i];
      if (!e->IsObject() || !static_cast<const TJSONObject*>(e)->IsCompact()) return false;
      size += static_cast<const TJSONObject*>(e)->capacity_;
    }
    if (size > 0xFFFFFFFFu) return false;
    arrayText_.clear();
    arrayText_.reserve(size);
    arrayText_ += '[';
    for (std::size_t i = base; i < elements_.size(); ++i) {
      const auto* o = static_cast<const TJSONObject*>(elements_[i]);
      if (i != base) arrayText_ += ',';
      arrayText_.append(o->compact_, o->capacity_);
    }
    arrayText_ += ']';
    elements_.resize(base);
    doc_->Release(mark);
    const std::string_view text = Place(arrayText_, start, static_cast<std::size_t>(p_ - start));
    array->packed_ = text.data();
    array->capacity_ = static_cast<std::uint32_t>(text.size());
    array->size_ = static_cast<std::uint32_t>(count);
    array->flags_ |= TJSONArray::kCompact;
    return true;
  }

  // Not numbers only after all: blanks over the bytes the compaction left
  // behind keep the text equivalent for the general parse.
  static bool Uncompact(char* w, const char* q) {
    std::memset(w, ' ', static_cast<std::size_t>(q - w));
    return false;
  }

  TJSONValue* ParseArray(int depth, Walk walk) {
    if (depth > kMaxDepth) Refuse(reason::kTooDeep, p_);
    auto* array = NewIn<TJSONArray>(doc_, doc_);
    if (TryPackedNumbers(array)) return array;
    const TJSONDocument::Mark arrayMark = doc_->GetMark();
    const char* const arrayStart = p_;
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
        if (visitor_ != nullptr) {
          if (walk.on)
            visitor_->ArrayObject(*object, walk.holder);
          else if (walk.rootArray)
            visitor_->RootArrayObject(*object, walk.holder);
        }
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
      Refuse(reason::kExpectedArrayEnd, p_);
    }
    if (compact_ && CompactArray(array, base, arrayStart, arrayMark)) return array;
    const auto [elements, count] = MoveToArena(elements_, base);
    array->elements_ = elements;
    array->size_ = count;
    array->capacity_ = count;
    return array;
  }

  TJSONDocument* doc_;
  const char* p_;
  const char* begin_;
  const char* end_;
  bool canonical_;
  bool compact_;
  ParseVisitor* visitor_;
  ParseOptions options_;
  bool walked_ = false;
  // Where line 1 starts (after a byte-order mark), and the line breaks that
  // compaction wrote over, with where the last of them ended.
  const char* lineStart_ = nullptr;
  std::size_t lostBreaks_ = 0;
  const char* lostLineStart_ = nullptr;
  std::unique_ptr<Part> part_;
  // Set in a part's parser: the first thread no longer needs it.
  const std::atomic<bool>* cancel_ = nullptr;
  const unsigned char* table_;
  std::string compactText_;
  std::string arrayText_;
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
  // Read before the move: arguments are evaluated in no fixed order, so text.size() inside the
  // call could see an emptied string.
  std::size_t size = text.size();
  return ParseJSONValue(std::move(text), 0, size, ParseOptions{mode});
}

TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end, ParseMode mode) {
  return ParseJSONValue(std::move(buffer), begin, end, ParseOptions{mode});
}

namespace {

// Reads compact text this library wrote: an object's or an array's.
TJSONValue* ParseCompactText(TJSONDocument* doc, std::string_view text, char open) {
  try {
    JsonParser parser(doc, text.data(), text.data() + text.size(), ParseOptions{});
    // The check of the opening character is what makes the callers' static_casts to object or
    // array valid.
    return parser.ParseCompact(open);
  } catch (const Refused&) {
    throw std::logic_error("compact text does not parse");
  }
}

}  // namespace

TJSONObject* ParseObjectText(TJSONDocument* doc, std::string_view text) {
  return static_cast<TJSONObject*>(ParseCompactText(doc, text, '{'));
}

TJSONArray* ParseArrayText(TJSONDocument* doc, std::string_view text) {
  return static_cast<TJSONArray*>(ParseCompactText(doc, text, '['));
}

TJSONDocumentPtr ParseJSONValue(std::string buffer, std::size_t begin, std::size_t end,
                                const ParseOptions& options, ParseError* error) {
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
