// Morvane engine: the 3.7 -> 3.6 stage, on a root in the 3.7 form (skins
// object, "paths", four-number curves). 3.6 reads that form in every field
// and ignores what 3.7 added, so the stage only counts what that changes:
// IK that compresses or stretches, events' audio, path constraints that
// 3.6 poses otherwise.
#include <string_view>

#include "rollback_internal.h"
#include "stages/to36.h"

namespace morvane {

namespace {

// IK that compresses or stretches (uniform only matters with one of them).
bool IkStretches(const TJSONObject& ik) {
  return IsTrue(ik.GetValue("compress")) || IsTrue(ik.GetValue("stretch"));
}

// Path constraints that 3.6 and 3.5 pose otherwise: percent spacing under
// chainScale scales the spaces by the bones' lengths there, and a bone at
// the path's start takes its tangent a little way along the curve.
bool PathSolvedOtherwise(const TJSONObject& path) {
  if (IsText(path.GetValue("spacingMode"), "percent") &&
      IsText(path.GetValue("rotateMode"), "chainScale"))
    return true;
  const TJSONValue* rotateMix = path.GetValue("rotateMix");
  const bool turns = rotateMix == nullptr || IsNonZeroNumber(rotateMix);
  return turns && !IsNonZeroNumber(path.GetValue("position"));
}

}  // namespace

void RollbackTo36(TJSONObject& root, RollbackWarnings& warnings) {
  if (TJSONArray* ik = ArrayOf(root.GetValue("ik"))) {
    for (std::size_t i = 0; i < ik->Count(); ++i) {
      if (const TJSONObject* c = ObjectOf(ik->Items(i)); c != nullptr && IkStretches(*c))
        ++warnings.ikStretch;
    }
  }
  if (TJSONObject* events = ObjectOf(root.GetValue("events"))) {
    for (std::size_t i = 0; i < events->Count(); ++i) {
      const TJSONObject* event = ObjectOf(events->GetPair(i).JsonValue());
      const TJSONValue* audio = event != nullptr ? event->GetValue("audio") : nullptr;
      if (audio != nullptr && audio->Kind() == JsonKind::String &&
          !static_cast<const TJSONString*>(audio)->Text().empty())
        ++warnings.eventAudio;
    }
  }
  if (TJSONArray* paths = ArrayOf(root.GetValue("path"))) {
    for (std::size_t i = 0; i < paths->Count(); ++i) {
      if (const TJSONObject* c = ObjectOf(paths->Items(i)); c != nullptr && PathSolvedOtherwise(*c))
        ++warnings.pathSolver;
    }
  }
  TJSONObject* animations = ObjectOf(root.GetValue("animations"));
  if (animations == nullptr) return;
  for (std::size_t a = 0; a < animations->Count(); ++a) {
    const TJSONObject* animation = ObjectOf(animations->GetPair(a).JsonValue());
    TJSONObject* ikKeys = animation != nullptr ? ObjectOf(animation->GetValue("ik")) : nullptr;
    if (ikKeys == nullptr) continue;
    for (std::size_t t = 0; t < ikKeys->Count(); ++t) {
      TJSONArray* keys = ArrayOf(ikKeys->GetPair(t).JsonValue());
      for (std::size_t k = 0; keys != nullptr && k < keys->Count(); ++k) {
        if (const TJSONObject* key = ObjectOf(keys->Items(k)); key != nullptr && IkStretches(*key))
          ++warnings.ikStretch;
      }
    }
  }
}

}  // namespace morvane
