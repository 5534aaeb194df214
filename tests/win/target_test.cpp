// The native window's target choice: where it stands at each density, the
// choice kept for the next start, handed to each run, and held while a run
// lasts.
#include "window_support.h"

#include <cwchar>

namespace morvane::wintest {
namespace {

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
      EXPECT_GT(place.top, PlaceOf(window_->Control(kPathEditId)).bottom);
      EXPECT_LT(place.bottom, PlaceOf(window_->Control(kHint1Id)).top);
      for (int other : others) {
        const RECT them = PlaceOf(window_->Control(other));
        RECT overlap{};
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
  for (const Step& step :
       {Step{kTarget38Id, L"3.8"}, Step{kTarget38Id, L"3.8"}, Step{kTarget37Id, L"3.7"},
        Step{kTarget38Id, L"3.8"}, Step{kTarget36Id, L"3.6"}, Step{kTarget35Id, L"3.5"}}) {
    SCOPED_TRACE(Utf8FromUtf16(step.saved));
    SetFocus(Edit());
    PressOn(window_->Control(step.press));
    EXPECT_EQ(GetFocus(), Edit());
    EXPECT_TRUE(Checked(window_->Control(step.press)));
    // One target is checked at a time.
    int checked = 0;
    for (int id : kTargetIds) checked += Checked(window_->Control(id)) ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(SavedTarget(kTestSettingsKey), step.saved);
    window_.reset();
    Create();
    EXPECT_TRUE(Checked(window_->Control(step.press))) << "after a new start";
  }
  // Anything else kept there counts as 3.7.
  for (const wchar_t* kept : {L"4.0", L"", L"3.8 "}) {
    SCOPED_TRACE(Utf8FromUtf16(kept));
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
  for (const Case& c : {Case{kTarget38Id, "3.8", L"38"}, Case{kTarget37Id, "3.7", L"37"},
                        Case{kTarget36Id, "3.6", L"36"}, Case{kTarget35Id, "3.5", L"35"}}) {
    SCOPED_TRACE(c.target);
    PressOn(window_->Control(c.press));
    boxes_.Clear();
    log_ = {};
    result_ = {};
    result_.outcome = RollbackOutcome::Written;
    result_.version = SpineVersion{4, 2};
    atlasResult_ = {};
    atlasResult_.outcome = RollbackOutcome::Written;
    // The atlas is looked for in the folder; the runs stand in for reading it.
    const TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder.Path(L"hero.atlas"), ""));
    SetField(folder.Path(L"hero.json"));
    ClickStart();
    const std::wstring json = folder.Path(std::wstring(L"hero") + c.suffix + L".json");
    const std::wstring atlas = folder.Path(std::wstring(L"hero") + c.suffix + L".atlas");
    EXPECT_EQ(log_.all,
              (std::vector<std::string>{"skeleton:" + Utf8FromUtf16(folder.Path(L"hero.json")) +
                                            "|" + Utf8FromUtf16(json) + "|" + c.target,
                                        "atlas:" + Utf8FromUtf16(folder.Path(L"hero.atlas")) + "|" +
                                            Utf8FromUtf16(atlas) + "|" + c.target}));
    EXPECT_TRUE(log_.targetDisabled) << "the choice waits while the runs last";
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].text,
              L"回滚成功，请开启Spine测试是否可用\n已写入：" + json + L"\n图集已写入：" + atlas);
    EXPECT_TRUE(ControlsEnabled());
    for (int id : {kTargetLabelId, kTarget37Id, kTarget38Id}) {
      EXPECT_TRUE(IsWindowEnabled(window_->Control(id)));
    }
  }
}

// A dropped Unity binary skeleton keeps its form where the target reads
// it and becomes JSON for 3.6 and 3.5, which the success box says; the
// engine is asked for the form the output is named in.
TEST_F(WindowTest, ADroppedSkelIsWrittenInTheFormTheTargetReads) {
  std::vector<std::string> runs;
  options_.engine.rollback = [&](const std::string& input, const std::string& output,
                                 const RollbackOptions& options) {
    const bool skel = options.outputForm == FileForm::Skel;
    runs.push_back(input + "|" + output + (skel ? "|skel" : options.outputForm ? "|json" : ""));
    RollbackResult result;
    result.outcome = RollbackOutcome::Written;
    result.version = SpineVersion{3, 8};
    result.inputForm = FileForm::Skel;
    result.outputForm = options.outputForm.value_or(FileForm::Skel);
    return result;
  };
  Create();
  struct Case {
    int press;
    const char* output;
    const char* form;
    const wchar_t* note;
  };
  const std::wstring input = L"C:\\anim\\hero.skel.bytes";
  for (const Case& c : {Case{kTarget38Id, "C:\\anim\\hero38.skel.bytes", "skel", L""},
                        Case{kTarget37Id, "C:\\anim\\hero37.skel.bytes", "skel", L""},
                        Case{kTarget36Id, "C:\\anim\\hero36.json", "json",
                             L"\n已写为JSON文件，因为3.6只能读取JSON"},
                        Case{kTarget35Id, "C:\\anim\\hero35.json", "json",
                             L"\n已写为JSON文件，因为3.5只能读取JSON"}}) {
    SCOPED_TRACE(c.output);
    PressOn(window_->Control(c.press));
    boxes_.Clear();
    runs.clear();
    SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({input})), 0);
    ClickStart();
    EXPECT_EQ(runs,
              (std::vector<std::string>{Utf8FromUtf16(input) + "|" + c.output + "|" + c.form}));
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
    EXPECT_EQ(boxes_.Seen()[0].text,
              L"回滚成功，请开启Spine测试是否可用\n已写入：" + Utf16FromUtf8(c.output) + c.note);
  }
}

// A press on the other button while a run lasts comes to nothing: the
// choice is disabled, and input to the controls is dropped meanwhile.
TEST_F(WindowTest, TheTargetChoiceWaitsForTheRun) {
  Create();
  during_ = [](HWND hwnd) {
    PostMessageW(GetDlgItem(hwnd, kTarget38Id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
  };
  result_.outcome = RollbackOutcome::NotParsed;
  SetField(L"C:\\anim\\hero.json");
  ClickStart();
  Pump();
  EXPECT_EQ(log_.runs, 1);
  EXPECT_TRUE(log_.targetDisabled);
  EXPECT_TRUE(Checked(window_->Control(kTarget37Id)));
  EXPECT_FALSE(Checked(window_->Control(kTarget38Id)));
  EXPECT_EQ(SavedTarget(kTestSettingsKey), L"(none)");
}

}  // namespace
}  // namespace morvane::wintest
