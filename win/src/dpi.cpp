// Morvane Windows window: densities, and the per-monitor calls looked up
// where the system has them.
#include "morvane/win/dpi.h"

namespace morvane::win {

namespace {

// The per-monitor DPI calls exist from Windows 10 on; before, the system
// density stands for every monitor.
template <typename Function>
Function UserProc(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

int Scale(int value96, int dpi) { return MulDiv(value96, dpi, kDesignDpi); }

int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen == nullptr ? kDesignDpi : GetDeviceCaps(screen, LOGPIXELSY);
  if (screen != nullptr) {
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = UserProc<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi > 0) {
      return static_cast<int>(dpi);
    }
  }
  return SystemDpi();
}

SIZE OuterSize(SIZE client96, DWORD style, DWORD exStyle, int dpi) {
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = UserProc<AdjustFn>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, Scale(client96.cx, dpi), Scale(client96.cy, dpi)};
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace morvane::win
