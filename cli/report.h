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

// The text lines of one input, each ended by "\n", with their streams. A
// skipped input has its line only when showSkipped says so.
std::vector<std::pair<Stream, std::string>> TextLines(const FileOutcome& outcome,
                                                      bool showSkipped = true);

// The JSON line of one input, ended by "\n". Its texts are JSON strings in
// the engine's UTF-8 form (json_string.h): UTF-8 kept as it is, a byte
// that is not part of well-formed UTF-8 as U+FFFD.
std::string JsonLine(const FileOutcome& outcome);

// What a run of several files ends with, on standard error:
// "morvane-cli: 3 written, 1 skipped, 0 failed".
std::string SummaryLine(std::size_t written, std::size_t skipped, std::size_t failed);

// Prints outcomes as they come, and the progress line.
class Reporter {
 public:
  struct Settings {
    bool json = false;
    bool progress = false;    // a progress line on standard error
    bool showSkipped = true;  // a text line for each skipped input
  };
  explicit Reporter(const Settings& settings)
      : json_(settings.json), progress_(settings.progress), showSkipped_(settings.showSkipped) {}
  ~Reporter() { ClearProgress(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Progress(std::size_t done, std::size_t total, std::string_view input);
  void Print(const FileOutcome& outcome);
  void ClearProgress();
  // The summary line of the outcomes printed so far.
  void PrintSummary();
  bool AnyFailed() const { return failed_ > 0; }

 private:
  bool json_;
  bool progress_;
  bool showSkipped_;
  std::size_t written_ = 0;
  std::size_t skipped_ = 0;
  std::size_t failed_ = 0;
  std::string shown_;  // the progress line now on the terminal
};

}  // namespace morvane::cli
