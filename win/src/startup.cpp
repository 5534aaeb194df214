// Morvane Windows window: the program's start-up: the title, the show
// command, the language, COM and the common controls, the window and its
// message loop.
#include "morvane/win/main_window.h"

#include <commctrl.h>
#include <objbase.h>

namespace morvane::win {

std::wstring TitleFromExecutable(std::wstring_view path) {
  return Utf16FromUtf8(
      command::design::TitleFromExecutable(Utf8FromUtf16(path), [](std::string_view utf8) {
        std::wstring wide = Utf16FromUtf8(utf8);
        // Lowered in UTF-16, since the call works on wide characters, then turned back to UTF-8
        // for the command's code.
        if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
        return Utf8FromUtf16(wide);
      }));
}

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    // A path that does not fit is cut and the full buffer size returned, so an equal length means
    // try again with twice the room: 260, 520, 1040.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

int StartupShowCommand(int showCommand) {
  // Other requests, hidden or plainly minimized among them, open the window normally.
  if (showCommand == SW_SHOWMAXIMIZED || showCommand == SW_SHOWMINNOACTIVE) {
    return showCommand;
  }
  return SW_SHOWNORMAL;
}

command::Language WindowLanguage() {
  wchar_t value[32] = {};
  const DWORD length =
      GetEnvironmentVariableW(Utf16FromUtf8(command::kLanguageVariable).c_str(), value, 32);
  // A value of up to 31 characters fits with its terminator. For a longer one the call returns the
  // size needed, 32 or more, and the variable is ignored.
  const std::wstring override = length > 0 && length < 32 ? value : L"";
  wchar_t tag[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), tag,
                       LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    tag[0] = L'\0';
  }
  return command::ChooseLanguage(Utf8FromUtf16(override), Utf8FromUtf16(tag));
}

namespace {

// COM for the user-interface thread (the open dialog's shell views need it),
// released when start-up ends.
class ComApartment {
 public:
  ComApartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    // Only a successful initialization may be balanced; S_FALSE, for COM already initialized on
    // this thread, counts as one.
    if (SUCCEEDED(result_)) {
      CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

int RunApplication(int showCommand) {
  // Declared before the window, so COM is released after the window is gone.
  const ComApartment com;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WindowOptions options;
  options.title = TitleFromExecutable(ExecutablePath());
  options.language = WindowLanguage();
  // Without this, closing the window would leave the loop below waiting for good.
  options.quitOnDestroy = true;
  MainWindow window(std::move(options));
  ShowWindow(window.Handle(), StartupShowCommand(showCommand));
  UpdateWindow(window.Handle());

  MSG message{};
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Zero means WM_QUIT, which carries the exit code; -1 is a failed GetMessageW and gives 1.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace morvane::win
