// Morvane engine on Windows: UTF-8, which the engine and the command speak,
// and UTF-16, which Windows speaks. The engine's file calls, the window and
// morvane-cli's console all convert with these two.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace morvane {

// UTF-8 to UTF-16. Ill-formed bytes become U+FFFD, as Windows converts them.
// Raises std::length_error for a text of 2^31 bytes or more.
std::wstring Utf16FromUtf8(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate (which a file name or a command line may
// hold) becomes U+FFFD. Raises std::length_error for a text of 2^31 units
// or more.
std::string Utf8FromUtf16(std::wstring_view utf16);

}  // namespace morvane

#endif  // _WIN32
