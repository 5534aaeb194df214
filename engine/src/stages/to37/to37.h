// Morvane engine: the 3.8 -> 3.7 stage. It has three forms of the same
// rule, one for each way a file reaches it: on a tree read whole
// (RollbackTo37), while a 3.8 text is parsed (SkeletonReader), and on each
// animation the 4.x -> 3.8 stage hands over (To37Animations). Which one a
// file takes is the route's to say (rollback_file.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/json.h"
#include "morvane/parse_error.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/animation_stage.h"
#include "stages/key_parts.h"

namespace morvane {

// ---- On a tree (to37.cpp) -------------------------------------------------------

// The stage on a parsed document's root object: skins, path timelines and
// keyframes, in that order, whatever version the root states; what 3.5 to
// 3.7 cannot hold is counted into warnings.
void RollbackTo37(TJSONObject& root, RollbackWarnings& warnings);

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

// ---- While parsing (to37.cpp) ------------------------------------------------------

// The parse visitor of the stage: rolls keyframes back as they are read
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
  // What 3.5 to 3.7 cannot hold, counted while the text was read and the
  // root rolled back.
  const RollbackWarnings& Warnings() const;

 private:
  std::unique_ptr<RollbackVisitor> visitor_;
};

// ---- Animations handed over one by one (to37.cpp) --------------------------------

// The stage for a root whose animations the stage before hands over one by
// one (from several threads, each animation with a walk of its own) and
// then keeps as text: RollbackRoot takes the rest of the root, which need
// not wait for the animations, and Finish comes once every animation has
// been handed over, raising the first failure in the file's order and
// adding what was counted to warnings.
class To37Animations final : public AnimationStage {
 public:
  To37Animations();
  ~To37Animations() override;
  To37Animations(const To37Animations&) = delete;
  To37Animations& operator=(const To37Animations&) = delete;

  void Begin(std::size_t count) override;
  void Animation(TJSONObject& animation, std::size_t index) override;
  void WriteKey(const KeyParts& key, std::string& out, RollbackWarnings& warnings) const override;
  void RollbackRoot(TJSONObject& root);
  void Finish(RollbackWarnings& warnings);

 private:
  std::unique_ptr<RollbackVisitor> visitor_;
  std::vector<std::unique_ptr<RollbackVisitor>> visitors_;
};

}  // namespace morvane
