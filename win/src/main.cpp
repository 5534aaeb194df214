// morvane.exe: the native Windows window over the rollback engine.
#include <exception>

#include "morvane/command/rollback_command.h"
#include "morvane/rollback.h"
#include "morvane/win/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  try {
    return morvane::win::RunApplication(showCommand, morvane::RollbackJsonFile);
  } catch (...) {
    // Start-up failed before the message loop: told once, exit code 1.
    const morvane::command::Report report =
        morvane::command::ReportError(std::current_exception(), "Application Error");
    MessageBoxW(nullptr, morvane::win::Widen(report.box.text).c_str(), L"Application Error",
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return 1;
  }
}
