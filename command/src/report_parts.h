// Morvane rollback command: what the report sources share, for this
// library's own sources only.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morvane/command/rollback_command.h"

namespace morvane::command::detail {

// The facts filled into a row's texts.
using Facts = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A text whose facts are not known, cut before its first colon.
std::string Short(const char* text);

// The report of a row with the message and gloss given; the box captioned by
// the row, or by title where the row has no caption of its own.
Report Make(Outcome outcome, std::string message, std::string gloss, Language language,
            std::string_view title = {});

// The report of a file no rollback wrote at the output, or of a link there.
Report OutputExists(std::string_view output, const std::optional<std::string>& link,
                    Language language);

// The success text (head), the file written below it, and for a .skel
// written as JSON (WrittenAsJson) that row's line below.
std::string WrittenHead(const Report& report, std::string_view head, std::string_view output,
                        Language language);

// The success box of a 4.x skeleton, with what became of its atlas (none:
// nothing written, the reminder instead).
Box PairedBox(const Report& skeleton, std::string_view output, const AtlasResult* atlas,
              std::string_view atlasOutput, Language language);

}  // namespace morvane::command::detail
