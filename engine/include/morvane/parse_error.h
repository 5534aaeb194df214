// Morvane engine: why and where a text was refused as JSON. The rollback
// gives it back with its result; the parser fills it in.
#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// Why and where a text was refused. Line and column count from 1: a line
// ends at each line break (CR LF, a lone CR or a lone LF) of the text as it
// was given to the parser, and the column counts bytes of that line (a
// byte-order mark opening the text is not counted).
struct ParseError {
  // "expected ',' or '}'", "unexpected end of text", "invalid number" and
  // so on: what the parser wanted where it stopped.
  std::string reason;
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

}  // namespace morvane
