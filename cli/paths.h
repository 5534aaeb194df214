// morvane-cli: paths between UTF-8 text and std::filesystem, the same on
// every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvane::cli {

inline std::filesystem::path FromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace morvane::cli
