// Morvane engine: how one stage hands a skeleton's animations to the stage
// that follows, one at a time, so that neither walks them all as a tree.
// The 4.x -> 3.8 stage hands them over; the 3.8 -> 3.7 stage takes them.
#pragma once

#include <cstddef>
#include <string>

#include "morvane/json.h"
#include "morvane/rollback.h"
#include "stages/key_parts.h"

namespace morvane {

// A stage that follows, done on each animation in the 3.8 form before it is
// written, so that it need not walk the animations again. Begin comes
// first, with how many animations there are; Animation may then be called
// from several threads at once, each time with an animation of its own and
// its place among them (0, 1, ...).
//
// The timelines' keys, most of a large file, are not built as trees: the
// stage writes each key's text itself (WriteKey, from any thread), and the
// animation holds those keys as text, in their final form.
class AnimationStage {
 public:
  virtual ~AnimationStage() = default;
  virtual void Begin(std::size_t count) = 0;
  virtual void Animation(TJSONObject& animation, std::size_t index) = 0;
  virtual void WriteKey(const KeyParts& key, std::string& out,
                        RollbackWarnings& warnings) const = 0;
};

}  // namespace morvane
