// Helpers of the reliability tests: a scratch folder, file bytes, the error
// a call raises, and running a call in a child process under limits.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/errors.h"

namespace morvane::reliability {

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

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// The names of the writer's temporary files (".<name>.morvane-XXXXXX") in a
// folder; empty when none is left behind.
std::vector<std::string> TemporaryFiles(const std::filesystem::path& folder);

// Limits a child process runs under.
struct ChildLimits {
  // RLIMIT_FSIZE in bytes, or none; SIGXFSZ is ignored so that a write past
  // the limit fails with EFBIG instead of ending the process.
  long long fileSizeLimit = -1;
  // Runs as the unprivileged user "nobody" (only possible for root).
  bool asNobody = false;
};

// Runs body in a forked child under the limits and gives what it raised. A
// child that dies or cannot set its limits fails the test.
Raised RaisedInChild(const ChildLimits& limits, const std::function<void()>& body);

// Compares texts of many megabytes; a mismatch is shown where it starts
// instead of as two whole texts.
::testing::AssertionResult SameText(const std::string& actual, const std::string& expected);

// A small skeleton in the 3.8 form, and what the rollback writes for it.
extern const char* const kSmallSkeleton;
extern const char* const kSmallSkeletonRolledBack;

}  // namespace morvane::reliability
