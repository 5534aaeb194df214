// Morvane rollback command: UTF-16 for the Windows window, which speaks it
// with the system, while the command and the engine speak UTF-8. The
// engine's conversion: ill-formed input becomes U+FFFD. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace morvane::command {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace morvane::command
