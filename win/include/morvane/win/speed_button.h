// Morvane Windows window: the speed buttons. Owner-drawn push buttons used
// with the mouse alone: they never take the keyboard focus, so the path
// field keeps it. Which button is under the mouse (hot) and which is held
// down (pressed) is kept here, for every button of the window at once.
#pragma once

#include "morvane/win/theme.h"
#include "morvane/win/win32.h"

namespace morvane::win {

class SpeedButtons {
 public:
  SpeedButtons() = default;
  SpeedButtons(const SpeedButtons&) = delete;
  SpeedButtons& operator=(const SpeedButtons&) = delete;

  // Makes a BS_OWNERDRAW button one of these: a press and a release inside
  // it send BN_CLICKED to its parent, as a click on a push button does.
  void Attach(HWND button);
  // How the button is to be drawn now.
  ButtonLook LookOf(HWND button) const;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR data);
  LRESULT Handle(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
  // Makes button the hot one (or none), redrawing what changes.
  void SetHot(HWND button);
  void SetPressed(HWND button);

  HWND hot_ = nullptr;      // the button under the mouse
  HWND pressed_ = nullptr;  // the button held down with the mouse
};

}  // namespace morvane::win
