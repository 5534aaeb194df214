// Morvane engine: numbers as text (json_number.cpp): the double-to-text rule
// of the 3.x tools and decimal reading that ignores the user's locale. The
// model keeps each number's characters; these make and read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "morvane/json.h"

namespace morvane {

// The double-to-text rule: nearest 18-digit figure, cut to 15 digits half-up,
// fixed notation for exponents -3 to 15, otherwise "E" notation.
std::string DoubleToText(double value);

// The value as a double: numbers and strings read as decimal text, true 1,
// false 0; raises EConvertError, EOverflow or EJSONException.
double JsonToDouble(const TJSONValue* value);

// Appends the double-to-text form of a decimal text's value, worked out from
// its digits alone; false (nothing appended) when that cannot be done here
// (not a decimal text, more than 15 significant digits, a huge exponent).
bool DecimalTextToText(std::string_view text, std::string& out);

// Reads a decimal text ("." as the point, blanks around it allowed); none
// when the text is no such number. A number too large for a double gives
// an infinity of its sign, which no decimal text otherwise reads as.
std::optional<double> ReadDecimal(std::string_view text);

// printf's "%.15g" text of a value from 1e-7 up to 1e9 (the numbers the
// 4.x stage works out), made by exact whole-number arithmetic without
// printf's slow path; 0 (nothing written) for any other value and for the
// rare value that lies exactly halfway between two 15-digit texts. Needs
// room for 32 characters at out; gives how many it wrote.
std::size_t FifteenDigitText(double value, char* out);

// Value of a number text (see TJSONValue::Value).
std::string NumberValueText(std::string_view text);

}  // namespace morvane
