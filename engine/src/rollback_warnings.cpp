// Morvane engine: adding up what the rollback could not carry over, from
// the stages and from the threads that convert the animations.
#include <algorithm>
#include <utility>

#include "rollback_internal.h"

namespace morvane {

void AddNamedLoss(RollbackWarnings& to, NamedLoss loss) {
  auto same = std::find_if(to.named.begin(), to.named.end(), [&](const NamedLoss& had) {
    return had.kind == loss.kind && had.names == loss.names;
  });
  if (same == to.named.end()) {
    to.named.push_back(std::move(loss));
    return;
  }
  same->inSetupPose = same->inSetupPose || loss.inSetupPose;
  for (std::string& animation : loss.animations)
    if (std::find(same->animations.begin(), same->animations.end(), animation) ==
        same->animations.end())
      same->animations.push_back(std::move(animation));
}

void AddWarnings(RollbackWarnings& to, const RollbackWarnings& from) {
  to.xyMixes += from.xyMixes;
  to.physics += from.physics;
  to.inheritTimelines += from.inheritTimelines;
  to.proportionalSpacing += from.proportionalSpacing;
  to.uniformStretch += from.uniformStretch;
  to.skinBones += from.skinBones;
  to.skinConstraints += from.skinConstraints;
  to.skinLists += from.skinLists;
  to.ikSoftness += from.ikSoftness;
  to.ikStretch += from.ikStretch;
  to.eventAudio += from.eventAudio;
  to.pathSolver += from.pathSolver;
  to.twoColorTimelines += from.twoColorTimelines;
  to.darkSlots += from.darkSlots;
  to.clippingAttachments += from.clippingAttachments;
  to.pointAttachments += from.pointAttachments;
  to.transformModes += from.transformModes;
  for (const NamedLoss& loss : from.named) AddNamedLoss(to, loss);
}

}  // namespace morvane
