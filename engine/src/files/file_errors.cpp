// Morvane engine: the one place where system error codes become the open and
// create errors (see morvane/file_errors.h).
#include "morvane/file_errors.h"

#include "files/file_errors_internal.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"

namespace morvane {

std::string SystemErrorText(const std::error_code& error) {
  if (const int code = platform::ErrorOf(error)) return platform::ErrorText(code);
  // A category the system does not know: its own words, trimmed alike.
  std::string text = error.message();
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

EFOpenError OpenError(const std::string& path, const std::error_code& error) {
  return EFOpenError(messages::CannotOpenFile(AbsolutePath(path), SystemErrorText(error)));
}

EFCreateError CreateError(const std::string& path, const std::error_code& error) {
  return EFCreateError(messages::CannotCreateFile(AbsolutePath(path), SystemErrorText(error)));
}

void RaiseOpen(const std::string& path, int error) {
  throw EFOpenError(messages::CannotOpenFile(AbsolutePath(path), platform::ErrorText(error)));
}

void RaiseCreate(const std::string& path, int error) {
  throw EFCreateError(messages::CannotCreateFile(AbsolutePath(path), platform::ErrorText(error)));
}

void RaiseWrite(const std::string& path, int error, std::uint64_t written) {
  throw EWriteError(messages::CannotWriteFile(AbsolutePath(path), platform::ErrorText(error)),
                    written);
}

}  // namespace morvane
