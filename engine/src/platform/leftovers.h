// Morvane engine: removing the temporary files that killed runs left. The
// pattern of their names is told here, once for both systems;
// leftovers_posix.cpp and leftovers_win.cpp each list a folder and tell
// whether a process is gone natively, and the build picks one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::platform {

// The id of the process whose temporary file name is, by CreateTemporary's
// pattern; 0 for any other name.
template <class Char>
unsigned long TemporaryOwner(std::basic_string_view<Char> name) {
  constexpr std::size_t kRandom = 6;
  constexpr std::string_view kTag = ".morvane-";
  const auto isDigit = [](Char c) { return c >= '0' && c <= '9'; };
  const auto isAlnum = [&](Char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (name.size() < 2 + kTag.size() + 2 + kRandom || name[0] != '.') return 0;
  const std::size_t random = name.size() - kRandom;
  for (std::size_t i = random; i < name.size(); ++i) {
    if (!isAlnum(name[i])) return 0;
  }
  if (name[random - 1] != '-') return 0;
  const std::size_t digitsEnd = random - 1;
  std::size_t digits = digitsEnd;
  while (digits > 0 && isDigit(name[digits - 1])) --digits;
  // An id of 1 to 10 digits without a leading 0, after ".NAME.morvane-".
  if (digits == digitsEnd || digitsEnd - digits > 10 || name[digits] == '0') return 0;
  if (digits < 2 + kTag.size()) return 0;
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    if (name[digits - kTag.size() + i] != static_cast<Char>(kTag[i])) return 0;
  }
  unsigned long long id = 0;
  for (std::size_t i = digits; i < digitsEnd; ++i)
    id = id * 10 + static_cast<unsigned>(name[i] - '0');
  return id > 0xFFFFFFFFull ? 0 : static_cast<unsigned long>(id);
}

// Removes the temporary files in folder that processes now gone left (a
// run killed before it could remove them), once per folder and process.
// Only names of CreateTemporary's pattern, only regular files; a link is
// left alone. The folder is as the system calls take it: on Windows a full
// path with the \\?\ prefix, elsewhere the path itself. Raises nothing.
#if defined(_WIN32)
void RemoveLeftoversOnce(const std::wstring& folder);
#else
void RemoveLeftoversOnce(const std::string& folder);
#endif

}  // namespace morvane::platform
