// Morvane Windows window: the table of the window's controls.
#include "morvane/win/controls.h"

#include <array>

namespace morvane::win {

namespace {

namespace design = command::design;

// Braces fill ControlDesign in its field order: id, kind, text, bounds. The text is taken over
// with both its languages; CreateControls picks one of them when it makes the control.
constexpr ControlDesign Of(int id, ControlKind kind, const design::Item& item) {
  return {id, kind, item.text, item.bounds};
}

// One index reads both kTargetIds and design::kTargets, so the two arrays must keep the same
// order. The setting stands for both languages, so the button reads the same in either.
constexpr ControlDesign TargetButton(std::size_t index) {
  const design::TargetItem& item = design::kTargets[index];
  return {kTargetIds[index], ControlKind::TargetButton, {item.setting, item.setting}, item.bounds};
}

constexpr std::array kControls = {
    Of(kStartButtonId, ControlKind::SpeedButton, design::kStartButton),
    Of(kBrowseButtonId, ControlKind::SpeedButton, design::kBrowseButton),
    Of(kHint1Id, ControlKind::Hint, design::kHint1),
    Of(kHint2Id, ControlKind::Hint, design::kHint2),
    Of(kPathLabelId, ControlKind::Label, design::kPathLabel),
    Of(kPathEditId, ControlKind::PathField, design::kPathField),
    Of(kTargetLabelId, ControlKind::Label, design::kTargetLabel),
    TargetButton(0),
    TargetButton(1),
    TargetButton(2),
    TargetButton(3),
};
// A fifth target without its own row stops the build here instead of leaving the window without a
// button for it.
static_assert(std::size(design::kTargets) == 4, "one TargetButton row per target");

}  // namespace

std::span<const ControlDesign> Controls() { return kControls; }

// The pointer leads into the constant table, so it stays valid for the whole run; an id without a
// row gives nullptr.
const design::Bounds* DesignBounds(int id) {
  for (const ControlDesign& control : kControls) {
    if (control.id == id) {
      return &control.bounds;
    }
  }
  return nullptr;
}

const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::Hint: return L"STATIC";
    case ControlKind::PathField: return L"EDIT";
    case ControlKind::SpeedButton:
    case ControlKind::TargetButton: break;
  }
  return L"BUTTON";
}

DWORD StyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::SpeedButton: return WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    case ControlKind::Label:
    case ControlKind::Hint: return WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    case ControlKind::PathField:
      // Read-only keeps typing out while the window itself can still set the text with
      // SetWindowTextW.
      return WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY |
             ES_LEFT;
    // Checked by the window itself, not by the button.
    case ControlKind::TargetButton: break;
  }
  return WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON;
}

}  // namespace morvane::win
