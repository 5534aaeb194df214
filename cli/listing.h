// morvane-cli: which files a run takes. A folder given stands for its .json
// and atlas files (with -r those of the folders below it too), in name
// order; a file named like our output beside its input is read to tell
// whether a rollback wrote it. The atlases of a folder are listed once, by
// stem, for the atlas each skeleton takes along.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morvane/rollback.h"
#include "morvane/route.h"

namespace morvane::cli {

// Whether the name is one a run takes: .json, .skel, .skel.bytes, .atlas or
// .atlas.txt.
bool IsInputName(std::string_view name);

// The file name without its .json, .skel or .skel.bytes ending, or without
// .atlas or .atlas.txt for an atlas.
std::string_view Stem(std::string_view name);

// Whether the file is a rollback output for the target (an atlas: a 3.x
// atlas as the rollback writes it); one that cannot be read is taken for an
// input like any other, whose run then says why it cannot be read.
bool IsOurOutputFile(const std::string& path, RollbackTarget target);

// A .json or atlas file found in a folder, by its path below the folder given.
struct Listed {
  std::filesystem::path relative;
  std::optional<std::string> ourOutputOf;  // the input beside it it is the output of
  std::exception_ptr error;                // a folder below that could not be listed
  std::optional<bool> rollbackOutput;      // known when it was read to tell
};

// How a folder is listed.
struct Listing {
  const TargetRow& target;  // whose outputs are told apart
  bool recursive = false;   // -r: the folders below too
  std::string skippedKey;   // the CanonicalKey of a folder not listed (the -d folder)
  unsigned threads = 1;     // how many named like our outputs are read at once
};

// The folder's .json and atlas files in name order (bytes of the UTF-8
// name), and when recursive those of the folders below it where their names
// fall. Links to folders are not followed, so that no listing goes round in
// a circle.
std::vector<Listed> ListFolder(const std::filesystem::path& folder, const Listing& listing);

// Whether the file name is that of our output beside one of the input file
// names of its folder, "X37.json" beside "X.json" or "X37.atlas" beside
// "X.atlas" (either extension in any letter case, both of one kind; a
// skeleton's output, of either form, beside "X.json" or "X.skel" of its
// own form first), with the target's suffix: the name of that input, or
// none.
std::optional<std::string> OurOutputOf(std::string_view name, const std::vector<std::string>& names,
                                       std::string_view suffix = DefaultTarget().suffix);

// The input file names of a folder by kind (.json, .atlas, .atlas.txt) and
// stem, the first in the order given kept: OurOutputOf looks each name up
// once rather than going through them all, so that a folder of thousands of
// skeletons beside their outputs is planned in time linear in its size.
class InputNames {
 public:
  explicit InputNames(const std::vector<std::string>& names);
  std::optional<std::string> OurOutputOf(std::string_view name, std::string_view suffix) const;

 private:
  std::unordered_map<std::string, std::string> byStem_;  // kind and stem: the name
};

// The atlas files of a folder by stem, each folder listed once: of one
// stem's, the one FindAtlasBeside takes (the first by AtlasBesideBefore).
class AtlasListings {
 public:
  const std::map<std::string, std::string, std::less<>>& Of(const std::filesystem::path& folder);

 private:
  std::map<std::string, std::map<std::string, std::string, std::less<>>> byStem_;
};

}  // namespace morvane::cli
