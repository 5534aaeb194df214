// Helpers every engine-level test shares: the error a call raises, a scratch
// folder that cleans up after itself, and whole-file bytes.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/errors.h"

namespace morvane::testsupport {

// The kind and the message of the error a call raised; both empty when it
// raised none.
struct Raised {
  std::string kind;
  std::string message;
  bool operator==(const Raised&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Raised& raised);

template <class Body>
Raised RaisedBy(Body&& body) {
  try {
    body();
  } catch (const EMorvaneError& e) {
    return {e.KindName(), e.what()};
  }
  return {};
}

// A fresh folder under the system's temporary folder, removed at the end
// with whatever the test made read-only in it.
class ScratchDir {
 public:
  ScratchDir();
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
