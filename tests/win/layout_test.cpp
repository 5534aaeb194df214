// The native window's controls as the system shows them: places and sizes
// from the design, the fixed frame centred on the screen, the read-only path
// field with the focus, the hint's font, and everything scaled with the
// monitor's density.
#include "window_support.h"

namespace morvane::wintest {
namespace {

// Fixes the rounding at halves as well as whole results. At 144 DPI, 273 gives 273 * 144 / 96 =
// 409.5 and must become 410, and 25 gives 37.5 and becomes 38; at 120 DPI, 21 gives 26.25 and
// drops to 26. Plain integer division would fail the two halves.
TEST(WindowHelpers, ScaleRoundsLikeMulDiv) {
  struct Case {
    int value, dpi, expected;
  };
  for (const Case& c : {Case{460, 96, 460}, Case{460, 144, 690}, Case{273, 144, 410},
                        Case{21, 120, 26}, Case{25, 144, 38}, Case{11, 192, 22}, Case{0, 144, 0}}) {
    EXPECT_EQ(Scale(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  }
}

// The title is the file name up to its first dot, with the first letter in upper case and the rest
// in lower case. Both slash kinds end the folder part, and dots in folders do not count:
// C:\a.b\SPINE.Tool.exe loses C:\a.b\, then .Tool.exe, and SPINE becomes Spine. A name that starts
// with a dot leaves an empty title.
TEST(WindowHelpers, TitleFromTheExecutableName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* title;
  };
  for (const Case& c :
       {Case{L"C:\\Tools\\morvane.exe", L"morvane"}, Case{L"C:\\Tools\\MorVANE.EXE", L"Morvane"},
        Case{L"C:\\a.b\\SPINE.Tool.exe", L"Spine"}, Case{L"D:/x/ROLL", L"Roll"},
        Case{L"X.exe", L"X"}, Case{L"C:\\t\\.hidden.exe", L""},
        Case{L"C:\\t\\ÄRGER.exe", L"Ärger"}}) {
    EXPECT_EQ(TitleFromExecutable(c.path), c.title) << Utf8FromUtf16(c.path);
  }
}

// Two commands pass through unchanged and the others listed fall back to SW_SHOWNORMAL. That
// includes SW_HIDE, which would otherwise leave the window unseen, and SW_SHOWMINIMIZED, which is
// distinct from the accepted SW_SHOWMINNOACTIVE.
TEST(WindowHelpers, StartupShowCommand) {
  EXPECT_EQ(StartupShowCommand(SW_SHOWMAXIMIZED), SW_SHOWMAXIMIZED);
  EXPECT_EQ(StartupShowCommand(SW_SHOWMINNOACTIVE), SW_SHOWMINNOACTIVE);
  for (int other : {SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWNOACTIVATE, SW_SHOW,
                    SW_MINIMIZE, SW_SHOWDEFAULT}) {
    EXPECT_EQ(StartupShowCommand(other), SW_SHOWNORMAL) << other;
  }
}

TEST_F(WindowTest, ControlsStandWhereTheDesignPutsThem) {
  Create();
  // The places and font heights below are literal pixels at 96 DPI, so at another density the test
  // stops here instead of failing on control after control.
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
    // Left, top, right, bottom, not a width and height: the start button's {160, 210, 305, 259} is
    // 145 wide and 49 high.
    RECT place;
    // Negative as in LOGFONT, where a negative lfHeight gives the character height and a positive
    // one the cell height.
    int fontHeight;
  };
  const Expected expected[] = {
      {kStartButtonId, L"Button", L"开始回滚", {160, 210, 305, 259}, -11},
      {kBrowseButtonId, L"Button", L"...", {425, 24, 450, 48}, -11},
      {kHint1Id,
       L"Static",
       L"1.支持从4.2-3.8回滚到3.8-3.5，支持JSON和skel文件",
       {8, 128, 441, 145},
       -13},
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
      {kTarget36Id, L"Button", L"3.6", {170, 74, 214, 91}, -11},
      {kTarget35Id, L"Button", L"3.5", {218, 74, 262, 91}, -11},
  };
  // GW_CHILD starts at the top of the z-order and GW_HWNDNEXT walks down it. Dialog-style keyboard
  // navigation follows the same order, so a reordering matters even when the places stay right.
  // 3.7 comes before 3.8 here.
  std::vector<int> order;
  for (HWND child = GetWindow(Hwnd(), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    order.push_back(GetDlgCtrlID(child));
  }
  EXPECT_EQ(order, (std::vector<int>{kStartButtonId, kBrowseButtonId, kHint1Id, kHint2Id,
                                     kPathLabelId, kPathEditId, kTargetLabelId, kTarget37Id,
                                     kTarget38Id, kTarget36Id, kTarget35Id}));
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
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongW(Hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
      << "DragAcceptFiles at creation";

  RECT work{}, frame{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(Hwnd(), &frame);
  // Left plus right is twice the centre, which avoids a division. A tolerance of 1 allows for an
  // odd leftover: a frame 455 wide on a work area from 0 to 1024 starts at 284 and ends at 739,
  // and 1023 against 1024 still passes.
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(WindowTest, PathFieldIsReadOnlyAndHoldsTheFocus) {
  Create();
  EXPECT_TRUE(GetWindowLongW(Edit(), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(GetWindowLongW(Edit(), GWL_STYLE) & WS_TABSTOP);
  for (int id : {kStartButtonId, kBrowseButtonId}) {
    EXPECT_FALSE(GetWindowLongW(window_->Control(id), GWL_STYLE) & WS_TABSTOP);
  }
  SetFocus(Hwnd());
  EXPECT_EQ(GetFocus(), Edit()) << "the window hands its focus to the field";
  // Typing does not change the field.
  SetField(L"C:\\kept.json");
  // Sent straight to the control, so the check does not depend on keyboard input reaching the
  // test's window. ES_READONLY turns typed characters away but does not stop a program from
  // setting the text.
  SendMessageW(Edit(), WM_CHAR, L'x', 0);
  EXPECT_EQ(TextOf(Edit()), L"C:\\kept.json");
  // A click on a button leaves the focus where it was.
  const HWND browse = window_->Control(kStartButtonId);
  // The point is in the button's client coordinates; press and release both land inside it, which
  // makes a complete click. A standard button takes the focus on the press, hence the check
  // afterwards.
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
    // A fresh DC holds the system's default font, so the control's own must be selected before
    // measuring, and the old one put back before the DC is released.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // One line, inside the control's width.
    const RECT place = PlaceOf(control);
    EXPECT_LE(extent.cx, place.right - place.left);
    EXPECT_GT(extent.cx, 0);
  }
  // The width test cannot show this, since Windows may borrow missing characters from another
  // font. GetGlyphIndicesW looks in the selected font alone, and with this flag marks a character
  // it lacks as 0xFFFF.
  std::vector<WORD> glyphs(4);
  const HWND hint = window_->Control(kHint1Id);
  const HDC dc = GetDC(hint);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hint, WM_GETFONT, 0, 0)));
  GetGlyphIndicesW(dc, L"目前支持", 4, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(hint, dc);
  for (WORD glyph : glyphs) {
    EXPECT_NE(glyph, 0xFFFF) << "the hint font draws Chinese itself";
  }
}

TEST_F(WindowTest, EverythingScalesWithTheMonitorsDensity) {
  Create();
  // Goes up, down, up and back to 96, so sizes scaled from the previous density instead of the
  // design would gather rounding errors and miss the expected values.
  for (int dpi : {144, 120, 192, 96}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    // The suggested rectangle is just the current frame, unscaled. The client size checked below
    // therefore has to come from the window's own calculation, not from this rectangle.
    GetWindowRect(Hwnd(), &suggested);
    SendMessageW(Hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window_->Dpi(), dpi);
    RECT client{};
    GetClientRect(Hwnd(), &client);
    EXPECT_EQ(client.right, Scale(kClientWidth, dpi));
    EXPECT_EQ(client.bottom, Scale(kClientHeight, dpi));
    for (int id :
         {kStartButtonId, kBrowseButtonId, kHint1Id, kHint2Id, kPathLabelId, kPathEditId}) {
      const Bounds& design = *DesignBounds(id);
      const RECT place = PlaceOf(window_->Control(id));
      // Position and size are rounded separately, so the right edge may differ from the scaled
      // design edge. At 144 DPI the browse button starts at 638 (637.5) and is 38 wide (37.5),
      // ending at 676, while 450 scaled would be 675.
      EXPECT_EQ(place.left, Scale(design.left, dpi)) << id;
      EXPECT_EQ(place.top, Scale(design.top, dpi)) << id;
      EXPECT_EQ(place.right - place.left, Scale(design.width, dpi)) << id;
      EXPECT_EQ(place.bottom - place.top, Scale(design.height, dpi)) << id;
    }
    // Scaled first and negated afterwards: at 144 DPI, 11 gives 16.5, rounds to 17 and is expected
    // as -17.
    EXPECT_EQ(FontOf(window_->Control(kStartButtonId)).lfHeight, -Scale(11, dpi));
    EXPECT_EQ(FontOf(window_->Control(kHint2Id)).lfHeight, -Scale(13, dpi));
  }
}

}  // namespace
}  // namespace morvane::wintest
