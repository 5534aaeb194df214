// Morvane engine: the update order the 3.x runtimes need for a 4.x
// skeleton's constraints. A constraint below another that comes later is
// undone by the 3.x runtimes, so the later one is put first; what that
// changes where the later one moves its bones is named in the warnings.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rollback_internal.h"
#include "rollback_limits.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

namespace {

// ---- The update order ------------------------------------------------------------
//
// Both runtimes sort each constraint in its order: its target and bones,
// then itself, then they mark the descendants of its bones (not the bones
// themselves) to be updated again after it. 4.x updates a bone from its
// applied pose, which every constraint writes its result into; 3.8 (and
// 3.7 to 3.5) from its local pose. A constraint C1 with a bone among those
// a later constraint C2 has updated again is so undone in 3.8, whatever
// C2's mixes. With C2 before C1 both runtimes pose alike while C2 leaves
// its bones in place (its mixes 0).

// Whether a setup mix is away from 0: an absent one takes its default (1,
// or, for a y mix, its x mix, which is looked at on its own); what is no
// number counts as away (the rest of the stage raises for it).
bool SetupMixAway(const TJSONObject& constraint, std::string_view name, bool defaultsToOne) {
  const TJSONValue* value = constraint.GetValue(name);
  if (value == nullptr || value->Kind() == JsonKind::Null) return defaultsToOne;
  if (!value->IsNumber()) return true;
  const std::optional<double> mix = NumberValue(*value);
  return !mix || *mix != 0;
}

// Whether a 4.x constraint's setup mixes move its bones: any of them away
// from 0 (the mixes default to 1; a y mix to its x mix).
bool SetupMixesAway(const TJSONObject& constraint, std::string_view kind) {
  struct Mix {
    std::string_view name;
    bool defaultsToOne;
  };
  static constexpr Mix kIk[] = {{"mix", true}};
  static constexpr Mix kTransform[] = {{"mixRotate", true},  {"mixX", true},
                                       {"mixY", false},      {"mixScaleX", true},
                                       {"mixScaleY", false}, {"mixShearY", true}};
  static constexpr Mix kPath[] = {{"mixRotate", true}, {"mixX", true}, {"mixY", false}};
  const std::span<const Mix> mixes = kind == "ik"          ? std::span<const Mix>(kIk)
                                     : kind == "transform" ? std::span<const Mix>(kTransform)
                                                           : std::span<const Mix>(kPath);
  return std::any_of(mixes.begin(), mixes.end(), [&](const Mix& mix) {
    return SetupMixAway(constraint, mix.name, mix.defaultsToOne);
  });
}

// One constraint as the update order sees it.
struct Updated {
  TJSONObject* object = nullptr;
  double order = 0;
  std::string_view kind;
  std::string name;
  std::vector<std::size_t> bones;  // its bones' indexes, each once, ascending
  bool setupAway = false;
  // A two-bone IK constraint whose setup mix is 0: its child bone's index
  // (else none: all ones).
  std::size_t idleIkChild = ~std::size_t{0};
};

// The bones' parents by index (none: kNoParent), from the root's "bones";
// names: each bone's index.
constexpr std::size_t kNoParent = ~std::size_t{0};
std::vector<std::size_t> BoneParents(TJSONObject& root,
                                     std::map<std::string, std::size_t, std::less<>>& names) {
  std::vector<std::string> parentNames;
  TJSONValue* list = root.GetValue("bones");
  if (list != nullptr && list->IsArray()) {
    auto& bones = static_cast<TJSONArray&>(*list);
    for (std::size_t i = 0; i < bones.Count(); ++i) {
      TJSONValue* item = bones.Items(i);
      const TJSONObject* bone =
          item != nullptr && item->IsObject() ? static_cast<const TJSONObject*>(item) : nullptr;
      const TJSONValue* name = bone != nullptr ? bone->GetValue("name") : nullptr;
      const TJSONValue* parent = bone != nullptr ? bone->GetValue("parent") : nullptr;
      if (name != nullptr && name->Kind() == JsonKind::String)
        names.emplace(static_cast<const TJSONString*>(name)->Text(), parentNames.size());
      parentNames.emplace_back(parent != nullptr && parent->Kind() == JsonKind::String
                                   ? static_cast<const TJSONString*>(parent)->Text()
                                   : std::string_view());
    }
  }
  std::vector<std::size_t> parents(parentNames.size(), kNoParent);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    auto found = parentNames[i].empty() ? names.end() : names.find(parentNames[i]);
    if (found != names.end() && found->second != i) parents[i] = found->second;
  }
  return parents;
}

// The constraints in the 4.x update order: by order, those of one order as
// the file lists them, IK first, then transform, then path.
std::vector<Updated> ReadUpdateOrder(TJSONObject& root,
                                     const std::map<const TJSONObject*, bool>& setupAway,
                                     const std::map<std::string, std::size_t, std::less<>>& names) {
  std::vector<Updated> all;
  for (std::string_view kind : {"ik", "transform", "path"})
    ForEachConstraint(root, kind, [&](TJSONObject& constraint, const std::string& at) {
      Updated u;
      u.object = &constraint;
      u.order = NumberOf(constraint, "order", 0, at);
      u.kind = kind;
      const TJSONValue* name = constraint.GetValue("name");
      if (name != nullptr && name->Kind() == JsonKind::String)
        u.name = static_cast<const TJSONString*>(name)->Text();
      TJSONValue* bones = constraint.GetValue("bones");
      if (bones != nullptr && bones->IsArray()) {
        auto& list = static_cast<TJSONArray&>(*bones);
        for (std::size_t i = 0; i < list.Count(); ++i) {
          const TJSONValue* bone = list.Items(i);
          if (bone == nullptr || bone->Kind() != JsonKind::String) continue;
          auto found = names.find(static_cast<const TJSONString*>(bone)->Text());
          if (found != names.end()) u.bones.push_back(found->second);
        }
      }
      auto away = setupAway.find(&constraint);
      u.setupAway = away != setupAway.end() && away->second;
      if (kind == "ik" && !u.setupAway && u.bones.size() == 2 && u.bones[0] != u.bones[1])
        u.idleIkChild = u.bones[1];
      std::sort(u.bones.begin(), u.bones.end());
      u.bones.erase(std::unique(u.bones.begin(), u.bones.end()), u.bones.end());
      all.push_back(std::move(u));
    });
  std::stable_sort(all.begin(), all.end(),
                   [](const Updated& a, const Updated& b) { return a.order < b.order; });
  return all;
}

// For each bone, the nearest bone above it that a constraint moves (none:
// kNoParent), so that the walk up from a constrained bone passes over the
// bones between. Worked out once per bone, from the root down; in a loop of
// parents (no runtime reads one) each bone's is its parent.
std::vector<std::size_t> OwnedAbove(const std::vector<std::size_t>& parents,
                                    const std::vector<std::vector<std::size_t>>& owners) {
  constexpr std::size_t kUnknown = kNoParent - 1;
  std::vector<std::size_t> nearest(parents.size(), kUnknown);
  std::vector<std::size_t> path;
  for (std::size_t bone = 0; bone < parents.size(); ++bone) {
    // Up to the first bone whose answer is known (or the root), then back
    // down, each bone's answer from its parent's.
    std::size_t at = bone;
    while (at != kNoParent && nearest[at] == kUnknown && path.size() <= parents.size()) {
      path.push_back(at);
      at = parents[at];
    }
    const bool loop = path.size() > parents.size();
    while (!path.empty()) {
      const std::size_t b = path.back();
      path.pop_back();
      const std::size_t parent = parents[b];
      if (parent == kNoParent)
        nearest[b] = kNoParent;
      else if (loop)
        nearest[b] = parent;  // walked bone by bone, once round at most
      else
        nearest[b] = !owners[parent].empty() ? parent : nearest[parent];
    }
  }
  return nearest;
}

// For each constraint (by its place in the update order), the constraints
// that must be updated before it, ascending: C2 before C1 where a bone of
// C1 lies below a bone of C2 and is not one of C2's own, or is the child of
// C2, a two-bone IK at rest.
std::vector<std::vector<std::size_t>> MustComeBefore(const std::vector<Updated>& all,
                                                     const std::vector<std::size_t>& parents) {
  std::vector<std::vector<std::size_t>> owners(parents.size());
  for (std::size_t c = 0; c < all.size(); ++c)
    for (std::size_t bone : all[c].bones) owners[bone].push_back(c);
  const std::vector<std::size_t> ownedAbove = OwnedAbove(parents, owners);
  std::vector<std::vector<std::size_t>> before(all.size());
  // The constraint whose walk up last passed each bone, and the bone it
  // started from: a walk from another of its bones that the same
  // constraints hold stops there, the rest above walked already alike, so
  // that a constraint on a long chain does not walk it once per bone.
  struct Walked {
    std::size_t by = kNoParent, from = kNoParent;
  };
  std::vector<Walked> walked(parents.size());
  std::size_t pairs = 0;
  for (std::size_t c1 = 0; c1 < all.size(); ++c1) {
    for (std::size_t bone : all[c1].bones) {
      const std::vector<std::size_t>& own = owners[bone];
      // Parents form a tree in any file a runtime reads; a loop is walked
      // once round at most.
      std::size_t above = ownedAbove[bone];
      for (std::size_t steps = 0; above != kNoParent && steps < parents.size(); ++steps) {
        Walked& at = walked[above];
        if (at.by == c1 && owners[at.from] == own) break;
        at = {c1, bone};
        for (std::size_t c2 : owners[above]) {
          if (std::binary_search(own.begin(), own.end(), c2)) continue;
          if (++pairs > limits::kMostConstraintPairs)
            limits::Refuse("", "more than " + std::to_string(limits::kMostConstraintPairs) +
                                   " pairs of a constraint and one on a bone above its bones "
                                   "(the limit)");
          before[c1].push_back(c2);
        }
        above = ownedAbove[above];
      }
    }
  }
  // The older runtimes also update a two-bone IK's child from its local
  // pose where its mix is 0 (4.x leaves both bones alone), undoing an
  // earlier constraint on that child; with the IK first, they pose as 4.x
  // does while its mix stays 0. Where its setup mix is not 0 the 4.x order
  // is the one that poses alike, and is kept.
  for (std::size_t c2 = 0; c2 < all.size(); ++c2) {
    if (all[c2].idleIkChild == ~std::size_t{0}) continue;
    for (std::size_t c1 : owners[all[c2].idleIkChild])
      if (c1 != c2) before[c1].push_back(c2);
  }
  for (std::vector<std::size_t>& list : before) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return before;
}

// The strongly connected groups of the "must come before" graph: each
// constraint's group, numbered from 0 (Tarjan's walk, kept on a stack of
// its own so that a long chain does not run the thread's stack out).
std::vector<std::size_t> Groups(const std::vector<std::vector<std::size_t>>& before) {
  constexpr std::size_t kUnseen = ~std::size_t{0};
  const std::size_t n = before.size();
  std::vector<std::size_t> index(n, kUnseen), low(n, 0), group(n, kUnseen);
  std::vector<bool> held(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // node, next edge
  std::size_t next = 0, groups = 0;
  for (std::size_t start = 0; start < n; ++start) {
    if (index[start] != kUnseen) continue;
    const auto enter = [&](std::size_t v) {
      index[v] = low[v] = next++;
      stack.push_back(v);
      held[v] = true;
      walk.emplace_back(v, 0);
    };
    enter(start);
    while (!walk.empty()) {
      auto& [v, edge] = walk.back();
      if (edge < before[v].size()) {
        const std::size_t w = before[v][edge++];
        if (index[w] == kUnseen)
          enter(w);
        else if (held[w])
          low[v] = std::min(low[v], index[w]);
        continue;
      }
      const std::size_t done = v;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      std::size_t w = kUnseen;
      do {
        w = stack.back();
        stack.pop_back();
        held[w] = false;
        group[w] = groups;
      } while (w != done);
      ++groups;
    }
  }
  return group;
}

// The new update order (places in the 4.x order). Each constraint in the
// 4.x order is placed after every constraint that must come before it and
// is not placed yet, those placed first the same way, in the 4.x order. So
// C2 comes to stand just before C1 rather than C1 being moved after C2:
// moving C1 past the constraints between them would let one of those that
// reads C1's bones read them before C1. A group that must each come before
// another (a cycle) keeps its 4.x order and is placed as one.
std::vector<std::size_t> NewOrder(const std::vector<std::vector<std::size_t>>& before,
                                  const std::vector<std::size_t>& group) {
  const std::size_t n = before.size();
  const std::size_t groups = n == 0 ? 0 : *std::max_element(group.begin(), group.end()) + 1;
  std::vector<std::vector<std::size_t>> members(groups), groupBefore(groups);
  for (std::size_t c = 0; c < n; ++c) {
    members[group[c]].push_back(c);
    for (std::size_t b : before[c])
      if (group[b] != group[c]) groupBefore[group[c]].push_back(b);
  }
  for (std::vector<std::size_t>& list : groupBefore) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> entered(groups, false);
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // group, next constraint before it
  for (std::size_t c = 0; c < n; ++c) {
    if (entered[group[c]]) continue;
    entered[group[c]] = true;
    walk.emplace_back(group[c], 0);
    while (!walk.empty()) {
      auto& [g, next] = walk.back();
      if (next < groupBefore[g].size()) {
        const std::size_t b = group[groupBefore[g][next++]];
        if (!entered[b]) {
          entered[b] = true;
          walk.emplace_back(b, 0);
        }
        continue;
      }
      order.insert(order.end(), members[g].begin(), members[g].end());
      walk.pop_back();
    }
  }
  return order;
}

// The losses of the new order, in the 4.x order of the constraint they
// name first: a cycle's (all of its constraints watched), then each pair
// whose C2 was put before C1 (C2 watched). Those shown in the setup pose
// are added to warnings here, cycles whatever the mixes; the animations
// add theirs as they are converted (AddOrderLosses).
void RecordOrderLosses(const std::vector<Updated>& all,
                       const std::vector<std::vector<std::size_t>>& before,
                       const std::vector<std::size_t>& group, Setup& setup,
                       RollbackWarnings& warnings) {
  std::map<std::size_t, std::size_t> watchedAt;  // constraint -> its entry in setup.watched
  const auto watch = [&](std::size_t c) {
    auto [at, added] = watchedAt.emplace(c, setup.watched.size());
    if (added) setup.watched.push_back({std::string(all[c].kind), all[c].name, all[c].setupAway});
    return at->second;
  };
  std::vector<std::size_t> groupSize(all.size(), 0);
  for (std::size_t g : group) ++groupSize[g];
  std::vector<bool> groupDone(all.size(), false);
  std::vector<NamedLoss> found;
  for (std::size_t c1 = 0; c1 < all.size(); ++c1) {
    if (groupSize[group[c1]] > 1 && !groupDone[group[c1]]) {
      groupDone[group[c1]] = true;
      OrderLoss loss{NamedLoss::Kind::ConstraintCycle, {}, {}};
      bool setupAway = false;
      for (std::size_t c = c1; c < all.size(); ++c) {
        if (group[c] != group[c1]) continue;
        loss.names.push_back(all[c].name);
        loss.watched.push_back(watch(c));
        setupAway = setupAway || all[c].setupAway;
      }
      if (!loss.names.empty()) found.push_back({loss.kind, loss.names, {}, 0, setupAway});
      setup.orderLosses.push_back(std::move(loss));
    }
    // The constraints that must come before c1 but stood after it.
    for (std::size_t c2 : before[c1]) {
      if (c2 < c1 || group[c2] == group[c1]) continue;
      OrderLoss loss{NamedLoss::Kind::ConstraintOrder, {all[c1].name, all[c2].name}, {watch(c2)}};
      if (all[c2].setupAway) found.push_back({loss.kind, loss.names, {}, 0, true});
      setup.orderLosses.push_back(std::move(loss));
    }
  }
  AddNamedLosses(warnings, std::move(found));
}

}  // namespace

// The setup mixes of every constraint object, read before they are renamed
// and the y mixes dropped. Reads what stands and raises for nothing: the
// stage's own walk tells what is wrong, where it is first met.
std::map<const TJSONObject*, bool> ReadSetupMixes(TJSONObject& root) {
  std::map<const TJSONObject*, bool> away;
  for (std::string_view kind : {"ik", "transform", "path"}) {
    TJSONValue* list = root.GetValue(kind);
    if (list == nullptr || !list->IsArray()) continue;
    auto& constraints = static_cast<TJSONArray&>(*list);
    for (std::size_t i = 0; i < constraints.Count(); ++i) {
      TJSONValue* item = constraints.Items(i);
      if (item == nullptr || !item->IsObject()) continue;
      const auto& constraint = static_cast<const TJSONObject&>(*item);
      away[&constraint] = SetupMixesAway(constraint, kind);
    }
  }
  return away;
}

// 3.8 applies the constraint of order 0, 1, ... up to the count, so the
// orders left after physics is dropped are numbered anew: in the new update
// order, which is the 4.x one wherever no constraint must move. An order
// already right is left as it is written.
void OrderConstraints(TJSONObject& root, const std::map<const TJSONObject*, bool>& setupAway,
                      Setup& setup, RollbackWarnings& warnings) {
  std::map<std::string, std::size_t, std::less<>> names;
  const std::vector<std::size_t> parents = BoneParents(root, names);
  const std::vector<Updated> all = ReadUpdateOrder(root, setupAway, names);
  const std::vector<std::vector<std::size_t>> before = MustComeBefore(all, parents);
  const std::vector<std::size_t> group = Groups(before);
  const std::vector<std::size_t> order = NewOrder(before, group);
  RecordOrderLosses(all, before, group, setup, warnings);
  for (std::size_t i = 0; i < order.size(); ++i)
    if (all[order[i]].order != static_cast<double>(i))
      all[order[i]].object->SetValue("order", Number(*root.Document(), static_cast<double>(i)));
}

}  // namespace morvane::from4
