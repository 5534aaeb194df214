// The window in Chinese and in English: its labels, hints and boxes in the
// language it is given, the English texts within the places the Chinese ones
// were given, and the language chosen by MORVANE_LANG.
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "morvane/command/language.h"
#include "morvane/ui/application.h"
#include "morvane/ui/controls.h"
#include "morvane/ui/main_window.h"
#include "ui_test_support.h"

using namespace morvane;
using command::Language;
using morvane::test::BoxRecorder;

Q_DECLARE_METATYPE(command::Language)

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { test::WindowSettings()->clear(); }

  void theWindowSpeaksItsLanguage_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("texts");  // start, path caption, target caption, hints
    QTest::addColumn<QString>("emptyBox");
    QTest::addColumn<QString>("emptyCaption");
    QTest::newRow("Chinese") << Language::Chinese
                             << QStringList{QStringLiteral("开始回滚"),
                                            QStringLiteral("请选择需要回滚的文件："),
                                            QStringLiteral("目标版本："),
                                            QStringLiteral(
                                                "1.支持从4.2-3.8回滚到3.8-3.5，支持JSON和skel文件"),
                                            QStringLiteral("2.用3.8导出时请选中【非必要的数据】，"
                                                           "否则网格信息可能会丢失")}
                             << QStringLiteral("请先选择需要回滚的文件") << QStringLiteral("提示");
    QTest::newRow("English")
        << Language::English
        << QStringList{"Roll back", "File to roll back:", "Target:",
                       "1. Rolls 4.2-3.8 back to 3.8-3.5, .json and .skel files",
                       "2. Export 3.8 with Nonessential data, or meshes "
                       "may be lost"}
        << QStringLiteral("Choose a file first") << QStringLiteral("Notice");
  }
  void theWindowSpeaksItsLanguage() {
    QFETCH(Language, language);
    QFETCH(QStringList, texts);
    QFETCH(QString, emptyBox);
    QFETCH(QString, emptyCaption);
    MainWindow window(language);
    QCOMPARE(window.windowTitle(), QStringLiteral("Morvane (2019.10.15)"));
    QStringList shown;
    for (const char* name : {"startButton", "pathLabel", "targetLabel", "hint1", "hint2"}) {
      QWidget* control = window.findChild<QWidget*>(QLatin1String(name));
      QVERIFY2(control != nullptr, name);
      shown << control->property("text").toString();
    }
    QCOMPARE(shown, texts);

    BoxRecorder recorder;
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("startButton")),
                      Qt::LeftButton);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, emptyBox);
    QCOMPARE(recorder.boxes.front().caption, emptyCaption);
  }

  // The English texts were worded for the places the Chinese ones have: each
  // fits its control whole in the control's own font. Qt scales the font and
  // the places alike on a denser screen, so this holds at every density.
  void englishTextsFitTheirControls() {
    MainWindow window(Language::English);
    for (const char* name : {"pathLabel", "targetLabel", "hint1", "hint2"}) {
      auto* label = window.findChild<QLabel*>(QLatin1String(name));
      QVERIFY2(label != nullptr, name);
      QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
               qPrintable(label->text()));
    }
    auto* start = window.findChild<QToolButton*>(QStringLiteral("startButton"));
    QVERIFY(start->sizeHint().width() <= start->width());
  }

  // MORVANE_LANG overrides the system's language, in either direction.
  void morvaneLangOverridesTheSystem() {
    const QByteArray before = qgetenv(command::kLanguageVariable);
    qputenv(command::kLanguageVariable, "en");
    QCOMPARE(windowLanguage(), Language::English);
    qputenv(command::kLanguageVariable, "zh");
    QCOMPARE(windowLanguage(), Language::Chinese);
    qputenv(command::kLanguageVariable, "zh_CN.UTF-8");
    QCOMPARE(windowLanguage(), Language::Chinese);
    if (before.isNull()) {
      qunsetenv(command::kLanguageVariable);
    } else {
      qputenv(command::kLanguageVariable, before);
    }
  }
};

MORVANE_TEST_MAIN(LanguageTest)
#include "language_test.moc"
