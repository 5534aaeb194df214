// Morvane engine: the open and create errors for the platform layer's error
// codes (see morvane/file_errors.h for those of std::error_code).
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// Raise EFOpenError or EFCreateError for path, with the text of a platform
// error (platform::ErrorText).
[[noreturn]] void RaiseOpen(const std::string& path, int error);
[[noreturn]] void RaiseCreate(const std::string& path, int error);
// Raise EWriteError for the output path, with the text of a platform error
// and the bytes written before it.
[[noreturn]] void RaiseWrite(const std::string& path, int error, std::uint64_t written);

}  // namespace morvane
