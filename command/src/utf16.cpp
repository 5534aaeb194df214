// Morvane rollback command: UTF-16 for the Windows window, through the
// engine's conversion.
#include "morvane/command/utf16.h"

#include "morvane/utf16.h"

namespace morvane::command {

std::wstring Widen(std::string_view utf8) { return Utf16FromUtf8(utf8); }
std::string Narrow(std::wstring_view utf16) { return Utf8FromUtf16(utf16); }

}  // namespace morvane::command
