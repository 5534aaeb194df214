// Morvane engine: the rollback's settings that only tests and fuzz targets
// change: where the second thread starts reading, and walking keyframes
// after the whole tree is read instead of while it is read.
#pragma once

#include <cstddef>
#include <string>

#include "morvane/rollback.h"
#include "skeleton_split.h"

namespace morvane {

// Where a second thread starts reading a large text's animations. From
// texts of `from` bytes on, at a guessed member start of the animations
// where about half the work lies; with `at` (counted from the text's first
// byte) there instead.
struct ReadSplit {
  std::size_t from = kTwoThreadParseFrom;
  std::size_t at = 0;
};

// RollbackBytes with keyframes rolled back while they are read
// (whileParsing) or in a walk over the whole tree afterwards, and the
// second thread starting where split says.
std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing, ReadSplit split = {});

}  // namespace morvane
