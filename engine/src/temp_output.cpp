// Morvane engine: the temporary file an output is written to (see
// temp_output.h). The system's side of each step is in platform/.
#include "temp_output.h"

#include "file_errors_internal.h"
#include "morvane/errors.h"
#include "skeleton_sink.h"

namespace morvane {

TempFile::~TempFile() {
  file.Close();
  if (!name.empty()) platform::RemoveFile(name);
}

TempOutput::TempOutput(const std::string& path, const std::function<void(JsonSink&)>& fill)
    : path_(path) {
  if (path.empty()) RaiseCreate(path, platform::NotFoundError());
  if (const int error = platform::CheckOutput(path, output_)) RaiseCreate(path, error);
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
  if (const int error = platform::ReplaceOutput(temp_.name, output_)) RaiseCreate(path_, error);
  temp_.name.clear();
}

void TempOutput::Close() {
  if (int error = 0; !temp_.file.Close(error)) RaiseWrite(path_, error, written_);
}

void WriteReplacing(const std::string& path, const std::function<void(JsonSink&)>& fill) {
  TempOutput output(path, fill);
  output.Sync();
  output.PutInPlace();
}

}  // namespace morvane
