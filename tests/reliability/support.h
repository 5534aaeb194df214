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
#include "raised.h"
#include "scratch.h"

namespace morvane::reliability {

using testsupport::Raised;
using testsupport::RaisedBy;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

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

// An output the user already has, which a failed run must leave as it was.
extern const char* const kOldOutput;

}  // namespace morvane::reliability
