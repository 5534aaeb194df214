// morvane.exe: the native Windows window over the rollback command.
#include <exception>
#include <string>

#include "morvane/command/rollback_command.h"
#include "morvane/win/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  try {
    return morvane::win::RunApplication(showCommand);
  } catch (...) {
    // Start-up failed before the message loop: told once, exit code 1.
    try {
      const std::wstring path = morvane::win::ExecutablePath();
      const morvane::command::Box box = morvane::command::FatalErrorBox(
          std::current_exception(),
          morvane::Utf8FromUtf16(path.substr(path.find_last_of(L"\\/") + 1)));
      MessageBoxW(nullptr, morvane::Utf16FromUtf8(box.text).c_str(),
                  morvane::Utf16FromUtf8(box.caption).c_str(),
                  static_cast<UINT>(box.flags) | MB_TASKMODAL);
    } catch (...) {
    }
    return 1;
  }
}
