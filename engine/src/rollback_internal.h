// Morvane engine: the rollback on a parsed tree, for the engine's own files,
// its tests and the fuzz targets. The public face (rollback.h) takes files
// and bytes; here are the stages inside it: the stated version, the skins,
// the path timelines, the keyframe walk and the reader that rolls keyframes
// back while they are parsed, with the settings only tests change (where
// the second thread starts, walking keyframes after the whole tree is read).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/skeleton_split.h"
#include "morvane/json.h"
#include "morvane/parse_error.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "stages/key_parts.h"

namespace morvane {

// A value as an object or an array, or none when it is another kind (or
// none); whether it is true, or a given string. The walks of the rollback share these.
inline TJSONObject* ObjectOf(TJSONValue* value) {
  return value != nullptr && value->IsObject() ? static_cast<TJSONObject*>(value) : nullptr;
}
inline TJSONArray* ArrayOf(TJSONValue* value) {
  return value != nullptr && value->IsArray() ? static_cast<TJSONArray*>(value) : nullptr;
}
inline bool IsTrue(const TJSONValue* value) {
  return value != nullptr && value->Kind() == JsonKind::True;
}
// Whether a value is the string text.
inline bool IsText(const TJSONValue* value, std::string_view text) {
  return value != nullptr && value->Kind() == JsonKind::String &&
         static_cast<const TJSONString*>(value)->Text() == text;
}

// ---- The stated version (rollback_version.cpp) -------------------------------

// The version a stated text reads as: major and minor, each one to nine
// digits, joined by a point and followed by nothing, a point or a hyphen
// ("3.8", "3.8.99", "4.2.22-beta"); none for anything else ("3", "abc", "").
std::optional<SpineVersion> ReadSpineVersion(std::string_view text);
// The version the root states: its first "skeleton" member, when that is an
// object, and the first "spine" member of it, when that is a string that
// reads as a version.
std::optional<SpineVersion> StatedVersion(const TJSONObject& root);
// The version a text states where the editor writes it, read from its first
// bytes alone: known when the root's first member is a "skeleton" object
// (its members written without escapes in their names), with the version of
// its first "spine" string; not known for any other text, which must then
// be read whole to tell.
struct PeekedVersion {
  bool known = false;
  std::optional<SpineVersion> version;
};
PeekedVersion PeekStatedVersion(std::string_view text);

// Whether a value is a number other than 0: one with a digit other than 0
// before its exponent. The keyframes and the counting of what 3.5 to 3.7
// cannot hold share this test (rollback_keyframe.cpp).
bool IsNonZeroNumber(const TJSONValue* value);

// ---- Telling our outputs apart (files/rollback_output.cpp) -----------------

// Whether bytes are a rollback output: exactly what the writer writes for
// the tree they parse to (one line of ASCII, an object, ended by
// one CR LF, no byte-order mark), with the root's "skins", if any, an
// object. An editor's export is refused at its first line break.
// For the 3.8 target the skins stay the 3.8 array instead.
bool IsRollbackOutput(std::string_view bytes, RollbackTarget target = RollbackTarget::Spine37);
// The same for a binary skeleton's first bytes (at least its header): ours
// when the header carries our mark (binary/skel.h). Our headers are short:
// kBinaryHeaderBytes hold the longest an editor's hash and version allow.
inline constexpr std::size_t kBinaryHeaderBytes = 1024;
bool IsBinaryRollbackOutput(std::string_view head);

// ---- Warnings (rollback_warnings.cpp) ------------------------------------------

// Adds a named loss: one of the same kind and names already there takes its
// animations (those it does not list yet, in order) and its setup pose.
void AddNamedLoss(RollbackWarnings& to, NamedLoss loss);
// The same for several at once.
void AddNamedLosses(RollbackWarnings& to, std::vector<NamedLoss> losses);
// Adds every count and named loss of from to to.
void AddWarnings(RollbackWarnings& to, const RollbackWarnings& from);

// Adds to one RollbackWarnings many times (each animation's warnings, as
// they are converted), its named losses found by an index made once: each
// AddNamedLoss or AddWarnings looks through all those there, which for a
// file of many animations that each lose something is quadratic. Nothing
// else may add named losses to it while this stands.
class WarningsAdder {
 public:
  explicit WarningsAdder(RollbackWarnings& to);
  void Add(NamedLoss loss);
  // As AddWarnings(to, from).
  void Add(const RollbackWarnings& from);

 private:
  RollbackWarnings& to_;
  std::unordered_map<std::string, std::size_t> index_;
};

// ---- Reading in two threads ------------------------------------------------------

// Where a second thread starts reading a large text's animations. From
// texts of `from` bytes on, at a guessed member start of the animations
// where about half the work lies; with `at` (counted from the text's first
// byte) there instead.
struct ReadSplit {
  std::size_t from = kTwoThreadParseFrom;
  std::size_t at = 0;

  // The place in a text whose root starts at root, or 0 for none (as
  // ParseVisitor::SplitPoint answers).
  std::size_t PointIn(std::string_view text, std::size_t root) const {
    if (at != 0) return at;
    if (text.size() - root < from) return 0;
    return GuessAnimationsSplit(text, root);
  }
};

// ---- The file driver (rollback_file.cpp) -----------------------------------

// The whole rollback of a file's bytes in memory (decode, parse, roll back,
// write): the output file's bytes, or empty when the text does not parse or
// states a version other than 3.8; result gives the outcome as
// RollbackJsonFile does (Written when there is output, the version, the
// warnings, parseError, and bytesRead: the size of bytes). Raises what
// RollbackJsonFile raises, but for the file errors. Keyframes are rolled
// back while they are read, as for files.
std::string RollbackBytes(std::string bytes, RollbackResult& result,
                          const RollbackOptions& options = {});
// The same when only the bytes matter.
std::string RollbackBytes(std::string bytes);

// RollbackBytes with keyframes rolled back while they are read
// (whileParsing) or in a walk over the whole tree afterwards, and the
// second thread starting where split says. Every way must give the same
// bytes.
std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing,
                          ReadSplit split = {}, const RollbackOptions& options = {});

}  // namespace morvane
