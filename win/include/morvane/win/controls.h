// Morvane Windows window: the window's controls as the shared design gives
// them: identifier, window class, style, text in both languages, place at
// 96 DPI and font, in the order they are created; and the radio button of
// each target.
#pragma once

#include <iterator>
#include <span>

#include "morvane/command/language.h"
#include "morvane/command/window_design.h"
#include "morvane/win/win32.h"

namespace morvane::win {

// Control identifiers (GetDlgCtrlID), in the order the controls are created.
inline constexpr int kStartButtonId = 101;   // the start button
inline constexpr int kBrowseButtonId = 102;  // the browse button, "..."
inline constexpr int kHint1Id = 103;         // the first hint line
inline constexpr int kHint2Id = 104;         // the second hint line
inline constexpr int kPathLabelId = 105;     // the caption above the path field
inline constexpr int kPathEditId = 106;      // the read-only path field
inline constexpr int kTargetLabelId = 107;   // the caption of the target choice
// The radio buttons, one per target of command::design::kTargets, in its order.
inline constexpr int kTarget37Id = 108;
inline constexpr int kTarget38Id = 109;
inline constexpr int kTarget36Id = 110;
inline constexpr int kTarget35Id = 111;
inline constexpr int kTargetIds[] = {kTarget37Id, kTarget38Id, kTarget36Id, kTarget35Id};
static_assert(std::size(kTargetIds) == std::size(command::design::kTargets));

enum class ControlKind { SpeedButton, Label, Hint, PathField, TargetButton };

struct ControlDesign {
  int id;
  ControlKind kind;
  command::Text text;
  command::design::Bounds bounds;
};

// Every control, in the order it is created.
std::span<const ControlDesign> Controls();
// Where each control stands at 96 DPI; none for an unknown identifier.
const command::design::Bounds* DesignBounds(int id);

// The window class and style a control is created with.
const wchar_t* ClassOf(ControlKind kind);
DWORD StyleOf(ControlKind kind);

}  // namespace morvane::win
