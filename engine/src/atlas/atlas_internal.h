// Morvane engine: what the atlas reader, writer and file driver share: the
// atlas errors with their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morvane/errors.h"

namespace morvane {

// Raises EAtlasError with the message "Atlas line <line>: <what>".
[[noreturn]] void RaiseAtlas(std::uint64_t line, AtlasProblem problem, std::string_view subject,
                             std::string_view value, std::string_view what);

// A text quoted for a message: at most some 60 bytes of it, cut between
// characters, then "...".
std::string QuotedForMessage(std::string_view text);

}  // namespace morvane
