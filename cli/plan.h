// morvane-cli: the plan of a run. Before anything is read or written, every
// input (files named, and the .json files of folders named) is paired with
// its output, and whatever must not run is refused here: an output that
// would replace an input of the run, two inputs with one output, and in
// folders the outputs of an earlier run. Only folder listings and file
// status are looked at.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

struct PlanRequest {
  std::vector<std::string> inputs;          // the INPUT arguments as given
  std::optional<std::string> output;        // -o: the one input's output
  std::optional<std::string> outputFolder;  // -d: outputs go below this folder
  bool recursive = false;                   // -r: folders are listed below too
};

// One input and what becomes of it.
struct Job {
  std::string input;   // as shown and as read (UTF-8)
  std::string output;  // the planned output; empty when none could be named
  // Why the input does not run: empty when it runs, else "empty-path",
  // "not-json", "output-is-input", "output-clash" or "our-output".
  std::string refusal;
  std::string detail;  // what the refusal names: the input met, or the output
  // A folder that could not be listed: the error, reported for it.
  std::exception_ptr error;
  // With -d: the output's folder may have to be made first.
  bool makeFolder = false;
  bool Runs() const { return refusal.empty() && !error; }
};

struct Plan {
  std::vector<Job> jobs;
  std::string usageError;  // set: the command line is wrong and nothing runs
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
