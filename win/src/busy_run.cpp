// Morvane Windows window: the busy run: a worker thread, the message loop
// that waits for it, and the guard that ends the busy state.
#include "morvane/win/busy_run.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace morvane::win {

namespace {

// Is the message the keyboard or the mouse reaching a control of the window?
bool IsControlInput(const MSG& message, HWND window) {
  const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                     (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
  return input && message.hwnd != window && IsChild(window, message.hwnd);
}

// Busy with the wait cursor while it lives; the arrow again at the end when
// the mouse is over the window.
class BusyState {
 public:
  BusyState(HWND window, bool& busy) : window_(window), busy_(busy) {
    busy_ = true;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
  ~BusyState() {
    busy_ = false;
    POINT cursor{};
    if (GetCursorPos(&cursor)) {
      const HWND under = WindowFromPoint(cursor);
      if (under == window_ || IsChild(window_, under)) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      }
    }
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  HWND window_;
  bool& busy_;
};

// Joins the worker whichever way the scope is left.
class Joined {
 public:
  explicit Joined(std::thread& worker) : worker_(worker) {}
  ~Joined() {
    if (worker_.joinable()) worker_.join();
  }
  Joined(const Joined&) = delete;
  Joined& operator=(const Joined&) = delete;

 private:
  std::thread& worker_;
};

// Dispatches the thread's messages until done is set; gives the code of a
// WM_QUIT taken meanwhile.
std::optional<int> PumpUntil(HANDLE done, HWND window) {
  std::optional<int> quitCode;
  for (;;) {
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + 1) {
      return quitCode;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quitCode = static_cast<int>(message.wParam);
        continue;
      }
      if (IsControlInput(message, window)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

void RunBusy(HWND window, const WorkerStarter& start, const std::function<void()>& work,
             bool& busy) {
  const KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (done.Get() == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateEventW");
  }
  std::exception_ptr error;
  std::function<void()> worked = [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    SetEvent(done.Get());
  };
  // The thread first: when the system gives none, the window is not left
  // busy with the wait cursor for good.
  std::thread worker = start ? start(std::move(worked)) : std::thread(std::move(worked));
  std::optional<int> quitCode;
  {
    const BusyState busyState(window, busy);
    const Joined joined(worker);
    // The window stays painted and movable while the run lasts; input to
    // its controls (disabled anyway) is dropped, a close waits for the
    // command's end.
    quitCode = PumpUntil(done.Get(), window);
  }
  if (quitCode) {
    PostQuitMessage(*quitCode);
  }
  if (error) {
    std::rethrow_exception(error);
  }
}

}  // namespace morvane::win
