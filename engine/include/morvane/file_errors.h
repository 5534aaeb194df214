// Morvane engine: the errors for a file that cannot be opened or created.
// Reading, saving and examining an existing output raise them; a program
// over the engine that meets a std::filesystem error on a path makes them
// here too, so that its messages read exactly like the engine's.
#pragma once

#include <string>
#include <system_error>

#include "morvane/errors.h"

namespace morvane {

// The system's own text for an error std::filesystem (or the system)
// reported, as the engine's file messages carry it: no trailing blanks,
// control characters or full stops. std::filesystem gives errno values on
// every system the engine is built for (also with MinGW on Windows); on
// Windows they are told with the text of the matching Windows error.
std::string SystemErrorText(const std::error_code& error);

// "Cannot open file \"<full path>\". <system text>"
EFOpenError OpenError(const std::string& path, const std::error_code& error);
// "Cannot create file \"<full path>\". <system text>"
EFCreateError CreateError(const std::string& path, const std::error_code& error);

}  // namespace morvane
