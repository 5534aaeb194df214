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

#include "key_parts.h"
#include "morvane/json.h"
#include "morvane/parse_error.h"
#include "morvane/rollback.h"
#include "morvane/route.h"
#include "morvane/skeleton_text.h"
#include "skeleton_split.h"

namespace morvane {

// A value as an object or an array, or none when it is another kind (or
// none); and whether it is true. The walks of the rollback share these.
inline TJSONObject* ObjectOf(TJSONValue* value) {
  return value != nullptr && value->IsObject() ? static_cast<TJSONObject*>(value) : nullptr;
}
inline TJSONArray* ArrayOf(TJSONValue* value) {
  return value != nullptr && value->IsArray() ? static_cast<TJSONArray*>(value) : nullptr;
}
inline bool IsTrue(const TJSONValue* value) {
  return value != nullptr && value->Kind() == JsonKind::True;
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
// What becomes of a file that states this version: Written for 3.8 and for
// no readable version (the file is rolled back), AlreadyOlderForm for 3.5 to
// 3.7, UnsupportedVersion for everything else (4.0 and later, the 3.9 betas
// that became 4.0, and anything below 3.5).
RollbackOutcome VersionOutcome(const std::optional<SpineVersion>& version);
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

// ---- The tree (rollback.cpp) ---------------------------------------------------

// The in-memory rollback of a parsed document's root object: skins, path
// timelines and keyframes, in that order, whatever version the root states.
// With warnings, what 3.5 to 3.7 cannot hold is counted into it.
void RollbackSkeleton(TJSONObject& root, RollbackWarnings* warnings = nullptr);

// Skins array to skins object; "skins" then stands last in the root.
void RollbackSkins(TJSONObject& root);
// In each animation, a member "path" becomes "paths" unless "paths" exists.
void RenamePathTimelines(TJSONPair* animations);
// The keyframe walk over the "animations" member (none: nothing happens).
void RollbackKeyframes(TJSONPair* animations);
// The first member of the root whose decoded name is exactly "animations".
TJSONPair* FindAnimationsMember(TJSONObject& root);

// ---- One keyframe (rollback_keyframe.cpp) ------------------------------------

// The curve conversion and defaults of one keyframe of the named timeline.
void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName);
// The same, counting in warnings (when given) the IK softness it holds.
void RollbackKeyframe(TJSONObject& keyframe, std::string_view timelineName,
                      RollbackWarnings* warnings);
// The same rule for a 3.8 key made in parts: its text in the older form,
// appended to out, as RollbackKeyframe would leave it written as a tree.
void WriteOlderKeyframe(const KeyParts& key, std::string& out, RollbackWarnings* warnings);
// Whether a key's curve is an array the 3.5 to 3.7 runtimes cannot read:
// one of other than four numbers. Their readers take its first four
// elements as the control points (the C one crashes on fewer); 3.8's take
// such an array as a number. RollbackKeyframe refuses it with ECurveError.
bool IsUnreadableCurve(const TJSONValue* curve);
// The path of the first key under the animations whose curve is such an
// array ("animations/run/bones/arm/rotate/0"), in the order the keyframe
// walk takes; empty when there is none.
std::string UnreadableCurvePath(const TJSONPair& animations);
// Whether a value is a number other than 0: one with a digit other than 0
// before its exponent. The keyframes and the counting of what 3.5 to 3.7
// cannot hold share this test.
bool IsNonZeroNumber(const TJSONValue* value);

// ---- 3.6 and 3.5 (to35.cpp) ------------------------------------------------

// The last stage, on a root in the 3.7 form: for the 3.6 target it counts
// what 3.6 ignores; for the 3.5 target it also takes out what 3.5 cannot
// read (two-colour tint, clipping and point attachments with every key that
// names them), counting each kind. Nothing happens for the 3.7 and 3.8
// targets.
void RollbackBelow37(TJSONObject& root, RollbackTarget target, RollbackWarnings& warnings);
// The same, for the steps below 3.7 that a file's route holds (none: nothing
// happens).
void RollbackBelow37(TJSONObject& root, const Route& route, RollbackWarnings& warnings);

// ---- Reading while rolling back (rollback.cpp) -------------------------------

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

// The parse visitor of the rollback: rolls keyframes back as they are read
// and counts what 3.5 to 3.7 cannot hold.
class RollbackVisitor;

// The rollback of a decoded skeleton text in the two stages a file goes
// through: Read parses the text and rolls each keyframe back as it is read
// (so the keyframe can be kept as compact text at once); Finish turns the
// skins, renames the path timelines and raises a keyframe failure that was
// kept until the text was known to parse.
class SkeletonReader {
 public:
  SkeletonReader();
  // For tests: the second thread starts where split says.
  explicit SkeletonReader(const ReadSplit& split);
  ~SkeletonReader();
  SkeletonReader(const SkeletonReader&) = delete;
  SkeletonReader& operator=(const SkeletonReader&) = delete;

  // The document, or null when the text does not parse (with error, why
  // and where).
  TJSONDocumentPtr Read(SkeletonSource source, ParseError* error = nullptr);
  // The root object, rolled back whatever version it states; raises what
  // the rollback raises.
  TJSONObject& Finish(TJSONDocument& doc);
  // As Finish, but the version the root states comes first, after the
  // object cast and before anything else can raise: for a version other than
  // 3.8 nothing is rolled back and null is given. Sets result.version and
  // result.outcome (Written when the root was rolled back), and
  // result.warnings from what was counted while the text was read.
  TJSONObject* Finish(TJSONDocument& doc, RollbackResult& result);

 private:
  std::unique_ptr<RollbackVisitor> visitor_;
};

// ---- The tree stages and writing (rollback.cpp) -------------------------------

namespace from4 {
class AnimationStream;
struct AnimationText;
}  // namespace from4
class AnimationWise;
class JsonSink;

// Animations left to be converted as the output is written (a 4.x file
// rolled back to 3.8 or 3.7), with the 3.7 stage that follows them.
struct PendingAnimations {
  PendingAnimations();
  ~PendingAnimations();
  std::unique_ptr<AnimationWise> to37;
  std::unique_ptr<from4::AnimationStream> stream;
};

// The tree stages for a root read whole: 4.x to 3.8 when the file states
// 4.0 to 4.2 (its animations taken from animationTexts when given, and
// left pending when pending is given and the target allows), then 3.8 to
// 3.7 when that is the target, then the last stage. Gives false, with
// result.outcome saying why, when the version is not rolled back to the
// target.
bool RollBackTree(TJSONObject& root, RollbackResult& result, const RollbackOptions& options,
                  const std::vector<from4::AnimationText>* animationTexts = nullptr,
                  std::unique_ptr<PendingAnimations>* pending = nullptr);

// Writes a root read and rolled back, its pending animations (if any)
// converted as they are written.
void WriteRoot(const TJSONObject& root, JsonSink& sink, PendingAnimations* pending,
               RollbackWarnings& warnings);

// RollbackBytes with keyframes rolled back while they are read
// (whileParsing) or in a walk over the whole tree afterwards, and the
// second thread starting where split says. Every way must give the same
// bytes.
std::string RollbackBytes(std::string bytes, RollbackResult& result, bool whileParsing,
                          ReadSplit split = {}, const RollbackOptions& options = {});

}  // namespace morvane
