// morvane-cli: the plan of a run. Before anything is rolled back, every
// input (files named, and the .json and .atlas files of folders named) is
// paired with its output, and whatever must not run is refused here: an
// input that is not there, an output that would replace an input of the
// run, two inputs with one output, and rollback outputs that are inputs too
// (in folders, "X37.json" beside "X.json"; anywhere, an input another input
// writes). A skeleton named by itself takes the atlas beside it along, for
// the case it turns out to be a 4.x file. Folder listings and file status
// are looked at, and a file is read only where it decides whether it is a
// rollback output. Which files a folder stands for is listing.h's, when
// two paths are one file path_keys.h's.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/command/outcomes.h"
#include "morvane/file_form.h"
#include "options.h"

namespace morvane::cli {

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
  // The input is an atlas (.atlas or .atlas.txt), not a skeleton.
  bool atlas = false;
  // A skeleton's output form, as --format, -o's name or the input's gives it.
  FileForm outputForm = FileForm::Json;
  // An atlas taken along with the skeleton job at this index: it runs, and
  // is reported, only when that skeleton was rolled back from 4.x and its
  // output put in place; when that skeleton failed, it is reported as not
  // written.
  std::optional<std::size_t> pairedWith;
  // A skeleton with no atlas beside it to take along (or with -o): a 4.x
  // one is reported with the reminder to roll its atlas back too.
  bool remindAtlas = false;
  bool Runs() const { return !refusal && !error; }
};

struct Plan {
  std::vector<Job> jobs;
  std::string usageError;  // set: the command line is wrong and nothing runs
  // Lines for standard error about inputs that gave no file (a folder with
  // no .json, .skel or .atlas file in it), each ended by "\n"; none of them is a
  // failure.
  std::vector<std::string> notes;
};

Plan MakePlan(const Options& options);

// The output name for an input name, a skeleton (.json, .skel, .skel.bytes)
// or an atlas: the suffix before the ending, a skeleton's in form. None for
// any other name.
std::optional<std::string> OutputName(std::string_view name, std::string_view suffix,
                                      FileForm form = FileForm::Json);

// The form of a skeleton input's output: --format's (or -o's name's), else
// the input's own, but JSON for a .skel to a target that writes JSON only.
FileForm OutputFormOf(std::string_view input, const Options& options);

}  // namespace morvane::cli
