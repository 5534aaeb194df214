// morvane-cli: what a run prints. Text lines: "INPUT -> OUTPUT" for a
// written file and "INPUT: skipped: ..." on standard output, failures and
// warnings on standard error; or with --json one JSON object a line on
// standard output. On a terminal a batch shows its progress on standard
// error, on one line rewritten in place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console.h"
#include "run.h"

namespace morvane::cli {

// The text lines of one input, each ended by "\n", with their streams.
std::vector<std::pair<Stream, std::string>> TextLines(const FileOutcome& outcome);

// The JSON line of one input, ended by "\n".
std::string JsonLine(const FileOutcome& outcome);

// text as a JSON string, quotes included. Characters below U+0020, the quote
// and the backslash are escaped, other characters kept as UTF-8; a byte
// that is not part of well-formed UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

// Prints outcomes as they come, and the progress line.
class Reporter {
 public:
  Reporter(bool json, bool progress) : json_(json), progress_(progress) {}
  ~Reporter() { ClearProgress(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Progress(std::size_t done, std::size_t total, std::string_view input);
  void Print(const FileOutcome& outcome);
  void ClearProgress();
  bool AnyFailed() const { return anyFailed_; }

 private:
  bool json_;
  bool progress_;
  bool anyFailed_ = false;
  std::string shown_;  // the progress line now on the terminal
};

}  // namespace morvane::cli
