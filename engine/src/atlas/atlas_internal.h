// Morvane engine: what the atlas reader, writer and file driver share: the
// atlas model, its readers and writer, and the atlas errors with their
// messages. The public face (morvane/atlas.h) takes bytes and files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/errors.h"

namespace morvane {

// An entry "key: value, value, ..." that the 3.x form has no line for,
// kept so that its loss can be counted. Values are trimmed.
struct AtlasEntry {
  std::string key;
  std::vector<std::string> values;
  std::size_t line = 0;  // from 1
};

struct AtlasRegion {
  std::string name;      // the name line without its indentation, byte for byte
  std::size_t line = 0;  // of the name, from 1
  int degrees = 0;       // "rotate": true is 90, false 0
  int x = 0, y = 0, width = 0, height = 0;
  // The image before whitespace was stripped. A 4.x region without offsets
  // (or with an original size of 0, 0) keeps its packed size.
  int offsetX = 0, offsetY = 0, originalWidth = 0, originalHeight = 0;
  std::optional<std::array<int, 4>> split;  // left, right, top, bottom
  std::optional<std::array<int, 4>> pad;
  std::optional<int> index;              // always given in the 3.x form
  std::vector<AtlasEntry> otherEntries;  // 4.x key/values that 3.x cannot hold
};

struct AtlasPage {
  std::string name;                        // the image's name, byte for byte but for indentation
  std::size_t line = 0;                    // of the name, from 1
  std::optional<std::array<int, 2>> size;  // width, height
  std::string format = "RGBA8888";
  std::string minFilter = "Nearest";
  std::string magFilter = "Nearest";
  bool repeatX = false;
  bool repeatY = false;
  bool pma = false;                      // 4.x only: premultiplied alpha
  std::vector<AtlasEntry> otherEntries;  // "scale" and entries no reader knows
  std::vector<AtlasRegion> regions;
};

struct Atlas {
  AtlasForm form = AtlasForm::New;
  std::vector<AtlasPage> pages;
};

// Reads an atlas's text (UTF-8 without byte-order mark). The text is the
// 3.x form when the 3.8 reader takes it line by line with the names it
// expects (see ReadOldAtlas); anything else is read as the 4.x form. Lines
// end at CR LF, CR or LF. Raises EAtlasError for a line the 4.x form does
// not take: an indented line without ':' where a region's name would stand,
// a known entry with a wrong count of values, a value that is no whole
// number where one is needed, an empty value, a region without bounds, a
// zero byte.
Atlas ReadAtlas(std::string_view text);

// Reads text only as the 3.x form, exactly as the 3.8 reader needs it: per
// page its name, an optional "size" with 2 values, then "format", "filter"
// (2 values) and "repeat" (none, x, y or xy); per region its name, then
// "rotate" (true, false or degrees), "xy", "size", optionally "split" (4
// values) and after it "pad" (4 values), "orig", "offset" and "index", in
// that order and with exact counts of whole numbers; a blank line ends a
// page. None when the text is not so.
std::optional<Atlas> ReadOldAtlas(std::string_view text);

// The 3.x text of an atlas, lines ended by LF, as the 3.x editor writes it:
// an empty line before each page. Counts what is dropped in warnings, when
// given. Raises EAtlasError for a region rotated by degrees other than 0
// and 90, which the 3.x form cannot hold.
std::string WriteOldAtlas(const Atlas& atlas, AtlasWarnings* warnings = nullptr);

// Whether bytes are exactly what WriteOldAtlas writes for what they read as
// in the 3.x form. The writer starts with one blank line more than the 3.x
// editor writes, so an editor's export is not taken for ours.
bool IsAtlasRollbackOutput(std::string_view bytes);

// Raises EAtlasError with the message "Atlas line <line>: <what>".
[[noreturn]] void RaiseAtlas(std::uint64_t line, AtlasProblem problem, std::string_view subject,
                             std::string_view value, std::string_view what);

// A text quoted for a message: at most some 60 bytes of it, cut between
// characters, then "...".
std::string QuotedForMessage(std::string_view text);

}  // namespace morvane
