// The native Windows window, driven through Win32 as a user and the system
// drive it: its controls read back (places, sizes, texts, fonts), drops
// built as the shell builds them, the start button with each outcome of the
// command and the real message boxes read back and closed, the browse dialog
// with a stand-in for the user, a change of density, and the resources and
// exit code of morvane.exe itself.
#include "morvane/win/main_window.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"

using namespace morvane;
using namespace morvane::win;

namespace {

// GetWindowTextLengthW leaves out the closing zero and may report more than the text needs. A
// reported length of 3 gives a buffer of 4, and the second resize cuts it to the characters really
// copied. An empty control gives an empty string.
std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The tests compare the result with short names such as "Static" and "#32770", so 64 characters
// are enough. The buffer starts zeroed, so a window that is already gone gives an empty name and
// matches none of them.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// A control's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // GetWindowRect answers in screen coordinates. Mapping both corners into the parent makes the
  // result independent of where the window stands, so it can be compared with the design's places.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  // The font handle still belongs to the control. It is only read here and must not be deleted by
  // the caller.
  const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  GetObjectW(handle, sizeof(font), &font);
  return font;
}

// Lets posted messages take effect before a test looks at the result. It does not wait for
// messages still to come, and a WM_QUIT is taken out of the queue like any other message without
// ending the loop.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A message box as the test found it on the screen.
struct SeenBox {
  // The box is gone by the time a test looks, so everything is copied out while it is on the
  // screen. The owner is kept as a bare handle for comparison with the main window's.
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
    // With no window given, SetTimer makes a new timer and returns its identifier, which KillTimer
    // needs later. The ticks come through the message queue of the constructing thread, so the
    // object must be made on the thread that shows the boxes.
    timer_ = SetTimer(nullptr, 0, 40, Tick);
  }
  ~BoxCloser() {
    // The timer is stopped before current_ is cleared. Should a tick still come through, Find()
    // sees the null pointer and passes over the windows.
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  // Find() reaches the object through one static pointer, so a copy would leave two objects
  // claiming the same timer.
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;
  const std::vector<SeenBox>& Seen() const { return seen_; }
  // Called between the cases of a test, so that Seen() holds the boxes of one case and an answer
  // no box used up does not reach the next.
  void Clear() {
    seen_.clear();
    answers_.clear();
  }
  // The buttons to press, in order (IDYES, IDNO).
  void Answer(std::initializer_list<int> answers) {
    // Replaces whatever was still queued. It has to be called before the action that opens the
    // box, because the box runs its own loop and the test gets control back only after it has
    // closed.
    answers_.assign(answers.begin(), answers.end());
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // The search is limited to this thread's windows, so boxes of other programs on the same
    // desktop are left alone. Find() stops the search at the first box it answers, so one tick
    // deals with one box at most.
    EnumThreadWindows(GetCurrentThreadId(), Find, 0);
  }
  static BOOL CALLBACK Find(HWND hwnd, LPARAM) {
    // "#32770" is the window class of system dialogs, message boxes among them. Waiting until the
    // box is visible makes sure its texts and buttons are complete when they are read.
    if (current_ == nullptr || ClassOf(hwnd) != L"#32770" || !IsWindowVisible(hwnd) ||
        current_->closed_.count(hwnd) != 0) {
      return TRUE;
    }
    SeenBox box;
    box.caption = TextOf(hwnd);
    box.owner = GetWindow(hwnd, GW_OWNER);
    // GetWindow walks the children in their stacking order, and box.buttons keeps that order. The
    // question test relies on it when it expects Yes before No.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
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
    // The fallback to IDOK serves a box in which no button reports itself as the default.
    int press = box.defaultButton != 0 ? box.defaultButton : IDOK;
    // The front answer is matched against the visible buttons first. With IDYES queued, a Yes/No
    // box takes it and the queue shrinks, while an OK box that comes earlier is closed by OK and
    // leaves IDYES for the question.
    if (!answers.empty() &&
        std::count(box.buttons.begin(), box.buttons.end(), answers.front()) != 0) {
      press = answers.front();
      answers.pop_front();
    }
    // The box is recorded and marked as dealt with before the press is posted, so the record is
    // complete whenever the box closes.
    current_->seen_.push_back(box);
    current_->closed_.insert(hwnd);
    // The message has the form a button's own click notification has: identifier and BN_CLICKED in
    // one parameter, the button's handle in the other.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, press)));
    return FALSE;
  }

  // A timer callback carries no pointer of its own, so the static callbacks find the object here.
  // It is null while no BoxCloser exists, and only one may exist at a time.
  static inline BoxCloser* current_ = nullptr;
  UINT_PTR timer_ = 0;
  std::vector<SeenBox> seen_;
  // Handles of boxes already answered. Clear() leaves them, since a box answered a moment ago may
  // not have left the screen yet.
  std::set<HWND> closed_;
  std::deque<int> answers_;
};

// A drop handle as the shell makes one: a DROPFILES block followed by the
// paths, each ended by a zero, the list by another.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  // For two paths of 9 characters the sum is 1 + 10 + 10 = 21. With no paths the single character
  // left is the zero that ends an empty list, which makes a drop of nothing.
  std::size_t characters = 1;
  for (const std::wstring& path : paths) {
    characters += path.size() + 1;
  }
  // The block is global memory because that is what a drop handle is. Nobody frees it here: by the
  // shell's convention the window that receives WM_DROPFILES gives it back with DragFinish.
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is a distance in bytes from the start of the block, and fWide says that UTF-16 follows.
  // Without fWide the paths would be read as single-byte text and end at the first zero byte.
  block->pFiles = sizeof(DROPFILES);
  block->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(block) + sizeof(DROPFILES));
  for (const std::wstring& path : paths) {
    std::copy(path.begin(), path.end(), text);
    // The step past the end skips a zero that GHND already put there. After the last path, text
    // points at the zero that ends the list.
    text += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// Given to the window as its title in SetUp(), and expected again as the caption of the box that
// reports an error nobody else handled.
const std::wstring kTitle = L"Morvane";

class WindowTest : public ::testing::Test {
 protected:
  // What the runner saw and does.
  struct RunLog {
    // Counts runs of the skeleton runner alone. An atlas run leaves its trace in the list of all
    // runs but does not raise this number, so a test can tell that an atlas chosen by itself
    // started no skeleton run.
    int runs = 0;
    std::string input, output;
    std::vector<bool> replaceAnyOutput;  // the option, run by run
    // True when the path field, its label and both buttons were all disabled at the moment of the
    // run. One enabled control is enough to make it false.
    bool controlsDisabled = false;
    // Whether the window replied to a message within five seconds while a run was in progress.
    bool windowAnswered = false;
    // The target choice's controls (caption and buttons) were disabled too.
    bool targetDisabled = false;
    // Every run of a skeleton ("skeleton:") or an atlas ("atlas:"):
    // "kind:input|output|target".
    std::vector<std::string> all;
  };

  // The key the tests keep the target choice under, emptied before each.
  static constexpr wchar_t kTestSettingsKey[] = L"Software\\Morvane\\WindowTests";

  // Runs before each test body, so a test can still replace any of these options as long as it
  // does so before Create(). The functions capture this, and read result_, error_ and during_ when
  // they are called, so those may be changed between clicks.
  void SetUp() override {
    options_.title = kTitle;
    options_.runner = [this](const std::string& input, const std::string& output,
                             const RollbackOptions& options) {
      // The record is made before anything can end the run early, so even a run that raises an
      // error can be checked for its paths and options.
      ++log_.runs;
      log_.input = input;
      log_.output = output;
      log_.replaceAnyOutput.push_back(options.replaceAnyOutput);
      log_.all.push_back(Entry("skeleton:", input, output, options));
      const HWND hwnd = window_->Handle();
      log_.controlsDisabled = true;
      for (int id : {kPathEditId, kPathLabelId, kStartButtonId, kBrowseButtonId}) {
        // Starts from true and is narrowed control by control. It is sampled inside the run
        // because the controls are enabled again by the time the click returns.
        log_.controlsDisabled = log_.controlsDisabled && !IsWindowEnabled(GetDlgItem(hwnd, id));
      }
      // The window's thread goes on handling messages while the run lasts.
      DWORD_PTR answer = 0;
      // WM_NULL does nothing, so the call tests just whether the window's thread handles messages.
      // The time limit turns a frozen window into a failed check in place of a test that never
      // ends.
      log_.windowAnswered =
          SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer) != 0;
      // The hook comes after the samples above, so whatever it does to the window cannot change
      // them. It comes before the result, so it acts while the command is still waiting.
      if (during_) {
        during_(hwnd);
      }
      if (error_) {
        std::rethrow_exception(error_);
      }
      return result_;
    };
    // The icon and default-button flags are not part of SeenBox, so they are taken from the
    // request for the box. One entry is added per box, in the order they are asked for.
    options_.boxObserver = [this](const command::Box& box) { flags_.push_back(box.flags); };
    options_.atlasRunner = [this](const std::string& input, const std::string& output,
                                  const RollbackOptions& options) {
      log_.all.push_back(Entry("atlas:", input, output, options));
      return atlasResult_;
    };
    // Removes the whole key, so the test starts as on a machine where no choice was ever saved.
    // TearDown() does it again to leave nothing in the user's registry.
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestSettingsKey);
    options_.settingsKey = kTestSettingsKey;
  }

  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestSettingsKey); }

  std::string Entry(const char* kind, const std::string& input, const std::string& output,
                    const RollbackOptions& options) {
    const HWND hwnd = window_->Handle();
    // Set afresh at each call, so after a skeleton run followed by an atlas run it tells of the
    // atlas run. A test that cares about one of them has to look while that run is on.
    log_.targetDisabled = true;
    for (int id : {kTargetLabelId, kTarget37Id, kTarget38Id}) {
      log_.targetDisabled = log_.targetDisabled && !IsWindowEnabled(GetDlgItem(hwnd, id));
    }
    return kind + input + "|" + output + "|" +
           (options.target == RollbackTarget::Spine38 ? "3.8" : "3.7");
  }

  // A test calls this once its options are set, and again to stand for a new start of the program.
  // Any earlier window is destroyed by emplace before the new one is built. The final pump settles
  // what showing the window has posted, so focus and layout are ready to be checked.
  void Create() {
    window_.emplace(options_);
    ShowWindow(window_->Handle(), SW_SHOWNORMAL);
    UpdateWindow(window_->Handle());
    Pump();
  }

  HWND Hwnd() const { return window_->Handle(); }
  HWND Edit() const { return window_->Control(kPathEditId); }
  // Sets the text directly, which works although the field is read-only: that style stops typing,
  // not the program.
  void SetField(const std::wstring& text) { SetWindowTextW(Edit(), text.c_str()); }
  // Sends the notification the button itself would send, without going through the mouse. The
  // boxes of the command are answered by the timer meanwhile, so a test can look at boxes_ as soon
  // as this returns. The pump afterwards lets messages left over from the command act.
  void ClickStart() {
    SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kStartButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window_->Control(kStartButtonId)));
    Pump();
  }
  // The counterpart of log_.controlsDisabled, over the same four controls, asked after the command
  // has ended.
  bool ControlsEnabled() const {
    for (int id : {kPathEditId, kPathLabelId, kStartButtonId, kBrowseButtonId}) {
      if (!IsWindowEnabled(window_->Control(id))) {
        return false;
      }
    }
    return true;
  }

  WindowOptions options_;
  // Empty until Create(). It is an optional so that a test can prepare options_ first, and can
  // destroy the window and open another in the same test.
  std::optional<MainWindow> window_;
  BoxCloser boxes_;
  std::vector<int> flags_;
  RunLog log_;
  RollbackResult result_;
  // Null means that the run returns result_. Anything else is raised in its place, and stays set
  // for later runs until a test clears it.
  std::exception_ptr error_;
  // Called with the window's handle in the middle of a run; empty when a test has nothing to do
  // there.
  std::function<void(HWND)> during_;
  AtlasResult atlasResult_;
};

// ---- the window and its controls -------------------------------------------

TEST(WindowHelpers, ScaleRoundsLikeMulDiv) {
  struct Case {
    int value, dpi, expected;
  };
  for (const Case& c : {Case{460, 96, 460}, Case{460, 144, 690}, Case{273, 144, 410}, Case{21, 120, 26},
                        Case{25, 144, 38}, Case{11, 192, 22}, Case{0, 144, 0}}) {
    EXPECT_EQ(Scale(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  }
}

// The title is the file name up to its first dot, with the first character kept and the rest in
// lower case: "SPINE.Tool.exe" gives "Spine" and "morvane.exe" stays "morvane". Both kinds of
// slash end the folder part, a dot in a folder's name does not count, and a name that starts with
// a dot gives an empty title.
TEST(WindowHelpers, TitleFromTheExecutableName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* title;
  };
  for (const Case& c : {Case{L"C:\\Tools\\morvane.exe", L"morvane"}, Case{L"C:\\Tools\\MorVANE.EXE", L"Morvane"},
                        Case{L"C:\\a.b\\SPINE.Tool.exe", L"Spine"}, Case{L"D:/x/ROLL", L"Roll"},
                        Case{L"X.exe", L"X"}, Case{L"C:\\t\\.hidden.exe", L""},
                        Case{L"C:\\t\\ÄRGER.exe", L"Ärger"}}) {
    EXPECT_EQ(TitleFromExecutable(c.path), c.title) << Narrow(c.path);
  }
}

// Two commands go through unchanged and the others listed become a normal window. SW_HIDE is among
// them, so a launcher asking for a hidden program still gets a window the user can see.
TEST(WindowHelpers, StartupShowCommand) {
  EXPECT_EQ(StartupShowCommand(SW_SHOWMAXIMIZED), SW_SHOWMAXIMIZED);
  EXPECT_EQ(StartupShowCommand(SW_SHOWMINNOACTIVE), SW_SHOWMINNOACTIVE);
  for (int other : {SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWNOACTIVATE, SW_SHOW, SW_MINIMIZE,
                    SW_SHOWDEFAULT}) {
    EXPECT_EQ(StartupShowCommand(other), SW_SHOWNORMAL) << other;
  }
}

TEST_F(WindowTest, ControlsStandWhereTheDesignPutsThem) {
  Create();
  // The places below are written in pixels at 96 DPI, where scaling changes nothing. At another
  // density each of them would fail, so the test stops here with one clear reason.
  ASSERT_EQ(window_->Dpi(), 96) << "the test display runs at 96 DPI";
  RECT client{};
  GetClientRect(Hwnd(), &client);
  EXPECT_EQ(client.right, kClientWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  EXPECT_EQ(TextOf(Hwnd()), L"Morvane (2019.10.15)");

  struct Expected {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
    RECT place;
    int fontHeight;
  };
  // Places are left, top, right and bottom in client coordinates, not widths: the start button
  // runs from 160 to 305 and is 145 wide. A negative font height asks for that height of the
  // characters themselves, without the leading a positive one would include.
  const Expected expected[] = {
      {kStartButtonId, L"Button", L"开始回滚", {160, 210, 305, 259}, -11},
      {kBrowseButtonId, L"Button", L"...", {425, 24, 450, 48}, -11},
      {kHint1Id, L"Static", L"1.支持从4.2-3.8回滚到3.8或3.7", {8, 128, 289, 145}, -13},
      {kHint2Id,
       L"Static",
       L"2.用3.8导出时请选中【非必要的数据】，否则网格信息可能会丢失",
       {8, 151, 441, 168},
       -13},
      {kPathLabelId, L"Static", L"请选择需要回滚的文件：", {8, 10, 140, 23}, -11},
      {kPathEditId, L"Edit", L"", {8, 26, 422, 47}, -11},
      {kTargetLabelId, L"Static", L"目标版本：", {8, 75, 72, 90}, -11},
      {kTarget37Id, L"Button", L"3.7", {74, 74, 118, 91}, -11},
      {kTarget38Id, L"Button", L"3.8", {122, 74, 166, 91}, -11},
  };
  std::vector<int> order;
  for (HWND child = GetWindow(Hwnd(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    order.push_back(GetDlgCtrlID(child));
  }
  // Compares identifiers and order at once, so a missing, an extra or a moved child window fails.
  // The order of the children also decides how the Tab key moves between controls.
  EXPECT_EQ(order,
            (std::vector<int>{kStartButtonId, kBrowseButtonId, kHint1Id, kHint2Id, kPathLabelId,
                              kPathEditId, kTargetLabelId, kTarget37Id, kTarget38Id}));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const HWND control = window_->Control(e.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), e.id);
    EXPECT_EQ(ClassOf(control), e.windowClass);
    EXPECT_EQ(TextOf(control), e.text);
    const RECT place = PlaceOf(control);
    EXPECT_EQ(place.left, e.place.left);
    EXPECT_EQ(place.top, e.place.top);
    EXPECT_EQ(place.right, e.place.right);
    EXPECT_EQ(place.bottom, e.place.bottom);
    EXPECT_EQ(FontOf(control).lfHeight, e.fontHeight);
    EXPECT_EQ(FontOf(control).lfWeight, FW_NORMAL);
  }
}

TEST_F(WindowTest, FixedSizeNoMaximiseCentredOnTheScreen) {
  Create();
  const LONG style = GetWindowLongW(Hwnd(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  // Without these two styles the window has neither a maximise button nor a border to drag, which
  // is what fixes its size.
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongW(Hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "DragAcceptFiles at creation";

  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(Hwnd(), &frame);
  // left + right is twice the centre, so no division hides a remainder. The 1 allows for an odd
  // amount of free space: a frame 461 wide in a work area of 1024 stands at 281 to 742, whose sum
  // 1023 misses 1024 by one.
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(WindowTest, PathFieldIsReadOnlyAndHoldsTheFocus) {
  Create();
  EXPECT_TRUE(GetWindowLongW(Edit(), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(GetWindowLongW(Edit(), GWL_STYLE) & WS_TABSTOP);
  // The buttons are left out of the Tab order, so the keyboard focus has no way off the path field
  // by that key.
  for (int id : {kStartButtonId, kBrowseButtonId}) {
    EXPECT_FALSE(GetWindowLongW(window_->Control(id), GWL_STYLE) & WS_TABSTOP);
  }
  // Gives the focus to the window itself, which is what happens when it is activated. The check
  // then shows the window passing it on.
  SetFocus(Hwnd());
  EXPECT_EQ(GetFocus(), Edit()) << "the window hands its focus to the field";
  // Typing does not change the field.
  SetField(L"C:\\kept.json");
  // The character is sent straight to the field, past the keyboard, so the read-only style alone
  // has to turn it away.
  SendMessageW(Edit(), WM_CHAR, L'x', 0);
  EXPECT_EQ(TextOf(Edit()), L"C:\\kept.json");
  // A click on a button leaves the focus where it was.
  const HWND browse = window_->Control(kStartButtonId);
  // The field holds a path by now, so this click starts the command as well. The focus is checked
  // after the pump, when the command's box has come and gone and the field must have the focus
  // again.
  SendMessageW(browse, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(browse, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(GetFocus(), Edit());
}

TEST_F(WindowTest, HintFontHasTheChineseCharacters) {
  Create();
  for (int id : {kHint1Id, kHint2Id, kPathLabelId, kStartButtonId}) {
    SCOPED_TRACE(id);
    const HWND control = window_->Control(id);
    const std::wstring text = TextOf(control);
    const HDC dc = GetDC(control);
    // A DC from GetDC starts with a stock font, so the control's own font has to be selected for
    // the measurement to mean anything. The old font goes back before the DC is released, so the
    // control's font is not left selected in it.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // One line, inside the control's width.
    const RECT place = PlaceOf(control);
    // Text wider than its control would wrap or be cut off. The width must also be above zero, or
    // a failed measurement would pass as a text that fits.
    EXPECT_LE(extent.cx, place.right - place.left);
    EXPECT_GT(extent.cx, 0);
  }
  std::vector<WORD> glyphs(4);
  const HWND hint = window_->Control(kHint1Id);
  const HDC dc = GetDC(hint);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hint, WM_GETFONT, 0, 0)));
  // With this flag a character the font lacks comes back as 0xFFFF. The lookup asks the selected
  // font alone, so a substitute font that the system would use in drawing cannot hide a gap.
  GetGlyphIndicesW(dc, L"目前支持", 4, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(hint, dc);
  for (WORD glyph : glyphs) {
    EXPECT_NE(glyph, 0xFFFF) << "the hint font draws Chinese itself";
  }
}

TEST_F(WindowTest, EverythingScalesWithTheMonitorsDensity) {
  Create();
  // The densities go up, down and back to 96 in one window, so places worked out from the current
  // ones would drift. The field is 21 high: at 144 that is 32, and 32 taken on to 120 gives 27,
  // while the design scaled directly gives 26.
  for (int dpi : {144, 120, 192, 96}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    GetWindowRect(Hwnd(), &suggested);
    // The message brings the new density for both axes and a suggested frame. The frame passed is
    // the present one, so the new client size checked below has to be worked out by the window
    // itself.
    SendMessageW(Hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window_->Dpi(), dpi);
    RECT client{};
    GetClientRect(Hwnd(), &client);
    EXPECT_EQ(client.right, Scale(kClientWidth, dpi));
    EXPECT_EQ(client.bottom, Scale(kClientHeight, dpi));
    // Left and top are scaled separately from width and height. Scaling the right edge and
    // subtracting could differ by a pixel, since each value is rounded on its own.
    for (int id : {kStartButtonId, kBrowseButtonId, kHint1Id, kHint2Id, kPathLabelId, kPathEditId}) {
      const Bounds& design = *DesignBounds(id);
      const RECT place = PlaceOf(window_->Control(id));
      EXPECT_EQ(place.left, Scale(design.left, dpi)) << id;
      EXPECT_EQ(place.top, Scale(design.top, dpi)) << id;
      EXPECT_EQ(place.right - place.left, Scale(design.width, dpi)) << id;
      EXPECT_EQ(place.bottom - place.top, Scale(design.height, dpi)) << id;
    }
    EXPECT_EQ(FontOf(window_->Control(kStartButtonId)).lfHeight, -Scale(11, dpi));
    EXPECT_EQ(FontOf(window_->Control(kHint2Id)).lfHeight, -Scale(13, dpi));
  }
}

// ---- the target choice --------------------------------------------------------

bool Checked(HWND radio) { return SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// What the settings key holds for the target; "(none)" when nothing.
std::wstring SavedTarget(const wchar_t* key) {
  wchar_t value[32] = {};
  DWORD size = sizeof(value);
  // The size is counted in bytes, and the type filter refuses a value that is not a string.
  // RegGetValueW makes sure the text ends with a zero, so the buffer can be returned as it is. A
  // missing key and a missing value look the same to the caller.
  if (RegGetValueW(HKEY_CURRENT_USER, key, kTargetValue, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  return value;
}

void PressOn(HWND control) {
  // The messages go straight to the control, so the real mouse pointer plays no part. Both carry
  // the same point, since a release elsewhere would not count as a click. The pump lets posted
  // follow-up messages act before the test looks.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Pump();
}

// The caption and the two buttons stand clear of every other control, and
// their texts fit, at 96 DPI and at twice that.
TEST_F(WindowTest, TargetChoiceFitsTheBandBelowTheFieldAtEachDensity) {
  Create();
  const int choice[] = {kTargetLabelId, kTarget37Id, kTarget38Id};
  const int others[] = {kStartButtonId, kBrowseButtonId, kHint1Id,
                        kHint2Id,       kPathLabelId,    kPathEditId};
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    GetWindowRect(Hwnd(), &suggested);
    SendMessageW(Hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    // Stops the test if the window did not take the density, since every place below is worked out
    // from it.
    ASSERT_EQ(window_->Dpi(), dpi);
    for (int id : choice) {
      SCOPED_TRACE(id);
      const HWND control = window_->Control(id);
      const RECT place = PlaceOf(control);
      const Bounds& design = *DesignBounds(id);
      EXPECT_EQ(place.left, Scale(design.left, dpi));
      EXPECT_EQ(place.top, Scale(design.top, dpi));
      EXPECT_EQ(place.right - place.left, Scale(design.width, dpi));
      EXPECT_EQ(place.bottom - place.top, Scale(design.height, dpi));
      // Both comparisons are strict, so at least a pixel stays free on either side. At 96 DPI the
      // field ends at 47, the caption runs from 75 to 90 and the first hint starts at 128.
      EXPECT_GT(place.top, PlaceOf(window_->Control(kPathEditId)).bottom);
      EXPECT_LT(place.bottom, PlaceOf(window_->Control(kHint1Id)).top);
      for (int other : others) {
        const RECT them = PlaceOf(window_->Control(other));
        RECT overlap{};
        // IntersectRect answers zero when the common area is empty, so controls that merely touch
        // at an edge are not counted as overlapping.
        EXPECT_FALSE(IntersectRect(&overlap, &place, &them)) << "overlaps " << other;
      }
      EXPECT_EQ(FontOf(control).lfHeight, -Scale(11, dpi));
      // The text, after the round mark and its gap for a button.
      const std::wstring text = TextOf(control);
      const HDC dc = GetDC(control);
      const HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      // A button's text starts after 13 + 4 design pixels, the caption's at once. At 96 DPI that
      // takes 17 of a button's 44 pixels and leaves 27 for the text; at 192 it takes 34 of 88.
      const int mark = id == kTargetLabelId ? 0 : Scale(13 + 4, dpi);
      EXPECT_GT(extent.cx, 0);
      EXPECT_LE(mark + extent.cx, place.right - place.left);
      EXPECT_LE(extent.cy, place.bottom - place.top);
    }
    RECT first = PlaceOf(window_->Control(kTarget37Id));
    RECT second = PlaceOf(window_->Control(kTarget38Id));
    RECT overlap{};
    EXPECT_FALSE(IntersectRect(&overlap, &first, &second));
  }
}

// 3.7 the first time; a press on a button chooses it at once (the path
// field keeps the focus), the registry keeps it, and the next window opens
// with it, as after a new start of the program.
TEST_F(WindowTest, TargetIsRememberedForTheNextStart) {
  Create();
  EXPECT_TRUE(Checked(window_->Control(kTarget37Id)));
  EXPECT_FALSE(Checked(window_->Control(kTarget38Id)));
  EXPECT_EQ(SavedTarget(kTestSettingsKey), L"(none)") << "opening the window writes nothing";
  struct Step {
    int press;
    const wchar_t* saved;
  };
  // 3.8 is pressed twice in a row to show that pressing the chosen button keeps it chosen. The
  // steps then go back and forth, so each value is saved over the other at least once.
  for (const Step& step : {Step{kTarget38Id, L"3.8"}, Step{kTarget38Id, L"3.8"},
                           Step{kTarget37Id, L"3.7"}, Step{kTarget38Id, L"3.8"}}) {
    SCOPED_TRACE(Narrow(step.saved));
    // Puts the focus in the field first, so that the check after the press shows the button did
    // not take it.
    SetFocus(Edit());
    PressOn(window_->Control(step.press));
    EXPECT_EQ(GetFocus(), Edit());
    EXPECT_TRUE(Checked(window_->Control(step.press)));
    // Two truth values that differ mean that exactly one of the two buttons is checked.
    EXPECT_NE(Checked(window_->Control(kTarget37Id)), Checked(window_->Control(kTarget38Id)));
    EXPECT_EQ(SavedTarget(kTestSettingsKey), step.saved);
    // The old window is destroyed before the new one opens, so the new one cannot take the choice
    // from it.
    window_.reset();
    Create();
    EXPECT_TRUE(Checked(window_->Control(step.press))) << "after a new start";
  }
  // Anything else kept there counts as 3.7.
  for (const wchar_t* kept : {L"4.0", L"", L"3.8 "}) {
    SCOPED_TRACE(Narrow(kept));
    // The length is in bytes and includes the closing zero, as the registry expects for a string.
    // L"4.0" is (3 + 1) × 2 = 8 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, kTestSettingsKey, kTargetValue, REG_SZ, kept,
                    static_cast<DWORD>((std::wcslen(kept) + 1) * sizeof(wchar_t)));
    window_.reset();
    Create();
    EXPECT_TRUE(Checked(window_->Control(kTarget37Id)));
    EXPECT_FALSE(Checked(window_->Control(kTarget38Id)));
  }
}

// The target chosen names the outputs and goes with each run of the click:
// a 4.x skeleton's, and that of its atlas beside it.
TEST_F(WindowTest, TheChosenTargetGoesWithEachRun) {
  Create();
  struct Case {
    int press;
    const char* target;
    const wchar_t* suffix;
  };
  for (const Case& c : {Case{kTarget38Id, "3.8", L"38"}, Case{kTarget37Id, "3.7", L"37"}}) {
    SCOPED_TRACE(c.target);
    PressOn(window_->Control(c.press));
    boxes_.Clear();
    // The log is emptied for each target, so the list compared below holds the runs of this click
    // alone.
    log_ = {};
    result_ = {};
    result_.outcome = RollbackOutcome::Written;
    // A 4.x version in the skeleton's result is what makes the command go on to the atlas. With
    // the default version, as in OutcomesOfARunAreBoxesOwnedByTheWindow, the success box has no
    // atlas line.
    result_.version = SpineVersion{4, 2};
    atlasResult_ = {};
    atlasResult_.outcome = RollbackOutcome::Written;
    SetField(L"C:\\动画\\hero.json");
    ClickStart();
    // The suffix goes between name and extension, for skeleton and atlas alike: hero.json with
    // target 3.8 becomes hero38.json, and hero.atlas becomes hero38.atlas.
    const std::wstring json = std::wstring(L"C:\\动画\\hero") + c.suffix + L".json";
    const std::wstring atlas = std::wstring(L"C:\\动画\\hero") + c.suffix + L".atlas";
    // Comparing the whole list also fixes the order, skeleton before atlas, and shows that nothing
    // ran twice.
    EXPECT_EQ(log_.all, (std::vector<std::string>{
                            "skeleton:C:\\动画\\hero.json|" + Narrow(json) + "|" + c.target,
                            "atlas:C:\\动画\\hero.atlas|" + Narrow(atlas) + "|" + c.target}));
    EXPECT_TRUE(log_.targetDisabled) << "the choice waits while the runs last";
    // Both runs are reported in a single box, with a line for each file written.
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].text,
              L"回滚成功，请开启Spine测试是否可用\n已写入：" + json + L"\n图集已写入：" + atlas);
    EXPECT_TRUE(ControlsEnabled());
    for (int id : {kTargetLabelId, kTarget37Id, kTarget38Id}) {
      EXPECT_TRUE(IsWindowEnabled(window_->Control(id)));
    }
  }
}

// A press on the other button while a run lasts comes to nothing: the
// choice is disabled, and input to the controls is dropped meanwhile.
TEST_F(WindowTest, TheTargetChoiceWaitsForTheRun) {
  Create();
  during_ = [](HWND hwnd) {
    // Posted, not sent: the press waits in the window's queue like real input and comes up while
    // the run is still on.
    PostMessageW(GetDlgItem(hwnd, kTarget38Id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
  };
  // This outcome ends the command after the skeleton's run, so there is no second run in which the
  // press could be taken.
  result_.outcome = RollbackOutcome::NotParsed;
  SetField(L"C:\\anim\\hero.json");
  ClickStart();
  // A press still waiting in the queue gets its chance to act before the choice is checked.
  Pump();
  EXPECT_EQ(log_.runs, 1);
  EXPECT_TRUE(log_.targetDisabled);
  EXPECT_TRUE(Checked(window_->Control(kTarget37Id)));
  EXPECT_FALSE(Checked(window_->Control(kTarget38Id)));
  EXPECT_EQ(SavedTarget(kTestSettingsKey), L"(none)");
}

// ---- dropping files ---------------------------------------------------------

TEST_F(WindowTest, DropsPutOneFilesFullPathIntoTheField) {
  Create();
  // 303 characters before the file name, so the whole path goes well past both 254 and the classic
  // MAX_PATH of 260.
  const std::wstring longFolder = L"C:\\" + std::wstring(300, L'd');
  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring field;  // after the drop; the field held L"C:\\before.json"
  };
  // Exactly one dropped path is taken, whatever its kind, since the kind is judged when the start
  // button is pressed. None, two or three leave the field alone. The case of 254 is made of "C:\"
  // and 251 letters, and the one after it shows that a longer path is not cut.
  const Case cases[] = {
      {"one file", {L"C:\\anim\\hero.json"}, L"C:\\anim\\hero.json"},
      {"one folder", {L"C:\\anim"}, L"C:\\anim"},
      {"any kind", {L"C:\\anim\\notes.txt"}, L"C:\\anim\\notes.txt"},
      {"an atlas", {L"C:\\anim\\hero.atlas"}, L"C:\\anim\\hero.atlas"},
      {"Chinese name", {L"C:\\动画\\英雄.json"}, L"C:\\动画\\英雄.json"},
      {"exactly 254", {L"C:\\" + std::wstring(251, L'p')}, L"C:\\" + std::wstring(251, L'p')},
      {"past 254, whole", {longFolder + L"\\hero.json"}, longFolder + L"\\hero.json"},
      {"two files", {L"C:\\a.json", L"C:\\b.json"}, L"C:\\before.json"},
      {"three of any kind", {L"C:\\a", L"C:\\b.txt", L"C:\\c.json"}, L"C:\\before.json"},
      {"none", {}, L"C:\\before.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known text goes in before each drop, so a drop that is turned away can be told from one
    // that empties the field.
    SetField(L"C:\\before.json");
    SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
    Pump();
    EXPECT_EQ(TextOf(Edit()), c.field);
  }
  EXPECT_EQ(log_.runs, 0) << "a drop never starts a rollback";
  EXPECT_TRUE(boxes_.Seen().empty());
}

// ---- the start button -------------------------------------------------------

TEST_F(WindowTest, RefusalsShowANoticeAndRunNothing) {
  Create();
  struct Case {
    std::wstring field;
    std::wstring text;
  };
  // Spaces and a tab count as an empty field. In the last case ".json" belongs to a folder, while
  // the file itself has no extension, so the file's own name decides.
  const Case cases[] = {
      {L"", L"请先选择需要回滚的文件"},
      {L"  \t ", L"请先选择需要回滚的文件"},
      {L"C:\\anim\\hero.txt", L"目前只支持JSON和atlas文件回滚"},
      {L"C:\\a.json\\hero", L"目前只支持JSON和atlas文件回滚"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.field));
    boxes_.Clear();
    flags_.clear();
    SetField(c.field);
    ClickStart();
    // Stops the test when no box came, because the lines below read the first entry.
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].caption, L"提示");
    EXPECT_EQ(boxes_.Seen()[0].text, c.text);
    EXPECT_EQ(boxes_.Seen()[0].owner, Hwnd());
    EXPECT_EQ(flags_, std::vector<int>{MB_OK | MB_ICONERROR});
    EXPECT_TRUE(ControlsEnabled());
  }
  EXPECT_EQ(log_.runs, 0);
}

TEST_F(WindowTest, OutcomesOfARunAreBoxesOwnedByTheWindow) {
  Create();
  struct Case {
    const char* name;
    RollbackOutcome outcome;
    std::wstring caption, text;
    int flags;
  };
  // The expected paths end in hero37.json because a new window starts with target 3.7. The cases
  // share one window, so each also depends on the one before having left it idle.
  const Case cases[] = {
      {"written", RollbackOutcome::Written, L"成功",
       L"回滚成功，请开启Spine测试是否可用\n已写入：C:\\动画\\hero37.json",
       MB_OK | MB_ICONINFORMATION},
      {"not parsed", RollbackOutcome::NotParsed, L"失败",
       L"回滚失败，解析JSON文件错误，请确认是否包含中文", MB_OK | MB_ICONERROR},
      {"input gone", RollbackOutcome::InputMissing, L"失败",
       L"回滚失败，原因未知\n找不到文件：C:\\动画\\hero.json", MB_OK | MB_ICONERROR},
      {"already rolled back", RollbackOutcome::AlreadyRolledBack, L"提示",
       L"该文件是之前回滚写出的文件，无需回滚", MB_OK | MB_ICONINFORMATION},
      // Enter presses the default button, No: the command ends there.
      {"output exists, Enter", RollbackOutcome::OutputExists, L"提示",
       L"输出文件已存在，且不是回滚写出的文件：\nC:\\动画\\hero37.json\n是否替换该文件？",
       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    flags_.clear();
    log_ = {};
    result_ = {};
    result_.outcome = c.outcome;
    // The blanks around the path are deliberate: the checks below expect the runner to get the
    // path without them.
    SetField(L"  C:\\动画\\hero.json ");
    ClickStart();
    EXPECT_EQ(log_.runs, 1);
    // One run, without leave to replace a foreign file. In the case of an existing output it also
    // shows that No does not lead to a second run.
    EXPECT_EQ(log_.replaceAnyOutput, std::vector<bool>{false});
    EXPECT_EQ(log_.input, "C:\\动画\\hero.json");
    EXPECT_EQ(log_.output, "C:\\动画\\hero37.json");
    EXPECT_TRUE(log_.controlsDisabled) << "busy while the run lasts";
    EXPECT_TRUE(log_.windowAnswered) << "the window is not frozen by a run";
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].caption, c.caption);
    EXPECT_EQ(boxes_.Seen()[0].text, c.text);
    EXPECT_EQ(boxes_.Seen()[0].owner, Hwnd());
    EXPECT_EQ(flags_, std::vector<int>{c.flags});
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_FALSE(window_->Busy());
  }
}

TEST_F(WindowTest, WhatARunRaisesGoesToTheTopLevelBoxAndTheWindowGoesOn) {
  Create();
  struct Case {
    std::exception_ptr error;
    std::wstring text;
  };
  // The box shows the error's own message and closes it with a full stop where a word ends it.
  // "Stream write error." already has one and gets no second, and "bad (cast)" ends with a bracket
  // and stays as it is.
  const Case cases[] = {
      {std::make_exception_ptr(EFOpenError("Cannot open file \"C:\\a\\hero.json\". Access is denied")),
       L"Cannot open file \"C:\\a\\hero.json\". Access is denied."},
      {std::make_exception_ptr(EJSONException("Value 'name' not found")), L"Value 'name' not found."},
      {std::make_exception_ptr(EWriteError("Stream write error.")), L"Stream write error."},
      {std::make_exception_ptr(EInvalidCast("bad (cast)")), L"bad (cast)"},
  };
  SetField(L"C:\\a\\hero.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    boxes_.Clear();
    flags_.clear();
    error_ = c.error;
    ClickStart();
    // An error raised by a run skips the command's own success and failure boxes, so exactly one
    // box may appear, with the title as its caption.
    ASSERT_EQ(boxes_.Seen().size(), 1u) << "only the top-level box, none of the command's";
    EXPECT_EQ(boxes_.Seen()[0].caption, kTitle);
    EXPECT_EQ(boxes_.Seen()[0].text, c.text);
    EXPECT_EQ(flags_, std::vector<int>{MB_OK | MB_ICONERROR});
    EXPECT_TRUE(ControlsEnabled());
  }
  // And the command runs again.
  error_ = nullptr;
  result_.outcome = RollbackOutcome::Written;
  boxes_.Clear();
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
}

TEST_F(WindowTest, AMouseClickOnTheStartButtonRunsTheCommand) {
  Create();
  const HWND start = window_->Control(kStartButtonId);
  // The field is empty here, so a click shows itself by the notice that asks for a file, with no
  // run needed.
  SendMessageW(start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(start, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  Pump();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, L"请先选择需要回滚的文件");
  // Released outside the button: no click.
  boxes_.Clear();
  SendMessageW(start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // The button is 145 pixels wide at 96 DPI, so x = 400 is well outside. The move tells the
  // pressed button that the pointer has left it before the release comes.
  SendMessageW(start, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 10));
  SendMessageW(start, WM_LBUTTONUP, 0, MAKELPARAM(400, 10));
  Pump();
  EXPECT_TRUE(boxes_.Seen().empty());
}

TEST_F(WindowTest, CloseAndDropDuringARunWaitForTheCommandsEnd) {
  Create();
  const std::wstring dropped = L"C:\\later\\other.json";
  bool aliveDuringRun = false;
  std::wstring fieldDuringRun;
  // Captures the test's local variables by reference. That works because the click below does not
  // return until the command has ended, so they outlive the run.
  during_ = [&](HWND hwnd) {
    // The drop is posted before the close, and the window takes them in that order afterwards. The
    // other way round it would be gone before the drop arrived.
    PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dropped})), 0);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
    aliveDuringRun = IsWindow(hwnd) != FALSE;
    fieldDuringRun = TextOf(GetDlgItem(hwnd, kPathEditId));
  };
  result_.outcome = RollbackOutcome::Written;
  SetField(L"C:\\anim\\hero.json");
  // Kept in a variable so that the handle can still be asked about once the window is gone.
  const HWND hwnd = Hwnd();
  // Sent directly and not through ClickStart(), which pumps afterwards. The close would then act
  // before the field is read, and the dropped path could not be checked.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kStartButtonId, BN_CLICKED), 0);
  EXPECT_TRUE(aliveDuringRun);
  EXPECT_EQ(fieldDuringRun, L"C:\\anim\\hero.json");
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功") << "the outcome is shown before the window closes";
  EXPECT_EQ(TextOf(Edit()), dropped) << "the drop taken after the command";
  // The delayed close is handled here, after the outcome and the field have been looked at.
  Pump();
  EXPECT_FALSE(IsWindow(hwnd)) << "the close took effect afterwards";
}

// ---- browsing ---------------------------------------------------------------

TEST_F(WindowTest, BrowseTakesTheConfirmedFileAndRemembersIt) {
  struct Call {
    std::wstring filter;
    std::wstring initial;
    DWORD flags = 0;
    HWND owner = nullptr;
  };
  std::vector<Call> calls;
  // One answer for each of the three clicks below, in order; the empty one stands for a dialog
  // that was cancelled.
  std::vector<std::optional<std::wstring>> answers = {L"C:\\anim\\hero.json", std::nullopt, L"C:\\b\\HERO.JSON"};
  // Set before Create(), since the window is made from options_. The function does what the system
  // dialog does: it reads the request, writes the chosen path into the caller's buffer and returns
  // TRUE, or returns FALSE for a cancel.
  options_.openDialog = [&](OPENFILENAMEW& dialog) -> BOOL {
    Call call;
    // The filter is a row of zero-ended strings with an empty one at the end. The loop steps from
    // one to the next and writes a bar after each, so the whole filter can be compared as one
    // text.
    for (const wchar_t* p = dialog.lpstrFilter; *p != 0; p += std::wcslen(p) + 1) {
      call.filter.append(p).push_back(L'|');
    }
    // On entry lpstrFile holds the name the dialog would open with. It is copied before the answer
    // overwrites it.
    call.initial = dialog.lpstrFile;
    call.flags = dialog.Flags;
    call.owner = dialog.hwndOwner;
    calls.push_back(call);
    // The call has just been added, so the first call has index 0.
    const std::optional<std::wstring> answer = answers[calls.size() - 1];
    if (!answer) {
      return FALSE;
    }
    // The length must stay below the buffer's size, not equal to it, because the closing zero
    // written below needs a place too.
    EXPECT_LT(answer->size(), dialog.nMaxFile);
    std::copy(answer->begin(), answer->end(), dialog.lpstrFile);
    dialog.lpstrFile[answer->size()] = 0;
    return TRUE;
  };
  Create();
  // The second click is the cancelled one, so the field keeps the first file. The third file keeps
  // its upper-case extension as chosen.
  const std::wstring fields[] = {L"C:\\anim\\hero.json", L"C:\\anim\\hero.json", L"C:\\b\\HERO.JSON"};
  for (const std::wstring& field : fields) {
    SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kBrowseButtonId, BN_CLICKED), 0);
    EXPECT_EQ(TextOf(Edit()), field);
  }
  ASSERT_EQ(calls.size(), 3u);
  for (const Call& call : calls) {
    EXPECT_EQ(call.filter, L"JSON/Atlas (*.json;*.atlas)|*.json;*.atlas;*.atlas.txt|");
    EXPECT_TRUE(call.flags & OFN_FILEMUSTEXIST);
    EXPECT_FALSE(call.flags & OFN_ALLOWMULTISELECT);
    EXPECT_TRUE(call.flags & OFN_HIDEREADONLY);
    EXPECT_EQ(call.owner, Hwnd());
  }
  // The field is empty at the first click and so is the name offered. After that the dialog starts
  // from the file confirmed last.
  EXPECT_EQ(calls[0].initial, L"");
  EXPECT_EQ(calls[1].initial, L"C:\\anim\\hero.json") << "the name confirmed last";
  EXPECT_EQ(calls[2].initial, L"C:\\anim\\hero.json") << "a cancel keeps it";
  EXPECT_EQ(log_.runs, 0);
}

// A system out of threads: the run cannot start, the error box says so, and
// the window is idle again, not busy with the wait cursor for good.
TEST_F(WindowTest, ARunWhoseThreadCannotStartLeavesTheWindowIdle) {
  bool fail = true;
  // Stands where the window would start its thread and raises what the std::thread constructor
  // raises when the system has none left. fail is captured by reference, so the test can end the
  // shortage later without opening a new window.
  options_.startWorker = [&fail](std::function<void()> work) {
    if (fail)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(work));
  };
  Create();
  SetField(L"C:\\a\\hero.json");
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, kTitle);
  EXPECT_FALSE(window_->Busy());
  EXPECT_TRUE(ControlsEnabled());
  // The error came before the work was started, so the runner was not called.
  EXPECT_EQ(log_.runs, 0);
  // Once threads are to be had, the next click runs.
  fail = false;
  result_.outcome = RollbackOutcome::Written;
  boxes_.Clear();
  ClickStart();
  EXPECT_EQ(log_.runs, 1);
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
}

TEST_F(WindowTest, AnErrorInAnyHandlerIsShownCaptionedWithTheTitle) {
  // An exception must not travel out through the system's calls into a window procedure. The check
  // shows it caught on the way and turned into a box, with the window still there afterwards.
  options_.openDialog = [](OPENFILENAMEW&) -> BOOL { throw std::runtime_error("dialog failed"); };
  Create();
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kBrowseButtonId, BN_CLICKED), 0);
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, kTitle);
  EXPECT_EQ(boxes_.Seen()[0].text, L"dialog failed.");
  EXPECT_TRUE(IsWindow(Hwnd()));
}

// ---- the real rollback through the window ------------------------------------

std::wstring FixturePath(const wchar_t* name) {
  // The fixture folder as the build machine names it, seen through Wine's Z: drive.
  std::wstring path = L"Z:" + Widen(MORVANE_FIXTURES) + L"/" + name;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// What FileBytes gives for a path that names no file.
const std::string kNoFile = "(no file)";

// Reads the whole file as raw bytes, so that line ends and encoding count in comparisons. A file
// that cannot be opened gives kNoFile, which tests use to check that nothing was written; an empty
// file gives an empty string.
std::string FileBytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return kNoFile;
  }
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  // Cuts the result to what was really read, so a failed or short read does not pass as a run of
  // zero bytes.
  bytes.resize(read);
  return bytes;
}

// Replaces a file that is already there. True means that each byte was taken, and the tests stop
// when it is false, since what follows would be judged on the wrong file.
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

// A folder of the test's own in the temporary folder, with a Chinese name and
// a space in it; removed with its files at the end.
class TempFolder {
 public:
  TempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process number keeps two test programs running at once out of each other's folder.
    // GetTempPathW already ends its answer with a backslash, so none is added.
    path_ = std::wstring(temp) + L"morvane 窗口 " + std::to_wstring(GetCurrentProcessId());
    // A folder left by an earlier process with the same number makes this call fail, and that
    // folder is then used as it is.
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // The search also lists "." and "..", for which the deletion simply fails. Folders inside
        // are not followed, so tests put plain files here and nothing else.
        DeleteFileW(Path(found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      // An open search can keep the folder from being removed, so it is closed first.
      // RemoveDirectoryW takes an empty folder only, which is why the files go before it.
      FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
  }
  // A copy would delete the files at its own end while the first object is still in use.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::wstring Path(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// The success box's text for the example: the file written, then the one
// kind of 3.8 data it holds that 3.7 cannot.
std::wstring HeroWritten(const std::wstring& output) {
  // Holds for hero.json rolled back to 3.7. Another input or target would bring other notes.
  return L"回滚成功，请开启Spine测试是否可用\n已写入：" + output +
         L"\n\n注意：3.7不支持皮肤中的骨骼和约束列表（1个皮肤），已忽略";
}

TEST_F(WindowTest, RollsARealFileBackBesideItself) {
  options_.runner = RollbackJsonFile;
  Create();
  const TempFolder folder;
  const std::wstring input = folder.Path(L"英雄.json");
  const std::wstring output = folder.Path(L"英雄37.json");
  const std::wstring broken = folder.Path(L"broken.JSON");
  ASSERT_TRUE(CopyFileW(FixturePath(L"hero.json").c_str(), input.c_str(), FALSE));
  // JSON that breaks off after a colon, so it cannot be parsed. The upper-case extension is
  // accepted and would be kept in the output's name, which is why broken37.JSON is looked for
  // below.
  ASSERT_TRUE(WriteBytes(broken, "{\"skeleton\": "));

  // Dropped, then started.
  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({input})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
  EXPECT_EQ(boxes_.Seen()[0].text, HeroWritten(output));
  // Compared byte for byte with the stored result, so a change of spacing or number format fails
  // as well.
  EXPECT_EQ(FileBytes(output), FileBytes(FixturePath(L"hero.expected.json")));

  boxes_.Clear();
  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({broken})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"失败");
  EXPECT_EQ(boxes_.Seen()[0].text, L"回滚失败，解析JSON文件错误，请确认是否包含中文");
  EXPECT_EQ(FileBytes(folder.Path(L"broken37.JSON")), kNoFile);

  boxes_.Clear();
  // A name in the folder that was never written, so the runner finds no input.
  SetField(folder.Path(L"gone.json"));
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"失败");
  EXPECT_EQ(boxes_.Seen()[0].text, L"回滚失败，原因未知\n找不到文件：" + folder.Path(L"gone.json"));
}

// A file at the output is replaced without a word when a rollback wrote it;
// any other file is replaced only after the user answers Yes to a question
// whose default is No. A rollback output picked as the input is not rolled
// back again.
TEST_F(WindowTest, AFileAtTheOutputThatNoRollbackWroteIsReplacedOnlyOnYes) {
  std::vector<bool> replaceAnyOutput;
  // Notes the option and then passes everything on to the real rollback. The list shows how often
  // the command ran and with what leave.
  options_.runner = [&](const std::string& input, const std::string& output,
                        const RollbackOptions& options) {
    replaceAnyOutput.push_back(options.replaceAnyOutput);
    return RollbackJsonFile(input, output, options);
  };
  Create();
  const TempFolder folder;
  // The input, a 3.8 export of a level named lvl137 as the editor writes it
  // (pretty-printed), and the bytes rollbacks write for the two.
  const std::string input38 = FileBytes(FixturePath(L"hero.json"));
  const std::string export38 = FileBytes(FixturePath(L"lvl137.json"));
  const std::string rolledBack = FileBytes(FixturePath(L"hero.expected.json"));
  const std::string otherRolledBack = FileBytes(FixturePath(L"lvl137.expected.json"));
  // A fixture that could not be read would come back as kNoFile, which the table below takes to
  // mean no file at the output. The cases would then quietly test something else.
  ASSERT_NE(export38, kNoFile);
  ASSERT_NE(otherRolledBack, kNoFile);

  // The box expected once the question, if any, is out of the way.
  enum class Shown { Nothing, Written, OurOutput };
  struct Case {
    const char* name;
    const wchar_t* input;
    std::string inputBytes;
    const wchar_t* output;
    std::string outputBefore;  // kNoFile: none
    bool asked;                // the question came first
    int answer;                // the button pressed on it
    int runs;                  // the first without replaceAnyOutput, a second with it
    Shown shown;               // the box after the question, or the only one
    std::string outputAfter;
  };
  // lvl1.json with the suffix 37 becomes lvl137.json, the very name of another level's own export,
  // so the two meet. By the same rule hero37.json would become hero3737.json, which must not
  // appear.
  const Case cases[] = {
      {"an export at the output, No", L"lvl1.json", input38, L"lvl137.json", export38, true, IDNO,
       1, Shown::Nothing, export38},
      {"an export at the output, Yes", L"lvl1.json", input38, L"lvl137.json", export38, true, IDYES,
       2, Shown::Written, rolledBack},
      {"an earlier rollback at the output", L"lvl1.json", input38, L"lvl137.json", otherRolledBack,
       false, 0, 1, Shown::Written, rolledBack},
      {"a rollback output as the input", L"hero37.json", rolledBack, L"hero3737.json", kNoFile,
       false, 0, 1, Shown::OurOutput, kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring input = folder.Path(c.input);
    const std::wstring output = folder.Path(c.output);
    ASSERT_TRUE(WriteBytes(input, c.inputBytes));
    if (c.outputBefore != kNoFile) {
      ASSERT_TRUE(WriteBytes(output, c.outputBefore));
    }
    boxes_.Clear();
    // 0 means that no answer is queued. A question that came against expectation would then be
    // closed with its default and be noticed in the list of boxes.
    if (c.answer != 0) {
      boxes_.Answer({c.answer});
    }
    flags_.clear();
    replaceAnyOutput.clear();
    SetField(input);
    ClickStart();

    // Builds the expected options from the number of runs: 1 gives {false} and 2 gives {false,
    // true}, the second run having leave to replace.
    std::vector<bool> runs(static_cast<std::size_t>(c.runs), true);
    runs.front() = false;
    EXPECT_EQ(replaceAnyOutput, runs);
    // A copy, so that the question can be taken off the front and the rest compared in the same
    // way for all cases.
    std::vector<SeenBox> seen = boxes_.Seen();
    std::vector<int> flags;
    if (c.asked) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen[0].owner, Hwnd());
      EXPECT_EQ(seen[0].caption, L"提示");
      EXPECT_EQ(seen[0].text,
                L"输出文件已存在，且不是回滚写出的文件：\n" + output + L"\n是否替换该文件？");
      EXPECT_EQ(seen[0].buttons, (std::vector<int>{IDYES, IDNO}));
      EXPECT_EQ(seen[0].defaultButton, IDNO);
      flags.push_back(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      seen.erase(seen.begin());
    }
    switch (c.shown) {
      case Shown::Nothing: EXPECT_TRUE(seen.empty()) << "nothing more after No"; break;
      case Shown::Written:
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"成功");
        EXPECT_EQ(seen[0].text, HeroWritten(output));
        flags.push_back(MB_OK | MB_ICONINFORMATION);
        break;
      case Shown::OurOutput:
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"提示");
        EXPECT_EQ(seen[0].text, L"该文件是之前回滚写出的文件，无需回滚");
        flags.push_back(MB_OK | MB_ICONINFORMATION);
        break;
    }
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].owner, Hwnd());
      EXPECT_EQ(seen[0].buttons, std::vector<int>{IDOK});
    }
    // The flags were collected in the order of the boxes, question first, so this fixes the
    // sequence as well as the kinds.
    EXPECT_EQ(flags_, flags);
    EXPECT_EQ(FileBytes(output), c.outputAfter);
    EXPECT_EQ(FileBytes(input), c.inputBytes) << "the input is never touched";
    EXPECT_TRUE(ControlsEnabled());
    // Three of the cases use the same two names, so both files go before the next case. A deletion
    // that finds nothing is ignored.
    DeleteFileW(input.c_str());
    DeleteFileW(output.c_str());
  }
}

// With the real atlas rollback: an atlas chosen by itself, and a 4.x
// skeleton's atlas beside it (the skeleton's rollback stood in for), written
// in the 3.x form; a file no rollback wrote at the atlas's output is kept
// after a No, and the box reminds the user of the atlas.
TEST_F(WindowTest, AtlasesAreRolledBackOnDisk) {
  options_.atlasRunner = nullptr;  // the program's own
  Create();
  const TempFolder folder;
  // Each page and region is followed by indented lines, and the region has its place and size
  // together in one bounds line.
  const std::string atlas4 =
      "hero.png\n\tsize: 64, 64\n\tfilter: Linear, Linear\nhead\n\tbounds: 2, 2, 20, 30\n";
  const std::wstring atlas = folder.Path(L"英雄.atlas");
  ASSERT_TRUE(WriteBytes(atlas, atlas4));
  const std::wstring success = L"回滚成功，请开启Spine测试是否可用\n已写入：";

  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({atlas})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, success + folder.Path(L"英雄37.atlas"));
  EXPECT_TRUE(IsAtlasRollbackOutput(FileBytes(folder.Path(L"英雄37.atlas"))));
  EXPECT_EQ(log_.runs, 0) << "no skeleton's rollback for an atlas";

  // From here on outputs get the suffix 38, so the atlas written above under 37 is not in the way.
  PressOn(window_->Control(kTarget38Id));
  result_.outcome = RollbackOutcome::Written;
  // Any 4.x version brings the atlas into play. The skeleton's run only reports success, so
  // neither its input nor its output has to exist on the disk.
  result_.version = SpineVersion{4, 0};
  const std::wstring output = folder.Path(L"英雄38.atlas");
  const std::wstring written = success + folder.Path(L"英雄38.json") + L"\n";
  const std::wstring reminder = written + L"提示：请同时回滚该骨骼对应的atlas图集文件";
  struct Step {
    const char* name;
    std::string before;  // at the atlas's output; kNoFile: none, "=": as it is
    int answer;          // to the question, when one comes
    bool atlasWritten;
  };
  const std::string usersOwn = "the user's own notes\r\n";
  // The steps share one output file and build on each other. The second finds what the first wrote
  // and may replace it unasked; the last two put a foreign file there first, and the question
  // comes.
  const Step steps[] = {
      {"first", kNoFile, 0, true},
      {"again, over its own output", "=", 0, true},
      {"a file of the user's, No", usersOwn, IDNO, false},
      {"a file of the user's, Yes", usersOwn, IDYES, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before != kNoFile && step.before != "=") {
      ASSERT_TRUE(WriteBytes(output, step.before));
    }
    // Read after the step's own file is in place, so it is what must still be there when the
    // answer is No.
    const std::string before = FileBytes(output);
    boxes_.Clear();
    if (step.answer != 0) {
      boxes_.Answer({step.answer});
    }
    SetField(folder.Path(L"英雄.json"));
    ClickStart();
    std::vector<SeenBox> seen = boxes_.Seen();
    // The question adds a box before the final one, whichever way it is answered.
    ASSERT_EQ(seen.size(), step.answer != 0 ? 2u : 1u);
    if (step.answer != 0) {
      EXPECT_EQ(seen[0].text,
                L"输出文件已存在，且不是回滚写出的文件：\n" + output + L"\n是否替换该文件？");
      EXPECT_EQ(seen[0].defaultButton, IDNO);
    }
    // After a No the skeleton still counts as written, so the caption stays that of success, and
    // the line on the atlas gives way to the reminder.
    EXPECT_EQ(seen.back().text, step.atlasWritten ? written + L"图集已写入：" + output : reminder);
    EXPECT_EQ(seen.back().caption, L"成功");
    if (step.atlasWritten) {
      EXPECT_TRUE(IsAtlasRollbackOutput(FileBytes(output)));
    } else {
      EXPECT_EQ(FileBytes(output), before);
    }
    EXPECT_TRUE(ControlsEnabled());
  }
  // No atlas beside the skeleton: the reminder.
  ASSERT_TRUE(DeleteFileW(atlas.c_str()));
  boxes_.Clear();
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, reminder);
}

// The manifest (this test program carries morvane.exe's) makes the process
// aware of each monitor's density, so the system scales nothing behind the
// window's back.
TEST(Manifest, PerMonitorAware) {
  using ThreadContext = HANDLE(WINAPI*)();
  using Awareness = int(WINAPI*)(HANDLE);
  // The two functions are looked up while the program runs. Linked in the usual way, they would
  // keep the program from starting at all on a system that lacks them, and the test could not skip
  // itself.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto context = reinterpret_cast<ThreadContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<Awareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (context == nullptr || awareness == nullptr) {
    GTEST_SKIP() << "a system before Windows 10 1607";
  }
  EXPECT_EQ(awareness(context()), 2) << "DPI_AWARENESS_PER_MONITOR_AWARE";
}

// ---- morvane.exe --------------------------------------------------------------

std::wstring ProgramPath() {
  const wchar_t* path = _wgetenv(L"MORVANE_EXE");
  // _wgetenv gives null for a variable that is not set, from which a string must not be built.
  return path == nullptr ? std::wstring() : std::wstring(path);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ProgramPath();
    if (path_.empty()) {
      // A skip in SetUp() also keeps the test body from running, so the bodies can take path_ as
      // given.
      GTEST_SKIP() << "MORVANE_EXE names no program";
    }
  }
  std::wstring path_;
};

TEST_F(ProgramTest, VersionRecord) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, record.data()));

  void* value = nullptr;
  UINT length = 0;
  // The value points into record, so it is usable as long as the vector lives. A length of 4 is a
  // single pair of words, language and code page, and together they form the 040904E4 in the keys
  // below.
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<WORD*>(value)[0], 0x0409);
  EXPECT_EQ(static_cast<WORD*>(value)[1], 0x04E4);

  for (const auto& [name, expected] : {std::pair{L"FileDescription", L"Morvane"}, std::pair{L"FileVersion", L"1.0.0.0"},
                                       std::pair{L"ProductName", L"Morvane"}, std::pair{L"ProductVersion", L"1.0.0.0"}}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    ASSERT_TRUE(VerQueryValueW(record.data(), key.c_str(), &value, &length)) << Narrow(name);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(value)), expected);
  }
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(ProgramTest, ManifestAndIcon) {
  // Loaded as data, the program's code does not run; only its resources are read.
  const HMODULE module = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  // A resource has no closing zero, so its size has to be given. The text is a copy and stays
  // valid after the module is freed.
  const std::string manifest(bytes, SizeofResource(module, found));
  for (const char* needle :
       {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>",
        ">true/pm</dpiAware>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "level=\"asInvoker\" uiAccess=\"false\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
  // MAINICON with its eight images.
  const HRSRC group = FindResourceW(module, L"MAINICON", RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
  // An icon group starts with three words: a reserved one, the type and the number of images. The
  // third is the count.
  EXPECT_EQ(directory[2], 8);
  FreeLibrary(module);
}

// Starts the program with a show command and finds its main window.
class Started {
 public:
  Started(const std::wstring& path, std::optional<WORD> showCommand) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (showCommand) {
      // Without this flag the system ignores wShowWindow, and that is how a start without a show
      // command is made.
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = *showCommand;
    }
    // The buffer has to be writable, because CreateProcessW may change the command line while it
    // works. The quotes make a path with spaces arrive as one argument.
    std::wstring commandLine = L"\"" + path + L"\"";
    started_ = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    if (!started_) {
      return;
    }
    // Returns early once the program waits for input. The loop below is still needed, because
    // being idle does not prove that the main window is visible.
    WaitForInputIdle(process_.hProcess, 20000);
    for (int attempt = 0; attempt < 200 && window_ == nullptr; ++attempt) {
      for (HWND candidate = FindWindowW(kWindowClass, nullptr); candidate != nullptr;
           candidate = FindWindowExW(nullptr, candidate, kWindowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        // Another copy may be running with a window of the same class, so both the process and the
        // visibility must match. If nothing is found in 200 tries window_ stays null, which the
        // tests check after Ok().
        if (owner == process_.dwProcessId && IsWindowVisible(candidate)) {
          window_ = candidate;
        }
      }
      if (window_ == nullptr) {
        Sleep(100);
      }
    }
  }
  ~Started() {
    if (started_) {
      // Runs even when a check failed halfway, so no program is left on the screen. The wait of 0
      // only asks; a program that has already ended is not touched, and its handles are closed
      // either way.
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
      }
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool Ok() const { return started_; }
  HWND Window() const { return window_; }
  // Closes the window; gives the exit code, or none when it did not end.
  std::optional<DWORD> Close() {
    // WM_CLOSE is what the close button leads to, so the program ends along its ordinary way and
    // its exit code means something. After 20 seconds without an end the caller gets no value, and
    // the destructor ends the process.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 99;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// The program opens its window and ends with exit code 0 when it is closed.
TEST_F(ProgramTest, OpensItsWindowAndEndsWithZeroOnClose) {
  Started program(path_, std::nullopt);
  ASSERT_TRUE(program.Ok());
  ASSERT_NE(program.Window(), nullptr);
  EXPECT_EQ(TextOf(program.Window()), L"Morvane (2019.10.15)");
  RECT client{};
  GetClientRect(program.Window(), &client);
  EXPECT_EQ(client.right, kClientWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  EXPECT_EQ(TextOf(GetDlgItem(program.Window(), kStartButtonId)), L"开始回滚");
  // A program that did not end gives an empty value, which differs from 0 and fails the check too.
  EXPECT_EQ(program.Close(), std::optional<DWORD>(0));
}

// A shortcut set to "maximised" opens the window maximised although it has
// no maximise button; "minimised" (without activation) opens it minimised;
// anything else opens it normally.
TEST_F(ProgramTest, OpensAsTheLauncherAsks) {
  struct Case {
    WORD showCommand;
    bool zoomed, iconic;
  };
  // SW_SHOWMINIMIZED is expected to give a normal window, in line with StartupShowCommand. Of the
  // minimising commands the one without activation is followed.
  for (const Case& c : {Case{SW_SHOWMAXIMIZED, true, false}, Case{SW_SHOWMINNOACTIVE, false, true},
                        Case{SW_SHOWMINIMIZED, false, false}, Case{SW_SHOWNORMAL, false, false}}) {
    SCOPED_TRACE(c.showCommand);
    // A new process for each case, since the show command counts at the start alone. The object
    // ends with the loop's turn, so the windows of two cases do not meet.
    Started program(path_, c.showCommand);
    ASSERT_TRUE(program.Ok());
    ASSERT_NE(program.Window(), nullptr);
    EXPECT_EQ(IsZoomed(program.Window()) != FALSE, c.zoomed);
    EXPECT_EQ(IsIconic(program.Window()) != FALSE, c.iconic);
    EXPECT_EQ(program.Close(), std::optional<DWORD>(0));
  }
}

}  // namespace
