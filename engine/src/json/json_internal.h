// Morvane engine: helpers shared by the model, the parser and the writer.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_layout.h"
#include "json/json_sink.h"
#include "morvane/json.h"

namespace morvane {

// Zero bytes after every text the scanner reads: no scan runs past its end
// and eight or sixteen bytes may be looked at at once. A text is followed
// by them wherever it lies: the read buffer, a thread's copy of its part,
// and every compact text kept in an arena (KeepScannable).
inline constexpr std::size_t kPadding = 32;

// Whether any of eight bytes is one the output form escapes: a control
// character, a byte above 0x7F, a quotation mark, a backslash or a solidus.
inline bool HasEscapedByte(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
  return ((w & kHigh) | below | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) |
          hasZero(w ^ (kOnes * '/'))) != 0;
}

// The four whitespace characters of JSON, and nothing else.
inline bool IsJsonSpace(char c) {
  // One test for the common case of a byte above the space character.
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// True when every byte of text is written as it is in the output form:
// printable ASCII (U+007F included) other than the quotation mark, the
// backslash and the solidus.
bool IsPlainText(std::string_view text);

// Makes a value in the document's arena.
template <class T, class... Args>
T* NewIn(TJSONDocument* doc, Args&&... args) {
  void* p = JsonLayout::Allocate(*doc, sizeof(T), alignof(T));
  return new (p) T(std::forward<Args>(args)...);
}

// A copy of text in the document's arena followed by kPadding zero bytes,
// as the read buffer is: for a text the parser is to read again.
std::string_view KeepScannable(TJSONDocument& doc, std::string_view text);

// An array of numbers held as text: number texts joined by commas, with no
// whitespace; the text must live as long as the document. It is only ever
// split at its commas, never scanned.
TJSONArray* CreatePackedNumbers(TJSONDocument& doc, std::string_view text, std::uint32_t count);
// An object held as its output text (the writer's form, braces included),
// read into members only when they are asked for. The text is copied
// (KeepScannable): the parser reads it then.
TJSONObject* CreateCompactObject(TJSONDocument& doc, std::string_view text);
// The same for an array of compact objects: its output text, brackets
// included, and how many elements it holds.
TJSONArray* CreateCompactArray(TJSONDocument& doc, std::string_view text, std::uint32_t count);

// Asks the system to back a large block with huge pages, which saves most
// of the page faults of filling it; does nothing where that is not offered.
void AdviseHugePages(void* data, std::size_t size);

// Utf8 is JsonQuoted's form for text read as UTF-8 (json_string.h); the
// writer's values take the other two.
enum class TextForm { Output, Display, Utf8 };
void WriteValue(const TJSONValue& value, JsonSink& sink, TextForm form);

// Reads the members of an object from its compact text, known to be valid.
TJSONObject* ParseObjectText(TJSONDocument* doc, std::string_view text);
// The same for an array's compact text.
TJSONArray* ParseArrayText(TJSONDocument* doc, std::string_view text);
// Reads the elements of an array's compact text one at a time into doc and
// hands each to each, with its index; what an element made in doc is given
// back once each returns, so that a long array never stands as a tree.
void EachElementOfText(TJSONDocument& doc, std::string_view text,
                       const std::function<void(TJSONValue& element, std::size_t index)>& each);

}  // namespace morvane
