// Morvane Windows window: the file the user names: through the system's
// open dialog, or by dropping it on the window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "morvane/win/win32.h"

#include <commdlg.h>
#include <shellapi.h>

namespace morvane::win {

// The open dialog (GetOpenFileNameW in the program).
using OpenDialog = std::function<BOOL(OPENFILENAMEW& dialog)>;

// The open dialog owned by owner, filtered on skeletons and atlases and
// starting from last; the full name confirmed, or none for a cancel. dialog
// stands in for GetOpenFileNameW when set.
std::optional<std::wstring> AskForFile(HWND owner, const std::wstring& last,
                                       const OpenDialog& dialog);

// The one file's full path a drop carries, however long; none when it
// carries several. The drop is released.
std::optional<std::wstring> DroppedPath(HDROP drop);

}  // namespace morvane::win
