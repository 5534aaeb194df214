// Morvane engine: what the 3.7 and 3.8 binary reader and writer share: the
// numbers the file gives each mode, type and timeline, and the JSON names
// they stand for.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::binary::form3x {

// In the order of the numbers the file holds.
inline constexpr std::string_view kTransformModes[] = {
    "normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"};
inline constexpr std::string_view kBlendModes[] = {"normal", "additive", "multiply", "screen"};
inline constexpr std::string_view kPositionModes[] = {"fixed", "percent"};
inline constexpr std::string_view kSpacingModes[] = {"length", "fixed", "percent"};
inline constexpr std::string_view kRotateModes[] = {"tangent", "chain", "chainScale"};
inline constexpr std::string_view kAttachmentTypes[] = {
    "region", "boundingbox", "mesh", "linkedmesh", "path", "point", "clipping"};
enum AttachmentType : std::uint8_t {
  kRegion,
  kBoundingBox,
  kMesh,
  kLinkedMesh,
  kPath,
  kPoint,
  kClipping
};

inline constexpr std::string_view kSlotTimelines[] = {"attachment", "color", "twoColor"};
inline constexpr std::string_view kBoneTimelines[] = {"rotate", "translate", "scale", "shear"};
inline constexpr std::string_view kPathTimelines[] = {"position", "spacing", "mix"};
enum Timeline : std::uint8_t {
  kSlotAttachment = 0,
  kSlotColour = 1,
  kSlotTwoColour = 2,
  kBoneRotate = 0,
  kBoneTranslate = 1,
  kBoneScale = 2,
  kBoneShear = 3,
  kPathPosition = 0,
  kPathSpacing = 1,
  kPathMix = 2,
};

enum Curve : std::uint8_t { kLinear, kStepped, kBezier };

// The colours a file holds where the JSON form leaves "color" out: the
// editor's bone colour (no 3.x JSON reader takes one), and the
// attachments' colours as the 3.8 runtime's defaults give them in 8 bits a
// channel (0.38 * 255 is 96, 0x60).
inline constexpr std::uint32_t kBoneColour = 0x9b9b9bff;
inline constexpr std::uint32_t kPointColour = 0x60ef00ff;
inline constexpr std::uint32_t kClippingColour = 0x3a3acdff;
inline constexpr std::uint32_t kWhite = 0xffffffff;

}  // namespace morvane::binary::form3x
