// Morvane window: the window's two fonts, with stand-ins for the families
// a machine lacks. Sizes are in pixels at 96 dots per inch; Qt scales them
// with the rest of the window on denser screens.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace morvane {

// The first of the families that the machine has (letter case aside); empty
// when it has none of them.
QString FirstPresentFamily(const QStringList& families);

// The family for the hint lines: "仿宋" where present, otherwise another
// FangSong face, then a Kai face, then a Song (Ming) face, then any family
// that writes Simplified Chinese.
QString HintFamily();

// The window's family: "Tahoma" where present, otherwise a sans face.
QString WindowFamily();

// The sans-serif faces that write Simplified Chinese, in the order they are
// preferred ("Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Zen Hei",
// ...): the window's Chinese text falls back to them, as Tahoma's does to a
// plain sans face on a Chinese Windows.
const QStringList& SansChineseFamilies();

// Song (Ming) faces: where the machine has no sans Chinese face, the
// window's Chinese text is set in one of them, as Tahoma's was in SimSun on
// the older Chinese Windows.
const QStringList& SongChineseFamilies();

// The window's families: WindowFamily(), then those of SansChineseFamilies()
// and then of SongChineseFamilies() that the machine has. Characters the
// first lacks come from the next that has them, never from a brush-like Kai
// face the system might pick.
QStringList WindowFamilies();

// "Tahoma" (or its stand-in) with the sans Chinese faces behind it, 11
// pixels, regular.
QFont WindowFont();

// "仿宋" (or its stand-in), 13 pixels, regular.
QFont HintFont();

}  // namespace morvane
