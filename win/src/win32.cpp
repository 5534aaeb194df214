/*
 * Converts design lengths to a given DPI, rounded to whole pixels.
 */
#include "morvane/win/win32.h"

namespace morvane::win {

int Scale(int value96, int dpi) { return MulDiv(value96, dpi, kDesignDpi); }

}  // namespace morvane::win
