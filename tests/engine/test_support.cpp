/*
 * Gives the engine tests readable failure output for rollback results, and shortcuts that take
 * JSON text through a parse, and optionally a rollback step, back to text. The rolling helpers
 * edit the parsed tree in place and serialize the same root, so the document pointer has to stay
 * in scope until ToJSON has run.
 */
#include "test_support.h"

#include <algorithm>
#include <random>
#include <system_error>

#include "rollback_internal.h"
#include "stages/to37/to37.h"

namespace morvane {

std::ostream& operator<<(std::ostream& os, RollbackOutcome outcome) {
  switch (outcome) {
    case RollbackOutcome::Written: return os << "Written";
    case RollbackOutcome::InputMissing: return os << "InputMissing";
    case RollbackOutcome::NotParsed: return os << "NotParsed";
    case RollbackOutcome::AlreadyOlderForm: return os << "AlreadyOlderForm";
    case RollbackOutcome::UnsupportedVersion: return os << "UnsupportedVersion";
    case RollbackOutcome::AlreadyRolledBack: return os << "AlreadyRolledBack";
    case RollbackOutcome::OutputExists: return os << "OutputExists";
  }
  // Reached only by a value matching no case above, such as a cast integer: 42 prints as
  // RollbackOutcome(42).
  return os << "RollbackOutcome(" << static_cast<int>(outcome) << ")";
}

std::ostream& operator<<(std::ostream& os, const SpineVersion& version) {
  return os << version.major << '.' << version.minor;
}

std::ostream& operator<<(std::ostream& os, const RollbackWarnings& w) {
  return os << "{xyMixes " << w.xyMixes << ", physics " << w.physics << ", inheritTimelines "
            << w.inheritTimelines << ", proportionalSpacing " << w.proportionalSpacing
            << ", uniformStretch " << w.uniformStretch << ", localRotationWrap "
            << w.localRotationWrap << ", skinBones " << w.skinBones << ", skinConstraints "
            << w.skinConstraints << ", skinLists " << w.skinLists << ", ikSoftness " << w.ikSoftness
            << ", ikStretch " << w.ikStretch << ", eventAudio " << w.eventAudio << ", pathSolver "
            << w.pathSolver << ", twoColorTimelines " << w.twoColorTimelines << ", darkSlots "
            << w.darkSlots << ", clippingAttachments " << w.clippingAttachments
            << ", pointAttachments " << w.pointAttachments << ", transformModes "
            << w.transformModes << "}";
}

}  // namespace morvane

namespace morvane::testing {

namespace fs = std::filesystem;

std::string FixturePath(std::string_view name) {
  // Pass a relative name: with an absolute one, the path operator drops the fixtures folder.
  return (fs::path(MORVANE_FIXTURES) / name).string();
}

std::string ReadFixture(std::string_view name) { return ReadBytes(FixturePath(name)); }

TJSONDocumentPtr MustParse(std::string text) {
  // The parser takes text by move, so the failure message needs its own copy.
  std::string shown = text;
  auto doc = ParseJSONValue(std::move(text));
  // ADD_FAILURE does not stop the test, so the null document still reaches the caller, which must
  // check it.
  if (!doc) ADD_FAILURE() << "refused: " << shown;
  return doc;
}

// Unlike MustParse, a refusal here is an ordinary result and does not fail the test by itself.
std::string Reformat(std::string text) {
  auto doc = ParseJSONValue(std::move(text));
  return doc ? doc->Root()->ToJSON() : "<refused>";
}

std::string RollSkeleton(std::string text) {
  auto doc = MustParse(std::move(text));
  if (!doc) return "<refused>";
  TJSONObject* root = AsObject(doc->Root());
  // Needed for the call but dropped afterwards, so warning counts can't be checked through this
  // helper.
  RollbackWarnings warnings;
  RollbackTo37(*root, warnings);
  return root->ToJSON();
}

std::string RollKeyframe(std::string keyframe, std::string_view timeline) {
  auto doc = MustParse(std::move(keyframe));
  if (!doc) return "<refused>";
  TJSONObject* object = AsObject(doc->Root());
  // The keyframe is the whole document here, so the caller has to name the timeline it belongs to.
  RollbackKeyframe(*object, timeline);
  return object->ToJSON();
}

}  // namespace morvane::testing
