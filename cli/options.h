// morvane-cli: what a run is asked to do, as the command line gives it.
// The parse fills one Options and the plan and the run read it; the target
// is held here alone, and its suffix and form are asked of its row in the
// route table where they are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvane/file_form.h"
#include "morvane/rollback.h"
#include "morvane/route.h"

namespace morvane::cli {

struct Options {
  std::vector<std::string> inputs;                 // the INPUT arguments as given
  std::optional<std::string> output;               // -o: the one input's output
  std::optional<std::string> outputFolder;         // -d: outputs go below this folder
  bool recursive = false;                          // -r: folders are listed below too
  RollbackTarget target = DefaultTarget().target;  // --to
  bool relabel = false;                            // --relabel
  // --format, or the form -o's name gives: the skeleton outputs' form. None:
  // each input's own (JSON for a .skel to a target with no binary form).
  std::optional<FileForm> format;
  // -j: how many files are rolled back at once, and how many a folder's
  // listing may read at once to tell our outputs from files only named like
  // them.
  unsigned threads = 1;
  // --force: replace an existing output that no rollback wrote.
  bool force = false;
  bool json = false;     // --json: one JSON object a line on standard output
  bool quiet = false;    // -q: no progress line
  bool verbose = false;  // -v: a line for each skipped file of several too
  // Not given on the command line: a group of outputs is committed once this
  // many outputs or bytes read are staged.
  std::size_t groupFiles = 64;
  std::uint64_t groupBytes = std::uint64_t{64} << 20;
};

// -o's name for standard output.
inline constexpr const char* kStandardOutput = "-";

}  // namespace morvane::cli
