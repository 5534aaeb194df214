// Morvane engine: rolling an atlas file back, with the skeleton side's
// promises: a 3.x atlas is left alone, a file at the output that is no
// rollback output is kept, and the output is written through a temporary
// file that replaces it only when whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atlas/atlas_internal.h"
#include "files/file_errors_internal.h"
#include "files/skeleton_files.h"
#include "files/temp_output.h"
#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"

namespace morvane {

namespace {

// The 3.x text for checked source bytes, or empty with the outcome
// AlreadyOlderForm.
std::string Rollback(const SkeletonSource& source, AtlasResult& result) {
  result.bytesRead = source.bytes.size();
  // The decoder stops its text at a zero byte; the reader refuses one.
  const Atlas atlas = ReadAtlas(std::string_view(source.bytes).substr(source.begin));
  result.form = atlas.form;
  if (atlas.form == AtlasForm::Old) {
    result.outcome = RollbackOutcome::AlreadyOlderForm;
    return {};
  }
  std::string out = WriteOldAtlas(atlas, &result.warnings);
  result.outcome = RollbackOutcome::Written;
  return out;
}

}  // namespace

std::string RollbackAtlasBytes(std::string_view bytes, AtlasResult& result) {
  result = AtlasResult{};
  result.bytesRead = bytes.size();
  return Rollback(DecodeSkeletonBytes(std::string(bytes)), result);
}

ExistingFile ExamineExistingAtlas(const std::string& path) {
  platform::FileIdentity seen;
  return ExamineExistingAtlas(path, seen);
}

ExistingFile ExamineExistingAtlas(const std::string& path, platform::FileIdentity& seen) {
  if (!SkeletonFileExists(path)) return ExistingFile::None;
  // A file that cannot be read cannot be replaced either: that is the
  // error, as the save would say it.
  platform::File file;
  std::uint64_t size = 0;
  if (const int error = platform::OpenForReading(path, file, size)) {
    if (error == platform::kNotRegularFile) return ExistingFile::None;  // gone meanwhile
    RaiseCreate(path, error);
  }
  if (const int error = platform::IdentityOf(file, seen)) RaiseCreate(path, error);
  // No output of ours is that large: the input it came from could not be read.
  if (size >= kMaxSkeletonFileSize) return ExistingFile::Other;
  // Read until the end, which may lie beyond the size taken if the file grows.
  std::string bytes;
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (long long got;
       (got = platform::ReadAt(file, buffer.data(), buffer.size(), bytes.size(), error));) {
    if (got < 0) RaiseCreate(path, error);
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() >= kMaxSkeletonFileSize) return ExistingFile::Other;
  }
  return IsAtlasRollbackOutput(bytes) ? ExistingFile::RollbackOutput : ExistingFile::Other;
}

AtlasResult RollbackAtlasFile(const std::string& input, const std::string& output,
                              const RollbackOptions& options) {
  AtlasResult result;
  if (!SkeletonFileExists(input)) {
    result.outcome = RollbackOutcome::InputMissing;
    return result;
  }
  const std::string out = Rollback(ReadSkeletonSource(input), result);
  if (result.outcome != RollbackOutcome::Written) return result;
  // A link at the output is not written through, nor replaced unasked.
  OutputRule rule;
  if (!options.replaceAnyOutput) {
    platform::FileIdentity seen;
    ExistingFile existing = ExistingFile::Other;
    std::string pointsTo;
    if (platform::IsLink(output, pointsTo)) {
      result.outputLink = std::move(pointsTo);
    } else {
      existing = ExamineExistingAtlas(output, seen);
    }
    if (existing == ExistingFile::Other) {
      result.outcome = RollbackOutcome::OutputExists;
      return result;
    }
    rule = RuleFor(existing, seen);
  }
  // Byte for byte: the skeleton saves make their lines CR LF.
  try {
    WriteReplacing(
        output, [&out](JsonSink& sink) { sink.Write(out.data(), out.size()); }, rule);
  } catch (const EOutputTaken& taken) {
    // Another program saved a file there meanwhile: as if it had been there.
    result.outcome = RollbackOutcome::OutputExists;
    result.outputLink = taken.Link();
  }
  return result;
}

bool SkeletonNeedsAtlas(const SpineVersion& version) { return IsOfLine4(version); }

namespace {

// Where a name stands among the atlases beside a skeleton: 0 for an exact
// ".atlas", 1 for an exact ".atlas.txt", 2 for another spelling.
int BesideRank(std::string_view name) {
  if (name.ends_with(".atlas")) return 0;
  if (name.ends_with(".atlas.txt")) return 1;
  return 2;
}

// Whether text is ".atlas" or ".atlas.txt" in any letter case.
bool IsAtlasEnding(std::string_view text) {
  for (const std::string_view ending :
       {std::string_view(".ATLAS"), std::string_view(".ATLAS.TXT")}) {
    if (text.size() != ending.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == ending[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool AtlasBesideBefore(std::string_view a, std::string_view b) {
  const int rankA = BesideRank(a), rankB = BesideRank(b);
  return rankA != rankB ? rankA < rankB : a < b;
}

std::optional<std::string> FindAtlasBeside(const std::string& skeletonPath) {
  const std::string_view path = skeletonPath;
  const std::string folder(PathFolder(path));
  // The skeleton's name without its ending: ".json", ".skel", or the two
  // parts of Unity's ".skel.bytes".
  std::size_t ending = PathExtension(path).size();
  if (HasSkelExtension(path) && ending != std::string_view(".skel").size())
    ending = std::string_view(".skel.bytes").size();
  const std::string_view stem = path.substr(folder.size(), path.size() - folder.size() - ending);
  // The whole paths share the folder, so they compare as the names do.
  std::optional<std::string> best;
  for (const std::string& name : platform::NamesIn(folder)) {
    if (!name.starts_with(stem) || !IsAtlasEnding(std::string_view(name).substr(stem.size())))
      continue;
    std::string candidate = folder + name;
    if (best && !AtlasBesideBefore(candidate, *best)) continue;
    if (platform::IsRegularFile(candidate)) best = std::move(candidate);
  }
  return best;
}

}  // namespace morvane
