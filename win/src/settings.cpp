// Morvane Windows window: the target chosen last, in the registry.
#include "morvane/win/settings.h"

#include "morvane/command/window_design.h"
#include "morvane/win/win32.h"

namespace morvane::win {

// The buffer holds 7 characters and the terminator. A longer value, a missing one or one that is
// not a string fails the call, and the buffer is then not used.
RollbackTarget SavedTarget(const std::wstring& key) {
  wchar_t value[8] = {};
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kTargetValue, RRF_RT_REG_SZ,
                                      nullptr, value, &size);
  return command::design::TargetFromSetting(status == ERROR_SUCCESS ? Utf8FromUtf16(value) : "");
}

void SaveTarget(const std::wstring& key, RollbackTarget target) {
  HKEY settings = nullptr;
  // A failure here is silent: the button is already checked, only the choice is not remembered.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &settings, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring text = Utf16FromUtf8(command::design::TargetOf(target).setting);
  // The size is in bytes and includes the terminator: 4 characters give (4 + 1) * 2 = 10.
  RegSetValueExW(settings, kTargetValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(settings);
}

}  // namespace morvane::win
