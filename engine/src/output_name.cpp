// Morvane engine: naming the rollback's output beside its input.
#include "morvane/output_name.h"

namespace morvane {

// Cuts bytes up to 0x20 from both ends, tabs and line ends included; without the unsigned cast,
// UTF-8 bytes could compare as negative and be cut too. The result still points into the caller's
// text.
std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

namespace {
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\:";
#else
constexpr std::string_view kSeparators = "/";
#endif
}  // namespace

std::string_view PathExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::size_t sep = path.find_last_of(kSeparators);
  // A dot before the last separator belongs to a folder: "a.b/c" has its dot at 1 and separator at
  // 3, so no extension.
  if (sep != std::string_view::npos && sep > dot) return {};
  return path.substr(dot);
}

bool HasJsonExtension(std::string_view path) {
  std::string_view ext = PathExtension(path);
  if (ext.size() != 5) return false;
  constexpr std::string_view kJson = ".JSON";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = ext[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kJson[i]) return false;
  }
  return true;
}

std::optional<std::string> RollbackOutputPath(std::string_view input) {
  if (!HasJsonExtension(input)) return std::nullopt;
  std::string_view ext = PathExtension(input);
  // The extension keeps its case: "Hero.Json" is cut to 9 - 5 = 4 characters and becomes
  // "Hero37.Json".
  std::string out(input.substr(0, input.size() - ext.size()));
  out += "37";
  out += ext;
  return out;
}

}  // namespace morvane
