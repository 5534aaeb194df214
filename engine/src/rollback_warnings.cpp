// Morvane engine: adding up what the rollback could not carry over, from
// the stages and from the threads that convert the animations.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rollback_internal.h"

namespace morvane {

namespace {

// Takes loss into had, the entry of the same kind and names.
void Merge(NamedLoss& had, NamedLoss& loss) {
  had.inSetupPose = had.inSetupPose || loss.inSetupPose;
  had.unlistedAnimations += loss.unlistedAnimations;
  for (std::string& animation : loss.animations) {
    if (std::find(had.animations.begin(), had.animations.end(), animation) != had.animations.end())
      continue;
    if (had.animations.size() < NamedLoss::kMostListedAnimations)
      had.animations.push_back(std::move(animation));
    else
      ++had.unlistedAnimations;
  }
}

NamedLoss Capped(NamedLoss loss) {
  if (loss.animations.size() > NamedLoss::kMostListedAnimations) {
    loss.unlistedAnimations += loss.animations.size() - NamedLoss::kMostListedAnimations;
    loss.animations.resize(NamedLoss::kMostListedAnimations);
  }
  return loss;
}

// A loss's kind and names as one text, to find it by.
std::string KeyOf(const NamedLoss& loss) {
  std::string key(1, static_cast<char>(loss.kind));
  for (const std::string& name : loss.names) {
    key += std::to_string(name.size());
    key += ':';
    key += name;
  }
  return key;
}

}  // namespace

void AddNamedLoss(RollbackWarnings& to, NamedLoss loss) {
  auto same = std::find_if(to.named.begin(), to.named.end(), [&](const NamedLoss& had) {
    return had.kind == loss.kind && had.names == loss.names;
  });
  if (same == to.named.end())
    to.named.push_back(Capped(std::move(loss)));
  else
    Merge(*same, loss);
}

void AddNamedLosses(RollbackWarnings& to, std::vector<NamedLoss> losses) {
  // A few are looked for one by one; many (a rig's constraint pairs, each
  // animation's) by an index, so that adding them is not quadratic. Each
  // one looked for is looked for among those there and those added before.
  if ((to.named.size() + losses.size()) * losses.size() <= 256) {
    for (NamedLoss& loss : losses) AddNamedLoss(to, std::move(loss));
    return;
  }
  WarningsAdder adder(to);
  for (NamedLoss& loss : losses) adder.Add(std::move(loss));
}

namespace {

// Adds the counts of from to to.
void AddCounts(RollbackWarnings& to, const RollbackWarnings& from) {
  to.xyMixes += from.xyMixes;
  to.physics += from.physics;
  to.inheritTimelines += from.inheritTimelines;
  to.proportionalSpacing += from.proportionalSpacing;
  to.uniformStretch += from.uniformStretch;
  to.localRotationWrap += from.localRotationWrap;
  to.scaleYOnlyMix += from.scaleYOnlyMix;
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
}

}  // namespace

void AddWarnings(RollbackWarnings& to, const RollbackWarnings& from) {
  AddCounts(to, from);
  AddNamedLosses(to, from.named);
}

WarningsAdder::WarningsAdder(RollbackWarnings& to) : to_(to) {
  index_.reserve(to.named.size());
  for (std::size_t i = 0; i < to.named.size(); ++i) index_.emplace(KeyOf(to.named[i]), i);
}

void WarningsAdder::Add(NamedLoss loss) {
  auto [at, added] = index_.emplace(KeyOf(loss), to_.named.size());
  if (added)
    to_.named.push_back(Capped(std::move(loss)));
  else
    Merge(to_.named[at->second], loss);
}

void WarningsAdder::Add(const RollbackWarnings& from) {
  AddCounts(to_, from);
  for (const NamedLoss& loss : from.named) Add(loss);
}

}  // namespace morvane
