// Morvane engine: helpers shared by the model, the parser and the writer.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "morvane/json.h"

namespace morvane {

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
  void* p = doc->Allocate(sizeof(T), alignof(T));
  return new (p) T(std::forward<Args>(args)...);
}

// Asks the system to back a large block with huge pages, which saves most
// of the page faults of filling it; does nothing where that is not offered.
void AdviseHugePages(void* data, std::size_t size);

enum class TextForm { Output, Display };
void WriteValue(const TJSONValue& value, JsonSink& sink, TextForm form);

// Reads the members of an object from its compact text, known to be valid.
TJSONObject* ParseObjectText(TJSONDocument* doc, std::string_view text);

// Value of a number text (see TJSONValue::Value).
std::string NumberValueText(std::string_view text);

}  // namespace morvane
