// Morvane engine: the rollback's output name, beside the input: the input
// path with "37" put right before its final ".json" extension, or for an
// atlas the suffix put right before ".atlas".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "morvane/file_form.h"

namespace morvane {

// Removes every leading and trailing character of code 32 or less.
std::string_view TrimControl(std::string_view text);

// The extension: from the last dot after the last folder separator ("/";
// on Windows "\" and ":" too) to the end; empty when there is none.
std::string_view PathExtension(std::string_view path);

// The folder part of a path: up to and with its last folder separator;
// empty when there is none.
std::string_view PathFolder(std::string_view path);

// Whether the extension is ".json" in any letter case.
bool HasJsonExtension(std::string_view path);

// The output path for an input path, or none when the extension is not
// ".json". hero.json gives hero37.json, a.json/HERO.JSON a.json/HERO37.JSON;
// with the suffix "38" hero.json gives hero38.json.
std::optional<std::string> RollbackOutputPath(std::string_view input,
                                              std::string_view suffix = "37");

// Whether the path ends in ".skel", or in ".skel.bytes" as Unity projects
// name binary skeletons, in any letter case.
bool HasSkelExtension(std::string_view path);

// The form a skeleton's name says: Skel for a .skel or .skel.bytes name,
// Json for any other.
FileForm FormOfName(std::string_view path);

// The output path of a skeleton in form, or none when the input's name is
// neither .json nor .skel/.skel.bytes. The suffix goes before the ending;
// an output of the input's form keeps its ending as spelt (hero.skel gives
// hero37.skel, HERO.SKEL.BYTES gives HERO37.SKEL.BYTES), and one of the
// other form takes that form's plain ending (hero.json in Skel gives
// hero37.skel, hero.skel.bytes in Json gives hero37.json).
std::optional<std::string> SkeletonOutputPath(std::string_view input, std::string_view suffix,
                                              FileForm form);

// Whether the path ends in ".atlas", or in ".atlas.txt" as Unity projects
// name atlases, in any letter case.
bool HasAtlasExtension(std::string_view path);

// The output path for an atlas, or none when HasAtlasExtension is false:
// suffix goes right before ".atlas". hero.atlas gives hero37.atlas (or
// hero38.atlas with "38"), hero.atlas.txt gives hero37.atlas.txt.
std::optional<std::string> AtlasOutputPath(std::string_view input, std::string_view suffix = "37");

}  // namespace morvane
