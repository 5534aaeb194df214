// What the native window's tests share: reading controls and message boxes
// back through Win32, drops made as the shell makes them, the window fixture
// with a stand-in for the command's runs, the tests' own files in a scratch
// folder, and morvane.exe started as a launcher starts it.
#pragma once

#include "morvane/win/main_window.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "scratch.h"

namespace morvane::wintest {

using namespace morvane::win;

std::wstring TextOf(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control);
LOGFONTW FontOf(HWND control);
// Handles the messages waiting for this thread.
void Pump();

// A message box as the test found it on the screen.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  HWND owner = nullptr;
  std::vector<int> buttons;  // the identifiers of its buttons, in order
  int defaultButton = 0;     // the button Enter presses
};

// Answers every message box of this thread shortly after it appears, and
// keeps what it showed. The timer fires inside the box's own modal loop. A
// box is answered with the next queued answer when it has that button, and
// otherwise with its default button, as a user pressing Enter would.
class BoxCloser {
 public:
  BoxCloser() {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 40, Tick);
  }
  ~BoxCloser() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;
  const std::vector<SeenBox>& Seen() const { return seen_; }
  void Clear() {
    seen_.clear();
    answers_.clear();
  }
  // The buttons to press, in order (IDYES, IDNO).
  void Answer(std::initializer_list<int> answers) {
    answers_.assign(answers.begin(), answers.end());
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), Find, 0);
  }
  static BOOL CALLBACK Find(HWND hwnd, LPARAM);

  static inline BoxCloser* current_ = nullptr;
  UINT_PTR timer_ = 0;
  std::vector<SeenBox> seen_;
  std::set<HWND> closed_;
  std::deque<int> answers_;
};

// A drop handle as the shell makes one: a DROPFILES block followed by the
// paths, each ended by a zero, the list by another.
HDROP MakeDrop(const std::vector<std::wstring>& paths);

inline const std::wstring kTitle = L"Morvane";

class WindowTest : public ::testing::Test {
 protected:
  // What the runner saw and does.
  struct RunLog {
    int runs = 0;
    std::string input, output;
    std::vector<bool> replaceAnyOutput;  // the option, run by run
    bool controlsDisabled = false;
    bool windowAnswered = false;
    // The target choice's controls (caption and buttons) were disabled too.
    bool targetDisabled = false;
    // Every run of a skeleton ("skeleton:") or an atlas ("atlas:"):
    // "kind:input|output|target".
    std::vector<std::string> all;
  };

  // The key the tests keep the target choice under, emptied before each.
  static constexpr wchar_t kTestSettingsKey[] = L"Software\\Morvane\\WindowTests";

  void SetUp() override;

  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestSettingsKey); }

  std::string Entry(const char* kind, const std::string& input, const std::string& output,
                    const RollbackOptions& options) {
    const HWND hwnd = window_->Handle();
    log_.targetDisabled = true;
    for (int id : {kTargetLabelId, kTarget37Id, kTarget38Id}) {
      log_.targetDisabled = log_.targetDisabled && !IsWindowEnabled(GetDlgItem(hwnd, id));
    }
    return kind + input + "|" + output + "|" + command::design::TargetOf(options.target).setting;
  }

  void Create() {
    window_.emplace(options_);
    ShowWindow(window_->Handle(), SW_SHOWNORMAL);
    UpdateWindow(window_->Handle());
    Pump();
  }

  HWND Hwnd() const { return window_->Handle(); }
  HWND Edit() const { return window_->Control(kPathEditId); }
  void SetField(const std::wstring& text) { SetWindowTextW(Edit(), text.c_str()); }
  void ClickStart() {
    SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kStartButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window_->Control(kStartButtonId)));
    Pump();
  }
  bool ControlsEnabled() const {
    for (int id : {kPathEditId, kPathLabelId, kStartButtonId, kBrowseButtonId}) {
      if (!IsWindowEnabled(window_->Control(id))) {
        return false;
      }
    }
    return true;
  }

  WindowOptions options_;
  std::optional<MainWindow> window_;
  BoxCloser boxes_;
  std::vector<int> flags_;
  RunLog log_;
  RollbackResult result_;
  std::exception_ptr error_;
  std::function<void(HWND)> during_;
  AtlasResult atlasResult_;
};

// ---- the target choice ----

bool Checked(HWND radio);
// What the settings key holds for the target; "(none)" when nothing.
std::wstring SavedTarget(const wchar_t* key);
// A mouse click on the control.
void PressOn(HWND control);

// ---- the tests' own files ----

// A file of tests/fixtures as the program under Wine names it.
std::wstring FixturePath(const wchar_t* name);

// What FileBytes gives for a path that names no file.
inline const std::string kNoFile = "(no file)";
std::string FileBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);

// A folder of the test's own in the temporary folder, with a Chinese name and
// a space in it; removed with its files at the end.
class TempFolder {
 public:
  std::wstring Path(const std::wstring& name) const { return (dir_.Path() / name).wstring(); }

 private:
  testsupport::ScratchDir dir_{L"morvane 窗口 "};
};

// ---- morvane.exe ----

// The program MORVANE_EXE names; empty when none.
std::wstring ProgramPath();

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath();
    if (path_.empty()) {
      GTEST_SKIP() << "MORVANE_EXE names no program";
    }
  }
  std::wstring path_;
};

// Starts the program with a show command and finds its main window.
class Started {
 public:
  Started(const std::wstring& path, std::optional<WORD> showCommand);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool Ok() const { return started_; }
  HWND Window() const { return window_; }
  // Closes the window; gives the exit code, or none when it did not end.
  std::optional<DWORD> Close();

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

}  // namespace morvane::wintest
