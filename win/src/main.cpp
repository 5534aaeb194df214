// morvane.exe: the native Windows window over the rollback engine.
#include <exception>
#include <string>

#include "morvane/command/rollback_command.h"
#include "morvane/win/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  try {
    return morvane::win::RunApplication(showCommand, morvane::command::RunRollback,
                                        morvane::command::RunAtlasRollback);
  } catch (...) {
    // Start-up failed before the message loop: told once, exit code 1.
    try {
      const std::exception_ptr error = std::current_exception();
      const std::wstring path = morvane::win::ExecutablePath();
      const std::wstring module = path.substr(path.find_last_of(L"\\/") + 1);
      const std::wstring text =
          L"Exception " + morvane::win::Widen(morvane::command::ErrorKindName(error)) +
          L" in module " + module + L".\n" +
          morvane::win::Widen(morvane::command::ReportError(error, "").box.text);
      MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    } catch (...) {
    }
    return 1;
  }
}
