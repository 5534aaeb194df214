// Morvane engine: the rollback's output name, beside the input: the input
// path with "37" put right before its final ".json" extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// Removes every leading and trailing character of code 32 or less.
std::string_view TrimControl(std::string_view text);

// The extension: from the last dot after the last folder separator ("/";
// on Windows "\" and ":" too) to the end; empty when there is none.
std::string_view PathExtension(std::string_view path);

// Whether the extension is ".json" in any letter case.
bool HasJsonExtension(std::string_view path);

// The output path for an input path, or none when the extension is not
// ".json". hero.json gives hero37.json, a.json/HERO.JSON a.json/HERO37.JSON.
std::optional<std::string> RollbackOutputPath(std::string_view input);

}  // namespace morvane
