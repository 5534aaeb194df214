// Morvane Windows window: the main window itself: its creation and layout,
// the dispatch of its messages to the handlers, and the view the rollback
// command works through.
#include "morvane/win/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

namespace morvane::win {

namespace {

// Without WS_THICKFRAME or WS_MAXIMIZEBOX the user cannot resize the window, so the controls need
// a new layout only when the density changes. WS_CLIPCHILDREN keeps the fill in WM_ERASEBKGND from
// painting over them.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                               WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_ACCEPTFILES;

// The window's outer size for the design client area at a density.
SIZE WindowSize(int dpi) {
  return OuterSize({kClientWidth, kClientHeight}, kWindowStyle, kWindowExStyle, dpi);
}

// Must directly follow the failed call: another system call in between could replace the error
// code it reads.
[[noreturn]] void ThrowLastError(const char* call) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), call);
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A class name can be registered once per module, so a second window in the process finds the
// class and leaves it as it is.
void RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(Instance(), kWindowClass, &existing)) {
    return;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Instance();
  windowClass.hIcon = LoadIconW(Instance(), L"MAINICON");
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0) {
    ThrowLastError("RegisterClassExW");
  }
}

}  // namespace

// CreateWindowExW sends WM_NCCREATE and WM_CREATE before it returns, so WindowProc has set hwnd_
// and CreateControls has read options_ by the time Layout runs.
MainWindow::MainWindow(WindowOptions options) : options_(std::move(options)) {
  RegisterWindowClass(WindowProc);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Created on the primary screen, then sized for that screen's density.
  const SIZE first = WindowSize(SystemDpi());
  // Centred in the work area: with a work area from 0 to 1920 and an outer width of 400, the left
  // edge is 0 + (1920 - 400) / 2 = 760. The last argument carries this object to WM_NCCREATE.
  const HWND created = CreateWindowExW(
      kWindowExStyle, kWindowClass, Utf16FromUtf8(command::design::kCaption).c_str(), kWindowStyle,
      work.left + (work.right - work.left - first.cx) / 2,
      work.top + (work.bottom - work.top - first.cy) / 2, first.cx, first.cy, nullptr, nullptr,
      Instance(), this);
  if (created == nullptr) {
    ThrowLastError("CreateWindowExW");
  }
  // The window's own density can differ from the system density used for the first size, so the
  // layout, the size and then the centre are worked out again from it.
  Layout(WindowDpi(hwnd_));
  const SIZE size = FitClient();
  SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - size.cx) / 2,
               work.top + (work.bottom - work.top - size.cy) / 2, 0, 0,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

MainWindow::~MainWindow() {
  // WM_NCDESTROY sets hwnd_ to null, so a window the user has already closed is not destroyed
  // twice. Drops still queued have had no DropGuard to release them.
  if (hwnd_ != nullptr) {
    DestroyWindow(hwnd_);
  }
  for (HDROP drop : pendingDrops_) {
    DragFinish(drop);
  }
}

// Needs dpi_ from Layout. The client rectangle starts at 0,0, so its right and bottom are its
// width and height: if 600 pixels are wanted and 596 are there, dx is 4 and the outer width grows
// by 4. Returns the final outer size, which the constructor centres.
SIZE MainWindow::FitClient() {
  SIZE size = WindowSize(dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  // Where the frame the system draws differs from what it predicted for this
  // density, the client area still gets its design size.
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int dx = Scale(kClientWidth, dpi_) - client.right;
  const int dy = Scale(kClientHeight, dpi_) - client.bottom;
  if (dx != 0 || dy != 0) {
    size.cx += dx;
    size.cy += dy;
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  return size;
}

// Runs inside WM_CREATE. The bounds go in unscaled, since Layout moves each control to its scaled
// place afterwards; the design's id, passed in the menu argument, is how the control is found
// later.
void MainWindow::CreateControls() {
  for (const ControlDesign& design : Controls()) {
    const HWND control = CreateWindowExW(
        0, ClassOf(design.kind), Utf16FromUtf8(design.text.In(options_.language)).c_str(),
        StyleOf(design.kind), design.bounds.left, design.bounds.top, design.bounds.width,
        design.bounds.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)),
        Instance(), nullptr);
    if (control == nullptr) {
      ThrowLastError("CreateWindowExW");
    }
    if (design.kind == ControlKind::SpeedButton) {
      buttons_.Attach(control);
    } else if (design.kind == ControlKind::TargetButton) {
      SetWindowSubclass(control, RadioProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
  }
  // Not saved: the value has just been read from the settings.
  Choose(SavedTarget(options_.settingsKey), false);
  const HWND edit = Control(kPathEditId);
  // A dropped path arrives whole, however long.
  SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
  FrameEdit(edit);
}

// Starts from the design bounds each time, never from the current positions, so rounding does not
// add up over several density changes. At twice kDesignDpi a left edge of 10 becomes 20. The theme
// gets the density before its fonts are asked for.
void MainWindow::Layout(int dpi) {
  dpi_ = dpi;
  theme_.SetDpi(dpi);
  const HDWP positions = BeginDeferWindowPos(static_cast<int>(Controls().size()));
  HDWP next = positions;
  for (const ControlDesign& design : Controls()) {
    const HWND control = Control(design.id);
    const HFONT font = design.kind == ControlKind::Hint ? theme_.HintFont() : theme_.WindowFont();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Each call may return a new handle, which the next one must use. Null means the batch is
    // lost: it must not be continued or ended, but the remaining controls still get their fonts.
    if (next != nullptr) {
      const command::design::Bounds& at = design.bounds;
      next = DeferWindowPos(next, control, nullptr, Scale(at.left, dpi), Scale(at.top, dpi),
                            Scale(at.width, dpi), Scale(at.height, dpi),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (next != nullptr) {
    EndDeferWindowPos(next);
  }
  const int margin = Scale(3, dpi);
  SendMessageW(Control(kPathEditId), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
               MAKELPARAM(margin, margin));
  InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set here and not from CreateWindowExW's result, because the handlers that run during
    // creation already use hwnd_.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Some messages arrive before WM_NCCREATE has stored the object; they get the default handling.
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  LRESULT result = 0;
  // Nothing a handler raises unwinds through the system: the top-level
  // handler shows it and the window goes on.
  try {
    result = self->Handle(message, wParam, lParam);
  } catch (...) {
    self->HandleException(std::current_exception());
  }
  // Comes after the catch, so drops and a close held back by a failed command are still acted on,
  // once its error has been shown. A WM_COMMAND dispatched while a command runs leaves them to the
  // outer call.
  if (message == WM_COMMAND && !self->commandActive_ && self->hwnd_ != nullptr) {
    self->AfterCommand();
  }
  // The last message of the window. Cleared only after Handle, which passes hwnd_ to the default
  // procedure.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      // The window takes dropped files from now on.
      DragAcceptFiles(hwnd_, TRUE);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kStartButtonId) {
        StartClicked();
      } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kBrowseButtonId) {
        BrowseClicked();
      }
      return 0;
    case WM_DROPFILES:
      // A queued handle belongs to the window until AfterCommand or the destructor takes it.
      if (commandActive_) {
        // Acted on once the command has ended, as if queued behind it.
        pendingDrops_.push_back(reinterpret_cast<HDROP>(wParam));
      } else {
        FilesDropped(reinterpret_cast<HDROP>(wParam));
      }
      return 0;
    case WM_CLOSE:
      // StartClicked is still on the stack and the command works through this window, so it must
      // outlive the command. AfterCommand posts the close again.
      if (commandActive_) {
        closePending_ = true;
      } else {
        DestroyWindow(hwnd_);
      }
      return 0;
    case WM_DESTROY:
      DragAcceptFiles(hwnd_, FALSE);
      if (options_.quitOnDestroy) {
        PostQuitMessage(0);
      }
      return 0;
    // The frame itself has no use for the keyboard, so the focus goes on to the path field.
    case WM_SETFOCUS: SetFocus(Control(kPathEditId)); return 0;
    case WM_SETCURSOR:
      // The system asks again as the mouse moves; the default answer would replace the wait cursor
      // set by BusyState. TRUE ends the handling here.
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, theme_.WindowBrush());
      return 1;
    }
    // A disabled edit control sends WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT, so the path
    // field is told by its handle and not by the message.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      const auto control = reinterpret_cast<HWND>(lParam);
      return reinterpret_cast<LRESULT>(theme_.ColourControl(reinterpret_cast<HDC>(wParam), control,
                                                            control == Control(kPathEditId)));
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      theme_.DrawButton(item, buttons_.LookOf(item.hwndItem), item.CtlID == kStartButtonId);
      return TRUE;
    }
    // Layout goes first because FitClient reads the dpi_ it sets. Only the position of the
    // suggested rectangle is used; the size comes from FitClient.
    case kWmDpiChanged: {
      Layout(LOWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
      FitClient();
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// The target's radio buttons are chosen with the mouse alone, at the press,
// and never take the keyboard focus: the path field keeps it, as with the
// speed buttons.
LRESULT CALLBACK MainWindow::RadioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
  // The message does not reach the button's own procedure, which would take the focus. The second
  // press of a quick pair arrives as a double click and must count as well.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    auto* self = reinterpret_cast<MainWindow*>(data);
    try {
      // kTargetIds and kTargets run in parallel: the position of the id is the index of its
      // target.
      const int* id = std::find(std::begin(kTargetIds), std::end(kTargetIds), GetDlgCtrlID(hwnd));
      self->Choose(command::design::kTargets[id - std::begin(kTargetIds)].target, true);
    } catch (...) {
      self->HandleException(std::current_exception());
    }
    return 0;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void MainWindow::Choose(RollbackTarget target, bool save) {
  for (std::size_t i = 0; i < std::size(kTargetIds); ++i) {
    const bool chosen = command::design::kTargets[i].target == target;
    SendMessageW(TargetButton(i), BM_SETCHECK, chosen ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (save) {
    SaveTarget(options_.settingsKey, target);
  }
}

// The buttons themselves hold the choice; with none checked, the first target counts.
RollbackTarget MainWindow::ChosenTarget() const {
  for (std::size_t i = 0; i < std::size(kTargetIds); ++i) {
    if (SendMessageW(TargetButton(i), BM_GETCHECK, 0, 0) == BST_CHECKED) {
      return command::design::kTargets[i].target;
    }
  }
  return command::design::kTargets[0].target;
}

// RunInBackground dispatches messages while the command runs, so a second start, a drop or a close
// can arrive inside this call; the flag holds them off. It is cleared on both ways out, before
// WindowProc tests it.
void MainWindow::StartClicked() {
  if (commandActive_) {
    return;
  }
  commandActive_ = true;
  try {
    command::RunCommand(*this, options_.language, options_.engine);
  } catch (...) {
    commandActive_ = false;
    throw;
  }
  commandActive_ = false;
}

void MainWindow::AfterCommand() {
  // The queue is emptied first, so a message handled while an error box is open cannot change the
  // list being walked. With several drops the last usable path stays in the field.
  std::vector<HDROP> drops = std::exchange(pendingDrops_, {});
  for (HDROP drop : drops) {
    try {
      FilesDropped(drop);
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  if (std::exchange(closePending_, false)) {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
}

// Cancelling changes neither the field nor the remembered name. A dropped path is not remembered
// for the dialog.
void MainWindow::BrowseClicked() {
  if (const std::optional<std::wstring> chosen =
          AskForFile(hwnd_, lastFileName_, options_.openDialog)) {
    lastFileName_ = *chosen;
    SetWindowTextW(Control(kPathEditId), lastFileName_.c_str());
  }
}

void MainWindow::FilesDropped(HDROP drop) {
  if (const std::optional<std::wstring> path = DroppedPath(drop)) {
    SetWindowTextW(Control(kPathEditId), path->c_str());
  }
}

// A control that holds the mouse capture is made to let go before the box opens, or it would keep
// the mouse input meant for the box.
void MainWindow::HandleException(std::exception_ptr error) {
  if (const HWND capture = GetCapture(); capture != nullptr) {
    SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  try {
    ShowMsgBox(command::ReportError(error, Utf8FromUtf16(options_.title), options_.language).box);
  } catch (...) {
    // Nothing is left to report a failure of the report itself; the window
    // goes on.
  }
}

std::string MainWindow::PathText() const { return Utf8FromUtf16(WindowText(Control(kPathEditId))); }

void MainWindow::SetEnabled(command::Control control, bool enabled) {
  switch (control) {
    case command::Control::Path:
      // The caption above the field follows it, and so does the target
      // choice: the run has read it.
      for (int id : {kPathEditId, kPathLabelId, kTargetLabelId}) {
        EnableWindow(Control(id), enabled);
      }
      for (int id : kTargetIds) {
        EnableWindow(Control(id), enabled);
      }
      // Disabling the focused control leaves no focus at all, so typing would go nowhere. The
      // field takes it only while this window is active.
      if (enabled && GetActiveWindow() == hwnd_ && GetFocus() == nullptr) {
        SetFocus(Control(kPathEditId));
      }
      break;
    case command::Control::Start: EnableWindow(Control(kStartButtonId), enabled); break;
    case command::Control::Browse: EnableWindow(Control(kBrowseButtonId), enabled); break;
  }
}

// Returns only when the work has ended; what the work throws is thrown again here, on the window's
// thread.
void MainWindow::RunInBackground(std::function<void()> work) {
  RunBusy(hwnd_, options_.startWorker, work, busy_);
}

int MainWindow::ShowBox(const command::Box& box) {
  if (options_.boxObserver) {
    options_.boxObserver(box);
  }
  return MessageBoxW(hwnd_, Utf16FromUtf8(box.text).c_str(), Utf16FromUtf8(box.caption).c_str(),
                     static_cast<UINT>(box.flags));
}

void MainWindow::ShowMsgBox(const command::Box& box) { ShowBox(box); }

// Only Yes answers yes: No, and a box closed any other way, keep the file.
bool MainWindow::Ask(const command::Box& box) { return ShowBox(box) == IDYES; }

}  // namespace morvane::win
