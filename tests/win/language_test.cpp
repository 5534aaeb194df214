// The window in Chinese and in English: its labels, hints and boxes in the
// language it is given, the English texts within the places the Chinese ones
// were given at 96 and 192 DPI, and morvane.exe choosing by MORVANE_LANG.
#include "window_support.h"

namespace morvane::wintest {
namespace {

using command::Language;

// The texts one language shows: the controls' and the box of an empty field.
struct LanguageCase {
  Language language;
  const wchar_t* start;
  const wchar_t* pathLabel;
  const wchar_t* targetLabel;
  const wchar_t* hint1;
  const wchar_t* hint2;
  const wchar_t* emptyBoxText;
  const wchar_t* emptyBoxCaption;
};

const LanguageCase kLanguages[] = {
    {Language::Chinese, L"开始回滚", L"请选择需要回滚的文件：", L"目标版本：",
     L"1.支持从4.2-3.8回滚到3.8-3.5，支持JSON和skel文件",
     L"2.用3.8导出时请选中【非必要的数据】，否则网格信息可能会丢失", L"请先选择需要回滚的文件",
     L"提示"},
    {Language::English, L"Roll back", L"File to roll back:", L"Target:",
     L"1. Rolls 4.2-3.8 back to 3.8-3.5, .json and .skel files",
     L"2. Export 3.8 with Nonessential data, or meshes may be lost", L"Choose a file first",
     L"Notice"},
};

TEST_F(WindowTest, SpeaksTheLanguageItIsGiven) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.language == Language::English ? "English" : "Chinese");
    window_.reset();
    options_.language = c.language;
    Create();
    EXPECT_EQ(TextOf(window_->Control(kStartButtonId)), c.start);
    EXPECT_EQ(TextOf(window_->Control(kBrowseButtonId)), L"...");
    EXPECT_EQ(TextOf(window_->Control(kPathLabelId)), c.pathLabel);
    EXPECT_EQ(TextOf(window_->Control(kTargetLabelId)), c.targetLabel);
    EXPECT_EQ(TextOf(window_->Control(kHint1Id)), c.hint1);
    EXPECT_EQ(TextOf(window_->Control(kHint2Id)), c.hint2);
    EXPECT_EQ(TextOf(Hwnd()), L"Morvane (2019.10.15)");

    boxes_.Clear();
    SetField(L"   ");
    ClickStart();
    ASSERT_EQ(boxes_.Seen().size(), 1u);
    EXPECT_EQ(boxes_.Seen()[0].text, c.emptyBoxText);
    EXPECT_EQ(boxes_.Seen()[0].caption, c.emptyBoxCaption);
  }
}

// The width a control's text takes in the control's own font.
int TextWidth(HWND control) {
  const std::wstring text = TextOf(control);
  const HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

// The English texts were worded for the places the Chinese ones have: each
// fits its control whole, at the design density and at twice it.
TEST_F(WindowTest, EnglishTextsFitTheirControls) {
  options_.language = Language::English;
  Create();
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    GetWindowRect(Hwnd(), &suggested);
    SendMessageW(Hwnd(), kWmDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    for (int id : {kStartButtonId, kHint1Id, kHint2Id, kPathLabelId, kTargetLabelId}) {
      RECT client{};
      GetClientRect(window_->Control(id), &client);
      EXPECT_LE(TextWidth(window_->Control(id)), client.right) << TextOf(window_->Control(id));
    }
  }
}

// morvane.exe takes its language from MORVANE_LANG over the system's.
TEST_F(ProgramTest, ChoosesItsLanguageByMorvaneLang) {
  wchar_t before[16] = {};
  const bool wasSet = GetEnvironmentVariableW(L"MORVANE_LANG", before, 16) > 0;
  for (const LanguageCase& c : kLanguages) {
    SetEnvironmentVariableW(L"MORVANE_LANG", c.language == Language::English ? L"en" : L"zh");
    Started program(path_, std::nullopt);
    ASSERT_TRUE(program.Ok());
    ASSERT_NE(program.Window(), nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(program.Window(), kStartButtonId)), c.start);
    EXPECT_EQ(TextOf(GetDlgItem(program.Window(), kHint2Id)), c.hint2);
    EXPECT_EQ(program.Close(), std::optional<DWORD>(0));
  }
  SetEnvironmentVariableW(L"MORVANE_LANG", wasSet ? before : nullptr);
}

}  // namespace
}  // namespace morvane::wintest
