// Morvane engine: writing the 3.x atlas form, line for line as the 3.x
// editor writes it and in the order the 3.8 reader takes its lines, and
// telling our own output from any other file.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "atlas/atlas_internal.h"
#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/skeleton_text.h"

namespace morvane {

namespace {

void AppendInts(std::string& out, std::initializer_list<int> numbers, std::string_view between) {
  bool first = true;
  for (const int number : numbers) {
    if (!first) out += between;
    first = false;
    out += std::to_string(number);
  }
}

// One region entry line: two blanks of indentation, as the 3.x editor
// writes them (the readers skip them).
void AppendRegionLine(std::string& out, std::string_view key, std::initializer_list<int> numbers) {
  out += "  ";
  out += key;
  out += ": ";
  AppendInts(out, numbers, ", ");
  out += '\n';
}

const char* RepeatValue(const AtlasPage& page) {
  if (page.repeatX && page.repeatY) return "xy";
  if (page.repeatX) return "x";
  if (page.repeatY) return "y";
  return "none";
}

}  // namespace

// Lines end with LF alone: the 3.x editor writes LF on every system, and
// every 3.x reader takes it (C and C++ split at LF, TS and C# at any end).
std::string WriteOldAtlas(const Atlas& atlas, AtlasWarnings* warnings) {
  AtlasWarnings lost;
  // One more blank line than the editor writes at the start, which every
  // reader passes over: it tells our output from a 3.x export, so that a
  // user's own atlas at the output's name is never taken for ours.
  std::string out = "\n";
  for (const AtlasPage& page : atlas.pages) {
    // The blank line before a page ends the one before it; the file starts
    // with one, as the editor's do.
    out += '\n';
    out += page.name;
    out += '\n';
    // A page without a size stays without: the 3.8 reader takes it so, as
    // the 4.x readers do (C then has no size for its UVs either way).
    if (page.size) {
      out += "size: ";
      AppendInts(out, {(*page.size)[0], (*page.size)[1]}, ",");
      out += '\n';
    }
    out += "format: " + page.format + '\n';
    out += "filter: " + page.minFilter + ',' + page.magFilter + '\n';
    out += "repeat: ";
    out += RepeatValue(page);
    out += '\n';
    // 3.x has no line for premultiplied alpha: the engine's material says it.
    if (page.pma) ++lost.premultipliedPages;
    bool scaled = false;
    for (const AtlasEntry& entry : page.otherEntries) {
      if (entry.key == "scale") {
        scaled = true;
      } else {
        ++lost.droppedEntries;
      }
    }
    if (scaled) ++lost.scaledPages;

    for (const AtlasRegion& region : page.regions) {
      if (region.degrees != 0 && region.degrees != 90)
        RaiseAtlas(region.line, AtlasProblem::Rotation, region.name, std::to_string(region.degrees),
                   "region " + QuotedForMessage(region.name) + " is rotated by " +
                       std::to_string(region.degrees) +
                       " degrees; a 3.x atlas holds only 0 and 90");
      out += region.name;
      out += '\n';
      // 3.7 takes only true and false, and 3.8 turns its UVs only for 90.
      out += region.degrees == 90 ? "  rotate: true\n" : "  rotate: false\n";
      AppendRegionLine(out, "xy", {region.x, region.y});
      AppendRegionLine(out, "size", {region.width, region.height});
      // The 3.8 reader tells a split by its four values, and a pad only
      // after a split.
      if (region.split) {
        const auto& s = *region.split;
        AppendRegionLine(out, "split", {s[0], s[1], s[2], s[3]});
        if (region.pad) {
          const auto& p = *region.pad;
          AppendRegionLine(out, "pad", {p[0], p[1], p[2], p[3]});
        }
      } else if (region.pad) {
        ++lost.droppedPads;
      }
      AppendRegionLine(out, "orig", {region.originalWidth, region.originalHeight});
      AppendRegionLine(out, "offset", {region.offsetX, region.offsetY});
      // -1 is the editor's "no index".
      AppendRegionLine(out, "index", {region.index.value_or(-1)});
      lost.droppedEntries += region.otherEntries.size();
    }
  }
  if (warnings != nullptr) *warnings = lost;
  return out;
}

bool IsAtlasRollbackOutput(std::string_view bytes) {
  // Our output is UTF-8 without byte-order mark (a mark is no blank line,
  // so the first page would not read) and the writer's spelling of the 3.x
  // form it reads as.
  if (!IsWellFormedUtf8(bytes)) return false;
  std::optional<Atlas> atlas = ReadOldAtlas(bytes);
  if (!atlas) return false;
  try {
    return WriteOldAtlas(*atlas) == bytes;
  } catch (const EAtlasError&) {
    return false;  // a rotation the writer does not write
  }
}

}  // namespace morvane
