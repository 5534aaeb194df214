// Morvane Windows window: the speed buttons' mouse handling and their hot
// and pressed state.
#include "morvane/win/speed_button.h"

#include <commctrl.h>

namespace morvane::win {

// The object's own address goes along as reference data and Proc casts it back, so the object must
// neither move nor go away while a button still gets messages.
void SpeedButtons::Attach(HWND button) {
  SetWindowSubclass(button, Proc, 0, reinterpret_cast<DWORD_PTR>(this));
}

// The order of the tests is the rule: disabled hides pressed, and pressed hides hot.
ButtonLook SpeedButtons::LookOf(HWND button) const {
  if (!IsWindowEnabled(button)) return ButtonLook::Disabled;
  if (pressed_ == button) return ButtonLook::Pressed;
  if (hot_ == button) return ButtonLook::Hot;
  return ButtonLook::Normal;
}

LRESULT CALLBACK SpeedButtons::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR data) {
  return reinterpret_cast<SpeedButtons*>(data)->Handle(hwnd, message, wParam, lParam);
}

// Both the button losing the state and the one gaining it are repainted; an unchanged state
// returns early, so mouse moves don't cause flicker.
void SpeedButtons::SetHot(HWND button) {
  if (hot_ == button) return;
  if (hot_ != nullptr) InvalidateRect(hot_, nullptr, FALSE);
  hot_ = button;
  if (button != nullptr) InvalidateRect(button, nullptr, FALSE);
}

void SpeedButtons::SetPressed(HWND button) {
  if (pressed_ == button) return;
  if (pressed_ != nullptr) InvalidateRect(pressed_, nullptr, FALSE);
  pressed_ = button;
  if (button != nullptr) InvalidateRect(button, nullptr, FALSE);
}

LRESULT SpeedButtons::Handle(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto inside = [&] {
    RECT client{};
    GetClientRect(button, &client);
    // Under capture the mouse can be left of or above the button, so the halves are read as
    // signed: 0xFFFF is -1.
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return PtInRect(&client, point) != FALSE;
  };
  switch (message) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double-click; handled as a plain press, it
    // makes fast clicking count each time.
    case WM_LBUTTONDBLCLK:
      SetCapture(button);
      SetPressed(button);
      return 0;
    case WM_MOUSEMOVE:
      if (hot_ != button) {
        SetHot(button);
        // Leave tracking ends once WM_MOUSELEAVE has been sent, so it is asked for anew each time
        // the button turns hot.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
      }
      // Held down, the button looks pressed only while the mouse is on it.
      if (GetCapture() == button) SetPressed(inside() ? button : nullptr);
      return 0;
    case WM_MOUSELEAVE:
      if (hot_ == button) SetHot(nullptr);
      return 0;
    case WM_LBUTTONUP: {
      // Decided before the capture is released, because the test needs the capture still to be
      // here.
      const bool click = GetCapture() == button && inside();
      // Cleared first: ReleaseCapture sends WM_CAPTURECHANGED at once, which then finds nothing to
      // undo.
      pressed_ = nullptr;
      if (GetCapture() == button) ReleaseCapture();
      InvalidateRect(button, nullptr, FALSE);
      if (click) {
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Reached with the state still set when something else takes the capture in mid-press; the
      // press is dropped without a click.
      if (pressed_ == button) SetPressed(nullptr);
      return 0;
    case WM_ENABLE:
      if (wParam == FALSE) {
        if (hot_ == button) hot_ = nullptr;
        if (pressed_ == button) pressed_ = nullptr;
      }
      break;
    case WM_GETDLGCODE: return DLGC_BUTTON;
    default: break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace morvane::win
