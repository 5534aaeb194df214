// Morvane Windows window: the main window, drawn with Win32 alone. It shows
// what the rollback command decides: the path field, the browse and start
// buttons, the choice of target, the two hint lines, the boxes, and the busy
// state while a run lasts. Its controls are controls.h's, its look
// theme.h's, its buttons speed_button.h's, its runs busy_run.h's.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/command/language.h"
#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/win/busy_run.h"
#include "morvane/win/controls.h"
#include "morvane/win/dpi.h"
#include "morvane/win/files.h"
#include "morvane/win/settings.h"
#include "morvane/win/speed_button.h"
#include "morvane/win/theme.h"
#include "morvane/win/win32.h"

namespace morvane::win {

inline constexpr wchar_t kWindowClass[] = L"MorvaneMainFrm";
inline constexpr int kClientWidth = command::design::kClientWidth;
inline constexpr int kClientHeight = command::design::kClientHeight;

// A control's place and size at 96 DPI.
using Bounds = command::design::Bounds;

// Told of every box, questions too, before it is shown (tests read the flags
// there).
using BoxObserver = std::function<void(const command::Box& box)>;

struct WindowOptions {
  // The rollbacks the command calls, on the worker thread: the engine's in
  // the program, stand-ins in tests.
  command::Engine engine;
  // The key below HKEY_CURRENT_USER the target choice is kept in.
  std::wstring settingsKey = kSettingsKey;
  // The application title: the caption of the top-level error box.
  std::wstring title;
  // The language of the controls' texts and of the boxes (the program takes
  // WindowLanguage()).
  command::Language language = command::Language::Chinese;
  OpenDialog openDialog;  // none: GetOpenFileNameW
  BoxObserver boxObserver;
  WorkerStarter startWorker;  // none: std::thread
  // Whether destroying the window ends the thread's message loop.
  bool quitOnDestroy = false;
};

class MainWindow final : private command::View {
 public:
  // Creates the window, hidden, centred on the primary screen's work area.
  explicit MainWindow(WindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
  int Dpi() const { return dpi_; }
  // Whether a rollback is running now.
  bool Busy() const { return busy_; }
  // The target checked now.
  RollbackTarget ChosenTarget() const;

  // The start button: the rollback command; what it raises goes to the
  // top-level box.
  void StartClicked();
  // The browse button: the open dialog, the confirmed name into the field.
  void BrowseClicked();
  // A drop: one file's full path into the field; several are ignored.
  void FilesDropped(HDROP drop);

  // The top-level handler: mouse capture cancelled, the error in a box
  // captioned with the title.
  void HandleException(std::exception_ptr error);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK RadioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  // Fonts and places for a density.
  void Layout(int dpi);
  // Sizes the window so that its client area has the design size at its
  // density; gives the window's outer size.
  SIZE FitClient();
  // The drops and the close that waited for the command's end.
  void AfterCommand();
  // Checks the radio button of a target (and no other); saves the choice
  // when save is set.
  void Choose(RollbackTarget target, bool save);
  // The radio button of each target, in the order of design::kTargets.
  HWND TargetButton(std::size_t index) const { return Control(kTargetIds[index]); }
  // Shows a box owned by the window; gives the button that closed it.
  int ShowBox(const command::Box& box);

  // command::View
  std::string PathText() const override;
  void SetEnabled(command::Control control, bool enabled) override;
  // The busy run (RunBusy) of work.
  void RunInBackground(std::function<void()> work) override;
  RollbackTarget Target() const override { return ChosenTarget(); }
  void ShowMsgBox(const command::Box& box) override;
  bool Ask(const command::Box& box) override;

  WindowOptions options_;
  HWND hwnd_ = nullptr;
  int dpi_ = kDesignDpi;
  Theme theme_;
  SpeedButtons buttons_;
  bool busy_ = false;                // a run is on its worker thread
  bool commandActive_ = false;       // inside the start button's command
  bool closePending_ = false;        // closed while the command ran
  std::vector<HDROP> pendingDrops_;  // dropped while the command ran
  std::wstring lastFileName_;        // the name the open dialog confirmed last
};

// Start-up (startup.cpp).
//
// The application title from the executable's path: the file name up to its
// first full stop, every character after the first in lower case.
std::wstring TitleFromExecutable(std::wstring_view path);
// The running executable's full path, however long.
std::wstring ExecutablePath();
// The show command the window opens with: maximised for SW_SHOWMAXIMIZED,
// minimised for SW_SHOWMINNOACTIVE, normal for every other.
int StartupShowCommand(int showCommand);
// The windows' language: MORVANE_LANG, else the user's interface language
// (command::ChooseLanguage).
command::Language WindowLanguage();

// The whole program: start-up, the window, the message loop; gives the exit
// code (0 when the window is closed).
int RunApplication(int showCommand);

}  // namespace morvane::win
