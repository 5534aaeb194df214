// Morvane engine: an animation's length kept where a stage takes keys out.
// Every runtime makes an animation as long as the last key of the timelines
// it reads: when the keys a stage drops (4.x physics and inherit keys, the
// deform keys of an attachment 3.5 cannot read) were the last ones, the
// older runtime plays a shorter animation and a loop restarts early. A
// repeat of a kept timeline's last key at the old length holds the same
// values, so nothing moves, and the length is kept.
#pragma once

#include <string>
#include <string_view>

#include "morvane/json.h"
#include "morvane/rollback.h"

namespace morvane {

// The length of an animation and the time's text as its file wrote it (so
// that a key written with it reads back as the same number).
struct AnimationLength {
  double seconds = 0;
  std::string text;
};

// The largest time of the last keys of the animation's timelines, in the
// 3.8 or the 3.7 form: every array below the animation's sections is a
// timeline (events and draw order too), its keys held as trees or as their
// compact text.
AnimationLength LengthOf(TJSONObject& animation);

// After keys were taken out of an animation that was length.seconds long:
// where it is shorter now, adds at that time a copy of the last key of its
// first timeline in the written order that is neither events (a copy would
// fire it twice) nor draw order. Where it keeps no such timeline, the
// shorter animation is warned about, under name.
void KeepLength(TJSONObject& animation, const AnimationLength& length, std::string_view name,
                RollbackWarnings& warnings);

// In the 4.x form, before KeepLength: takes the curve off every timeline's
// last key (a tree, not compact text) where the animation is shorter than
// length now. 4.x readers never read a last key's curve, but one key
// repeated after it would: its handles, in absolute values, would lift the
// values between the two.
void DropLastCurves4(TJSONObject& animation, const AnimationLength& length);

}  // namespace morvane
