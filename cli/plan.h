// morvane-cli: the plan of a run. Before anything is rolled back, every
// input (files named, and the .json files of folders named) is paired with
// its output, and whatever must not run is refused here: an input that is
// not there, an output that would replace an input of the run, two inputs
// with one output, and rollback outputs that are inputs too (in folders,
// "X37.json" beside "X.json"; anywhere, an input another input writes). Folder
// listings and file status are looked at, and a file is read only where it
// decides whether it is a rollback output.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/command/outcomes.h"

namespace morvane::cli {

struct PlanRequest {
  std::vector<std::string> inputs;          // the INPUT arguments as given
  std::optional<std::string> output;        // -o: the one input's output
  std::optional<std::string> outputFolder;  // -d: outputs go below this folder
  bool recursive = false;                   // -r: folders are listed below too
};

// -o's name for standard output.
inline constexpr const char* kStandardOutput = "-";

// One input and what becomes of it.
struct Job {
  std::string input;   // as shown and as read (UTF-8)
  std::string output;  // the planned output; empty when none could be named
  // Why the input does not run: none when it runs, else a refusal of the
  // table (EmptyPath, NotJson, NotFound, OutputIsInput, OutputClash,
  // OurOutput, AlreadyRolledBack).
  std::optional<command::Outcome> refusal;
  std::string detail;  // what the refusal names: the input met, or the output
  // A folder that could not be listed: the error, reported for it.
  std::exception_ptr error;
  // With -d: the output's folder may have to be made first.
  bool makeFolder = false;
  // With -o -: the output's bytes go to standard output.
  bool toStandardOutput = false;
  // Known once the input was read to tell: whether it is a rollback output.
  std::optional<bool> rollbackOutput;
  bool Runs() const { return !refusal && !error; }
};

struct Plan {
  std::vector<Job> jobs;
  std::string usageError;  // set: the command line is wrong and nothing runs
  // Lines for standard error about inputs that gave no file (a folder with
  // no .json file in it), each ended by "\n"; none of them is a failure.
  std::vector<std::string> notes;
};

Plan MakePlan(const PlanRequest& request);

// Whether the file name is that of our output beside one of the .json file
// names of its folder, "X37.json" beside "X.json" (either extension in any
// letter case): the name of that input, or none.
std::optional<std::string> OurOutputOf(std::string_view name,
                                       const std::vector<std::string>& jsonNames);

// A path made absolute and lexically normal ("." and ".." resolved), as
// UTF-8: two paths with the same key name the same file.
std::string PathKey(const std::string& path);

}  // namespace morvane::cli
