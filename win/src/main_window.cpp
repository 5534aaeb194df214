#include "morvane/win/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::win {

namespace {

// Sent on Windows 8.1 and later when the window moves to a screen of another
// density, or the density changes; older headers do not name it.
constexpr UINT kWmDpiChanged = 0x02E0;

// "Turquoise Gray": cool greys with turquoise accents.
constexpr COLORREF Hex(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
namespace palette {
namespace shared = command::design::palette;
constexpr COLORREF kWindow = Hex(shared::kWindow.rgb);
constexpr COLORREF kText = Hex(shared::kText.rgb);
constexpr COLORREF kDisabledText = Hex(shared::kDisabledText.rgb);
constexpr COLORREF kEditReadOnly = Hex(shared::kEditReadOnly.rgb);
constexpr COLORREF kEditDisabled = Hex(shared::kEditDisabled.rgb);
constexpr COLORREF kEditBorder = Hex(shared::kEditBorder.rgb);
constexpr COLORREF kAccent = Hex(shared::kAccent.rgb);
constexpr COLORREF kDisabledBorder = Hex(shared::kDisabledBorder.rgb);
constexpr COLORREF kButtonTop = Hex(shared::kButtonTop.rgb);
constexpr COLORREF kButtonBottom = Hex(shared::kButtonBottom.rgb);
constexpr COLORREF kButtonBorder = Hex(shared::kButtonBorder.rgb);
constexpr COLORREF kHotTop = Hex(shared::kHotTop.rgb);
constexpr COLORREF kHotBottom = Hex(shared::kHotBottom.rgb);
constexpr COLORREF kPressedTop = Hex(shared::kPressedTop.rgb);
constexpr COLORREF kPressedBottom = Hex(shared::kPressedBottom.rgb);
constexpr COLORREF kPressedBorder = Hex(shared::kPressedBorder.rgb);
constexpr COLORREF kPressedText = Hex(shared::kPressedText.rgb);
constexpr COLORREF kButtonDisabled = Hex(shared::kButtonDisabled.rgb);
constexpr COLORREF kStartBorder = Hex(shared::kStartBorder.rgb);
}  // namespace palette

// The controls at 96 DPI, in the order they are created; texts and places
// are the shared design's.
struct ControlDesign {
  int id;
  const wchar_t* windowClass;
  const command::design::Item& item;
  DWORD style;
  bool hintFont;
};

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// Checked by the window itself (RadioProc), not by the button.
constexpr DWORD kRadioStyle = WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON;

const std::array<ControlDesign, 9> kControls = {{
    {kStartButtonId, L"BUTTON", command::design::kStartButton, kButtonStyle, false},
    {kBrowseButtonId, L"BUTTON", command::design::kBrowseButton, kButtonStyle, false},
    {kHint1Id, L"STATIC", command::design::kHint1, kLabelStyle, true},
    {kHint2Id, L"STATIC", command::design::kHint2, kLabelStyle, true},
    {kPathLabelId, L"STATIC", command::design::kPathLabel, kLabelStyle, false},
    {kPathEditId, L"EDIT", command::design::kPathField,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY | ES_LEFT,
     false},
    {kTargetLabelId, L"STATIC", command::design::kTargetLabel, kLabelStyle, false},
    {kTarget37Id, L"BUTTON", command::design::kTarget37, kRadioStyle, false},
    {kTarget38Id, L"BUTTON", command::design::kTarget38, kRadioStyle, false},
}};

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_ACCEPTFILES;

// The per-monitor DPI calls exist from Windows 10 on; before, the system
// density stands for every monitor.
template <typename Function>
Function UserProc(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr ? nullptr
                           : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen == nullptr ? kDesignDpi : GetDeviceCaps(screen, LOGPIXELSY);
  if (screen != nullptr) {
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = UserProc<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi > 0) {
      return static_cast<int>(dpi);
    }
  }
  return SystemDpi();
}

// The window's outer size for the design client area at a density.
SIZE WindowSize(int dpi) {
  using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = UserProc<AdjustFn>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Font families present on the system, looked up once.
int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
  if (font->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(list)->emplace_back(font->lfFaceName);
  }
  return 1;
}

std::vector<std::wstring> Families(BYTE charset) {
  std::vector<std::wstring> families;
  LOGFONTW query{};
  query.lfCharSet = charset;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &query, CollectFamily, reinterpret_cast<LPARAM>(&families), 0);
  ReleaseDC(nullptr, screen);
  return families;
}

std::wstring FirstPresent(std::initializer_list<const wchar_t*> preferred,
                          const std::vector<std::wstring>& present) {
  for (const wchar_t* family : preferred) {
    for (const std::wstring& candidate : present) {
      if (lstrcmpiW(candidate.c_str(), family) == 0) {
        return candidate;
      }
    }
  }
  return {};
}

// FangSong for the hints, or the nearest Chinese face there is: Kai, then
// Song (Ming), then any face with the Simplified Chinese character set.
const std::wstring& HintFamily() {
  static const std::wstring family = [] {
    const std::vector<std::wstring> all = Families(DEFAULT_CHARSET);
    std::wstring found = FirstPresent(
        {L"仿宋", L"FangSong", L"SimFang", L"STFangsong", L"华文仿宋", L"FangSong_GB2312", L"仿宋_GB2312",
         L"KaiTi", L"楷体", L"STKaiti", L"AR PL UKai CN", L"AR PL UKai TW", L"AR PL KaitiM GB",
         L"SimSun", L"宋体", L"NSimSun", L"STSong", L"AR PL UMing CN", L"AR PL UMing TW",
         L"Noto Serif CJK SC", L"Source Han Serif SC"},
        all);
    if (found.empty()) {
      const std::vector<std::wstring> chinese = Families(GB2312_CHARSET);
      found = chinese.empty() ? L"SimSun" : chinese.front();
    }
    return found;
  }();
  return family;
}

const std::wstring& WindowFamily() {
  static const std::wstring family = [] {
    std::wstring found = FirstPresent(
        {L"Tahoma", L"Verdana", L"Segoe UI", L"DejaVu Sans", L"Liberation Sans", L"Arial"},
        Families(DEFAULT_CHARSET));
    return found.empty() ? std::wstring(L"MS Shell Dlg 2") : found;
  }();
  return family;
}

HFONT PixelFont(const std::wstring& family, int pixels, int dpi) {
  const HFONT font = CreateFontW(-Scale(pixels, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family.c_str());
  if (font == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateFontW");
  }
  return font;
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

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
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "RegisterClassExW");
  }
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// The target chosen last, from the settings key; 3.7 when none is kept
// there or the value is anything but "3.8".
RollbackTarget SavedTarget(const std::wstring& key) {
  wchar_t value[8] = {};
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kTargetValue, RRF_RT_REG_SZ,
                                      nullptr, value, &size);
  return status == ERROR_SUCCESS && std::wstring_view(value) == L"3.8" ? RollbackTarget::Spine38
                                                                       : RollbackTarget::Spine37;
}

// Keeps the choice for the next start. A choice that cannot be kept (the
// key is refused) still holds for this run of the program: nothing is said.
void SaveTarget(const std::wstring& key, RollbackTarget target) {
  HKEY settings = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &settings, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring_view text = target == RollbackTarget::Spine38 ? L"3.8" : L"3.7";
  RegSetValueExW(settings, kTargetValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(settings);
}

// Releases a drop handle at the end of the scope.
class DropGuard {
 public:
  explicit DropGuard(HDROP drop) : drop_(drop) {}
  ~DropGuard() { DragFinish(drop_); }
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;

 private:
  HDROP drop_;
};

// Is the message the keyboard or the mouse reaching a control of the window?
bool IsControlInput(const MSG& message, HWND window) {
  const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                     (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
  return input && message.hwnd != window && IsChild(window, message.hwnd);
}

}  // namespace

struct MainWindow::Resources {
  Font windowFont;
  Font hintFont;
  Brush window{CreateSolidBrush(palette::kWindow)};
  Brush editReadOnly{CreateSolidBrush(palette::kEditReadOnly)};
  Brush editDisabled{CreateSolidBrush(palette::kEditDisabled)};
  HWND pressed = nullptr;             // the button held down with the mouse
  std::vector<HDROP> pendingDrops;    // dropped while the command ran
};

const Bounds* DesignBounds(int id) {
  for (const ControlDesign& design : kControls) {
    if (design.id == id) {
      return &design.item.bounds;
    }
  }
  return nullptr;
}

MainWindow::MainWindow(WindowOptions options)
    : options_(std::move(options)), resources_(std::make_unique<Resources>()) {
  RegisterWindowClass(WindowProc);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Created on the primary screen, then sized for that screen's density.
  const SIZE first = WindowSize(SystemDpi());
  const HWND created = CreateWindowExW(kWindowExStyle, kWindowClass,
                                       Widen(command::design::kCaption).c_str(), kWindowStyle,
                                       work.left + (work.right - work.left - first.cx) / 2,
                                       work.top + (work.bottom - work.top - first.cy) / 2, first.cx,
                                       first.cy, nullptr, nullptr, Instance(), this);
  if (created == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
  }
  Layout(WindowDpi(hwnd_));
  const SIZE size = FitClient();
  SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - size.cx) / 2,
               work.top + (work.bottom - work.top - size.cy) / 2, 0, 0,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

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
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  return size;
}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    const HWND hwnd = hwnd_;
    DestroyWindow(hwnd);
  }
  for (HDROP drop : resources_->pendingDrops) {
    DragFinish(drop);
  }
}

void MainWindow::CreateControls() {
  for (const ControlDesign& design : kControls) {
    const HWND control = CreateWindowExW(
        0, design.windowClass, Widen(design.item.text.chinese).c_str(), design.style,
        design.item.bounds.left, design.item.bounds.top, design.item.bounds.width,
        design.item.bounds.height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)),
        Instance(), nullptr);
    if (control == nullptr) {
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
    }
    if (design.style == kButtonStyle) {
      SetWindowSubclass(control, ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
    } else if (design.style == kRadioStyle) {
      SetWindowSubclass(control, RadioProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
  }
  Choose(SavedTarget(options_.settingsKey), false);
  const HWND edit = Control(kPathEditId);
  // A dropped path arrives whole, however long.
  SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
  SetWindowSubclass(edit, EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void MainWindow::Layout(int dpi) {
  dpi_ = dpi;
  resources_->windowFont.Reset(PixelFont(WindowFamily(), 11, dpi));
  resources_->hintFont.Reset(PixelFont(HintFamily(), 13, dpi));
  const HDWP positions = BeginDeferWindowPos(static_cast<int>(kControls.size()));
  HDWP next = positions;
  for (const ControlDesign& design : kControls) {
    const HWND control = Control(design.id);
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(design.hintFont ? resources_->hintFont.Get()
                                                          : resources_->windowFont.Get()),
                 FALSE);
    if (next != nullptr) {
      next = DeferWindowPos(next, control, nullptr, Scale(design.item.bounds.left, dpi),
                            Scale(design.item.bounds.top, dpi),
                            Scale(design.item.bounds.width, dpi),
                            Scale(design.item.bounds.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (next != nullptr) {
    EndDeferWindowPos(next);
  }
  const int margin = Scale(3, dpi);
  SendMessageW(Control(kPathEditId), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
  InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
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
  if (message == WM_COMMAND && !self->commandActive_ && self->hwnd_ != nullptr) {
    self->AfterCommand();
  }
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
      // FormCreate: the window takes dropped files from now on.
      DragAcceptFiles(hwnd_, TRUE);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kStartButtonId) {
          SpeedButton1Click();
        } else if (LOWORD(wParam) == kBrowseButtonId) {
          SpeedButton2Click();
        }
      }
      return 0;
    case WM_DROPFILES:
      if (commandActive_) {
        // Acted on once the command has ended, as if queued behind it.
        resources_->pendingDrops.push_back(reinterpret_cast<HDROP>(wParam));
      } else {
        WmDropFiles(reinterpret_cast<HDROP>(wParam));
      }
      return 0;
    case WM_CLOSE:
      if (commandActive_) {
        closePending_ = true;
        return 0;
      }
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      DragAcceptFiles(hwnd_, FALSE);
      if (options_.quitOnDestroy) {
        PostQuitMessage(0);
      }
      return 0;
    case WM_SETFOCUS:
      SetFocus(Control(kPathEditId));
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, resources_->window.Get());
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      const bool enabled = IsWindowEnabled(control) != FALSE;
      SetTextColor(dc, enabled ? palette::kText : palette::kDisabledText);
      if (control == Control(kPathEditId)) {
        SetBkColor(dc, enabled ? palette::kEditReadOnly : palette::kEditDisabled);
        return reinterpret_cast<LRESULT>(enabled ? resources_->editReadOnly.Get() : resources_->editDisabled.Get());
      }
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, palette::kWindow);
      return reinterpret_cast<LRESULT>(resources_->window.Get());
    }
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case kWmDpiChanged: {
      Layout(LOWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
      FitClient();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// The buttons are speed buttons: they react to the mouse and never take the
// keyboard focus, so the path field keeps it.
LRESULT CALLBACK MainWindow::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  Resources& state = *self->resources_;
  auto inside = [&] {
    RECT client{};
    GetClientRect(hwnd, &client);
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return PtInRect(&client, point) != FALSE;
  };
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(hwnd);
      state.pressed = hwnd;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE: {
      if (self->hot_ != hwnd) {
        if (self->hot_ != nullptr) {
          InvalidateRect(self->hot_, nullptr, FALSE);
        }
        self->hot_ = hwnd;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      if (GetCapture() == hwnd) {
        const HWND pressed = inside() ? hwnd : nullptr;
        if (pressed != state.pressed) {
          state.pressed = pressed;
          InvalidateRect(hwnd, nullptr, FALSE);
        }
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (self->hot_ == hwnd) {
        self->hot_ = nullptr;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP: {
      const bool click = GetCapture() == hwnd && inside();
      state.pressed = nullptr;
      if (GetCapture() == hwnd) {
        ReleaseCapture();
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      if (click) {
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (state.pressed == hwnd) {
        state.pressed = nullptr;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_ENABLE:
      if (wParam == FALSE) {
        if (self->hot_ == hwnd) {
          self->hot_ = nullptr;
        }
        if (state.pressed == hwnd) {
          state.pressed = nullptr;
        }
      }
      break;
    case WM_GETDLGCODE:
      return DLGC_BUTTON;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The path field draws its one-pixel frame in the style's colours.
LRESULT CALLBACK MainWindow::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR) {
  switch (message) {
    case WM_NCPAINT: {
      const HDC dc = GetWindowDC(hwnd);
      RECT frame{};
      GetWindowRect(hwnd, &frame);
      OffsetRect(&frame, -frame.left, -frame.top);
      const COLORREF colour = !IsWindowEnabled(hwnd) ? palette::kDisabledBorder
                              : GetFocus() == hwnd   ? palette::kAccent
                                                     : palette::kEditBorder;
      const Brush brush(CreateSolidBrush(colour));
      FrameRect(dc, &frame, brush.Get());
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      return result;
    }
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The target's radio buttons are chosen with the mouse alone, at the press,
// and never take the keyboard focus: the path field keeps it, as with the
// speed buttons.
LRESULT CALLBACK MainWindow::RadioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    auto* self = reinterpret_cast<MainWindow*>(data);
    try {
      self->Choose(
          GetDlgCtrlID(hwnd) == kTarget38Id ? RollbackTarget::Spine38 : RollbackTarget::Spine37,
          true);
    } catch (...) {
      self->HandleException(std::current_exception());
    }
    return 0;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void MainWindow::Choose(RollbackTarget target, bool save) {
  const bool is38 = target == RollbackTarget::Spine38;
  SendMessageW(Control(kTarget37Id), BM_SETCHECK, is38 ? BST_UNCHECKED : BST_CHECKED, 0);
  SendMessageW(Control(kTarget38Id), BM_SETCHECK, is38 ? BST_CHECKED : BST_UNCHECKED, 0);
  if (save) {
    SaveTarget(options_.settingsKey, target);
  }
}

RollbackTarget MainWindow::ChosenTarget() const {
  return SendMessageW(Control(kTarget38Id), BM_GETCHECK, 0, 0) == BST_CHECKED
             ? RollbackTarget::Spine38
             : RollbackTarget::Spine37;
}

void MainWindow::DrawButton(const DRAWITEMSTRUCT& item) {
  const HWND button = item.hwndItem;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool pressed = !disabled && resources_->pressed == button;
  const bool hot = !disabled && !pressed && hot_ == button;
  const bool start = item.CtlID == kStartButtonId;

  COLORREF top = palette::kButtonTop;
  COLORREF bottom = palette::kButtonBottom;
  COLORREF border = start ? palette::kStartBorder : palette::kButtonBorder;
  COLORREF text = palette::kText;
  if (disabled) {
    top = bottom = palette::kButtonDisabled;
    border = palette::kDisabledBorder;
    text = palette::kDisabledText;
  } else if (pressed) {
    top = palette::kPressedTop;
    bottom = palette::kPressedBottom;
    border = palette::kPressedBorder;
    text = palette::kPressedText;
  } else if (hot) {
    top = palette::kHotTop;
    bottom = palette::kHotBottom;
    border = palette::kAccent;
  }

  const HDC dc = item.hDC;
  const RECT area = item.rcItem;
  FillRect(dc, &area, resources_->window.Get());
  const int height = std::max<LONG>(area.bottom - area.top, 1);
  for (int row = 0; row < height; ++row) {
    auto mix = [&](int shift) {
      const int from = (top >> shift) & 0xFF;
      const int to = (bottom >> shift) & 0xFF;
      return static_cast<BYTE>(from + (to - from) * row / std::max(height - 1, 1));
    };
    const Brush line(CreateSolidBrush(RGB(mix(0), mix(8), mix(16))));
    const RECT strip{area.left + 1, area.top + row, area.right - 1, area.top + row + 1};
    FillRect(dc, &strip, line.Get());
  }
  const int radius = Scale(6, dpi_);
  {
    const Pen pen(CreatePen(PS_SOLID, 1, border));
    const Selected usePen(dc, pen.Get());
    const Selected noFill(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, area.left, area.top, area.right, area.bottom, radius, radius);
  }
  if (start && !disabled) {
    // The start button stands on a thicker turquoise edge.
    const RECT edge{area.left + 1, area.bottom - Scale(3, dpi_), area.right - 1, area.bottom - 1};
    const Brush accent(CreateSolidBrush(palette::kAccent));
    FillRect(dc, &edge, accent.Get());
  }

  RECT label = area;
  if (start) {
    label.bottom -= Scale(2, dpi_);
  }
  const std::wstring caption = WindowText(button);
  const Selected font(dc, resources_->windowFont.Get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text);
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &label,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void MainWindow::SpeedButton1Click() {
  if (commandActive_) {
    return;
  }
  commandActive_ = true;
  try {
    command::RunCommand(*this);
  } catch (...) {
    commandActive_ = false;
    throw;
  }
  commandActive_ = false;
}

void MainWindow::AfterCommand() {
  std::vector<HDROP> drops = std::exchange(resources_->pendingDrops, {});
  for (HDROP drop : drops) {
    try {
      WmDropFiles(drop);
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  if (std::exchange(closePending_, false)) {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
}

void MainWindow::SpeedButton2Click() {
  // Room for any path the system takes, and the name confirmed last to start from.
  std::wstring buffer = lastFileName_;
  buffer.resize(std::max<std::size_t>(buffer.size() + 1, 32768), L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = L"JSON/Atlas (*.json;*.atlas)\0*.json;*.atlas;*.atlas.txt\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                 OFN_NOCHANGEDIR;
  const BOOL confirmed = options_.openDialog ? options_.openDialog(dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) {
    return;
  }
  lastFileName_ = buffer.c_str();
  SetWindowTextW(Control(kPathEditId), lastFileName_.c_str());
}

void MainWindow::WmDropFiles(HDROP drop) {
  const DropGuard release(drop);
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) {
    return;
  }
  // The length first, so a path of any length arrives whole.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length == 0) {
    return;
  }
  std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
  const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
  path.resize(std::min(copied, length));
  SetWindowTextW(Control(kPathEditId), path.c_str());
}

void MainWindow::HandleException(std::exception_ptr error) {
  if (const HWND capture = GetCapture(); capture != nullptr) {
    SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  try {
    const command::Report report = command::ReportError(error, Narrow(options_.title));
    ShowMsgBox(report.box);
  } catch (...) {
    // Nothing is left to report a failure of the report itself; the window
    // goes on.
  }
}

std::string MainWindow::PathText() const { return Narrow(WindowText(Control(kPathEditId))); }

void MainWindow::SetEnabled(command::Control control, bool enabled) {
  switch (control) {
    case command::Control::Path:
      // The caption above the field follows it.
      EnableWindow(Control(kPathEditId), enabled);
      EnableWindow(Control(kPathLabelId), enabled);
      // So does the target choice: the run has read it.
      for (int id : {kTargetLabelId, kTarget37Id, kTarget38Id}) {
        EnableWindow(Control(id), enabled);
      }
      if (enabled && GetActiveWindow() == hwnd_ && GetFocus() == nullptr) {
        SetFocus(Control(kPathEditId));
      }
      break;
    case command::Control::Start:
      EnableWindow(Control(kStartButtonId), enabled);
      break;
    case command::Control::Browse:
      EnableWindow(Control(kBrowseButtonId), enabled);
      break;
  }
}

RollbackResult MainWindow::Run(const std::string& input, const std::string& output,
                               const RollbackOptions& options) {
  std::optional<RollbackResult> result;
  const Runner& runner = options_.runner;
  RunOnWorker([&] { result = runner(input, output, options); });
  return std::move(*result);
}

AtlasResult MainWindow::RunAtlas(const std::string& input, const std::string& output,
                                 const RollbackOptions& options) {
  std::optional<AtlasResult> result;
  const AtlasRunner runner = options_.atlasRunner ? options_.atlasRunner
                                                  : command::RunAtlasRollback;
  RunOnWorker([&] { result = runner(input, output, options); });
  return std::move(*result);
}

void MainWindow::RunOnWorker(std::function<void()> run) {
  const KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (done.Get() == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEventW");
  }
  std::exception_ptr error;
  std::function<void()> work = [&] {
    try {
      run();
    } catch (...) {
      error = std::current_exception();
    }
    SetEvent(done.Get());
  };
  // The thread first: when the system gives none, the window is not left
  // busy with the wait cursor for good.
  std::thread worker = options_.startWorker ? options_.startWorker(std::move(work))
                                            : std::thread(std::move(work));
  busy_ = true;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));

  // The window stays painted and movable while the run lasts; input to its
  // controls (disabled anyway) is dropped, a close waits for the command's end.
  std::optional<int> quitCode;
  HANDLE waitFor = done.Get();
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &waitFor, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + 1) {
      break;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quitCode = static_cast<int>(message.wParam);
        continue;
      }
      if (IsControlInput(message, hwnd_)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  worker.join();
  busy_ = false;
  POINT cursor{};
  if (GetCursorPos(&cursor)) {
    const HWND under = WindowFromPoint(cursor);
    if (under == hwnd_ || IsChild(hwnd_, under)) {
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
  }
  if (quitCode) {
    PostQuitMessage(*quitCode);
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

int MainWindow::ShowBox(const command::Box& box) {
  if (options_.boxObserver) {
    options_.boxObserver(box);
  }
  return MessageBoxW(hwnd_, Widen(box.text).c_str(), Widen(box.caption).c_str(),
                     static_cast<UINT>(box.flags));
}

void MainWindow::ShowMsgBox(const command::Box& box) { ShowBox(box); }

// Only Yes answers yes: No, and a box closed any other way, keep the file.
bool MainWindow::Ask(const command::Box& box) { return ShowBox(box) == IDYES; }

}  // namespace morvane::win
