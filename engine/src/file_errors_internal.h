// Morvane engine: the open and create errors for the platform layer's error
// codes (see morvane/file_errors.h for those of std::error_code).
#pragma once

#include <string>

namespace morvane {

// Raise EFOpenError or EFCreateError for path, with the text of a platform
// error (platform::ErrorText).
[[noreturn]] void RaiseOpen(const std::string& path, int error);
[[noreturn]] void RaiseCreate(const std::string& path, int error);

}  // namespace morvane
