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

// "Tahoma" (or its stand-in), 11 pixels, regular.
QFont WindowFont();

// "仿宋" (or its stand-in), 13 pixels, regular.
QFont HintFont();

}  // namespace morvane
