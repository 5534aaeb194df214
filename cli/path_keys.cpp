// morvane-cli: the identity of a path (see path_keys.h).
#include "path_keys.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "paths.h"

namespace morvane::cli {

namespace fs = std::filesystem;

std::string PathKey(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(FromUtf8(path), ec);
  // Without an absolute form the key falls back to the path as given, so a lexical key still
  // exists for KeyCache::Of to put first.
  if (ec) absolute = FromUtf8(path);
  return ToUtf8(absolute.lexically_normal());
}

std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(FromUtf8(path), ec);
  return ec ? std::string() : ToUtf8(canonical.lexically_normal());
}

bool IsLinkAt(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(FromUtf8(path), ec).type() == fs::file_type::symlink;
}

// Folds ASCII letters only, leaving UTF-8 multibyte sequences intact; InputIndex::Find confirms a
// folded match with fs::equivalent.
std::string FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Map nodes stay put, so a returned reference survives later calls. Links have their own map
// because one path gets different keys in each mode.
const std::vector<std::string>& KeyCache::Of(const std::string& path, bool link) {
  auto [it, added] = (link ? linkKeys_ : keys_).try_emplace(path);
  if (added) {
    std::vector<std::string>& keys = it->second;
    keys.push_back(PathKey(path));
    const fs::path named = FromUtf8(path);
    std::string canonical =
        link ? CanonicalKey(
                   ToUtf8(named.parent_path().empty() ? fs::path(".") : named.parent_path()))
             : CanonicalKey(path);
    // With "out" leading to "/data", the link "out/a.json" gets "/data/a.json", wherever a.json
    // itself points.
    if (link && !canonical.empty())
      canonical = ToUtf8((FromUtf8(canonical) / named.filename()).lexically_normal());
    if (!canonical.empty() && canonical != keys[0]) keys.push_back(std::move(canonical));
  }
  return it->second;
}

}  // namespace morvane::cli
