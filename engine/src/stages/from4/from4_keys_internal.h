// Morvane engine: what the keys' reader (from4_keys.cpp) and writer
// (from4_key_text.cpp) share: the fields of Fields and WriteFields.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace morvane::from4 {

// The fields of a reader or writer, held in place: one is made for every
// timeline, and a file of many small animations made vectors and strings
// for each by the hundred thousand. The names are the program's own.
inline constexpr std::size_t kMostFields = 4;

template <class Field>
struct FieldList {
  explicit FieldList(std::initializer_list<Field> fields) {
    if (fields.size() > kMostFields) throw std::logic_error("a key with more fields than 3.8 has");
    for (const Field& field : fields) list[count++] = field;
  }
  Field list[kMostFields];
  std::size_t count = 0;
};

}  // namespace morvane::from4
