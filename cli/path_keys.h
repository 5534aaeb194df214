// morvane-cli: the identity of a path. Two mentions are one file, and an
// output meets an input or another output, when they share a key: the path
// made absolute and lexically normal, or, where links lead elsewhere, the
// path they lead to.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace morvane::cli {

// A path made absolute and lexically normal ("." and ".." resolved), as
// UTF-8: two paths with the same key name the same file.
std::string PathKey(const std::string& path);

// The path with links resolved as far as it exists, or empty.
std::string CanonicalKey(const std::string& path);

// Whether the last part of path is a symbolic link: an output there is
// written in the link's place, never through it.
bool IsLinkAt(const std::string& path);

// File names compared as a file system that ignores letter case would.
std::string FoldCase(std::string text);

// The keys under which a path is known: its lexical key, and where links
// lead elsewhere, the path they lead to. Resolving links asks the file
// system for each part of the path, so a plan asks once per path. An
// output's last part is not resolved when it is a link (the link is what
// the output replaces); the folders above it are.
class KeyCache {
 public:
  const std::vector<std::string>& Keys(const std::string& path) { return Of(path, false); }
  const std::vector<std::string>& OutputKeys(const std::string& path) {
    return Of(path, IsLinkAt(path));
  }

 private:
  const std::vector<std::string>& Of(const std::string& path, bool link);

  std::map<std::string, std::vector<std::string>> keys_;
  std::map<std::string, std::vector<std::string>> linkKeys_;  // outputs that are links
};

}  // namespace morvane::cli
