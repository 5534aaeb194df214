// Morvane engine: an output on its way, written to a temporary file beside
// the output, synced, and then put in the output's place or removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "json_sink.h"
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

// An output on its way: what fill produced, in a temporary file beside the
// output. Until it is put in place the temporary file is removed when this
// goes, whatever happens.
class TempOutput {
 public:
  // Checks path as an output (a folder, a read-only file or one that is no
  // regular file in the way raises EFCreateError), then writes what fill
  // produces to a new temporary file beside it (EWriteError).
  TempOutput(const std::string& path, const std::function<void(JsonSink&)>& fill);
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Asks the system to start putting the file on disk and lets go of it, so
  // that a batch of hundreds holds no open files. EWriteError.
  void StartWriteBack();

  // Returns once the whole file is on disk, with the output's mode.
  // EWriteError, or EFCreateError when a temporary file let go of cannot be
  // opened again (its folder went).
  void Sync();

  // Puts the synced file in the output's place. EFCreateError.
  void PutInPlace();

 private:
  void Close();

  std::string path_;  // as the caller named it, for messages
  platform::OutputTarget output_;
  TempFile temp_;
  std::uint64_t written_ = 0;  // the bytes in the temporary file
};

// Writes what fill produces to a temporary file beside path, then puts it in
// path's place.
void WriteReplacing(const std::string& path, const std::function<void(JsonSink&)>& fill);

}  // namespace morvane
