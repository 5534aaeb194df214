// Morvane engine: compaction while parsing (see json_compact.h).
#include "json/json_compact.h"

#include <cstring>

#include "json/json_internal.h"
#include "json/json_layout.h"

namespace morvane {

namespace {

// Objects of arrays up to this size are kept as compact text: keyframes,
// bones and slots, not whole skins.
constexpr std::size_t kCompactLimit = 4096;

// Copies a short number left over the whitespace before it; everything is
// loaded before anything is stored, and exactly length bytes are stored.
inline void MoveLeft(char* w, const char* from, std::size_t length) {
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

// Not numbers only after all: blanks over the bytes the compaction left
// behind keep the text equivalent for the general parse.
bool Uncompact(char* w, const char* q) {
  std::memset(w, ' ', static_cast<std::size_t>(q - w));
  return false;
}

}  // namespace

// An array of numbers only (mesh vertices, uvs, triangles) is kept as its
// source text; it is written back by dropping the whitespace.
// The array's text is compacted in place as it is read: each number moves
// left over the whitespace before it, so writing it back is one copy.
bool JsonCompactor::PackedNumbers(TJSONArray& array) {
  const char* const open = scan_.p_;
  const char* q = open + 1;
  while (IsJsonSpace(*q)) ++q;
  if (!(*q == '-' || IsDigit(*q))) return false;
  scan_.NoteOverwrittenBreaks(open + 1, q);
  char* const inner = const_cast<char*>(open) + 1;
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
    scan_.SkipSpaceNotingBreaks(q);
    if (*q == ']') break;
    if (*q != ',') return Uncompact(w, q);
    *w++ = ',';
    ++q;
    scan_.SkipSpaceNotingBreaks(q);
  }
  std::size_t length = static_cast<std::size_t>(w - inner);
  if (length > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return Uncompact(w, q);
  // What lies between the compacted text and the bracket becomes blanks.
  std::memset(w, ' ', static_cast<std::size_t>(q - w));
  JsonLayout::HoldPacked(array, std::string_view(inner, length), static_cast<std::uint32_t>(count));
  scan_.p_ = q + 1;
  return true;
}

// Keeps an object of an array as its compact output text, written over its
// own source text where it fits, and gives back the memory of its members.
TJSONValue* JsonCompactor::ObjectRead(TJSONObject* object, const char* start,
                                      JsonLayout::Mark mark) {
  const std::size_t span = static_cast<std::size_t>(scan_.p_ - start);
  if (span > kCompactLimit) return object;
  objectText_.clear();
  StringSink sink(objectText_);
  object->WriteJSON(sink);
  JsonLayout::Release(*doc_, mark);
  return NewIn<TJSONObject>(doc_, doc_, Place(objectText_, start, span));
}

// Puts compact text over the source text it stands for where it fits,
// else into the arena.
std::string_view JsonCompactor::Place(const std::string& text, const char* start,
                                      std::size_t span) {
  if (text.size() <= span) {
    scan_.NoteOverwrittenBreaks(start, start + text.size());
    char* at = const_cast<char*>(start);
    std::memcpy(at, text.data(), text.size());
    return std::string_view(at, text.size());
  }
  // Padded, so that reading it again may look a few bytes ahead.
  return KeepScannable(*doc_, text);
}

// An array whose elements all became compact objects is kept as its own
// compact text (keyframes, bones, slots), which gives back the memory of
// its elements.
bool JsonCompactor::ArrayRead(TJSONArray& array, std::vector<TJSONValue*>& elements,
                              std::size_t base, const char* start, JsonLayout::Mark mark) {
  const std::size_t count = elements.size() - base;
  if (count > 0xFFFFFFFFu) return false;
  std::size_t size = 1 + count;  // brackets and commas
  for (std::size_t i = base; i < elements.size(); ++i) {
    const TJSONValue* e = elements[i];
    if (!e->IsObject() || !static_cast<const TJSONObject*>(e)->IsCompact()) return false;
    size += JsonLayout::Capacity(*static_cast<const TJSONObject*>(e));
  }
  if (size > 0xFFFFFFFFu) return false;
  arrayText_.clear();
  arrayText_.reserve(size);
  arrayText_ += '[';
  for (std::size_t i = base; i < elements.size(); ++i) {
    const auto* o = static_cast<const TJSONObject*>(elements[i]);
    if (i != base) arrayText_ += ',';
    arrayText_.append(JsonLayout::CompactText(*o));
  }
  arrayText_ += ']';
  elements.resize(base);
  JsonLayout::Release(*doc_, mark);
  const std::string_view text =
      Place(arrayText_, start, static_cast<std::size_t>(scan_.p_ - start));
  JsonLayout::HoldCompact(array, text, static_cast<std::uint32_t>(count));
  return true;
}

}  // namespace morvane
