// Morvane Windows window: densities. Every figure of the window is given at
// 96 DPI and scaled to the density of the screen it stands on; the calls of
// per-monitor awareness are looked up where the system has them.
#pragma once

#include "morvane/win/win32.h"

namespace morvane::win {

// The density the window's figures are given at.
inline constexpr int kDesignDpi = 96;
// Sent on Windows 8.1 and later when the window moves to a screen of another
// density, or the density changes; older headers do not name it.
inline constexpr UINT kWmDpiChanged = 0x02E0;

// A figure given at 96 DPI, at the given density (rounded as MulDiv rounds).
int Scale(int value96, int dpi);
// The primary screen's density (96 when the system gives none).
int SystemDpi();
// The density of the screen a window stands on; the system density before
// Windows 10.
int WindowDpi(HWND hwnd);
// A window's outer size for a client area given at 96 DPI, at a density,
// with the frame of the styles given.
SIZE OuterSize(SIZE client96, DWORD style, DWORD exStyle, int dpi);

}  // namespace morvane::win
