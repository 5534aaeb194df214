// Morvane engine: Spine atlases. A 4.x atlas (entries by name, in any order)
// and a 3.x one (entries by position) read into one model, which is written
// back in the 3.x form that the 3.5 to 3.8 readers take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/rollback.h"

namespace morvane {

enum class AtlasForm {
  Old,  // the 3.x form: what the 3.5 to 3.8 readers read
  New,  // the 4.x form
};

// What a 4.x atlas holds that the 3.x form cannot. The file is still
// written; a caller tells the user.
struct AtlasWarnings {
  std::size_t premultipliedPages = 0;  // "pma: true": premultiplied alpha is set in the engine
  std::size_t scaledPages = 0;         // pages with a "scale" entry, dropped
  std::size_t droppedPads = 0;         // regions with a pad but no split: the pad is dropped
  std::size_t droppedEntries = 0;      // other page and region entries, dropped
  bool Any() const { return premultipliedPages + scaledPages + droppedPads + droppedEntries > 0; }
  friend bool operator==(const AtlasWarnings&, const AtlasWarnings&) = default;
};

struct AtlasResult {
  RollbackOutcome outcome = RollbackOutcome::InputMissing;
  AtlasForm form = AtlasForm::New;  // the form the input was read as
  AtlasWarnings warnings;
  std::uint64_t bytesRead = 0;  // the size of the input (0 when it was not read)
  // OutputExists for a link at the output: where the link points.
  std::optional<std::string> outputLink;
  bool Written() const { return outcome == RollbackOutcome::Written; }
};

// The 3.x atlas for an atlas file's bytes: empty (outcome AlreadyOlderForm)
// when they already are the 3.x form, else the output's bytes (Written).
// Raises EEncodingError for bytes that are not UTF-8 (one byte-order mark
// is allowed) and EAtlasError as ReadAtlas and WriteOldAtlas do.
std::string RollbackAtlasBytes(std::string_view bytes, AtlasResult& result);

// What stands at the path an atlas is to be written to, read once. Raises
// EFCreateError when a file stands there that cannot be read (it could not
// be replaced either).
ExistingFile ExamineExistingAtlas(const std::string& path);

// Rolls the atlas at input back and writes the 3.x form to output, through a
// temporary file that replaces output only when whole. A missing input is
// InputMissing and a 3.x atlas AlreadyOlderForm, with nothing written; a
// file at the output that is no rollback output is kept (OutputExists)
// unless options.replaceAnyOutput. Raises EFOpenError, EEncodingError,
// EAtlasError, EFCreateError or EWriteError; nothing is written then.
AtlasResult RollbackAtlasFile(const std::string& input, const std::string& output,
                              const RollbackOptions& options = {});

// Whether a skeleton of this stated version needs its atlas rolled back
// with it: a 4.x one does, as the 3.x runtimes read no 4.x atlas.
bool SkeletonNeedsAtlas(const SpineVersion& version);

// Of two names that are one skeleton's name without its extension followed
// by an atlas ending (".atlas" or ".atlas.txt" in any letter case), whether
// a is taken before b: ".atlas" spelt so first, then ".atlas.txt" spelt so,
// then the other spellings in name order (bytes of the UTF-8 names).
bool AtlasBesideBefore(std::string_view a, std::string_view b);

// The atlas that goes with a skeleton: in the skeleton's folder, a regular
// file (or a link to one) named as the skeleton without its extension and
// then ".atlas" or ".atlas.txt" in any letter case, the first of them by
// AtlasBesideBefore. Its path is the skeleton's folder as given joined with
// the name as the folder lists it; none when there is no such file. The
// folder is listed rather than each spelling tried, so that a file system
// that ignores letter case makes the same choice. Raises nothing.
std::optional<std::string> FindAtlasBeside(const std::string& skeletonPath);

}  // namespace morvane
