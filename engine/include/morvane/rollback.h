// Morvane engine: rolling a skeleton file back from the 3.8 form to the form
// 3.5 to 3.7 read: skins array to skins object, "path" timelines to "paths",
// and keyframes given back their defaults and four-number curves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/file_form.h"
#include "morvane/parse_error.h"
#include "morvane/skeleton_text.h"

namespace morvane {

enum class RollbackOutcome {
  Written,             // this run wrote the output (or, with a SaveBatch, staged it)
  InputMissing,        // the input names no file: nothing read, nothing written
  NotParsed,           // the text is not one JSON value: nothing written
  AlreadyOlderForm,    // the file states 3.5, 3.6 or 3.7: no rollback needed, nothing written
  UnsupportedVersion,  // the file states 4.0 or later, or below 3.5: nothing written
  AlreadyRolledBack,   // the input is itself a rollback output: nothing written
  OutputExists,  // a file that is no rollback output, or a link, stands at the output: nothing
                 // written
};

// The version a file states in the root's first "skeleton" member, its first
// "spine" member: "3.8.99" or "4.2.22-beta" gives 3.8 or 4.2.
struct SpineVersion {
  int major = 0;
  int minor = 0;
  friend bool operator==(const SpineVersion&, const SpineVersion&) = default;
};

// A loss that a count cannot tell: it names the constraints, bones or
// animations it touches, and where it shows.
struct NamedLoss {
  enum class Kind : std::uint8_t {
    // names: {C1, C2}. The older runtimes update C1's bones again after C2,
    // from their local pose, and lose C1, so C2 was put before C1. That
    // poses as 4.x does while C2 leaves its bones in place; it differs where
    // C2's mixes are away from 0: in the setup pose (inSetupPose) and in
    // the animations listed, which key them so.
    ConstraintOrder,
    // names: the constraints of a cycle (each must come before another), in
    // the 4.x order, which they keep. No order serves them all: one of them
    // loses its result in the older runtimes, so this is given whatever
    // their mixes; inSetupPose and animations as above, where the mixes of
    // any of them are away from 0.
    ConstraintCycle,
    // names: {IK constraint, its child bone}; amount: the child's y. 4.x
    // bends a stretching two-bone chain as if that y were 0, the older
    // runtimes with it: where stretch is on in the setup pose (inSetupPose)
    // and in the animations listed, which key it on.
    IkStretchOffset,
    // names: {animation}; amount: its 4.x duration, shorter: what it is now.
    // The dropped timelines held its last keys, and it keeps no timeline
    // that could carry a key to hold its length.
    ShorterAnimation,
    // names: {IK constraint, a bone at or above the one whose world matrix
    // it inverts}. That bone's scale comes near 0 (setup or keys): 4.1 and
    // 4.2 then take the inverse as 0, 4.0 divides by the determinant, so
    // the chain bends elsewhere while it is so. (The 4.1 -> 4.0 stage's
    // only: the command's rows for it come when that stage is routed.)
    IkNearSingular,
  };
  Kind kind = Kind::ConstraintOrder;
  std::vector<std::string> names{};
  std::vector<std::string> animations{};
  // Animations beyond the first kMostListedAnimations, counted, not named:
  // a line names five at most, and a file of many pairs and animations
  // would otherwise hold every name once per pair.
  std::size_t unlistedAnimations = 0;
  static constexpr std::size_t kMostListedAnimations = 20;
  bool inSetupPose = false;
  double amount = 0;
  double shorter = 0;
  friend bool operator==(const NamedLoss&, const NamedLoss&) = default;
};

// Data the older form cannot hold, counted while the file is rolled back.
// The file is still written, each in its closest form; a caller tells the
// user.
struct RollbackWarnings {
  // 4.x data that 3.8 cannot hold.
  std::size_t xyMixes = 0;  // transform and path constraints whose x and y mixes differ (x is kept)
  std::size_t physics = 0;  // physics constraints (dropped with their keys)
  std::size_t inheritTimelines = 0;  // bones' inherit timelines (the setup mode is kept)
  std::size_t proportionalSpacing =
      0;                           // path constraints whose proportional spacing becomes percent
  std::size_t uniformStretch = 0;  // two-bone IK constraints that stretch uniformly
  // 4.2 data that 4.1 and 4.0 pose otherwise (kept, counted): local
  // absolute transform constraints whose rotation or shear offset to the
  // target passes half a turn while their mix lies between 0 and 1 (or is
  // keyed): 4.1 and 4.0 turn the short way round, 4.2 the way written.
  std::size_t localRotationWrap = 0;
  // Transform constraints whose only mix away from 0 is mixScaleY, in the
  // setup or a key: 4.0 passes over such a constraint (it checks mixScaleX
  // twice), 4.1 and 4.2 scale the bones.
  std::size_t scaleYOnlyMix = 0;
  // 3.8 data that 3.5 to 3.7 cannot hold.
  std::size_t skinBones = 0;        // bones marked "skin": true
  std::size_t skinConstraints = 0;  // IK, transform and path constraints marked "skin": true
  std::size_t skinLists = 0;        // skins holding "bones", "ik", "transform" or "path" lists
  std::size_t ikSoftness = 0;       // IK constraints and IK keys with a "softness" other than 0
  // 3.7 data that 3.6 and 3.5 ignore (the --to 3.6 and 3.5 targets).
  std::size_t ikStretch = 0;   // IK constraints and IK keys that compress or stretch
  std::size_t eventAudio = 0;  // events with an audio file
  // Path constraints whose pose 3.6 and 3.5 compute otherwise: percent
  // spacing under chainScale, or rotation, which takes the tangent at the
  // path's start otherwise.
  std::size_t pathSolver = 0;
  // 3.6 data that 3.5 cannot read (the --to 3.5 target): taken out.
  std::size_t twoColorTimelines = 0;    // two-colour timelines made colour timelines (dark lost)
  std::size_t darkSlots = 0;            // slots whose dark colour was removed
  std::size_t clippingAttachments = 0;  // clipping attachments removed, with their keys
  std::size_t pointAttachments = 0;     // point attachments removed, with their keys
  // Transform constraints marked "local" or "relative": 3.5 knows only
  // absolute world ones and applies them so (kept, counted).
  std::size_t transformModes = 0;
  // The losses that name what they touch, each (kind and names) once, in
  // the order they were first found.
  std::vector<NamedLoss> named{};
  bool Any() const {
    if (!named.empty()) return true;
    return xyMixes + physics + inheritTimelines + proportionalSpacing + uniformStretch +
               localRotationWrap + scaleYOnlyMix + skinBones + skinConstraints + skinLists +
               ikSoftness + ikStretch + eventAudio + pathSolver + twoColorTimelines + darkSlots +
               clippingAttachments + pointAttachments + transformModes >
           0;
  }
  friend bool operator==(const RollbackWarnings&, const RollbackWarnings&) = default;
};

// The form an output takes: what the 3.7 runtime reads (the default; 3.6
// reads it too, ignoring what 3.7 added), what the 3.8 runtime reads (for
// 4.x files), the 3.7 form with what 3.6 ignores warned about, or the 3.7
// form with what 3.5 cannot read taken out. 3.6 and 3.5 keep the 3.7 form's
// skins object.
enum class RollbackTarget : std::uint8_t { Spine37, Spine38, Spine36, Spine35 };
// What an output's name carries before its extension: hero37.json,
// hero38.json, hero36.json, hero35.json (the route table's suffix, route.h).
std::string_view OutputSuffix(RollbackTarget target);

struct RollbackResult {
  RollbackOutcome outcome = RollbackOutcome::InputMissing;
  // Why and where the text is not JSON; set for NotParsed.
  std::optional<ParseError> parseError;
  // The version the file states, when it states one that reads as a version.
  std::optional<SpineVersion> version;
  RollbackWarnings warnings;
  // The size of the input file in bytes (0 when it was not read).
  std::uint64_t bytesRead = 0;
  // With a SaveBatch: the ticket of the staged output (see SaveBatch::Commit).
  std::optional<std::size_t> ticket;
  // OutputExists for a symbolic link at the output (its last part): where
  // the link points. A link is never written through; unless told to
  // replace any output, it is left as it is.
  std::optional<std::string> outputLink;
  // The input's form (by its name) and the output's (as the options and
  // the target gave it).
  FileForm inputForm = FileForm::Json;
  FileForm outputForm = FileForm::Json;
  bool Written() const { return outcome == RollbackOutcome::Written; }
};

// What stands at a path an output is to be written to.
enum class ExistingFile {
  None,            // no regular file
  RollbackOutput,  // a rollback output: it may be replaced
  Other,           // any other file, also one that cannot be read
};
// Reads the file once, when there is one (of a .skel or .skel.bytes path,
// only its header: ours when it carries our mark). Raises EFCreateError when a file
// stands there that cannot be read (another program holds it): it could not
// be replaced either.
ExistingFile ExamineExisting(const std::string& path,
                             RollbackTarget target = RollbackTarget::Spine37);

struct RollbackOptions {
  // Replace a file at the output that is no rollback output, or a link (the
  // link itself; the file it points to is left as it is). Without it such a
  // file is left alone and the outcome is OutputExists.
  bool replaceAnyOutput = false;
  RollbackTarget target = RollbackTarget::Spine37;
  // With the 3.7, 3.6 or 3.5 target, state "3.7.94", "3.6.53" or "3.5.51"
  // (the last editor of each) in the output's "spine", for engine loaders
  // that pick a runtime by it; without it the label passes through.
  bool relabel = false;
  // The output's form; none: the input's, but JSON for a .skel rolled back
  // to a target that has no binary form (3.6, 3.5).
  std::optional<FileForm> outputForm;
};

// Rolls the file at input back and writes the result to output. Raises the
// errors of reading, the object cast, the skins, the keyframes and writing;
// on every failure nothing is written and an existing output stays as it was.
// A file that states a version other than 3.8 is not rolled back (outcome
// AlreadyOlderForm or UnsupportedVersion), nor is a rollback output
// (AlreadyRolledBack), which the bytes read for the rollback tell. An
// existing output is read before it is replaced: one that is no rollback
// output, or a link, is kept (OutputExists) unless the options say
// otherwise. An output absent then is put in place only where nothing
// stands yet, and one of ours only if it is still the file read (same file,
// size and time written); another program's file saved there meanwhile
// makes the outcome OutputExists as well. An input named .skel or
// .skel.bytes is a binary skeleton (3.7 to 4.2; EBinaryError for bytes its
// runtime would not read), and options.outputForm Skel writes the target's
// binary form (std::invalid_argument for 3.6 and 3.5, which have none).
RollbackResult RollbackJsonFile(const std::string& input, const std::string& output,
                                const RollbackOptions& options = {});
// The same, but the output is only staged in the batch (Written then means
// staged, with result.ticket set): it is put in place when the batch
// commits, under the same rule; a file saved there meanwhile makes its
// ticket's outcome EOutputTaken.
RollbackResult StageRollback(const std::string& input, const std::string& output, SaveBatch& batch,
                             const RollbackOptions& options = {});
// The same, but the output file's bytes are given back rather than written
// (empty unless the outcome is Written); there is no output file to check.
std::string RollbackFileToBytes(const std::string& input, RollbackResult& result,
                                const RollbackOptions& options = {});

}  // namespace morvane
