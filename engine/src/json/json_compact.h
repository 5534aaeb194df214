// Morvane engine: compaction while parsing, the grammar's one builder hook
// beyond making values. Arrays of numbers only are kept as their text,
// objects in arrays (keyframes, bones, slots) as their compact output text,
// and arrays of such objects likewise: written over their own source text
// where it fits, which gives back the memory their members took. The line
// breaks written over are told to the scanner, so a later refusal still
// knows its line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_layout.h"
#include "json/json_scan.h"
#include "morvane/json.h"

namespace morvane {

class JsonCompactor {
 public:
  JsonCompactor(TJSONDocument* doc, JsonScanner& scanner) : doc_(doc), scan_(scanner) {}

  // The scanner stands on an array's opening bracket. When the array holds
  // numbers only, keeps it as their text and moves the scanner past it;
  // otherwise leaves the scanner where it was.
  bool PackedNumbers(TJSONArray& array);
  // An object of an array was read from start up to the scanner; mark is
  // the arena before it. Gives the object to keep in its place.
  TJSONValue* ObjectRead(TJSONObject* object, const char* start, JsonLayout::Mark mark);
  // An array was read from start up to the scanner, its elements on
  // elements from base on; mark is the arena before it. When every element
  // became compact text, keeps the array as one text, takes its elements
  // off the stack and says so.
  bool ArrayRead(TJSONArray& array, std::vector<TJSONValue*>& elements, std::size_t base,
                 const char* start, JsonLayout::Mark mark);

 private:
  std::string_view Place(const std::string& text, const char* start, std::size_t span);

  TJSONDocument* doc_;
  JsonScanner& scan_;
  std::string objectText_;
  std::string arrayText_;
};

}  // namespace morvane
