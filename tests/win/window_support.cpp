// The native window tests' shared helpers.
#include "window_support.h"

#include <algorithm>
#include <cstdlib>

namespace morvane::wintest {

// The buffer has one place more than the reported length, for the closing zero. The final length
// is the count GetWindowTextW returns, which leaves that zero out.
std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A name past 63 characters is cut off. A failed call leaves the zeroed buffer, so the result is
// empty.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // The rectangle is mapped as two corner points, which is why the count is 2; the null source
  // window stands for screen coordinates.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  // A control that was given no font answers null here. GetObjectW then fails and the zeroed
  // LOGFONTW is returned.
  const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  GetObjectW(handle, sizeof(font), &font);
  return font;
}

void Pump() {
  MSG message;
  // PeekMessageW does not wait, so the loop ends once the queue is empty. Messages posted while it
  // runs are handled too.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

BOOL CALLBACK BoxCloser::Find(HWND hwnd, LPARAM) {
  // TRUE goes on to the thread's next window. The look into closed_ matters because a box may
  // still be visible at the next tick, and would otherwise be recorded twice.
  if (current_ == nullptr || ClassOf(hwnd) != L"#32770" || !IsWindowVisible(hwnd) ||
      current_->closed_.count(hwnd) != 0) {
    return TRUE;
  }
  SeenBox box;
  box.caption = TextOf(hwnd);
  box.owner = GetWindow(hwnd, GW_OWNER);
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    // The message is the box's one static control with text (the other
    // holds the icon).
    if (ClassOf(child) == L"Static" && GetWindowTextLengthW(child) > 0 && box.text.empty()) {
      box.text = TextOf(child);
    }
    // The box may hold hidden buttons it does not use. The default one
    // draws itself as such, and Enter presses it.
    if (ClassOf(child) == L"Button" && IsWindowVisible(child)) {
      box.buttons.push_back(GetDlgCtrlID(child));
      if (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
        box.defaultButton = GetDlgCtrlID(child);
      }
    }
  }
  std::deque<int>& answers = current_->answers_;
  int press = box.defaultButton != 0 ? box.defaultButton : IDOK;
  // An answer leaves the queue only when the box has that button. With IDNO queued, a box with
  // just OK is closed by its default and IDNO waits for the next box.
  if (!answers.empty() &&
      std::count(box.buttons.begin(), box.buttons.end(), answers.front()) != 0) {
    press = answers.front();
    answers.pop_front();
  }
  current_->seen_.push_back(box);
  current_->closed_.insert(hwnd);
  // The press is posted, so the box acts on it in its own loop after this callback has returned.
  PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(hwnd, press)));
  return FALSE;
}

HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  // The count starts at 1 for the zero that ends the list. One path of 4 characters needs 4 + 1 +
  // 1 = 6.
  std::size_t characters = 1;
  for (const std::wstring& path : paths) {
    characters += path.size() + 1;
  }
  // GHND clears the memory, so the zeros after each path and after the list are already there and
  // the copying just steps over them.
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  block->pFiles = sizeof(DROPFILES);
  block->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(block) + sizeof(DROPFILES));
  for (const std::wstring& path : paths) {
    std::copy(path.begin(), path.end(), text);
    text += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void WindowTest::SetUp() {
  options_.title = kTitle;
  options_.engine.rollback = [this](const std::string& input, const std::string& output,
                                    const RollbackOptions& options) {
    ++log_.runs;
    log_.input = input;
    log_.output = output;
    log_.replaceAnyOutput.push_back(options.replaceAnyOutput);
    log_.all.push_back(Entry("skeleton:", input, output, options));
    const HWND hwnd = window_->Handle();
    log_.controlsDisabled = true;
    for (int id : {kPathEditId, kPathLabelId, kStartButtonId, kBrowseButtonId}) {
      log_.controlsDisabled = log_.controlsDisabled && !IsWindowEnabled(GetDlgItem(hwnd, id));
    }
    // The window's thread goes on handling messages while the run lasts.
    DWORD_PTR answer = 0;
    log_.windowAnswered = SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer) != 0;
    if (during_) {
      during_(hwnd);
    }
    if (error_) {
      std::rethrow_exception(error_);
    }
    return result_;
  };
  options_.boxObserver = [this](const command::Box& box) { flags_.push_back(box.flags); };
  options_.engine.rollbackAtlas = [this](const std::string& input, const std::string& output,
                                         const RollbackOptions& options) {
    log_.all.push_back(Entry("atlas:", input, output, options));
    return atlasResult_;
  };
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestSettingsKey);
  options_.settingsKey = kTestSettingsKey;
}

bool Checked(HWND radio) { return SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::wstring SavedTarget(const wchar_t* key) {
  wchar_t value[32] = {};
  DWORD size = sizeof(value);
  // A missing value, one of another type and one too long for the buffer all end as "(none)".
  if (RegGetValueW(HKEY_CURRENT_USER, key, kTargetValue, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  return value;
}

void PressOn(HWND control) {
  // Down and up are both needed for a click, and the point, in the control's own coordinates, must
  // lie inside it.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
}

std::wstring FixturePath(const wchar_t* name) {
  // The fixture folder as the build machine names it, seen through Wine's Z: drive.
  std::wstring path = L"Z:" + Utf16FromUtf8(MORVANE_FIXTURES) + L"/" + name;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

std::string FileBytes(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Any failure to open gives this text, while an empty file gives an empty string.
    return kNoFile;
  }
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::wstring ProgramPath() {
  const wchar_t* path = _wgetenv(L"MORVANE_EXE");
  return path == nullptr ? std::wstring() : std::wstring(path);
}

Started::Started(const std::wstring& path, std::optional<WORD> showCommand) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (showCommand) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *showCommand;
  }
  // CreateProcessW may write into the command line, so it gets a buffer of its own. The quotes
  // keep a path with spaces in one piece.
  std::wstring commandLine = L"\"" + path + L"\"";
  started_ = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process_) != FALSE;
  if (!started_) {
    return;
  }
  WaitForInputIdle(process_.hProcess, 20000);
  // At most 200 waits of 100 ms, about 20 seconds. The process check passes over windows of the
  // same class that belong to another running copy.
  for (int attempt = 0; attempt < 200 && window_ == nullptr; ++attempt) {
    for (HWND candidate = FindWindowW(kWindowClass, nullptr); candidate != nullptr;
         candidate = FindWindowExW(nullptr, candidate, kWindowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(candidate, &owner);
      if (owner == process_.dwProcessId && IsWindowVisible(candidate)) {
        window_ = candidate;
      }
    }
    if (window_ == nullptr) {
      Sleep(100);
    }
  }
}

Started::~Started() {
  if (started_) {
    // A wait of 0 just asks whether the process still runs; a program that did not close is ended
    // here.
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
}

std::optional<DWORD> Started::Close() {
  PostMessageW(window_, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 99;
  // The code can be read after the process has ended because process_ still holds its handle.
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

}  // namespace morvane::wintest
