// Morvane Windows window: the main window, drawn with Win32 alone. It shows
// what the rollback command decides: the path field, the browse and start
// buttons, the choice of target, the two hint lines, the boxes, and the busy
// state while a run lasts.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/win/win32.h"

#include <commdlg.h>
#include <shellapi.h>

namespace morvane::win {

// Control identifiers (GetDlgCtrlID), in the order the controls are created.
inline constexpr int kStartButtonId = 101;  // SpeedButton1, "开始回滚"
inline constexpr int kBrowseButtonId = 102;  // SpeedButton2, "..."
inline constexpr int kHint1Id = 103;         // Label1
inline constexpr int kHint2Id = 104;         // Label2
inline constexpr int kPathLabelId = 105;     // the caption above the path field
inline constexpr int kPathEditId = 106;      // LabeledEdit1
inline constexpr int kTargetLabelId = 107;   // the caption of the target choice
inline constexpr int kTarget37Id = 108;      // the radio button "3.7"
inline constexpr int kTarget38Id = 109;      // the radio button "3.8"

inline constexpr wchar_t kWindowClass[] = L"MorvaneMainFrm";
inline constexpr int kClientWidth = command::design::kClientWidth;
inline constexpr int kClientHeight = command::design::kClientHeight;

// A control's place and size at 96 DPI.
using Bounds = command::design::Bounds;
// Where each control stands at 96 DPI; none for an unknown identifier.
const Bounds* DesignBounds(int id);

// The rollback a run performs: command::RunRollback in the program, a stand-in
// in tests. It runs on a worker thread, with the options the command chose.
using Runner = std::function<RollbackResult(const std::string& input, const std::string& output,
                                            const RollbackOptions& options)>;
// The same for an atlas: command::RunAtlasRollback in the program.
using AtlasRunner = std::function<AtlasResult(const std::string& input, const std::string& output,
                                              const RollbackOptions& options)>;
// The open dialog (GetOpenFileNameW in the program).
using OpenDialog = std::function<BOOL(OPENFILENAMEW& dialog)>;
// Told of every box, questions too, before it is shown (tests read the flags
// there).
using BoxObserver = std::function<void(const command::Box& box)>;
// Starts the thread a run works on (std::thread in the program; tests make
// it fail as a system out of threads does).
using WorkerStarter = std::function<std::thread(std::function<void()> work)>;

// Where the target chosen last is kept, below HKEY_CURRENT_USER: the
// conventional place of a program's per-user settings, read before the
// window opens and written when the choice changes. It is the key the Qt
// window's settings take on Windows too ("Morvane", "Morvane"), so both
// windows start with the same choice.
inline constexpr wchar_t kSettingsKey[] = L"Software\\Morvane\\Morvane";
// The value there: REG_SZ "3.7" or "3.8"; anything else, or none, is 3.7.
inline constexpr wchar_t kTargetValue[] = L"target";

struct WindowOptions {
  Runner runner;
  AtlasRunner atlasRunner;  // none: command::RunAtlasRollback
  // The key below HKEY_CURRENT_USER the target choice is kept in.
  std::wstring settingsKey = kSettingsKey;
  // The application title: the caption of the top-level error box.
  std::wstring title;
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

  // The start button's command; what it raises goes to the top-level box.
  void SpeedButton1Click();
  // The browse button: the open dialog, the confirmed name into the field.
  void SpeedButton2Click();
  // A drop: one file's full path into the field; several are ignored.
  void WmDropFiles(HDROP drop);

  // The top-level handler: mouse capture cancelled, the error in a box
  // captioned with the title.
  void HandleException(std::exception_ptr error);

 private:
  struct Resources;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data);
  static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR data);
  static LRESULT CALLBACK RadioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void Layout(int dpi);
  // Sizes the window so that its client area has the design size at its
  // density; gives the window's outer size.
  SIZE FitClient();
  void DrawButton(const DRAWITEMSTRUCT& item);
  void AfterCommand();
  // Checks the radio button of a target (and no other); saves the choice
  // when save is set.
  void Choose(RollbackTarget target, bool save);
  // Runs work on a worker thread while the window's messages are pumped;
  // raises here what the work raised.
  void RunOnWorker(std::function<void()> work);
  // Shows a box owned by the window; gives the button that closed it.
  int ShowBox(const command::Box& box);

  // command::View
  std::string PathText() const override;
  void SetEnabled(command::Control control, bool enabled) override;
  RollbackResult Run(const std::string& input, const std::string& output,
                     const RollbackOptions& options) override;
  AtlasResult RunAtlas(const std::string& input, const std::string& output,
                       const RollbackOptions& options) override;
  RollbackTarget Target() const override { return ChosenTarget(); }
  void ShowMsgBox(const command::Box& box) override;
  bool Ask(const command::Box& box) override;

  WindowOptions options_;
  HWND hwnd_ = nullptr;
  int dpi_ = kDesignDpi;
  std::unique_ptr<Resources> resources_;
  bool busy_ = false;            // a run is on its worker thread
  bool commandActive_ = false;   // inside the start button's command
  bool closePending_ = false;    // closed while the command ran
  std::wstring lastFileName_;    // the name the open dialog confirmed last
  HWND hot_ = nullptr;           // the button under the mouse
};

// The application title from the executable's path: the file name up to its
// first full stop, every character after the first in lower case.
std::wstring TitleFromExecutable(std::wstring_view path);
// The running executable's full path, however long.
std::wstring ExecutablePath();
// The show command the window opens with: maximised for SW_SHOWMAXIMIZED,
// minimised for SW_SHOWMINNOACTIVE, normal for every other.
int StartupShowCommand(int showCommand);

// The whole program: start-up, the window, the message loop; gives the exit
// code (0 when the window is closed).
int RunApplication(int showCommand, Runner runner, AtlasRunner atlasRunner);

}  // namespace morvane::win
