// morvane.exe: the native Windows window over the rollback engine.
#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/win/main_window.h"

namespace {

// The kind of what start-up raised, as a person would name it.
std::string KindName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const morvane::EMorvaneError& e) {
    return e.KindName();
  } catch (const std::exception& e) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? readable.get() : typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  try {
    return morvane::win::RunApplication(showCommand, morvane::RollbackJsonFile);
  } catch (...) {
    // Start-up failed before the message loop: told once, exit code 1.
    try {
      const std::exception_ptr error = std::current_exception();
      const std::wstring path = morvane::win::ExecutablePath();
      const std::wstring module = path.substr(path.find_last_of(L"\\/") + 1);
      const std::wstring text = L"Exception " + morvane::win::Widen(KindName(error)) + L" in module " + module +
                                L".\n" +
                                morvane::win::Widen(morvane::command::ReportError(error, "").box.text);
      MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    } catch (...) {
    }
    return 1;
  }
}
