// Morvane engine: telling a rollback output from any other file. Our writer
// writes one line of printable ASCII ended by CR LF, with no byte-order mark,
// and the rollback leaves the skins an object: a file whose bytes are
// exactly what the writer writes for the tree they parse to, with no skins
// array, is one of ours. An editor export is pretty-printed and names its
// skins in an array, so it is told apart at its first line break.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"

namespace morvane {

namespace {

// One line of ASCII, the form the writer gives every text: it escapes the
// control characters below the space and everything beyond ASCII, but
// writes DEL as it is.
bool IsOneAsciiLine(std::string_view line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

}  // namespace

bool IsRollbackOutput(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.substr(bytes.size() - 2) != "\r\n") return false;
  const std::string_view line = bytes.substr(0, bytes.size() - 2);
  // A rollback writes an object; the writer puts no blank before it. An
  // export's first line break comes within its first few bytes.
  if (line.front() != '{' || std::memchr(line.data(), '\n', line.size()) != nullptr) return false;
  if (!IsOneAsciiLine(line)) return false;
  const TJSONDocumentPtr doc = ParseJSONValue(std::string(line));
  if (!doc || doc->Root() == nullptr || !doc->Root()->IsObject()) return false;
  const TJSONValue* skins = static_cast<TJSONObject*>(doc->Root())->GetValue("skins");
  if (skins != nullptr && !skins->IsObject()) return false;
  return doc->Root()->ToJSON() == line;
}

ExistingFile ExamineExisting(const std::string& path) {
  if (!SkeletonFileExists(path)) return ExistingFile::None;
  // The output cannot be replaced while it cannot be read (another program
  // holds it): that is the error, as the save would say it.
  const auto refuse = [&](int error) {
    throw EFCreateError(messages::CannotCreateFile(AbsolutePath(path), platform::ErrorText(error)));
  };
  platform::File file;
  std::uint64_t size = 0;
  if (const int error = platform::OpenForReading(path, file, size)) {
    if (error == platform::kNotRegularFile) return ExistingFile::None;  // gone meanwhile
    refuse(error);
  }
  // A rollback writes no file this large.
  if (size >= kMaxSkeletonFileSize) return ExistingFile::Other;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  int error = 0;
  const long long got = platform::ReadAt(file, bytes.data(), bytes.size(), 0, error);
  if (got < 0) refuse(error);
  bytes.resize(static_cast<std::size_t>(got));
  return IsRollbackOutput(bytes) ? ExistingFile::RollbackOutput : ExistingFile::Other;
}

}  // namespace morvane
