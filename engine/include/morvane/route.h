// Morvane engine: the route table. Everything a target decides (its name,
// its outputs' suffix, the label --relabel writes, the skins form, whether
// 4.x animations are converted as they are written) stands in one row per
// target, and RouteFor gives the steps a file of a stated version passes
// through to reach a target, or why it passes through none. The command
// line, the windows and the engine's stages all ask here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "morvane/rollback.h"

namespace morvane {

// How an output holds its skins: the 3.8 array, or the object 3.5 to 3.7
// read.
enum class SkinsForm : std::uint8_t { Array, Object };

struct TargetRow {
  RollbackTarget target;
  std::string_view name;    // as the user types and reads it: "3.7"
  std::string_view suffix;  // put before an output's extension: hero37.json
  // What --relabel states in the output's "spine": the last editor of the
  // target's line. Empty for 3.8, whose outputs state 3.8 already.
  std::string_view label;
  SkinsForm skins;
  // Whether a 4.x file's animations are converted as the output is written
  // (and a 3.8 file's keyframes as they are read). The 3.6 and 3.5 steps
  // work on the whole tree.
  bool streams;
  // Whether the target's runtimes read a binary form (.skel) that the
  // rollback writes; the others are given JSON.
  bool binary;
  int major;
  int minor;
};

// In the order the choices are offered: 3.7, the default, first.
inline constexpr std::array<TargetRow, 4> kTargetRows{{
    {RollbackTarget::Spine37, "3.7", "37", "3.7.94", SkinsForm::Object, true, true, 3, 7},
    {RollbackTarget::Spine38, "3.8", "38", "", SkinsForm::Array, true, true, 3, 8},
    {RollbackTarget::Spine36, "3.6", "36", "3.6.53", SkinsForm::Object, false, false, 3, 6},
    {RollbackTarget::Spine35, "3.5", "35", "3.5.51", SkinsForm::Object, false, false, 3, 5},
}};

constexpr std::span<const TargetRow> Targets() { return kTargetRows; }
// The default target's row (the first).
constexpr const TargetRow& DefaultTarget() { return kTargetRows[0]; }
constexpr const TargetRow& RowOf(RollbackTarget target) {
  for (const TargetRow& row : kTargetRows)
    if (row.target == target) return row;
  return kTargetRows[0];
}
// Whether a .skel can be written for the target (its row's binary).
constexpr bool HasBinaryForm(RollbackTarget target) { return RowOf(target).binary; }
// The target a name gives ("3.8"); none for any other text.
std::optional<RollbackTarget> TargetNamed(std::string_view name);

// The 4.x line: the 4.x -> 3.8 step takes its releases 4.0 to
// kNewestMinor4; later ones (4.3 put every constraint in one array) are
// refused.
inline constexpr int kMajor4 = 4;
inline constexpr int kNewestMinor4 = 2;

// Whether a version is of the 4.x line, taken or not (a 4.x skeleton takes
// its atlas along).
constexpr bool IsOfLine4(const SpineVersion& version) { return version.major == kMajor4; }

// Whether a version's major is newer than every target's: no output of
// ours states one.
constexpr bool IsPastEveryTarget(const SpineVersion& version) {
  for (const TargetRow& row : kTargetRows)
    if (version.major <= row.major) return false;
  return true;
}

// One version step of a rollback.
enum class Stage : std::uint8_t {
  From4To38,  // 4.0 to 4.2 -> 3.8
  To37,       // 3.8 -> 3.7
  To36,       // 3.7 -> 3.6: counts what 3.6 ignores, changes nothing
  To35,       // 3.6 -> 3.5: takes out what 3.5 cannot read
};

// The way of a file to a target: the steps it passes through, in order
// (outcome Written), or none, with outcome AlreadyOlderForm (the file is in
// the target's form or an older one already) or UnsupportedVersion (no
// step takes it).
struct Route {
  RollbackOutcome outcome = RollbackOutcome::UnsupportedVersion;
  std::array<Stage, 4> stages{};
  std::size_t count = 0;
  // Whether a 4.x file's animations are converted as the output is
  // written: the route starts with the 4.x step and the target's row
  // streams.
  bool streams = false;

  std::span<const Stage> Stages() const { return {stages.data(), count}; }
  bool Has(Stage stage) const {
    for (std::size_t i = 0; i < count; ++i)
      if (stages[i] == stage) return true;
    return false;
  }
  // Whether the route is the one step given and no other.
  bool Only(Stage stage) const { return count == 1 && stages[0] == stage; }
  // Whether the keyframes are rolled back as the text is parsed: when the
  // 3.8 -> 3.7 step is the whole way (the 4.x step reads the animations
  // its own way, and the steps below 3.7 need the whole tree).
  bool ReadsWhileParsing() const { return Only(Stage::To37); }
};

// The route of a file that states version (none: it states no readable
// version and is taken for 3.8) to target.
Route RouteFor(const std::optional<SpineVersion>& version, RollbackTarget target);

// What a tree read whole shows of its version beside what it states.
struct TreeSigns {
  // The root has a "constraints" member: 4.3 put every constraint in one
  // array, so such a file is no 4.2 one, whatever it states.
  bool constraintsMember = false;
};
// The route of a tree read whole: as RouteFor, but a file that the 4.x
// step would take and that shows a later version's signs is refused.
Route RouteFor(const std::optional<SpineVersion>& version, RollbackTarget target,
               const TreeSigns& signs);

}  // namespace morvane
