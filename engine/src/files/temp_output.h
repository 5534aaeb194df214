// Morvane engine: an output on its way, written to a temporary file beside
// the output, synced, and then put in the output's place or removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "json/json_sink.h"
#include "morvane/rollback.h"
#include "platform/platform.h"

namespace morvane {

// A temporary file that is closed and removed when this goes, unless it was
// put in place (name cleared) first.
struct TempFile {
  std::string name;
  platform::File file;
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

// What may stand at an output when its file is put in place, as the
// output's examination found it: anything (the caller may replace any file;
// a link is replaced, never written through), nothing (none stood there),
// or the file seen, unchanged (one of ours).
struct OutputRule {
  platform::Replacing replacing = platform::Replacing::Anything;
  platform::FileIdentity seen;
};

// ExamineExisting (rollback_output.cpp) and ExamineExistingAtlas
// (atlas_file.cpp) that also give the identity of the file they read, as it
// was when it was opened: what an output of ours must still be when it is
// replaced.
ExistingFile ExamineExisting(const std::string& path, RollbackTarget target,
                             platform::FileIdentity& seen);
ExistingFile ExamineExistingAtlas(const std::string& path, platform::FileIdentity& seen);

// The rule an output is put in place under, from what its examination
// found (None or RollbackOutput) and the file it read.
inline OutputRule RuleFor(ExistingFile existing, const platform::FileIdentity& seen) {
  OutputRule rule;
  rule.replacing = existing == ExistingFile::None ? platform::Replacing::Nothing
                                                  : platform::Replacing::Unchanged;
  rule.seen = seen;
  return rule;
}

// An output on its way: what fill produced, in a temporary file beside the
// output. Until it is put in place the temporary file is removed when this
// goes, whatever happens.
class TempOutput {
 public:
  // Checks path as an output (a folder, a read-only file or one that is no
  // regular file in the way raises EFCreateError; a file where rule allows
  // none, EOutputTaken), then writes what fill produces to a new temporary
  // file beside it (EWriteError).
  TempOutput(const std::string& path, const std::function<void(JsonSink&)>& fill,
             const OutputRule& rule = {});
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Asks the system to start putting the file on disk and lets go of it, so
  // that a batch of hundreds holds no open files. EWriteError.
  void StartWriteBack();

  // Returns once the whole file is on disk, with the output's mode.
  // EWriteError, or EFCreateError when a temporary file let go of cannot be
  // opened again (its folder went).
  void Sync();

  // Puts the synced file in the output's place. EFCreateError, or
  // EOutputTaken when what stands there is not what the rule allows (the
  // temporary file is removed when this goes).
  void PutInPlace();

  // The path the file goes to, as CheckOutput took it.
  const std::string& Target() const { return output_.target; }
  // The output as the caller named it, for messages.
  const std::string& Path() const { return path_; }
  // The bytes of the output written.
  std::uint64_t Written() const { return written_; }

  // The output's folder synced, so that the rename is on disk too.
  // EWriteError naming the output and the system's reason.
  void SyncFolder() const;

 private:
  void Close();

  std::string path_;  // as the caller named it, for messages
  platform::OutputTarget output_;
  TempFile temp_;
  std::uint64_t written_ = 0;  // the bytes in the temporary file
};

// Writes what fill produces to a temporary file beside path, then puts it in
// path's place as rule allows, and syncs the folder, so that the output
// stays through a power cut once this returns. A folder that cannot be
// synced raises EWriteError, the file being in place.
void WriteReplacing(const std::string& path, const std::function<void(JsonSink&)>& fill,
                    const OutputRule& rule = {});

}  // namespace morvane
