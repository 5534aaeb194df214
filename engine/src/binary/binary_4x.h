// Morvane engine: what the 4.0, 4.1 and 4.2 binary readers and writers
// share: the forms' own numbers for enums and timeline types, and the names
// the JSON form gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binary/skel.h"

namespace morvane::binary::bin4x {

// The JSON names of each enum, in the order of the numbers the binary form
// stores (as the runtimes' enums declare them).
inline constexpr std::string_view kInherit[] = {
    "normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
inline constexpr std::string_view kBlend[] = {"normal", "additive", "multiply", "screen"};
inline constexpr std::string_view kPositionMode[] = {"fixed", "percent"};
inline constexpr std::string_view kSpacingMode[] = {"length", "fixed", "percent", "proportional"};
inline constexpr std::string_view kRotateMode[] = {"tangent", "chain", "chainScale"};
inline constexpr std::string_view kSequenceMode[] = {
    "hold", "once", "loop", "pingpong", "onceReverse", "loopReverse", "pingpongReverse"};
inline constexpr std::string_view kAttachmentType[] = {
    "region", "boundingbox", "mesh", "linkedmesh", "path", "point", "clipping"};

// Slot, bone, path and physics timeline types, and the curve bytes.
enum SlotTimeline : std::uint8_t { kAttachment, kRgba, kRgb, kRgba2, kRgb2, kAlpha };
inline constexpr std::string_view kSlotTimeline[] = {"attachment", "rgba", "rgb",
                                                     "rgba2",      "rgb2", "alpha"};
inline constexpr std::string_view kBoneTimeline[] = {
    "rotate", "translate", "translatex", "translatey", "scale",  "scalex",
    "scaley", "shear",     "shearx",     "sheary",     "inherit"};
inline constexpr std::uint8_t kBoneInherit = 10;
inline constexpr std::string_view kPathTimeline[] = {"position", "spacing", "mix"};
// 4.2 numbers its physics timelines with a gap at 3.
inline constexpr std::string_view kPhysicsTimeline[] = {
    "inertia", "strength", "damping", "", "mass", "wind", "gravity", "mix", "reset"};
inline constexpr std::uint8_t kPhysicsReset = 8;
inline constexpr std::uint8_t kCurveLinear = 0, kCurveStepped = 1, kCurveBezier = 2;

// One value channel of a curve timeline's keys: its JSON name and the value
// the JSON reader takes when the key leaves it out. sameAs: the channel
// whose value is the default instead (a transform key's mixY is its mixX).
struct Channel {
  std::string_view name;
  float fallback = 0;
  int sameAs = -1;
};

// The case-sensitive index of name in names, none when it is not there. The
// runtimes' JSON readers take an enum name with its first letter in either
// case ("Normal" and "normal"), so that is accepted too.
template <std::size_t N>
std::optional<std::size_t> IndexOf(const std::string_view (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view n = names[i];
    if (n.empty() || n.size() != name.size()) continue;
    if (n.substr(1) == name.substr(1) &&
        (n[0] == name[0] || (name[0] >= 'A' && name[0] <= 'Z' && n[0] == name[0] + ('a' - 'A'))))
      return i;
  }
  return std::nullopt;
}

// The colour a bounding box, path, point or clipping attachment has when
// the tree gives none: the runtime classes' own (as near as bytes come).
inline std::uint32_t EditorColour(std::uint8_t type) {
  return type == 5 ? 0x61f000ff : type == 6 ? 0x3a3aceff : 0xffffffff;
}

// The 4.x JSON's hash: the 8 header bytes in base64 without padding.
std::string HashText(std::string_view bytes);
// The 8 bytes back; none when the text does not decode to exactly 8.
std::optional<std::string> HashBytes(std::string_view text);

// Whether form has what came with 4.1 (sequences) and 4.2 (physics,
// inherit timelines, the flag bytes).
inline bool Has41(Form form) { return form != Form::Spine40; }
inline bool Has42(Form form) { return form == Form::Spine42; }

}  // namespace morvane::binary::bin4x
