// Morvane Windows window: the user's settings, kept where Windows programs
// keep them: the registry below HKEY_CURRENT_USER. Only the target chosen
// last is kept, read before the window opens and written when the choice
// changes.
#pragma once

#include <string>

#include "morvane/command/rollback_command.h"

namespace morvane::win {

// The key below HKEY_CURRENT_USER: the conventional place of a program's
// per-user settings. It is the key the Qt window's settings take on Windows
// too ("Morvane", "Morvane"), so both windows start with the same choice.
inline constexpr wchar_t kSettingsKey[] = L"Software\\Morvane\\Morvane";
// The value there: REG_SZ, the target as the windows name it ("3.7");
// anything else, or none, is the first target.
inline constexpr wchar_t kTargetValue[] = L"target";

// The target kept under key; 3.7 when none is kept or the value names none.
RollbackTarget SavedTarget(const std::wstring& key);
// Keeps the choice for the next start. A choice that cannot be kept (the key
// is refused) still holds for this run of the program: nothing is said.
void SaveTarget(const std::wstring& key, RollbackTarget target);

}  // namespace morvane::win
