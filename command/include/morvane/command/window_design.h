// Morvane rollback command: what both windows show and where, at 96 dots
// per inch: the caption, the client area, and each control's text (Chinese
// and English) and place. The Qt window and the Windows window read it;
// neither spells a text or a figure of its own. Texts in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morvane/command/language.h"
#include "morvane/command/target_names.h"
#include "morvane/rollback.h"
#include "morvane/route.h"

namespace morvane::command::design {

// The application's title, the caption of its top-level error box: the
// executable's file name (after its last '/', '\' or ':'), cut at its first
// '.', its first character kept and the rest in lower case. Each window
// lowers with its toolkit's own rule for every script (lower takes and gives
// UTF-8).
std::string TitleFromExecutable(std::string_view path, std::string (*lower)(std::string_view utf8));

inline constexpr const char* kCaption = "Morvane (2019.10.15)";
inline constexpr int kClientWidth = 460;
inline constexpr int kClientHeight = 273;

// A control's place and size at 96 DPI.
struct Bounds {
  int left, top, width, height;
};

// A control's text in both languages, and its place. The English texts are
// worded to fit the places the Chinese ones were given, at every density.
struct Item {
  Text text;
  Bounds bounds;
};

inline constexpr Item kStartButton{{"开始回滚", "Roll back"}, {160, 210, 145, 49}};
inline constexpr Item kBrowseButton{{"...", "..."}, {425, 24, 25, 24}};
// The first hint names the targets from the route table: the newest, which
// is also the oldest version rolled back, and the oldest; and the two forms
// a skeleton is taken in. It is as wide as the second.
inline constexpr std::string_view kHint1Chinese[] = {"1.支持从4.2-",
                                                     targets::NewestTarget().name,
                                                     "回滚到",
                                                     targets::NewestTarget().name,
                                                     "-",
                                                     targets::OldestTarget().name,
                                                     "，支持JSON和skel文件"};
inline constexpr std::string_view kHint1English[] = {"1. Rolls 4.2-",
                                                     targets::NewestTarget().name,
                                                     " back to ",
                                                     targets::NewestTarget().name,
                                                     "-",
                                                     targets::OldestTarget().name,
                                                     ", .json and .skel files"};
inline constexpr Item kHint1{
    {targets::kJoinedText<kHint1Chinese>.data(), targets::kJoinedText<kHint1English>.data()},
    {8, 128, 433, 17}};
inline constexpr Item kHint2{{"2.用3.8导出时请选中【非必要的数据】，否则网格信息可能会丢失",
                              "2. Export 3.8 with Nonessential data, or meshes may be lost"},
                             {8, 151, 433, 17}};
// The caption stands above the path field, 3 pixels clear of it.
inline constexpr Item kPathLabel{{"请选择需要回滚的文件：", "File to roll back:"},
                                 {8, 10, 132, 13}};
inline constexpr Item kPathField{{"", ""}, {8, 26, 414, 21}};
// The target choice stands in the band between the path field and the hint
// lines: its caption, then one radio button per target on one middle line.
// 3.7 (the form 3.5 to 3.7 read) first: it is the choice until the user
// makes another.
inline constexpr Item kTargetLabel{{"目标版本：", "Target:"}, {8, 75, 64, 15}};
struct TargetItem {
  RollbackTarget target;
  // The name the choice is kept under in the user's settings, and the
  // button's text: the target's name in the route table.
  const char* setting;
  Bounds bounds;
};
// The table's names are literals, so each ends with its NUL.
constexpr TargetItem TargetButton(RollbackTarget target, Bounds bounds) {
  return {target, RowOf(target).name.data(), bounds};
}
inline constexpr TargetItem kTargets[] = {
    TargetButton(RollbackTarget::Spine37, {74, 74, 44, 17}),
    TargetButton(RollbackTarget::Spine38, {122, 74, 44, 17}),
    TargetButton(RollbackTarget::Spine36, {170, 74, 44, 17}),
    TargetButton(RollbackTarget::Spine35, {218, 74, 44, 17}),
};
// The row of a target.
const TargetItem& TargetOf(RollbackTarget target);
// The target a kept setting names ("3.8"); the first, 3.7, for anything else.
RollbackTarget TargetFromSetting(std::string_view setting);

// The palette both windows paint with, as 0xRRGGBB. The Qt window's style
// sheet names each colour as @name@; the Windows window paints with them.
struct Colour {
  const char* name;
  std::uint32_t rgb;
};
namespace palette {
inline constexpr Colour kWindow{"window", 0xdde3e7};
inline constexpr Colour kText{"text", 0x1f2d36};
inline constexpr Colour kDisabledText{"disabled-text", 0x8e9ba3};
inline constexpr Colour kBase{"base", 0xf4f7f8};
inline constexpr Colour kEditReadOnly{"edit-read-only", 0xeef2f4};
inline constexpr Colour kEditDisabled{"edit-disabled", 0xe2e8eb};
inline constexpr Colour kEditBorder{"edit-border", 0x94a4ad};
inline constexpr Colour kAccent{"accent", 0x1a9e9a};
inline constexpr Colour kDisabledBorder{"disabled-border", 0xb8c4ca};
inline constexpr Colour kButtonTop{"button-top", 0xeef2f4};
inline constexpr Colour kButtonBottom{"button-bottom", 0xcdd6db};
inline constexpr Colour kButtonBorder{"button-border", 0x8d9ea8};
inline constexpr Colour kHotTop{"hot-top", 0xf3fbfb};
inline constexpr Colour kHotBottom{"hot-bottom", 0xc6e4e3};
inline constexpr Colour kPressedTop{"pressed-top", 0x1a9e9a};
inline constexpr Colour kPressedBottom{"pressed-bottom", 0x15827f};
inline constexpr Colour kPressedBorder{"pressed-border", 0x11726f};
inline constexpr Colour kPressedText{"on-accent", 0xffffff};  // text on the accent
inline constexpr Colour kButtonDisabled{"button-disabled", 0xdfe5e8};
inline constexpr Colour kStartBorder{"start-border", 0x15827f};
inline constexpr Colour kAll[] = {
    kWindow,        kText,          kDisabledText, kBase,           kEditReadOnly,
    kEditDisabled,  kEditBorder,    kAccent,       kDisabledBorder, kButtonTop,
    kButtonBottom,  kButtonBorder,  kHotTop,       kHotBottom,      kPressedTop,
    kPressedBottom, kPressedBorder, kPressedText,  kButtonDisabled, kStartBorder,
};
}  // namespace palette

// A style sheet with each @name@ of the palette replaced by its colour as
// #rrggbb; other text stays as it is.
std::string WithPalette(std::string_view sheet);

}  // namespace morvane::command::design
