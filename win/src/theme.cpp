// Morvane Windows window: the look the window draws itself: fonts found on
// the system, the controls' colours, the buttons and the path field's frame.
#include "morvane/win/theme.h"

#include <commctrl.h>

#include <algorithm>
#include <initializer_list>
#include <system_error>
#include <vector>

namespace morvane::win {

namespace {

// Font families present on the system, looked up once.
int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
  // Names that begin with @ are the variants for vertical text and are left out.
  if (font->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(list)->emplace_back(font->lfFaceName);
  }
  // Nonzero keeps the enumeration going.
  return 1;
}

// The empty face name in the query asks for all families that have the character set. With
// DEFAULT_CHARSET a family can come back once for each set it supports; the repeats don't matter
// to FirstPresent, which stops at the first match.
std::vector<std::wstring> Families(BYTE charset) {
  std::vector<std::wstring> families;
  LOGFONTW query{};
  query.lfCharSet = charset;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &query, CollectFamily, reinterpret_cast<LPARAM>(&families), 0);
  ReleaseDC(nullptr, screen);
  return families;
}

// The outer loop runs over the preferences, so their order decides and not the system's. Case is
// ignored in comparing, the system's own spelling is returned, and an empty string means that none
// is installed.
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

HFONT PixelFont(const std::wstring& family, int pixels, int dpi) {
  // The minus sign asks for the height of the characters rather than of the whole line cell. At
  // one and a half times the design DPI, 11 pixels become 16.5 and are rounded to 17.
  const HFONT font = CreateFontW(-Scale(pixels, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family.c_str());
  if (font == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateFontW");
  }
  return font;
}

// The colours of a button's look: the gradient's ends, the frame, the text.
struct ButtonColours {
  COLORREF top, bottom, border, text;
};

// The start flag changes nothing but the border of the normal look; the other looks are the same
// for all buttons.
ButtonColours ColoursOf(ButtonLook look, bool start) {
  switch (look) {
    case ButtonLook::Disabled:
      return {palette::kButtonDisabled, palette::kButtonDisabled, palette::kDisabledBorder,
              palette::kDisabledText};
    case ButtonLook::Pressed:
      return {palette::kPressedTop, palette::kPressedBottom, palette::kPressedBorder,
              palette::kPressedText};
    case ButtonLook::Hot:
      return {palette::kHotTop, palette::kHotBottom, palette::kAccent, palette::kText};
    case ButtonLook::Normal: break;
  }
  return {palette::kButtonTop, palette::kButtonBottom,
          start ? palette::kStartBorder : palette::kButtonBorder, palette::kText};
}

// Top to bottom, one line at a time, inside the frame's sides.
void FillGradient(HDC dc, const RECT& area, COLORREF top, COLORREF bottom) {
  // At least one row, so an empty area is still drawn as a single line.
  const int height = std::max<LONG>(area.bottom - area.top, 1);
  for (int row = 0; row < height; ++row) {
    // Works out one colour channel of the row; shifts 0, 8 and 16 pick red, green and blue from a
    // COLORREF. From 200 to 100 over 21 rows, row 10 gives 200 - 100 * 10 / 20 = 150, while row 0
    // and row 20 give the exact ends. The inner maximum keeps a single row from dividing by zero.
    auto mix = [&](int shift) {
      const int from = (top >> shift) & 0xFF;
      const int to = (bottom >> shift) & 0xFF;
      return static_cast<BYTE>(from + (to - from) * row / std::max(height - 1, 1));
    };
    const Brush line(CreateSolidBrush(RGB(mix(0), mix(8), mix(16))));
    const RECT strip{area.left + 1, area.top + row, area.right - 1, area.top + row + 1};
    FillRect(dc, &strip, line.Get());
  }
}

// The path field's frame: drawn over the system's on every non-client paint.
LRESULT CALLBACK EditFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR) {
  switch (message) {
    case WM_NCPAINT: {
      const HDC dc = GetWindowDC(hwnd);
      RECT frame{};
      GetWindowRect(hwnd, &frame);
      // A window DC has its origin at the window's own corner, so the screen rectangle is moved
      // there: 300,200 to 500,224 becomes 0,0 to 200,24.
      OffsetRect(&frame, -frame.left, -frame.top);
      // Disabled is asked first and so wins over the focus.
      const COLORREF colour = !IsWindowEnabled(hwnd) ? palette::kDisabledBorder
                              : GetFocus() == hwnd   ? palette::kAccent
                                                     : palette::kEditBorder;
      const Brush brush(CreateSolidBrush(colour));
      FrameRect(dc, &frame, brush.Get());
      ReleaseDC(hwnd, dc);
      // The message isn't passed on, or the system's frame would be painted over this one.
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      // The edit control handles the change first; the repaint then picks the colour from the new
      // state.
      const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
      // RDW_FRAME is what brings about WM_NCPAINT, and it works only together with RDW_INVALIDATE.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      return result;
    }
    default: break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

// The search runs on the first call and its result is kept until the program ends, so a font
// installed meanwhile isn't noticed. Some fonts are listed under both their Chinese and their
// English names, since the name the system reports can depend on its language.
const std::wstring& HintFamily() {
  static const std::wstring family = [] {
    const std::vector<std::wstring> all = Families(DEFAULT_CHARSET);
    std::wstring found = FirstPresent({L"仿宋",
                                       L"FangSong",
                                       L"SimFang",
                                       L"STFangsong",
                                       L"华文仿宋",
                                       L"FangSong_GB2312",
                                       L"仿宋_GB2312",
                                       L"KaiTi",
                                       L"楷体",
                                       L"STKaiti",
                                       L"AR PL UKai CN",
                                       L"AR PL UKai TW",
                                       L"AR PL KaitiM GB",
                                       L"SimSun",
                                       L"宋体",
                                       L"NSimSun",
                                       L"STSong",
                                       L"AR PL UMing CN",
                                       L"AR PL UMing TW",
                                       L"Noto Serif CJK SC",
                                       L"Source Han Serif SC"},
                                      all);
    if (found.empty()) {
      // With none of the listed fonts there, the first family that covers GB2312 is taken. If even
      // that is missing, the name SimSun is passed on and the system's font mapper picks a
      // substitute.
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
    // This is a logical name that Windows maps to an actual font, so CreateFontW gets a usable
    // family even when none of the list is present.
    return found.empty() ? std::wstring(L"MS Shell Dlg 2") : found;
  }();
  return family;
}

// The brushes depend on the palette alone, so they are made once here, while the fonts wait for
// SetDpi.
Theme::Theme()
    : window_(CreateSolidBrush(palette::kWindow)),
      editReadOnly_(CreateSolidBrush(palette::kEditReadOnly)),
      editDisabled_(CreateSolidBrush(palette::kEditDisabled)) {}

// DrawButton scales by dpi_ and writes with windowFont_, so a change of DPI needs this call before
// the next repaint. Each new font is created before the old one is replaced; if PixelFont throws,
// the font in that holder stays.
void Theme::SetDpi(int dpi) {
  dpi_ = dpi;
  windowFont_.Reset(PixelFont(WindowFamily(), 11, dpi));
  hintFont_.Reset(PixelFont(HintFamily(), 13, dpi));
}

// Sets up the DC for a control's text and returns the brush for its background. The brush still
// belongs to the theme, so the caller must not delete it.
HBRUSH Theme::ColourControl(HDC dc, HWND control, bool isEdit) const {
  const bool enabled = IsWindowEnabled(control) != FALSE;
  SetTextColor(dc, enabled ? palette::kText : palette::kDisabledText);
  if (isEdit) {
    // This colour lies behind the characters and the brush fills the rest, so the two must be
    // changed together or the text stands in a box of another shade.
    SetBkColor(dc, enabled ? palette::kEditReadOnly : palette::kEditDisabled);
    return enabled ? editReadOnly_.Get() : editDisabled_.Get();
  }
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, palette::kWindow);
  return window_.Get();
}

void Theme::DrawButton(const DRAWITEMSTRUCT& item, ButtonLook look, bool start) const {
  const ButtonColours colours = ColoursOf(look, start);
  const HDC dc = item.hDC;
  const RECT area = item.rcItem;
  // FillGradient leaves out the outermost column on each side, so the window's colour is laid down
  // first to show at the rounded corners there.
  FillRect(dc, &area, window_.Get());
  FillGradient(dc, area, colours.top, colours.bottom);
  const int radius = Scale(6, dpi_);
  {
    const Pen pen(CreatePen(PS_SOLID, 1, colours.border));
    // The selections are declared after the pen and therefore end before it; GDI can't delete a
    // pen that is still selected into a DC.
    const Selected usePen(dc, pen.Get());
    // RoundRect also fills its inside, and without the empty brush it would cover the gradient.
    const Selected noFill(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, area.left, area.top, area.right, area.bottom, radius, radius);
  }
  const bool disabled = look == ButtonLook::Disabled;
  if (start && !disabled) {
    // The start button stands on a thicker turquoise edge.
    const RECT edge{area.left + 1, area.bottom - Scale(3, dpi_), area.right - 1, area.bottom - 1};
    const Brush accent(CreateSolidBrush(palette::kAccent));
    FillRect(dc, &edge, accent.Get());
  }

  RECT label = area;
  if (start) {
    // Centring in a rectangle two units shorter lifts the caption by one, to balance the edge
    // below it.
    label.bottom -= Scale(2, dpi_);
  }
  const std::wstring caption = WindowText(item.hwndItem);
  const Selected font(dc, windowFont_.Get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colours.text);
  // DT_VCENTER has an effect only with DT_SINGLELINE, and DT_NOPREFIX shows an ampersand as it is
  // instead of underlining the next letter.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &label,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// No reference data is needed, as EditFrameProc asks the window for its enabled state and focus at
// each paint.
void FrameEdit(HWND edit) { SetWindowSubclass(edit, EditFrameProc, 0, 0); }

}  // namespace morvane::win
