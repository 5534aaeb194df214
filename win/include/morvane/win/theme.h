// Morvane Windows window: the "Turquoise Gray" look drawn by the window
// itself. The shared palette as COLORREFs, the two fonts (Tahoma and a
// FangSong face for the hints, with stand-ins), the brushes the controls are
// coloured with, the owner-drawn buttons and the path field's frame.
#pragma once

#include <cstdint>
#include <string>

#include "morvane/command/window_design.h"
#include "morvane/win/dpi.h"
#include "morvane/win/win32.h"

namespace morvane::win {

constexpr COLORREF Hex(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The shared palette (command::design::palette), as GDI takes colours.
namespace palette {
namespace shared = command::design::palette;
inline constexpr COLORREF kWindow = Hex(shared::kWindow.rgb);
inline constexpr COLORREF kText = Hex(shared::kText.rgb);
inline constexpr COLORREF kDisabledText = Hex(shared::kDisabledText.rgb);
inline constexpr COLORREF kEditReadOnly = Hex(shared::kEditReadOnly.rgb);
inline constexpr COLORREF kEditDisabled = Hex(shared::kEditDisabled.rgb);
inline constexpr COLORREF kEditBorder = Hex(shared::kEditBorder.rgb);
inline constexpr COLORREF kAccent = Hex(shared::kAccent.rgb);
inline constexpr COLORREF kDisabledBorder = Hex(shared::kDisabledBorder.rgb);
inline constexpr COLORREF kButtonTop = Hex(shared::kButtonTop.rgb);
inline constexpr COLORREF kButtonBottom = Hex(shared::kButtonBottom.rgb);
inline constexpr COLORREF kButtonBorder = Hex(shared::kButtonBorder.rgb);
inline constexpr COLORREF kHotTop = Hex(shared::kHotTop.rgb);
inline constexpr COLORREF kHotBottom = Hex(shared::kHotBottom.rgb);
inline constexpr COLORREF kPressedTop = Hex(shared::kPressedTop.rgb);
inline constexpr COLORREF kPressedBottom = Hex(shared::kPressedBottom.rgb);
inline constexpr COLORREF kPressedBorder = Hex(shared::kPressedBorder.rgb);
inline constexpr COLORREF kPressedText = Hex(shared::kPressedText.rgb);
inline constexpr COLORREF kButtonDisabled = Hex(shared::kButtonDisabled.rgb);
inline constexpr COLORREF kStartBorder = Hex(shared::kStartBorder.rgb);
}  // namespace palette

// The window's family: Tahoma, or the nearest sans face there is.
const std::wstring& WindowFamily();
// FangSong for the hints, or the nearest Chinese face there is: Kai, then
// Song (Ming), then any face with the Simplified Chinese character set.
const std::wstring& HintFamily();

// How a speed button looks at a moment.
enum class ButtonLook { Normal, Hot, Pressed, Disabled };

// The fonts and brushes of the window at its density.
class Theme {
 public:
  Theme();
  // Makes the fonts anew for a density: Tahoma 11 pixels and the hint face
  // 13 pixels at 96 DPI.
  void SetDpi(int dpi);
  HFONT WindowFont() const { return windowFont_.Get(); }
  HFONT HintFont() const { return hintFont_.Get(); }
  HBRUSH WindowBrush() const { return window_.Get(); }

  // WM_CTLCOLORSTATIC and WM_CTLCOLOREDIT: the labels on the window's
  // colour, the path field on the read-only colour, greyed when disabled.
  HBRUSH ColourControl(HDC dc, HWND control, bool isEdit) const;
  // An owner-drawn button: a gradient in a rounded frame, the start button
  // on a thicker turquoise edge, the caption centred.
  void DrawButton(const DRAWITEMSTRUCT& item, ButtonLook look, bool start) const;

 private:
  int dpi_ = kDesignDpi;
  Font windowFont_;
  Font hintFont_;
  Brush window_;
  Brush editReadOnly_;
  Brush editDisabled_;
};

// Gives an edit control a one-pixel frame in the style's colours (accent
// while it has the focus, greyed when disabled).
void FrameEdit(HWND edit);

}  // namespace morvane::win
