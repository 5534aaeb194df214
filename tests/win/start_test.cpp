// The native window's inputs and the start button: drops, refusals and the
// outcomes of a run as message boxes owned by the window, what a run raises,
// a click, closing and dropping during a run, browsing, a run whose thread
// cannot start, and errors in any handler.
#include "window_support.h"

#include <cwchar>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace morvane::wintest {
namespace {

// ---- dropping files ---------------------------------------------------------

TEST_F(WindowTest, DropsPutOneFilesFullPathIntoTheField) {
  Create();
  // The prefix and the 300 letters make 303 characters, and "\hero.json" brings the path to 313,
  // so a field or buffer limited to 254 would cut it.
  const std::wstring longFolder = L"C:\\" + std::wstring(300, L'd');
  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring field;  // after the drop; the field held L"C:\\before.json"
  };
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
    // The field is filled afresh for each case, so a drop that is ignored (two files, three, none)
    // shows as the old text still standing, not as a leftover of the case before.
    SetField(L"C:\\before.json");
    SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
    Pump();
    EXPECT_EQ(TextOf(Edit()), c.field);
  }
  // The log is not cleared between the cases, so this one count covers every drop above.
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
  // Blanks alone count as an empty field. In the last path ".json" belongs to the folder and the
  // file itself has no extension, so it is refused: only the last part of the path decides the
  // kind.
  const Case cases[] = {
      {L"", L"请先选择需要回滚的文件"},
      {L"  \t ", L"请先选择需要回滚的文件"},
      {L"C:\\anim\\hero.txt", L"目前只支持JSON、skel和atlas文件回滚"},
      {L"C:\\a.json\\hero", L"目前只支持JSON、skel和atlas文件回滚"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.field));
    boxes_.Clear();
    flags_.clear();
    SetField(c.field);
    ClickStart();
    // Stops the test here when no box came, since the lines below index the first one.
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
    // The log starts empty for each case, so the run count of 1 and the single replace flag below
    // belong to this click alone.
    log_ = {};
    result_ = {};
    result_.outcome = c.outcome;
    // The blanks around the path must be gone by the time the engine gets it. The output is then
    // named by putting 37 before the extension: hero.json gives hero37.json.
    SetField(L"  C:\\动画\\hero.json ");
    ClickStart();
    EXPECT_EQ(log_.runs, 1);
    // The first run goes without leave to replace a file. In the last case the answer is No, so no
    // second entry, a true, may follow.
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
  // A full stop is added where the message lacks one: "Access is denied" gains it, "Stream write
  // error." keeps its single one, and "bad (cast)", which ends in a bracket, is left as it is.
  const Case cases[] = {
      {std::make_exception_ptr(
           EFOpenError("Cannot open file \"C:\\a\\hero.json\". Access is denied")),
       L"Cannot open file \"C:\\a\\hero.json\". Access is denied."},
      {std::make_exception_ptr(EJSONException("Value 'name' not found")),
       L"Value 'name' not found."},
      {std::make_exception_ptr(EWriteError("Stream write error.")), L"Stream write error."},
      {std::make_exception_ptr(EInvalidCast("bad (cast)")), L"bad (cast)"},
  };
  SetField(L"C:\\a\\hero.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.text));
    boxes_.Clear();
    flags_.clear();
    // Stays set until it is replaced, so the run of this click raises it. The path in the field
    // was set once before the loop and serves every click.
    error_ = c.error;
    ClickStart();
    ASSERT_EQ(boxes_.Seen().size(), 1u) << "only the top-level box, none of the command's";
    EXPECT_EQ(boxes_.Seen()[0].caption, kTitle);
    EXPECT_EQ(boxes_.Seen()[0].text, c.text);
    EXPECT_EQ(flags_, std::vector<int>{MB_OK | MB_ICONERROR});
    EXPECT_TRUE(ControlsEnabled());
  }
  // And the command runs again.
  error_ = nullptr;
  // The same window and the same field are used again, so a success here shows that the four
  // failures left nothing behind that blocks a run.
  result_.outcome = RollbackOutcome::Written;
  boxes_.Clear();
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
}

// Goes through the button's own mouse handling instead of sending the window a ready-made command.
// The field is left empty, so the notice asking for a file is the sign that the command ran, with
// no engine needed.
TEST_F(WindowTest, AMouseClickOnTheStartButtonRunsTheCommand) {
  Create();
  const HWND start = window_->Control(kStartButtonId);
  SendMessageW(start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(start, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  Pump();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, L"请先选择需要回滚的文件");
  // Released outside the button: no click.
  boxes_.Clear();
  SendMessageW(start, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // The point is in the button's own coordinates; x = 400 lies beyond its right edge, so the
  // release that follows there must cancel the press.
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
  // Called while the run lasts. The drop and the close are posted, not sent, so this callback does
  // not wait for them to be handled; what it sees goes into locals that are checked once the
  // command has returned.
  during_ = [&](HWND hwnd) {
    PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dropped})), 0);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    DWORD_PTR answer = 0;
    // WM_NULL asks nothing of the window; the call returns when the window's thread has taken it,
    // or after 5000 ms, so a stuck window fails the test instead of hanging it.
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
    aliveDuringRun = IsWindow(hwnd) != FALSE;
    fieldDuringRun = TextOf(GetDlgItem(hwnd, kPathEditId));
  };
  result_.outcome = RollbackOutcome::Written;
  SetField(L"C:\\anim\\hero.json");
  // Kept in a local because the last check asks about this handle after the window is destroyed.
  const HWND hwnd = Hwnd();
  // No Pump follows directly: the field has to be read while the window still exists, and the Pump
  // further down is what lets the close through.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kStartButtonId, BN_CLICKED), 0);
  EXPECT_TRUE(aliveDuringRun);
  EXPECT_EQ(fieldDuringRun, L"C:\\anim\\hero.json");
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功") << "the outcome is shown before the window closes";
  EXPECT_EQ(TextOf(Edit()), dropped) << "the drop taken after the command";
  Pump();
  EXPECT_FALSE(IsWindow(hwnd)) << "the close took effect afterwards";
}

// ---- browsing ---------------------------------------------------------------

TEST_F(WindowTest, BrowseTakesTheConfirmedFileAndRemembersIt) {
  // Holds copies of what the dialog was given, because the structure's text pointers need not
  // outlive the call.
  struct Call {
    std::wstring filter;
    std::wstring initial;
    DWORD flags = 0;
    HWND owner = nullptr;
  };
  std::vector<Call> calls;
  // One answer for each press of the browse button, in order; nullopt stands for a cancelled
  // dialog.
  std::vector<std::optional<std::wstring>> answers = {L"C:\\anim\\hero.json", std::nullopt,
                                                      L"C:\\b\\HERO.JSON"};
  options_.openDialog = [&](OPENFILENAMEW& dialog) -> BOOL {
    Call call;
    // The filter is a run of zero-terminated strings closed by an empty one. Each step skips a
    // string and its zero, and each string is copied with a bar after it, so a description and its
    // pattern become "description|pattern|".
    for (const wchar_t* p = dialog.lpstrFilter; *p != 0; p += std::wcslen(p) + 1) {
      call.filter.append(p).push_back(L'|');
    }
    // Read before the answer is written below, since the same buffer carries the initial name in
    // and the chosen name out.
    call.initial = dialog.lpstrFile;
    call.flags = dialog.Flags;
    call.owner = dialog.hwndOwner;
    calls.push_back(call);
    // The call has already been recorded, so the first one finds size 1 and takes answer 0.
    const std::optional<std::wstring> answer = answers[calls.size() - 1];
    if (!answer) {
      return FALSE;
    }
    // Strictly less, because nMaxFile counts the closing zero too, which is written right after
    // the copied name.
    EXPECT_LT(answer->size(), dialog.nMaxFile);
    std::copy(answer->begin(), answer->end(), dialog.lpstrFile);
    dialog.lpstrFile[answer->size()] = 0;
    return TRUE;
  };
  Create();
  // The field expected after each press: the second repeats the first because that dialog is
  // cancelled.
  const std::wstring fields[] = {L"C:\\anim\\hero.json", L"C:\\anim\\hero.json",
                                 L"C:\\b\\HERO.JSON"};
  for (const std::wstring& field : fields) {
    SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kBrowseButtonId, BN_CLICKED), 0);
    EXPECT_EQ(TextOf(Edit()), field);
  }
  ASSERT_EQ(calls.size(), 3u);
  for (const Call& call : calls) {
    EXPECT_EQ(call.filter,
              L"JSON/Skel/Atlas (*.json;*.skel;*.atlas)|"
              L"*.json;*.skel;*.skel.bytes;*.atlas;*.atlas.txt|");
    EXPECT_TRUE(call.flags & OFN_FILEMUSTEXIST);
    EXPECT_FALSE(call.flags & OFN_ALLOWMULTISELECT);
    EXPECT_TRUE(call.flags & OFN_HIDEREADONLY);
    EXPECT_EQ(call.owner, Hwnd());
  }
  EXPECT_EQ(calls[0].initial, L"");
  EXPECT_EQ(calls[1].initial, L"C:\\anim\\hero.json") << "the name confirmed last";
  EXPECT_EQ(calls[2].initial, L"C:\\anim\\hero.json") << "a cancel keeps it";
  EXPECT_EQ(log_.runs, 0);
}

// A system out of threads: the run cannot start, the error box says so, and
// the window is idle again, not busy with the wait cursor for good.
TEST_F(WindowTest, ARunWhoseThreadCannotStartLeavesTheWindowIdle) {
  // The worker hook holds this by reference, so clearing it later lets the same window start
  // threads again.
  bool fail = true;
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
  // The work handed to the hook was dropped when it threw, so the engine was never reached.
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

// The error is thrown inside the handling of a window message. It has to be caught there, as an
// exception must not leave a window procedure; the box gets the message with a full stop added,
// and the window lives on.
TEST_F(WindowTest, AnErrorInAnyHandlerIsShownCaptionedWithTheTitle) {
  options_.openDialog = [](OPENFILENAMEW&) -> BOOL { throw std::runtime_error("dialog failed"); };
  Create();
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(kBrowseButtonId, BN_CLICKED), 0);
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, kTitle);
  EXPECT_EQ(boxes_.Seen()[0].text, L"dialog failed.");
  EXPECT_TRUE(IsWindow(Hwnd()));
}

}  // namespace
}  // namespace morvane::wintest
