// Morvane window: the window's fonts, and the faces that stand in for them.
#include "morvane/ui/fonts.h"

#include <QFontDatabase>

namespace morvane {

// The order of families decides, not that of the installed list: each wish is tried against every
// installed family before the next one gets a turn. The name comes back as the font database
// spells it, so asking for "simsun" where "SimSun" is installed gives "SimSun". No match gives an
// empty string, which the callers here test for.
QString FirstPresentFamily(const QStringList& families) {
  const QStringList present = QFontDatabase::families();
  for (const QString& family : families) {
    for (const QString& candidate : present) {
      if (candidate.compare(family, Qt::CaseInsensitive) == 0) {
        return candidate;
      }
    }
  }
  return {};
}

// Earlier groups win over later ones: with KaiTi and SimSun both installed the result is KaiTi. It
// can be empty, which HintFont allows for.
QString HintFamily() {
  static const QStringList kPreferred = {
      // FangSong faces
      QStringLiteral("仿宋"),
      QStringLiteral("FangSong"),
      QStringLiteral("SimFang"),
      QStringLiteral("STFangsong"),
      QStringLiteral("华文仿宋"),
      QStringLiteral("FangSong_GB2312"),
      QStringLiteral("仿宋_GB2312"),
      // Kai faces
      QStringLiteral("KaiTi"),
      QStringLiteral("楷体"),
      QStringLiteral("STKaiti"),
      QStringLiteral("AR PL UKai CN"),
      QStringLiteral("AR PL UKai TW"),
      QStringLiteral("AR PL UKai HK"),
      QStringLiteral("AR PL KaitiM GB"),
      // Song (Ming) faces
      QStringLiteral("SimSun"),
      QStringLiteral("宋体"),
      QStringLiteral("NSimSun"),
      QStringLiteral("STSong"),
      QStringLiteral("Songti SC"),
      QStringLiteral("AR PL UMing CN"),
      QStringLiteral("AR PL UMing TW"),
      QStringLiteral("Noto Serif CJK SC"),
      QStringLiteral("Source Han Serif SC"),
      QStringLiteral("Noto Serif CJK TC"),
  };
  QString family = FirstPresentFamily(kPreferred);
  // With none of the named faces present, the first family the database lists for Simplified
  // Chinese will do, since the hints are Chinese text.
  if (family.isEmpty()) {
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) {
      family = chinese.constFirst();
    }
  }
  return family;
}

QString WindowFamily() {
  static const QStringList kPreferred = {
      QStringLiteral("Tahoma"),   QStringLiteral("Verdana"),         QStringLiteral("DejaVu Sans"),
      QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans"),
      QStringLiteral("Arial"),    QStringLiteral("Helvetica"),
  };
  QString family = FirstPresentFamily(kPreferred);
  if (family.isEmpty()) {
    family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }
  return family;
}

const QStringList& SansChineseFamilies() {
  static const QStringList kSans = {
      QStringLiteral("Noto Sans CJK SC"),
      QStringLiteral("Source Han Sans SC"),
      QStringLiteral("WenQuanYi Zen Hei"),
      QStringLiteral("WenQuanYi Micro Hei"),
      QStringLiteral("Microsoft YaHei"),
      QStringLiteral("微软雅黑"),
      QStringLiteral("SimHei"),
      QStringLiteral("黑体"),
      QStringLiteral("PingFang SC"),
      QStringLiteral("Hiragino Sans GB"),
      QStringLiteral("Noto Sans CJK TC"),
      QStringLiteral("Droid Sans Fallback"),
  };
  return kSans;
}

const QStringList& SongChineseFamilies() {
  static const QStringList kSong = {
      QStringLiteral("SimSun"),
      QStringLiteral("宋体"),
      QStringLiteral("Songti SC"),
      QStringLiteral("AR PL UMing CN"),
      QStringLiteral("AR PL UMing TW"),
      QStringLiteral("Noto Serif CJK SC"),
      QStringLiteral("Source Han Serif SC"),
  };
  return kSong;
}

// The order matters: Qt takes a glyph from a later family when an earlier one lacks it, so the
// WindowFamily face leads and the Chinese faces fill its gaps, sans before Song.
QStringList WindowFamilies() {
  QStringList families;
  const QString first = WindowFamily();
  if (!first.isEmpty()) {
    families << first;
  }
  for (const QString& chinese : SansChineseFamilies() + SongChineseFamilies()) {
    // Asked one name at a time, so every installed face is kept and not just the first.
    const QString present = FirstPresentFamily({chinese});
    // The system font WindowFamily falls back to may itself be in these lists, say Microsoft
    // YaHei; it must not be listed twice.
    if (!present.isEmpty() && !families.contains(present, Qt::CaseInsensitive)) {
      families << present;
    }
  }
  return families;
}

namespace {

// A new QFont starts from the application's font, so weight and italic are set outright to drop
// what it carries. With no families, its family stays.
QFont PixelFont(const QStringList& families, int pixels, QFont::StyleHint hint) {
  QFont font;
  if (!families.isEmpty()) {
    font.setFamilies(families);
  }
  font.setStyleHint(hint);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

}  // namespace

// Sized in pixels like the window's layout: 11 pixels are 8.25 points at 96 dots per inch.
QFont WindowFont() { return PixelFont(WindowFamilies(), 11, QFont::SansSerif); }

QFont HintFont() {
  QStringList families;
  if (QString family = HintFamily(); !family.isEmpty()) {
    families << family;
  }
  return PixelFont(families, 13, QFont::Serif);
}

}  // namespace morvane
