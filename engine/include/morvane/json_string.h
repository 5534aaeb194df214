// Morvane engine: one text as a JSON string, quotes included, with the
// escapes of the engine's writer, for JSON that is put together line by
// line (morvane-cli's --json).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

enum class JsonQuoting : std::uint8_t {
  // As the engine writes its outputs: ASCII only, every character beyond it
  // as \u escapes (two beyond U+FFFF, upper-case digits), the solidus as \/.
  Ascii,
  // For readers of UTF-8: well-formed UTF-8 kept as it is; the quotation
  // mark, the backslash and characters below U+0020 escaped (\u00xx in
  // lower case where no short escape exists); each byte that is part of no
  // well-formed sequence (cut short, overlong, a surrogate) as \ufffd.
  Utf8,
};

std::string JsonQuoted(std::string_view text, JsonQuoting form);

}  // namespace morvane
