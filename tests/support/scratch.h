// The scratch folder every test program shares (the engine, reliability, CLI
// and Windows window tests), and whole-file bytes. Standard library only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testsupport {

// A fresh folder under the system's temporary folder, its name the prefix
// and a random number, removed at the end with whatever the test made
// read-only in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& prefix = "morvane-test-");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  // The names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvane::testsupport
