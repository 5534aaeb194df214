// Morvane engine: an array of numbers read from a .skel, held as the parser
// holds one it read: their texts joined by commas in one piece of the
// arena, not a value each (a file of meshes, deform keys and curves holds
// millions). Both families' readers build their number arrays with it.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "binary/binary_io.h"
#include "json/json_internal.h"
#include "morvane/json.h"

namespace morvane::binary {

class PackedNumbers {
 public:
  // text: the reader's scratch, emptied here and reused for every array.
  PackedNumbers(TJSONDocument& doc, std::string& text) : doc_(doc), text_(text) { text_.clear(); }
  void Float(float value) {
    char buffer[kFloatTextSize];
    Add(FloatText(value, buffer));
  }
  void Int(std::int64_t value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    Add({buffer, static_cast<std::size_t>(end - buffer)});
  }
  TJSONArray* Make() {
    if (count_ == 0) return doc_.CreateArray();
    return CreatePackedNumbers(doc_, doc_.Keep(text_), count_);
  }

 private:
  void Add(std::string_view text) {
    if (count_++ != 0) text_ += ',';
    text_ += text;
  }
  TJSONDocument& doc_;
  std::string& text_;
  std::uint32_t count_ = 0;
};

}  // namespace morvane::binary
