// Morvane engine: the temporary file an output is written to (see
// temp_output.h). The system's side of each step is in platform/.
#include "files/temp_output.h"

#include <optional>
#include <utility>

#include "files/file_errors_internal.h"
#include "files/skeleton_sink.h"
#include "morvane/errors.h"
#include "morvane/skeleton_text.h"

namespace morvane {

TempFile::~TempFile() {
  file.Close();
  if (!name.empty()) platform::RemoveFile(name);
}

namespace {

// The output is not what it was when examined: reported as a file that is
// not ours, saying where a link that stands there now points.
[[noreturn]] void RaiseTaken(const std::string& path, int error) {
  std::optional<std::string> link;
  if (std::string pointsTo; platform::IsLink(path, pointsTo)) link = std::move(pointsTo);
  throw EOutputTaken(messages::CannotCreateFile(AbsolutePath(path), platform::ErrorText(error)),
                     path, std::move(link));
}

}  // namespace

TempOutput::TempOutput(const std::string& path, const std::function<void(JsonSink&)>& fill,
                       const OutputRule& rule)
    : path_(path) {
  if (path.empty()) RaiseCreate(path, platform::NotFoundError());
  if (const int error = platform::CheckOutput(path, output_)) RaiseCreate(path, error);
  output_.replacing = rule.replacing;
  output_.seen = rule.seen;
  // Already there: nothing is written for it.
  if (rule.replacing == platform::Replacing::Nothing && output_.exists)
    RaiseTaken(path, platform::kOutputAppeared);
  if (const int error = platform::CreateTemporary(output_, temp_.file, temp_.name))
    RaiseCreate(path, error);
  FileSink sink(temp_.file, path_);
  fill(sink);
  sink.Finish();
  written_ = sink.Written();
}

void TempOutput::StartWriteBack() {
  platform::StartWriteBack(temp_.file, 0, 0);
  Close();
}

void TempOutput::Sync() {
  if (!temp_.file.IsOpen()) {
    if (const int error = platform::ReopenTemporary(temp_.name, temp_.file))
      RaiseCreate(path_, error);
  }
  // The output's mode is given last: until then the temporary file stays
  // open to its owner, who may have to open it again here.
  if (const int error = platform::ApplyMode(temp_.file, output_)) RaiseCreate(path_, error);
  // A file system that reserves no room while the bytes are written (a
  // network share) may find the disk full only here.
  if (int error = 0; !platform::Sync(temp_.file, error)) RaiseWrite(path_, error, written_);
  Close();
}

void TempOutput::PutInPlace() {
  if (const int error = platform::ReplaceOutput(temp_.name, output_)) {
    if (error == platform::kOutputAppeared || error == platform::kOutputChanged)
      RaiseTaken(path_, error);
    RaiseCreate(path_, error);
  }
  temp_.name.clear();
}

void TempOutput::SyncFolder() const {
  if (const int error = platform::SyncFolderOf(output_.target)) RaiseWrite(path_, error, written_);
}

void TempOutput::Close() {
  if (int error = 0; !temp_.file.Close(error)) RaiseWrite(path_, error, written_);
}

void WriteReplacing(const std::string& path, const std::function<void(JsonSink&)>& fill,
                    const OutputRule& rule) {
  TempOutput output(path, fill, rule);
  output.Sync();
  output.PutInPlace();
  // The rename is on disk only once the folder is.
  output.SyncFolder();
}

}  // namespace morvane
