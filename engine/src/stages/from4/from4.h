// Morvane engine: the rollback of a Spine 4.0, 4.1 or 4.2 skeleton to the
// 3.8 form, on a parsed tree. The 3.8 -> 3.7 stage (stages/to37/) may
// follow it; each stage stands on its own. The stage is split by concern:
// the skeleton's setup data (from4_skeleton.cpp), the constraints
// (from4_constraints.cpp), sequences (from4_sequences.cpp) and the
// animations' timelines (from4_animations.cpp); the curve math is in
// curves.h and timeline4.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/json.h"
#include "morvane/rollback.h"
#include "stages/animation_stage.h"
#include "stages/key_parts.h"

namespace morvane {
class JsonSink;
}

namespace morvane::limits {
class OutputBudget;
}

namespace morvane::from4 {

// What 3.8 reads: "3.8.99" was the last 3.8 editor; the 3.8 readers refuse
// "3.8.75" and need the member to be there at all.
inline constexpr std::string_view kWrittenVersion = "3.8.99";

// An animation that the parser checked and left as its text (the tree then
// holds no animations): each is read when it is converted, by whichever
// thread converts it.
struct AnimationText {
  TJSONString name;
  std::string_view text;
};

// The animations of a root rolled back with a stream: converted only as
// they are written, each handed to the next stage and written in the
// file's order, so that no more than a few of them are held at any time.
// Until then the root's "animations" member holds the placeholder.
class AnimationStream {
 public:
  virtual ~AnimationStream() = default;
  virtual const TJSONValue* Placeholder() const = 0;
  // Writes the animations object and adds what the animations count to
  // warnings; raises the first failure in the file's order. Once only.
  virtual void Write(JsonSink& sink, RollbackWarnings& warnings) = 0;
};

// The stage's two entry points. Both turn the root of a 4.0 to 4.2
// skeleton into the 3.8 form in place and count in warnings what 3.8 cannot
// hold. They raise EJSONException for data the 4.x readers would not take
// either (an unknown timeline, keys out of time order, a curve of the wrong
// length), naming where it stands; of several, the one the file holds
// first.
//
// The animations are those of the tree or, when texts is not empty, those
// texts (read with CanonicalLines). Each is built in a scratch document, so
// that the trees of only a few animations are ever held; the animations of
// a large text are converted on several threads. mostOutputBytes is the
// output's limit (rollback_limits.h), against which the texts of the
// animations' keys are counted as they are made.

// For a stage after this one that needs the whole tree: every animation is
// converted now, handed to next (which writes its keys) and kept in the
// root as its output text (a compact object).
void RollbackFrom4(TJSONObject& root, const std::vector<AnimationText>& texts,
                   std::uint64_t mostOutputBytes, AnimationStage& next, RollbackWarnings& warnings);
// The same when no stage follows (a 3.8 output written from the tree).
void RollbackFrom4(TJSONObject& root, const std::vector<AnimationText>& texts,
                   std::uint64_t mostOutputBytes, RollbackWarnings& warnings);

// For an output written straight away: the setup data is converted now and
// the animations are left to the stream given back, which the caller
// writes in the root's place (each handed to next first, when given).
std::unique_ptr<AnimationStream> StreamFrom4(TJSONObject& root,
                                             const std::vector<AnimationText>& texts,
                                             std::uint64_t mostOutputBytes,
                                             RollbackWarnings& warnings);
std::unique_ptr<AnimationStream> StreamFrom4(TJSONObject& root,
                                             const std::vector<AnimationText>& texts,
                                             std::uint64_t mostOutputBytes, AnimationStage& next,
                                             RollbackWarnings& warnings);

// ---- Shared by the stage's files ------------------------------------------------

// The setup data the timelines need.
struct SlotSetup {
  double color[4] = {1, 1, 1, 1};  // light r, g, b, a
  double dark[3] = {0, 0, 0};      // dark r, g, b (when the slot has one)
  bool hasDark = false;
  std::string attachment;  // the setup attachment's key; empty for none
  bool hasAttachment = false;
};

// One attachment with a sequence, in one skin and slot: the key it had and
// the keys of its frames in the 3.8 form (the setup frame keeps the key).
struct SequenceFrames {
  int count = 0;
  int setupIndex = 0;
  std::vector<std::string> frameKeys;  // count entries
};

// A constraint whose mixes the animations are looked at for: where its keys
// stand in an animation ("ik", "transform" or "path", and its name), and
// whether its setup mixes are away from 0 (what it holds where an
// animation does not key it).
struct WatchedConstraint {
  std::string section;
  std::string name;
  bool setupAway = false;
};

// A loss of the constraints' new update order (kind and names, as in
// NamedLoss), which every animation adds to that holds the mixes of one of
// its constraints (indexes into Setup::watched) away from 0.
struct OrderLoss {
  NamedLoss::Kind kind = NamedLoss::Kind::ConstraintOrder;
  std::vector<std::string> names;
  std::vector<std::size_t> watched;
};

struct Setup {
  std::map<std::string, SlotSetup, std::less<>> slots;
  // slot name -> attachment key -> its frames. Keys are the same in every
  // skin that holds the attachment, so one map serves all skins.
  std::map<std::string, std::map<std::string, SequenceFrames, std::less<>>, std::less<>> sequences;
  // slot name -> linked mesh key -> the parent key whose timelines (deform
  // and sequence keys) it follows.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>
      timelineParents;
  // path constraint name -> what its spacing is multiplied by in the 3.8
  // form (proportional spacing written as percent).
  std::map<std::string, double, std::less<>> spacingScale;
  // The losses of the constraints' new update order and the constraints
  // whose mixes tell where they show (from4_constraints.cpp).
  std::vector<WatchedConstraint> watched;
  std::vector<OrderLoss> orderLosses;
  // IK constraint name -> its child bone and that bone's setup y, for the
  // two-bone constraints whose child has one: while they stretch, 4.x bends
  // them as if the y were 0, and 3.8 does not.
  struct IkChild {
    std::string bone;
    double y = 0;
  };
  std::map<std::string, IkChild, std::less<>> ikChildOffsets;
  // The output's limit (rollback_limits.h), which the animations' key
  // texts count against as they are made, on whatever thread; none: no
  // limit.
  std::shared_ptr<limits::OutputBudget> output;
};

// The bones' and slots' setup data (from4_skeleton.cpp).
Setup ReadSetup(TJSONObject& root);

// Setup constraints to the 3.8 form: mixes renamed, physics dropped, orders
// renumbered 0..n-1, constraints put before those whose bones they would
// otherwise undo in 3.8 (from4_constraints.cpp); what that may change is
// recorded in setup.orderLosses.
void RollbackConstraints(TJSONObject& root, Setup& setup, RollbackWarnings& warnings);

// Whether each setup constraint's mixes are away from 0, read before
// RollbackConstraints renames them (from4_order.cpp).
std::map<const TJSONObject*, bool> ReadSetupMixes(TJSONObject& root);
// The constraints' orders renumbered 0..n-1 in the update order the 3.x
// runtimes need, with the losses that order brings in setup and warnings
// (from4_order.cpp).
void OrderConstraints(TJSONObject& root, const std::map<const TJSONObject*, bool>& setupAway,
                      Setup& setup, RollbackWarnings& warnings);

// Linked meshes say "deform" where 4.1 and 4.2 say "timelines" (3.8 and
// 4.0 read only "deform", and pass over a false "timelines")
// (from4_skeleton.cpp).
void LinkedMeshesSayDeform(TJSONObject& root);

// Attachments with a sequence become one attachment per frame
// (from4_sequences.cpp); records them in setup.sequences.
void ExpandSequences(TJSONObject& root, Setup& setup);

// The attachment keys of a slot in one animation, with its sequence
// timelines (by attachment key) turned into frame changes; the 3.8
// attachment timeline, or null when there is nothing to write
// (from4_sequences.cpp).
struct SequenceTimeline {
  std::string attachment;
  TJSONArray* keys = nullptr;
  std::string where;  // where the keys stand, for messages
};
TJSONArray* SlotAttachmentKeys(TJSONDocument& doc, std::string_view slot,
                               TJSONArray* attachmentKeys,
                               const std::vector<SequenceTimeline>& sequenceTimelines,
                               const Setup& setup, double duration, std::string_view where);

// How the stage's keys reach the text: in the 3.8 form, or written by the
// stage that follows (next), which counts in warnings.
class KeyWriter {
 public:
  // uncounted: where the texts of short timelines gather before they are
  // spent from budget together (see Uncounted), or null to spend each.
  KeyWriter(const AnimationStage* next, RollbackWarnings& warnings,
            limits::OutputBudget* budget = nullptr, std::uint64_t* uncounted = nullptr)
      : next_(next), warnings_(&warnings), budget_(budget), uncounted_(uncounted) {}
  // Appends the key's text to out.
  void Write(const KeyParts& key, std::string& out) const;
  // What the keys' texts count against (null: nothing).
  limits::OutputBudget* Budget() const { return budget_; }
  // Bytes of short timelines' texts made but not yet spent from the budget
  // (null when each is spent at once). Every spending from one thread of a
  // shared budget makes the other threads' caches give up its counter: a
  // file of many small animations spent a tenth of its time there. These
  // count as spent: they are spent first whenever anything else is, and
  // spent at once where they would pass what is left.
  std::uint64_t* Uncounted() const { return uncounted_; }

 private:
  const AnimationStage* next_;
  RollbackWarnings* warnings_;
  limits::OutputBudget* budget_;
  std::uint64_t* uncounted_;
};

// One animation (of that name) to the 3.8 form, built in doc, its keys
// written by keys (from4_animations.cpp), as long as it was in 4.x; where
// names it in messages.
TJSONObject* BuildAnimation(TJSONDocument& doc, TJSONObject& animation, const Setup& setup,
                            const KeyWriter& keys, std::string_view name, std::string_view where,
                            RollbackWarnings& warnings);

// Adds to warnings the losses of setup.orderLosses that the 4.x animation
// (named name, standing at where) shows: those of a constraint whose mixes
// it holds away from 0 at some time (from4_constraint_keys.cpp). Reads
// only keys that BuildAnimation has read before it.
void AddOrderLosses(TJSONObject& animation, const Setup& setup, std::string_view name,
                    std::string_view where, RollbackWarnings& warnings);

// The animations to the 3.8 form, each then handed to next and kept as its
// output text (from4_stream.cpp).
// next: the stage that follows, or null for none.
void RollbackAnimations(TJSONObject& root, const Setup& setup, RollbackWarnings& warnings,
                        AnimationStage* next, const std::vector<AnimationText>& texts);
// The same animations, converted as they are written.
std::unique_ptr<AnimationStream> StreamAnimations(TJSONObject& root, Setup setup,
                                                  AnimationStage* next,
                                                  const std::vector<AnimationText>& texts);

}  // namespace morvane::from4
