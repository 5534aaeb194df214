// Morvane engine: naming the rollback's output beside its input.
#include "morvane/output_name.h"

namespace morvane {

// Works on path text alone, never on the file system: it tells a file's form from its ending and
// builds an output name by putting a suffix before that ending. Skeleton and atlas endings are
// found by length, with 0 for none, because they may hold two dots; JSON names go through
// PathExtension. The path builders give nullopt for an input whose ending they don't take. The
// views returned point into the caller's text, which must outlive them, while built paths are
// strings of their own.
std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

namespace {
#ifdef _WIN32
// The colon counts here, so "C:a.json" has the folder "C:".
constexpr std::string_view kSeparators = "/\\:";
#else
constexpr std::string_view kSeparators = "/";
#endif
}  // namespace

std::string_view PathExtension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::size_t sep = path.find_last_of(kSeparators);
  // The last dot belongs to a folder, as in "a.b/c" (dot at 1, separator at 3), so the name has no
  // extension.
  if (sep != std::string_view::npos && sep > dot) return {};
  return path.substr(dot);
}

std::string_view PathFolder(std::string_view path) {
  const std::size_t sep = path.find_last_of(kSeparators);
  // The separator is kept, so a file name can be appended directly: "a/b.json" gives "a/".
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

bool HasJsonExtension(std::string_view path) {
  std::string_view ext = PathExtension(path);
  // Also keeps the indexing below within ext.
  if (ext.size() != 5) return false;
  constexpr std::string_view kJson = ".JSON";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = ext[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kJson[i]) return false;
  }
  return true;
}

namespace {

// Whether text ends in ending (upper case) in any letter case.
bool EndsInAnyCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  // The size check above keeps this subtraction from wrapping.
  text.remove_prefix(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != ending[i]) return false;
  }
  return true;
}

// The length of the atlas ending the path has (".atlas" or ".atlas.txt"),
// or 0. Neither holds a folder separator, so it lies within the last name.
std::size_t AtlasEndingLength(std::string_view path) {
  // Neither ending is a tail of the other, so at most one matches and their order doesn't matter.
  for (std::string_view ending : {std::string_view(".ATLAS.TXT"), std::string_view(".ATLAS")})
    if (EndsInAnyCase(path, ending)) return ending.size();
  return 0;
}

// The length of the binary skeleton ending the path has (".skel" or
// ".skel.bytes"), or 0.
std::size_t SkelEndingLength(std::string_view path) {
  for (std::string_view ending : {std::string_view(".SKEL.BYTES"), std::string_view(".SKEL")})
    if (EndsInAnyCase(path, ending)) return ending.size();
  return 0;
}

}  // namespace

bool HasSkelExtension(std::string_view path) { return SkelEndingLength(path) > 0; }

FileForm FormOfName(std::string_view path) {
  // Json is the fallback for every other name, even "a.txt", so it doesn't prove a JSON extension.
  return HasSkelExtension(path) ? FileForm::Skel : FileForm::Json;
}

// With suffix "-x", "a.skel.bytes" becomes "a-x.skel.bytes" for Skel and "a-x.json" for Json.
std::optional<std::string> SkeletonOutputPath(std::string_view input, std::string_view suffix,
                                              FileForm form) {
  std::size_t ending = SkelEndingLength(input);
  FileForm inputForm = FileForm::Skel;
  if (ending == 0) {
    if (!HasJsonExtension(input)) return std::nullopt;
    ending = PathExtension(input).size();
    inputForm = FileForm::Json;
  }
  std::string out(input.substr(0, input.size() - ending));
  out += suffix;
  // An unchanged form keeps the input's own ending, letter case included.
  if (form == inputForm)
    out += input.substr(input.size() - ending);
  else
    out += form == FileForm::Skel ? ".skel" : ".json";
  return out;
}

bool HasAtlasExtension(std::string_view path) { return AtlasEndingLength(path) > 0; }

std::optional<std::string> AtlasOutputPath(std::string_view input, std::string_view suffix) {
  const std::size_t ending = AtlasEndingLength(input);
  if (ending == 0) return std::nullopt;
  std::string out(input.substr(0, input.size() - ending));
  out += suffix;
  // The whole ending moves behind the suffix: "a.atlas.txt" with "-x" gives "a-x.atlas.txt", not
  // "a.atlas-x.txt".
  out += input.substr(input.size() - ending);
  return out;
}

// Takes JSON names only; a binary skeleton's name gives nullopt here, unlike in
// SkeletonOutputPath.
std::optional<std::string> RollbackOutputPath(std::string_view input, std::string_view suffix) {
  if (!HasJsonExtension(input)) return std::nullopt;
  std::string_view ext = PathExtension(input);
  std::string out(input.substr(0, input.size() - ext.size()));
  out += suffix;
  out += ext;
  return out;
}

}  // namespace morvane
