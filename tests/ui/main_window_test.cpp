// The main window, driven as a user drives it: its layout and focus rules,
// drops, the browse dialog (with a stand-in for the user) and the start
// button with each outcome of the rollback command.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QUrl>

#include <QCursor>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "atlas/atlas_internal.h"
#include "morvane/atlas.h"
#include "morvane/command/window_design.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/ui/application.h"
#include "morvane/ui/controls.h"
#include "morvane/ui/fonts.h"
#include "morvane/ui/main_window.h"
#include "morvane/ui/open_dialog.h"
#include "morvane/ui/style_manager.h"
#include "ui_test_support.h"

using namespace morvane;
using morvane::test::BoxRecorder;

namespace {

// init() opens the window in Chinese, so the expected texts are Chinese. kUnknown and kSucceeded
// are first lines: the tests put a newline and the detail after them, such as the path written.
// The other three are whole box texts.
const QString kUnknown = QStringLiteral("回滚失败，原因未知");
const QString kParse = QStringLiteral("回滚失败，解析JSON文件错误，请确认是否包含中文");
const QString kSucceeded = QStringLiteral("回滚成功，请开启Spine测试是否可用");
const QString kChooseFirst = QStringLiteral("请先选择需要回滚的文件");
const QString kOnlyJson = QStringLiteral("目前只支持JSON、skel和atlas文件回滚");
// What an earlier rollback wrote.
const QByteArray kEarlierOutput = "{\"earlier\":1}\r\n";

// Delivers a drag of the URLs onto the window and, when the window takes it,
// the drop; gives whether the drag was taken.
bool DropOn(QWidget* window, const QList<QUrl>& urls) {
  // Both events keep a pointer to this object instead of a copy, so it has to outlive them.
  // sendEvent delivers at once, which makes a local enough.
  QMimeData data;
  data.setUrls(urls);
  const QPoint where = window->rect().center();
  QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The event goes straight to the window object. No child under the point is looked up, so the
  // widget that happens to lie at the centre has no say in the result.
  QCoreApplication::sendEvent(window, &enter);
  // A real drag that is refused is not followed by a drop, so none is sent here. False therefore
  // means that the window refused either the drag or, having taken it, the drop.
  if (!enter.isAccepted()) {
    return false;
  }
  QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

QUrl Local(const QString& path) { return QUrl::fromLocalFile(path); }

// The families the text is actually drawn in with the font, one per run.
QStringList DrawnFamilies(const QString& text, const QFont& font) {
  // glyphRuns() has something to give only after the text was laid out, and that takes a line
  // created between beginLayout() and endLayout().
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList families;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    // A QFont names the families asked for, while the raw font of a run is the face its glyphs
    // come from after fallback. A text mixing digits and Chinese can give several entries, and a
    // family can appear more than once.
    families << run.rawFont().familyName();
  }
  return families;
}

// How the platform's own file dialog compares names with patterns.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr Qt::CaseSensitivity kNativeDialogCase = Qt::CaseInsensitive;
#else
// Used where filter patterns are matched as a native dialog would. With a case-sensitive match the
// pattern itself has to spell both letter cases, or HERO.JSON would stay hidden.
constexpr Qt::CaseSensitivity kNativeDialogCase = Qt::CaseSensitive;
#endif

}  // namespace

// Qt Test runs each slot between init() and cleanup(), so every test gets a new window, empty
// settings and an empty folder. A slot ending in _data fills a table, and the slot of the same
// name then runs once for each row, with init() and cleanup() around every row. Clicking the start
// button returns after the run is over and its boxes were answered, so the tests check results
// right after the click.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Owned by this class without a smart pointer. Some tests delete it and build another to play a
  // restart, so whoever deletes it must assign a new window before the next lookup or cleanup().
  MainWindow* frm_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;

  // Finds a child by object name and type, and gives null when either does not match. The lookup
  // runs anew on every call, so the getters below remain right after a test has replaced frm_,
  // while a pointer kept from before would dangle.
  template <class Control>
  Control* named(const char* name) const {
    return frm_->findChild<Control*>(QLatin1String(name));
  }
  QToolButton* startButton() const { return named<QToolButton>("startButton"); }
  QToolButton* browseButton() const { return named<QToolButton>("browseButton"); }
  LabeledEdit* pathEdit() const { return named<LabeledEdit>("pathEdit"); }
  QLabel* hint1() const { return named<QLabel>("hint1"); }
  QLabel* hint2() const { return named<QLabel>("hint2"); }
  QLabel* targetLabel() const { return named<QLabel>("targetLabel"); }
  QRadioButton* target37() const { return named<QRadioButton>("target37"); }
  QRadioButton* target38() const { return named<QRadioButton>("target38"); }
  QRadioButton* target36() const { return named<QRadioButton>("target36"); }
  QRadioButton* target35() const { return named<QRadioButton>("target35"); }

  // The path of a name in the test's folder as the path field shows it, with the platform's
  // separators. dir_->filePath() alone gives forward slashes, which is what the file helpers and
  // URLs take.
  QString Path(const QString& name) const { return QDir::toNativeSeparators(dir_->filePath(name)); }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // True only when the field, its caption and both buttons are all enabled. Its negation says
  // merely that at least one is off, so a test that needs all of them off has to ask each one.
  bool ControlsEnabled() const {
    return pathEdit()->isEnabled() && pathEdit()->label()->isEnabled() &&
           startButton()->isEnabled() && browseButton()->isEnabled();
  }

 private slots:
  // Runs once, before the first test; the style then holds for every window the tests build.
  void initTestCase() {
    // The window is tested in the look the program starts in.
    QVERIFY(StyleManager::trySetStyle(QStringLiteral("Turquoise Gray"), false));
  }

  void init() {
    // Each test starts as the program's first run does.
    test::WindowSettings()->clear();
    // Built after the settings were cleared, because a window reads the kept target when it opens.
    // In the other order the choice of the test before would carry over.
    frm_ = new MainWindow(command::Language::Chinese);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void cleanup() {
    // Runs also after a failed check, which returns from the test early, so tests need not clean
    // up the window or the folder themselves. The window goes first, while the folder its field
    // may name still exists.
    delete frm_;
    frm_ = nullptr;
    dir_.reset();
  }

  void windowIsFixedAndCaptioned() {
    QCOMPARE(frm_->windowTitle(), QStringLiteral("Morvane (2019.10.15)"));
    QCOMPARE(frm_->size(), QSize(460, 273));
    // Equal minimum and maximum sizes are what leaves the user no way to resize the window; the
    // size alone would not show that.
    QCOMPARE(frm_->minimumSize(), QSize(460, 273));
    QCOMPARE(frm_->maximumSize(), QSize(460, 273));
    const Qt::WindowFlags flags = frm_->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    // pixelSize() is -1 for a font sized in points, so this also demands that the window's font
    // was set in pixels, which the fixed pixel layout relies on.
    QCOMPARE(frm_->font().pixelSize(), 11);
    // QFontInfo gives the face found on this machine, not the one asked for, so a silent
    // substitution by the platform fails here.
    QCOMPARE(QFontInfo(frm_->font()).family(), WindowFamily());
  }

  // The rectangles are x, y, width and height within the parent. For example, the 3.7 button
  // covers x 74 to 117 and the 3.8 button starts at 122, which leaves 4 pixels between them.
  void controlsStandWhereTheyBelong_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("start button") << "startButton" << QRect(160, 210, 145, 49)
                                  << QStringLiteral("开始回滚");
    QTest::newRow("browse button") << "browseButton" << QRect(425, 24, 25, 24) << "...";
    QTest::newRow("first hint") << "hint1" << QRect(8, 128, 433, 17)
                                << QStringLiteral(
                                       "1.支持从4.2-3.8回滚到3.8-3.5，支持JSON和skel文件");
    QTest::newRow("second hint")
        << "hint2" << QRect(8, 151, 433, 17)
        << QStringLiteral("2.用3.8导出时请选中【非必要的数据】，否则网格信息可能会丢失");
    QTest::newRow("path field") << "pathEdit" << QRect(8, 26, 414, 21) << "";
    QTest::newRow("path caption") << "pathLabel" << QRect(8, 10, 132, 13)
                                  << QStringLiteral("请选择需要回滚的文件：");
    QTest::newRow("target caption")
        << "targetLabel" << QRect(8, 75, 64, 15) << QStringLiteral("目标版本：");
    QTest::newRow("target 3.7") << "target37" << QRect(74, 74, 44, 17) << "3.7";
    QTest::newRow("target 3.8") << "target38" << QRect(122, 74, 44, 17) << "3.8";
  }
  void controlsStandWhereTheyBelong() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* control = frm_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    // The text is read as a Qt property, so one test serves buttons, labels and the edit field
    // without a cast to each type.
    QCOMPARE(control->property("text").toString(), text);
  }

  // The target choice stands in the band between the path field and the
  // hint lines, clear of every other control, in the window's font, and its
  // texts fit their places.
  void targetChoiceFitsTheBandBelowTheField() {
    const QList<QWidget*> others = {startButton(), browseButton(), hint1(),
                                    hint2(),       pathEdit(),     pathEdit()->label()};
    for (QWidget* control :
         std::initializer_list<QWidget*>{targetLabel(), target37(), target38()}) {
      const QRect place = control->geometry();
      // QRect::bottom() is the last row inside the rectangle: 26 + 21 - 1 = 46 for the field. The
      // first hint starts at 128, so the free band is 47 to 127, and the choices, at 74 to 90, lie
      // within it.
      QVERIFY(place.top() > pathEdit()->geometry().bottom());
      QVERIFY(place.bottom() < hint1()->geometry().top());
      for (QWidget* other : others) {
        QVERIFY2(!place.intersects(other->geometry()), qPrintable(other->objectName()));
      }
      QCOMPARE(control->font().pixelSize(), 11);
      QCOMPARE(QFontInfo(control->font()).family(), WindowFamily());
    }
    for (QRadioButton* button : {target37(), target38()}) {
      // sizeHint() is the room the style wants for the indicator and the text together. A place
      // smaller than that would cut the text off.
      QVERIFY(button->sizeHint().width() <= button->width());
      QVERIFY(button->sizeHint().height() <= button->height());
    }
    QVERIFY(!target37()->geometry().intersects(target38()->geometry()));
    QVERIFY(!targetLabel()->geometry().intersects(target37()->geometry()));
    const QFontMetrics metrics(targetLabel()->font());
    QVERIFY(metrics.horizontalAdvance(targetLabel()->text()) <= targetLabel()->width());
    QVERIFY(metrics.height() <= targetLabel()->height());
    // Chosen with the mouse: the path field keeps the focus.
    QCOMPARE(target37()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(target38()->focusPolicy(), Qt::NoFocus);
  }

  // 3.7 the first time; the choice is kept at once, and the next window,
  // as after a new start of the program, opens with it.
  void targetIsRememberedForTheNextStart() {
    // A QSettings object of the test's own, apart from the window's. Both refer to the same stored
    // values, which lets the test see what the window wrote and plant values for the next window
    // to read.
    const std::unique_ptr<QSettings> settings = test::WindowSettings();
    QVERIFY(target37()->isChecked());
    QVERIFY(!target38()->isChecked());
    QVERIFY2(!settings->contains(QStringLiteral("target")), "opening the window writes nothing");
    // Kept in this run's own folder, not in the user's settings.
    QVERIFY2(!settings->fileName().startsWith(QDir::homePath()), qPrintable(settings->fileName()));

    // Holds getters instead of button pointers because every step replaces the window. A button
    // pointer taken here would dangle after the first step, while a getter looks the button up in
    // the current window.
    struct Step {
      QRadioButton* (MainWindowTest::*click)() const;
      const char* saved;
      QRadioButton* (MainWindowTest::*checkedAfterRestart)() const;
    };
    // The steps build on each other. They start from the default 3.7; the second 3.8 clicks the
    // choice already made and must not undo it; the last one goes back to 3.7 over a kept 3.5, so
    // the default too has to be written when it is chosen.
    for (const Step& step : {Step{&MainWindowTest::target38, "3.8", &MainWindowTest::target38},
                             Step{&MainWindowTest::target38, "3.8", &MainWindowTest::target38},
                             Step{&MainWindowTest::target36, "3.6", &MainWindowTest::target36},
                             Step{&MainWindowTest::target35, "3.5", &MainWindowTest::target35},
                             Step{&MainWindowTest::target37, "3.7", &MainWindowTest::target37}}) {
      Click((this->*step.click)());
      QVERIFY((this->*step.click)()->isChecked());
      // One target is chosen at a time.
      QCOMPARE(int(target37()->isChecked()) + int(target38()->isChecked()) +
                   int(target36()->isChecked()) + int(target35()->isChecked()),
               1);
      // Brings this object in line with the stored settings, so that the value compared is one
      // that another start of the program would find.
      settings->sync();
      QCOMPARE(settings->value(QStringLiteral("target")).toString(),
               QString::fromLatin1(step.saved));
      // The old window is gone before the new one opens, as in a real restart; the settings are
      // the only way the choice can reach the new one.
      delete frm_;
      frm_ = new MainWindow(command::Language::Chinese);
      QVERIFY((this->*step.checkedAfterRestart)()->isChecked());
    }
    // Anything else kept there counts as 3.7.
    for (const char* kept : {"4.0", "", "3.8.1"}) {
      // The value has to be stored before the new window is built, since the window takes its
      // target while opening.
      settings->setValue(QStringLiteral("target"), QString::fromLatin1(kept));
      settings->sync();
      delete frm_;
      frm_ = new MainWindow(command::Language::Chinese);
      QVERIFY2(target37()->isChecked(), kept);
    }
  }

  // The hint lines are in a Chinese face that has every character of them.
  void hintLinesUseAChineseFace_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("first hint") << "hint1";
    QTest::newRow("second hint") << "hint2";
  }
  void hintLinesUseAChineseFace() {
    QFETCH(QString, name);
    auto* label = frm_->findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    const QString family = HintFamily();
    // Checked first, because with no family found the checks below would fail for a reason that
    // has nothing to do with the label.
    QVERIFY2(!family.isEmpty(), "no font on this machine writes Chinese");
    QVERIFY(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese));
    QCOMPARE(label->font().pixelSize(), 13);
    // The label may ask for one family and get another; this compares the face it really gets with
    // the family the font code chose.
    QCOMPARE(QFontInfo(label->font()).family(), family);
    const QFontMetrics metrics(label->font());
    // Goes by whole code points, since a character beyond U+FFFF takes two QChars and neither half
    // would be found in a font. A missing one is named in hexadecimal, for example U+652f for 支.
    for (const char32_t c : label->text().toUcs4()) {
      QVERIFY2(metrics.inFontUcs4(c), qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16)));
    }
    QVERIFY(metrics.horizontalAdvance(label->text()) <= label->width());
  }

  // The start button and the field's caption are in the window's font; its
  // Chinese characters come from a sans face, as on a Chinese Windows, never
  // from the brush-like Kai face a machine in another locale falls back to.
  void windowTextFallsBackToASansChineseFace_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("start button") << "startButton";
    QTest::newRow("path caption") << "pathLabel";
  }
  // First checks the list of families the control asks for, then the faces its text is drawn in.
  // The first part proves the intended order, the second that the fallback really took place on
  // this machine.
  void windowTextFallsBackToASansChineseFace() {
    QFETCH(QString, name);
    auto* control = frm_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    const QFont font = control->font();
    const QStringList families = font.families();
    QCOMPARE(families.value(0), WindowFamily());
    QCOMPARE(families, WindowFamilies());
    // The first family is the window's own; the rest are the Chinese faces found. With none there
    // is nothing to test, so the case is skipped instead of failed.
    const QStringList fallbacks = families.mid(1);
    if (fallbacks.isEmpty()) {
      QSKIP("no sans or Song face on this machine writes Chinese (scripts/setup.sh installs one)");
    }
    // Splits off the sans faces. A fallback that is neither a sans nor a Song face fails at once,
    // which keeps other kinds of face out of the list.
    QStringList sans;
    for (const QString& family : fallbacks) {
      const bool isSans = SansChineseFamilies().contains(family, Qt::CaseInsensitive);
      QVERIFY(isSans || SongChineseFamilies().contains(family, Qt::CaseInsensitive));
      if (isSans) {
        sans << family;
      }
    }
    const QString text = control->property("text").toString();
    const QStringList drawn = DrawnFamilies(text, font);
    QVERIFY(!drawn.isEmpty());
    bool chineseSeen = false;
    for (const QString& family : drawn) {
      QVERIFY2(!family.contains(QStringLiteral("Kai"), Qt::CaseInsensitive), qPrintable(family));
      // A run in the window's own family, such as digits or Latin letters, says nothing about the
      // Chinese fallback and is passed over. If every run were of that kind, chineseSeen would
      // stay false and the last check would fail.
      if (family == WindowFamily()) {
        continue;
      }
      // A sans face wherever the machine has one.
      QVERIFY2((sans.isEmpty() ? fallbacks : sans).contains(family), qPrintable(drawn.join(u',')));
      chineseSeen = true;
    }
    QVERIFY2(chineseSeen, qPrintable(drawn.join(u',')));
  }

  // The hint lines keep their FangSong-like face for every character.
  void hintLinesAreDrawnInTheirOwnFace() {
    for (QLabel* label : {hint1(), hint2()}) {
      const QStringList drawn = DrawnFamilies(label->text(), label->font());
      QVERIFY(!drawn.isEmpty());
      for (const QString& family : drawn) {
        QCOMPARE(family, HintFamily());
      }
    }
  }

  void onlyThePathFieldTakesTheFocus() {
    // findChildren() goes through all levels, including widgets Qt makes inside others. The
    // comparison works both ways: the field must take the focus, and no other child may.
    for (QWidget* child : frm_->findChildren<QWidget*>()) {
      const bool isField = child == pathEdit();
      QCOMPARE(child->focusPolicy() != Qt::NoFocus, isField);
    }
    frm_->show();
    // The focus widget of the application is set only while one of its windows is active, so the
    // test waits for that before asking.
    QVERIFY(QTest::qWaitForWindowActive(frm_));
    QCOMPARE(QApplication::focusWidget(), pathEdit());

    // The runner takes the place of the dialog being shown, which would wait for a user. An empty
    // optional is the answer of a user who cancels.
    frm_->openDialog().setRunner([](QFileDialog&) { return std::optional<QString>(); });
    Click(browseButton());
    // Tab and Backtab would move the focus to another control if one took it. With the field as
    // the only candidate, both lead back to it.
    QTest::keyClick(frm_, Qt::Key_Tab);
    QTest::keyClick(frm_, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), pathEdit());
  }

  // The field cannot be typed into, and gaining the focus selects nothing.
  void pathFieldChangesOnlyByBrowseOrDrop() {
    frm_->show();
    QVERIFY(QTest::qWaitForWindowActive(frm_));
    const QString path = Path(QStringLiteral("hero.json"));
    QVERIFY(DropOn(frm_, {Local(path)}));
    QVERIFY(pathEdit()->isReadOnly());
    // Typing would add at the end, Backspace would take the last character, and Home with Delete
    // the first. The path must come through all four unchanged.
    QTest::keyClicks(pathEdit(), QStringLiteral("abc"));
    QTest::keyClick(pathEdit(), Qt::Key_Backspace);
    QTest::keyClick(pathEdit(), Qt::Key_Home);
    QTest::keyClick(pathEdit(), Qt::Key_Delete);
    QCOMPARE(pathEdit()->text(), path);

    // The focus has to be lost before it can be gained again. The Tab reason matters: with it a
    // QLineEdit normally selects its whole text, whereas a plain setFocus() would pass this test
    // without proving anything.
    pathEdit()->clearFocus();
    pathEdit()->setFocus(Qt::TabFocusReason);
    QVERIFY(pathEdit()->hasFocus());
    QVERIFY(!pathEdit()->hasSelectedText());
  }

  void opensCentredOnTheScreen() {
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_));
    // The available area leaves out task bars and docks, so the window is centred in what the user
    // can really see.
    const QRect available = frm_->screen()->availableGeometry();
    const QPoint offset = frm_->geometry().center() - available.center();
    // QRect::center() rounds to whole pixels: a window 460 wide at x 0 has its centre at 229, not
    // 229.5. The tolerance of one pixel, counted over both axes together, allows for that
    // rounding.
    QVERIFY2(offset.manhattanLength() <= 1,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
  }

  void dropsOfOneItemFillTheField_data() {
    QTest::addColumn<QStringList>("names");  // "/" at the end: a folder
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("field");  // "*": the field as it was
    // The name has 200 + 5 characters, and the row below adds a folder of 60 and a slash, so 266
    // characters come on top of the test folder's own path. The limit of 254 is passed wherever
    // that folder lies.
    const QString longName = QString(200, u'x') + QStringLiteral(".json");
    QTest::newRow("one JSON file") << QStringList{"hero.json"} << true << "hero.json";
    QTest::newRow("one atlas") << QStringList{"hero.atlas"} << true << "hero.atlas";
    QTest::newRow("one binary skeleton") << QStringList{"hero.skel"} << true << "hero.skel";
    QTest::newRow("one Unity binary skeleton")
        << QStringList{"hero.skel.bytes"} << true << "hero.skel.bytes";
    QTest::newRow("one file of another kind") << QStringList{"notes.txt"} << true << "notes.txt";
    QTest::newRow("one folder") << QStringList{"anim/"} << true << "anim";
    QTest::newRow("path over 254 characters arrives whole")
        << QStringList{QString(60, u'd') + u'/' + longName} << true
        << QString(60, u'd') + u'/' + longName;
    QTest::newRow("Chinese name") << QStringList{QStringLiteral("英雄.json")} << true
                                  << QStringLiteral("英雄.json");
    // Several items at once are a drag the window takes, yet the drop does nothing: the field
    // keeps its text and no box appears. So taken is true while the field is "*".
    QTest::newRow("two files") << QStringList{"hero.json", "other.json"} << true << "*";
    QTest::newRow("a file and a folder") << QStringList{"hero.json", "anim/"} << true << "*";
    QTest::newRow("three files") << QStringList{"a.json", "b.json", "c.json"} << true << "*";
  }
  void dropsOfOneItemFillTheField() {
    QFETCH(QStringList, names);
    QFETCH(bool, taken);
    QFETCH(QString, field);
    // A text that no row drops, so that an untouched field can be told from one that was filled or
    // cleared.
    const QString before = QStringLiteral("/earlier/choice.json");
    pathEdit()->setText(before);
    QList<QUrl> urls;
    for (const QString& name : names) {
      // None of the items is created on disk. A drop puts its path into the field without asking
      // whether it exists; that question comes with the start button.
      urls << Local(dir_->filePath(name));
    }
    BoxRecorder boxes;
    QCOMPARE(DropOn(frm_, urls), taken);
    QCOMPARE(pathEdit()->text(), field == "*" ? before : Path(field));
    QVERIFY(boxes.boxes.empty());
  }

  // Only local files are taken; a drop on the field lands on the window.
  void dropsOfOtherThingsAreRefused() {
    pathEdit()->setText(QStringLiteral("/earlier/choice.json"));
    QVERIFY(!DropOn(frm_, {QUrl(QStringLiteral("https://example.org/hero.json"))}));
    // One remote address among local files is enough to refuse the whole drag, instead of taking
    // just the local part.
    QVERIFY(!DropOn(
        frm_, {Local(Path("hero.json")), QUrl(QStringLiteral("https://example.org/a.json"))}));
    QVERIFY(!DropOn(frm_, {}));
    QCOMPARE(pathEdit()->text(), QStringLiteral("/earlier/choice.json"));
    // Qt offers a drag to the nearest widget upwards that accepts drops. A field that accepted
    // them would handle the path itself, past the window's rules for what may be dropped.
    QVERIFY(frm_->acceptDrops());
    QVERIFY(!pathEdit()->acceptDrops());
  }

  void browsePutsTheConfirmedPathInTheField() {
    const QString chosen = Path(QStringLiteral("hero.json"));
    // One line for each dialog: its filters, its file mode, whether the window owns it, and the
    // name selected in it. Comparing whole lines shows at the end what changed from the first
    // dialog to the second.
    QStringList seen;
    // The runner holds this by reference, so resetting it later turns the same runner into a user
    // who cancels.
    std::optional<QString> answer = chosen;
    frm_->openDialog().setRunner([&](QFileDialog& dialog) {
      seen << QStringLiteral("%1|%2|%3|%4")
                  .arg(dialog.nameFilters().join(u';'),
                       dialog.fileMode() == QFileDialog::ExistingFile ? "one existing file" : "?",
                       dialog.parentWidget() == frm_ ? "owned" : "not owned",
                       QFileInfo(dialog.selectedFiles().value(0)).fileName());
      return answer;
    });
    Click(browseButton());
    QCOMPARE(pathEdit()->text(), chosen);

    // The next dialog starts from the name confirmed last; cancelling it
    // leaves the field alone, and the filter is set anew each time.
    answer.reset();
    // A different filter is planted here. The second dialog must show the first one's filters all
    // the same, which proves that the click sets the filter each time.
    frm_->openDialog().setFilter(QStringLiteral("Text|*.txt"));
    Click(browseButton());
    QCOMPARE(pathEdit()->text(), chosen);
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen[0].startsWith(QStringLiteral("JSON/Skel/Atlas (")), qPrintable(seen[0]));
    QVERIFY2(seen[0].endsWith(QStringLiteral("|one existing file|owned|")), qPrintable(seen[0]));
    // The first line ends in "|owned|", since no name was selected yet. Without its last character
    // and with "|hero.json" added it ends in "|owned|hero.json", so the name is all that may
    // differ between the dialogs.
    QCOMPARE(seen[1], seen[0].chopped(1) + QStringLiteral("|hero.json"));
    QCOMPARE(frm_->openDialog().filter(),
             QStringLiteral("JSON/Skel/Atlas|*.json;*.skel;*.skel.bytes;*.atlas;*.atlas.txt"));
  }

  // The window's dialog lists skeletons in both forms and atlases (also
  // Unity's .skel.bytes and .atlas.txt) in any letter case, and nothing else
  // but folders.
  void browseDialogListsSkeletonsAndAtlases() {
    // Beside the names to be listed stand near misses: hero.atlas5 and hero.skel5 have a longer
    // ending, atlas and skel have no dot, and hero.bytes and notes.txt have just the last half of
    // a double ending.
    for (const char* name :
         {"hero.json", "HERO2.JSON", "hero.atlas", "Hero2.ATLAS", "unity.atlas.txt", "notes.txt",
          "hero.png", "hero.atlas5", "atlas", "bin.skel", "BIN2.SKEL", "unity.skel.bytes",
          "Unity2.Skel.Bytes", "hero.bytes", "hero.skel5", "skel"}) {
      QVERIFY(test::WriteFile(dir_->filePath(QString::fromLatin1(name)), "{}"));
    }
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("anim")));
    frm_->openDialog().setRunner([](QFileDialog&) { return std::optional<QString>(); });
    // Clicked for its side effect: the window gives the dialog object its filter on this path. The
    // dialog made below then has the filter a user would get.
    Click(browseButton());
    std::unique_ptr<QFileDialog> dialog = frm_->openDialog().createDialog(frm_);
    // Qt's own dialog keeps its listing in a QFileSystemModel child that the test can read; a
    // native dialog would have no such model to look into.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setDirectory(dir_->path());
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    const QModelIndex root = model->index(dir_->path());
    // Gives what the model has loaded so far. The model reads the folder in the background, so the
    // result can be incomplete at first. The sort goes by character code, which puts capitals
    // before small letters and Unity2 before anim.
    const auto listed = [&] {
      QStringList names;
      for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->index(row, 0, root).data().toString();
      }
      names.sort();
      return names;
    };
    const QStringList expected = {
        "BIN2.SKEL", "HERO2.JSON", "Hero2.ATLAS", "Unity2.Skel.Bytes", "anim",
        "bin.skel",  "hero.atlas", "hero.json",   "unity.atlas.txt",   "unity.skel.bytes"};
    // Asks again until the list matches or the time runs out, as the model fills and filters on
    // its own schedule. A single comparison would often come too early.
    QTRY_COMPARE(listed(), expected);
  }

  // The dialog itself lists JSON files in any letter case, and nothing else
  // but folders.
  void browseDialogListsJsonInAnyCase() {
    for (const char* name : {"hero.json", "HERO2.JSON", "mixed.Json", "notes.txt", "hero.json5"}) {
      QVERIFY(test::WriteFile(dir_->filePath(QString::fromLatin1(name)), "{}"));
    }
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("anim")));
    // Set on the dialog object directly, without a click on the browse button, which would put the
    // window's own filter in its place. The pattern is in capitals on purpose: hero.json has to
    // match it nevertheless.
    frm_->openDialog().setFilter(QStringLiteral("JSON|*.JSON"));
    std::unique_ptr<QFileDialog> dialog = frm_->openDialog().createDialog(frm_);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setDirectory(dir_->path());
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    const QModelIndex root = model->index(dir_->path());
    const auto listed = [&] {
      QStringList names;
      for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->index(row, 0, root).data().toString();
      }
      names.sort();
      return names;
    };
    const QStringList expected = {"HERO2.JSON", "anim", "hero.json", "mixed.Json"};
    // Retried for the same reason as in the test above: the folder is loaded in the background.
    QTRY_COMPARE(listed(), expected);
  }

  // Native dialogs on some desktops match patterns case-sensitively, as a
  // plain glob does; the filter's patterns must still take every case.
  void filterPatternsTakeJsonInAnyCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::newRow("hero.json") << "hero.json" << true;
    QTest::newRow("HERO.JSON") << "HERO.JSON" << true;
    QTest::newRow("hero.Json") << "hero.Json" << true;
    QTest::newRow("hero.json5") << "hero.json5" << false;
    QTest::newRow("hero.txt") << "hero.txt" << false;
  }
  void filterPatternsTakeJsonInAnyCase() {
    QFETCH(QString, name);
    QFETCH(bool, listed);
    // One "name|pattern" pair has to give one entry of the form "JSON (patterns)", the form Qt's
    // dialogs take.
    const QStringList filters = nameFiltersFromFilter(QStringLiteral("JSON|*.JSON"));
    QCOMPARE(filters.size(), 1);
    const QString& filter = filters.front();
    QVERIFY(filter.startsWith(QStringLiteral("JSON (")) && filter.endsWith(u')'));
    bool matched = false;
    // sliced(6) drops the six characters "JSON (" and chopped(1) the closing bracket. What is left
    // are the patterns, parted by spaces; a name is listed when at least one of them matches.
    for (const QString& pattern : filter.sliced(6).chopped(1).split(u' ')) {
      matched = matched ||
                QRegularExpression::fromWildcard(pattern, kNativeDialogCase).match(name).hasMatch();
    }
    QCOMPARE(matched, listed);
  }

  // %F in a text stands for the chosen file's full path, %O for the output's.
  void startReportsEachOutcome_data() {
    QTest::addColumn<QString>("fileName");    // empty: the field stays empty
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    // The input paths lie in a folder that exists only while a test runs, so the table holds
    // placeholders and the test fills them in once the field has its text.
    const QString gone = kUnknown + QStringLiteral("\n找不到文件：%F");
    const QString written = kSucceeded + QStringLiteral("\n已写入：%O");
    const QString encoding = QString::fromUtf8(messages::kEncoding) + u'.';
    QTest::newRow("nothing chosen") << "" << QByteArray() << kChooseFirst << QStringLiteral("提示")
                                    << int(QMessageBox::Critical);
    // The content is a valid skeleton, so the file can be turned away only for the ending of its
    // name.
    QTest::newRow("not a JSON file") << "hero.txt" << test::Spine38Skeleton() << kOnlyJson
                                     << QStringLiteral("提示") << int(QMessageBox::Critical);
    // A folder whose name ends like a JSON file passes the check of the ending and is then
    // reported as a file that was not found.
    QTest::newRow("a folder") << "anim.json/" << QByteArray() << gone << QStringLiteral("失败")
                              << int(QMessageBox::Critical);
    QTest::newRow("file gone") << "hero.json" << QByteArray() << gone << QStringLiteral("失败")
                               << int(QMessageBox::Critical);
    QTest::newRow("not JSON") << "hero.json" << test::UnparsableText() << kParse
                              << QStringLiteral("失败") << int(QMessageBox::Critical);
    // Bytes that are no UTF-8 are an encoding error, not a parse failure,
    // as morvane-cli says too; the top-level box shows it.
    QByteArray noise(4096, '\0');
    // A fixed formula, so each run gets the same bytes. They start 13, 252 (7919 + 13 = 7932, and
    // 7932 % 256 = 252), and 252 occurs nowhere in valid UTF-8, so the second byte already breaks
    // the encoding.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 256);
    QTest::newRow("random bytes") << "hero.json" << noise << encoding
                                  << Application::instance()->title() << int(QMessageBox::Critical);
    // The bytes are "{}" in UTF-16 behind its byte order mark. The length of 6 is given because
    // the zero bytes would otherwise end the text early.
    QTest::newRow("UTF-16 with its mark")
        << "hero.json" << QByteArray("\xFF\xFE{\0}\0", 6) << encoding
        << Application::instance()->title() << int(QMessageBox::Critical);
    QTest::newRow("rolled back") << "hero.json" << test::Spine38Skeleton() << written
                                 << QStringLiteral("成功") << int(QMessageBox::Information);
    // An output an earlier run left beside the input changes nothing.
    QTest::newRow("rolled back over an earlier output")
        << "hero.json|stale" << test::Spine38Skeleton() << written << QStringLiteral("成功")
        << int(QMessageBox::Information);
    QTest::newRow("file gone, earlier output left")
        << "hero.json|stale" << QByteArray() << gone << QStringLiteral("失败")
        << int(QMessageBox::Critical);
    QTest::newRow("not JSON, earlier output left")
        << "hero.json|stale" << test::UnparsableText() << kParse << QStringLiteral("失败")
        << int(QMessageBox::Critical);
    // Our own output chosen again is left as it is.
    QTest::newRow("our own output")
        << "hero37.json" << kEarlierOutput << QStringLiteral("该文件是之前回滚写出的文件，无需回滚")
        << QStringLiteral("提示") << int(QMessageBox::Information);
  }
  void startReportsEachOutcome() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    // The mark "|stale" on the name asks for an earlier output beside the input. Its six
    // characters are chopped off, so "hero.json|stale" becomes hero.json with hero37.json written
    // next to it.
    const bool stale = fileName.endsWith(QStringLiteral("|stale"));
    if (stale) {
      fileName.chop(6);
      QVERIFY(test::WriteFile(dir_->filePath(QStringLiteral("hero37.json")), kEarlierOutput));
    }
    // Three cases: a name ending in a slash makes a folder, content makes a file, and a name
    // without content makes nothing, which is how the rows for a missing file work.
    if (fileName.endsWith(u'/')) {
      QVERIFY(QDir(dir_->path()).mkdir(fileName.chopped(1)));
    } else if (!content.isEmpty()) {
      QVERIFY(test::WriteFile(dir_->filePath(fileName), content));
    }
    // Without a name nothing is dropped, and the field stays empty as in a new window.
    if (!fileName.isEmpty()) {
      QVERIFY(DropOn(frm_, {Local(dir_->filePath(fileName))}));
    }
    // Taken after the test's own files are in place and before the click, so a difference later on
    // can come only from the run.
    const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
    const QString chosen = pathEdit()->text();
    text.replace(QStringLiteral("%F"), chosen);
    // The output's path comes from the command's own check of the field, so this test does not
    // repeat the naming rule. For a row without %O the replacement changes nothing.
    text.replace(QStringLiteral("%O"),
                 QString::fromStdString(command::CheckField(chosen.toStdString()).output));
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, caption);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The command's boxes belong to the window; the top-level error box is
    // the application's.
    if (box.caption != Application::instance()->title()) QCOMPARE(box.owner, frm_);
    QVERIFY(ControlsEnabled());
    // After a run that did not succeed, the earlier output must have kept its bytes; being there
    // still would not be enough. After a success it has been replaced, so it is not compared.
    if (stale && box.caption != QStringLiteral("成功")) {
      QCOMPARE(test::ReadFile(dir_->filePath(QStringLiteral("hero37.json"))), kEarlierOutput);
    }
    if (box.caption != QStringLiteral("成功")) {
      QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), before);
    }
  }

  // A file no rollback wrote at the output, such as a real export saved as
  // lvl137.json beside lvl1.json, is replaced only after a Yes; No writes
  // nothing and shows nothing more.
  void anOutputNoRollbackWroteIsReplacedOnlyAfterAYes_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void anOutputNoRollbackWroteIsReplacedOnlyAfterAYes() {
    QFETCH(bool, yes);
    const QString input = dir_->filePath(QStringLiteral("lvl1.json"));
    // The input's name and the default target's 37 run together: lvl1 and 37 give lvl137, which is
    // also how a user might name level 137.
    const QString output = dir_->filePath(QStringLiteral("lvl137.json"));
    const QByteArray realExport = test::ReadFile(QStringLiteral(MORVANE_FIXTURES "/lvl137.json"));
    // With an empty fixture, "unchanged" and "replaced" could hardly be told apart below, so the
    // test stops here if it could not be read.
    QVERIFY(!realExport.isEmpty());
    QVERIFY(test::WriteFile(input, test::Spine38Skeleton()));
    QVERIFY(test::WriteFile(output, realExport));
    QVERIFY(DropOn(frm_, {Local(input)}));
    std::vector<test::ShownBox> boxes;
    std::vector<QMessageBox::StandardButton> defaults;
    // This test sets an interceptor of its own because it has to choose between Yes and No and to
    // see which button is preset. Each box is noted before it is answered.
    setMessageBoxInterceptor([&](QMessageBox& box) {
      boxes.push_back({box.text(), box.windowTitle(), box.icon(), box.standardButtons(),
                       box.parentWidget(), box.windowModality()});
      QAbstractButton* const preset = box.defaultButton();
      defaults.push_back(preset != nullptr ? box.standardButton(preset) : QMessageBox::NoButton);
      // Only a box that offers Yes is a question; the success box that may follow gets OK.
      if (box.standardButtons() & QMessageBox::Yes) return yes ? kIdYes : kIdNo;
      return kIdOk;
    });
    Click(startButton());
    // The interceptor refers to local variables, so it has to be gone before the checks: a failed
    // one returns from the test and would leave it pointing at variables that no longer exist.
    setMessageBoxInterceptor({});
    // After No the question is the only box; after Yes the success box follows it.
    QCOMPARE(boxes.size(), size_t(yes ? 2 : 1));
    QCOMPARE(boxes[0].text, QStringLiteral("输出文件已存在，且不是回滚写出的文件：\n") +
                                pathEdit()->text().replace(QStringLiteral("lvl1.json"),
                                                           QStringLiteral("lvl137.json")) +
                                QStringLiteral("\n是否替换该文件？"));
    QCOMPARE(boxes[0].caption, QStringLiteral("提示"));
    QCOMPARE(int(boxes[0].icon), int(QMessageBox::Question));
    QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // With No preset, pressing Enter without reading the question leaves the user's file alone.
    QCOMPARE(defaults[0], QMessageBox::No);
    QCOMPARE(boxes[0].owner, frm_);
    QVERIFY(ControlsEnabled());
    if (yes) {
      QVERIFY(boxes[1].text.startsWith(kSucceeded));
      QVERIFY(test::ReadFile(output) != realExport);
    } else {
      QCOMPARE(test::ReadFile(output), realExport);
    }
    // In both cases just the two files may be there, so the answer No creates no output under some
    // other name either.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             QStringList({QStringLiteral("lvl1.json"), QStringLiteral("lvl137.json")}));
  }

  // The boxes the Qt window had no words for: a file already in an older
  // form, one from another version, and warnings below the success text.
  void startShowsTheNewOutcomes_data() {
    // The outcome travels through the table as a plain int and is cast back to the enumeration in
    // the test.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::newRow("already 3.6") << int(RollbackOutcome::AlreadyOlderForm)
                                 << QStringLiteral("该文件已是Spine 3.6格式，无需回滚")
                                 << QStringLiteral("提示") << int(QMessageBox::Information);
    QTest::newRow("unsupported version")
        << int(RollbackOutcome::UnsupportedVersion)
        << QStringLiteral("回滚失败，该文件由Spine 3.6导出，目前只支持从4.2-3.8回滚")
        << QStringLiteral("失败") << int(QMessageBox::Critical);
    QTest::newRow("written with warnings")
        << int(RollbackOutcome::Written)
        << kSucceeded +
               QStringLiteral("\n已写入：%O\n\n注意：3.7不支持皮肤骨骼（2个），这些骨骼将始终生效")
        << QStringLiteral("成功") << int(QMessageBox::Information);
  }
  void startShowsTheNewOutcomes() {
    QFETCH(int, outcome);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero.json")))}));
    // The runner takes the engine's place, so this covers just how the window words a result.
    // hero.json is never created: with a file dropped, the window leaves it to the runner to say
    // whether the input is there.
    frm_->setRollbackRunner(
        [outcome](const std::string&, const std::string&, const RollbackOptions&) {
          RollbackResult result;
          result.outcome = static_cast<RollbackOutcome>(outcome);
          // Each row gets the same version and warning count, and only the outcome differs. The
          // first two texts name 3.6 but no skin bones, so the warning of 2 has to be left out
          // when nothing was written and shown when something was.
          result.version = SpineVersion{3, 6};
          result.warnings.skinBones = 2;
          return result;
        });
    text.replace(QStringLiteral("%O"), dir_->filePath(QStringLiteral("hero37.json")));
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, text);
    QCOMPARE(recorder.boxes.front().caption, caption);
    QCOMPARE(int(recorder.boxes.front().icon), icon);
    QCOMPARE(recorder.boxes.front().owner, frm_);
  }

  // The target chosen names the outputs and goes with each run of the
  // click: a 4.x skeleton's and that of its atlas beside it.
  void theChosenTargetGoesWithEachRun_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("3.7") << "3.7"
                         << "37";
    QTest::newRow("3.8") << "3.8"
                         << "38";
    QTest::newRow("3.6") << "3.6"
                         << "36";
    QTest::newRow("3.5") << "3.5"
                         << "35";
  }
  void theChosenTargetGoesWithEachRun() {
    QFETCH(QString, target);
    QFETCH(QString, suffix);
    // 3.7 is what a new window starts with and needs no click. For the others the name is put
    // together, so suffix 38 gives target38; the temporary text lives until the whole statement is
    // done.
    if (target != QStringLiteral("3.7")) Click(named<QRadioButton>(qPrintable("target" + suffix)));
    // The atlas is looked for in the folder; the runs below stand in for reading it.
    QVERIFY(test::WriteFile(dir_->filePath(QStringLiteral("hero.atlas")), "{}"));
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero.json")))}));
    QStringList runs;
    // Both runners report here, so the list keeps the order of the runs as well as their names and
    // target. For 3.8 it becomes "skeleton:hero.json|hero38.json|3.8" and then
    // "atlas:hero.atlas|hero38.atlas|3.8".
    const auto note = [&runs](const char* kind, const std::string& input, const std::string& output,
                              const RollbackOptions& options) {
      runs << QStringLiteral("%1:%2|%3|%4")
                  .arg(QString::fromLatin1(kind),
                       QFileInfo(QString::fromStdString(input)).fileName(),
                       QFileInfo(QString::fromStdString(output)).fileName(),
                       QString::fromLatin1(command::design::TargetOf(options.target).setting));
    };
    frm_->setRollbackRunner(
        [&](const std::string& input, const std::string& output, const RollbackOptions& options) {
          note("skeleton", input, output, options);
          RollbackResult result;
          result.outcome = RollbackOutcome::Written;
          // A 4.x version is what makes the window go on to the atlas, so the second run depends
          // on this line.
          result.version = SpineVersion{4, 2};
          return result;
        });
    frm_->setAtlasRunner(
        [&](const std::string& input, const std::string& output, const RollbackOptions& options) {
          note("atlas", input, output, options);
          AtlasResult result;
          result.outcome = RollbackOutcome::Written;
          return result;
        });
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(runs, QStringList({"skeleton:hero.json|hero" + suffix + ".json|" + target,
                                "atlas:hero.atlas|hero" + suffix + ".atlas|" + target}));
    // Two runs but one box: the atlas's line stands below the skeleton's in the same success text.
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text,
             kSucceeded + QStringLiteral("\n已写入：") + dir_->filePath("hero" + suffix + ".json") +
                 QStringLiteral("\n图集已写入：") + dir_->filePath("hero" + suffix + ".atlas"));
    QVERIFY(ControlsEnabled());
  }

  // A dropped binary skeleton keeps its form where the target reads it and
  // becomes JSON for 3.6 and 3.5, which the success box says; the engine is
  // asked for the form the output is named in.
  void aDroppedSkelIsWrittenInTheFormTheTargetReads_data() {
    QTest::addColumn<QString>("suffix");  // the target's
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("note");
    QTest::newRow("3.7") << "37"
                         << "hero.skel"
                         << "hero37.skel"
                         << "";
    QTest::newRow("3.8, Unity's name") << "38"
                                       << "hero.skel.bytes"
                                       << "hero38.skel.bytes"
                                       << "";
    QTest::newRow("3.6") << "36"
                         << "hero.skel"
                         << "hero36.json"
                         << QStringLiteral("\n已写为JSON文件，因为3.6只能读取JSON");
    // The double ending is recognised in capitals too and replaced as a whole, while the rest
    // keeps its case: HERO.SKEL.BYTES becomes HERO35.json, not HERO.SKEL35.json.
    QTest::newRow("3.5, Unity's name")
        << "35"
        << "HERO.SKEL.BYTES"
        << "HERO35.json" << QStringLiteral("\n已写为JSON文件，因为3.5只能读取JSON");
  }
  void aDroppedSkelIsWrittenInTheFormTheTargetReads() {
    QFETCH(QString, suffix);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, note);
    if (suffix != QStringLiteral("37")) Click(named<QRadioButton>(qPrintable("target" + suffix)));
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(input))}));
    QStringList runs;
    frm_->setRollbackRunner(
        [&](const std::string& in, const std::string& out, const RollbackOptions& options) {
          // The form asked for is optional. An empty one compares unequal to Skel, and the last
          // part of the line then says "unset", so a form left out is not mistaken for JSON.
          const bool skel = options.outputForm == FileForm::Skel;
          runs << QStringLiteral("%1|%2|%3")
                      .arg(QFileInfo(QString::fromStdString(in)).fileName(),
                           QFileInfo(QString::fromStdString(out)).fileName(),
                           skel ? "skel" : (options.outputForm ? "json" : "unset"));
          RollbackResult result;
          result.outcome = RollbackOutcome::Written;
          result.version = SpineVersion{3, 8};
          result.inputForm = FileForm::Skel;
          // The result repeats the form asked for. A binary input with a JSON output is the pair
          // for which the success box adds its note.
          result.outputForm = options.outputForm.value_or(FileForm::Skel);
          return result;
        });
    BoxRecorder recorder;
    Click(startButton());
    // The form expected follows from the ending of the output's name, which ties the two together:
    // a .json name with the binary form asked for would fail.
    QCOMPARE(runs, QStringList({input + u'|' + output + u'|' +
                                (output.endsWith(QStringLiteral(".json")) ? "json" : "skel")}));
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().caption, QStringLiteral("成功"));
    QCOMPARE(recorder.boxes.front().text,
             kSucceeded + QStringLiteral("\n已写入：") + dir_->filePath(output) + note);
  }

  // With the real atlas rollback: an atlas chosen by itself, and a 4.x
  // skeleton's atlas beside it, written in the 3.x form; a file no rollback
  // wrote at the atlas's output is replaced only after a Yes.
  void atlasesAreRolledBackOnDisk() {
    const QString atlas = dir_->filePath(QStringLiteral("hero.atlas"));
    QVERIFY(test::WriteFile(atlas, test::Spine4Atlas()));
    QVERIFY(DropOn(frm_, {Local(atlas)}));
    {
      // The recorder lives in a block of its own, so it is gone before the next one is made and
      // each click has its own list of boxes.
      BoxRecorder recorder;
      Click(startButton());
      QCOMPARE(recorder.boxes.size(), size_t(1));
      QCOMPARE(recorder.boxes.front().text, kSucceeded + QStringLiteral("\n已写入：") +
                                                dir_->filePath(QStringLiteral("hero37.atlas")));
      // Looks at the content as well, since a file with the right name could still hold the 4.x
      // form.
      QVERIFY(IsAtlasRollbackOutput(
          test::ReadFile(dir_->filePath(QStringLiteral("hero37.atlas"))).toStdString()));
    }
    // Its output chosen again is in the 3.x form already.
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero37.atlas")))}));
    {
      BoxRecorder recorder;
      Click(startButton());
      QCOMPARE(recorder.boxes.size(), size_t(1));
      QCOMPARE(recorder.boxes.front().text, QStringLiteral("该图集已是3.x格式，无需回滚"));
      // Running the rule again on hero37 would add a second 37; that file must not appear.
      QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("hero3737.atlas"))));
    }

    // A 4.x skeleton (its rollback stood in for) takes the atlas along.
    Click(target38());
    // Only the skeleton's run is replaced. The atlas runner is left as it is, so the atlas beside
    // the skeleton is really read and written.
    frm_->setRollbackRunner([](const std::string&, const std::string&, const RollbackOptions&) {
      RollbackResult result;
      result.outcome = RollbackOutcome::Written;
      result.version = SpineVersion{4, 1};
      return result;
    });
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero.json")))}));
    const QString output = dir_->filePath(QStringLiteral("hero38.atlas"));
    // The beginning that all the following boxes share. It ends in a newline because a further
    // line comes after it each time: the atlas's path or the reminder.
    const QString written = kSucceeded + QStringLiteral("\n已写入：") +
                            dir_->filePath(QStringLiteral("hero38.json")) + QStringLiteral("\n");
    const QString reminder = written + QStringLiteral("提示：请同时回滚该骨骼对应的atlas图集文件");
    struct Step {
      const char* name;
      QByteArray before;        // at the atlas's output; empty: no file
      std::optional<bool> yes;  // the answer to the question, when one comes
      bool atlasWritten;
    };
    const QByteArray usersOwn = "the user's own notes\n";
    // The steps share one output file and depend on their order. The first finds none, the second
    // finds what the first wrote, the third puts the user's text there and keeps it, and the
    // fourth puts it there again and lets it be replaced.
    for (const Step& step :
         {Step{"first", {}, {}, true}, Step{"again, over its own output", "=", {}, true},
          Step{"a file of the user's, No", usersOwn, false, false},
          Step{"a file of the user's, Yes", usersOwn, true, true}}) {
      // "=" leaves the file of the step before in place, and an empty value leaves the place
      // without one; otherwise the step's own bytes are written.
      if (!step.before.isEmpty() && step.before != "=")
        QVERIFY(test::WriteFile(output, step.before));
      const QByteArray before = test::ReadFile(output);
      std::vector<test::ShownBox> boxes;
      setMessageBoxInterceptor([&](QMessageBox& box) {
        boxes.push_back({box.text(), box.windowTitle(), box.icon(), box.standardButtons(),
                         box.parentWidget(), box.windowModality()});
        if (box.standardButtons() & QMessageBox::Yes)
          return step.yes.value_or(false) ? kIdYes : kIdNo;
        return kIdOk;
      });
      Click(startButton());
      setMessageBoxInterceptor({});
      // step.yes is asked here whether it holds an answer, not which one: an optional holding
      // false counts as true. So the step with No expects two boxes as well, the question and the
      // final one.
      QVERIFY2(boxes.size() == (step.yes ? 2u : 1u), step.name);
      if (step.yes) {
        QCOMPARE(boxes.front().text, QStringLiteral("输出文件已存在，且不是回滚写出的文件：\n") +
                                         output + QStringLiteral("\n是否替换该文件？"));
      }
      // After No the skeleton is still written and reported as a success; just the atlas's line
      // gives way to the reminder.
      QCOMPARE(boxes.back().text,
               step.atlasWritten ? written + QStringLiteral("图集已写入：") + output : reminder);
      const QByteArray after = test::ReadFile(output);
      // A written atlas has to be one that the rollback recognises as its own, while after No the
      // file must have the same bytes as before the click.
      QVERIFY2(step.atlasWritten ? IsAtlasRollbackOutput(after.toStdString()) : after == before,
               step.name);
      QVERIFY(ControlsEnabled());
    }
    // With no atlas beside the skeleton, the box reminds the user of it.
    QVERIFY(QFile::remove(atlas));
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, reminder);
  }

  // The target choice is disabled while a run lasts, with the path field,
  // and enabled again with it.
  void theTargetChoiceWaitsForTheRun() {
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero.json")))}));
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_));
    // The runner works on another thread than the probe, so the two flags they exchange have to be
    // atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    frm_->setRollbackRunner([&](const std::string&, const std::string&, const RollbackOptions&) {
      started = true;
      // The wait ends after 20 seconds at the latest, so a window that never answers fails the
      // comparison below instead of hanging the whole test program.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!release && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      RollbackResult result;
      result.outcome = RollbackOutcome::InputMissing;
      return result;
    });
    QStringList seen;
    // The click on the start button does not return until the run is over, so the window has to be
    // looked at from within. The timer fires because the window goes on handling events meanwhile.
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      // Does nothing before the run has begun and after it was let go, so the states are noted
      // exactly once, in the middle of the run.
      if (!started || release) return;
      for (QWidget* control :
           std::initializer_list<QWidget*>{targetLabel(), target37(), target38()}) {
        seen << control->objectName() + (control->isEnabled() ? ":on" : ":off");
      }
      // A click on the other target meanwhile changes nothing.
      Click(target38());
      seen << (target38()->isChecked() ? "3.8 chosen" : "3.7 kept");
      release = true;
    });
    probe.start();
    BoxRecorder recorder;
    Click(startButton());
    release = true;
    QCOMPARE(seen, QStringList({"targetLabel:off", "target37:off", "target38:off", "3.7 kept"}));
    for (QWidget* control :
         std::initializer_list<QWidget*>{targetLabel(), target37(), target38()}) {
      QVERIFY(control->isEnabled());
    }
    // The refused click must not have reached the settings either, or the next start would open
    // with a target the user was not able to choose.
    QVERIFY(!test::WindowSettings()->contains(QStringLiteral("target")));
  }

  // A long rollback runs on a thread of its own: meanwhile the window keeps
  // painting with the wait cursor and its controls drawn disabled, and
  // clicks, drops and closing are refused. The runner holds the run open
  // until the window has been seen in that state.
  void aLongRollbackKeepsTheWindowAlive() {
    const QString input = dir_->filePath(QStringLiteral("hero.json"));
    QVERIFY(DropOn(frm_, {Local(input)}));
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_));

    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    // A plain variable is enough: the runner writes it before setting started, and the test reads
    // it only after the click has returned.
    std::thread::id runThread;
    frm_->setRollbackRunner([&](const std::string&, const std::string&, const RollbackOptions&) {
      runThread = std::this_thread::get_id();
      ++runs;
      started = true;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!release && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      RollbackResult result;
      result.outcome = RollbackOutcome::Written;
      return result;
    });

    // Counts the start button's paints.
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
      }
    } counter;
    startButton()->installEventFilter(&counter);

    QStringList seen;
    // Also marks the probe's phase. While it is -1, the next tick inside the run notes the state
    // and tries the forbidden actions; after that it holds the paint count against which later
    // ticks look for a new paint.
    int paintsAtStart = -1;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!started) {
        return;
      }
      if (paintsAtStart < 0) {
        // Inside the run: what the window shows now.
        seen << (frm_->isRunning() ? "running" : "not running");
        seen << (ControlsEnabled() || pathEdit()->isEnabled() || startButton()->isEnabled() ||
                         browseButton()->isEnabled()
                     ? "some control enabled"
                     : "controls disabled");
        const QCursor* cursor = QApplication::overrideCursor();
        seen << (cursor != nullptr && cursor->shape() == Qt::WaitCursor ? "wait cursor"
                                                                        : "no wait cursor");
        // What the user tries meanwhile comes to nothing.
        Click(startButton());
        // Called directly because the disabled button already swallows the click above. This
        // reaches the window's own guard against a second run, and the run count of 1 below shows
        // that it held.
        frm_->startClicked();
        Click(browseButton());
        seen << (DropOn(frm_, {Local(dir_->filePath(QStringLiteral("other.json")))})
                     ? "drop taken"
                     : "drop refused");
        // close() gives false when the window turns the close event down.
        seen << (frm_->close() ? "closed" : "still open");
        // The count is taken before the paint is asked for. update() merely queues a paint, so a
        // higher count later proves that the window handled events while the worker was busy.
        paintsAtStart = counter.paints;
        startButton()->update();
        return;
      }
      // Only a new paint lets the run go. If none came, the runner would end by its time limit and
      // "repainted" would be missing from the list.
      if (counter.paints > paintsAtStart) {
        seen << "repainted";
        release = true;
        probe.stop();
      }
    });
    // Should the browse button work during the run, this adds a line that the expected list does
    // not have, and the test fails without a dialog waiting for a user.
    frm_->openDialog().setRunner([&](QFileDialog&) {
      seen << "browse dialog opened";
      return std::optional<QString>();
    });
    probe.start();

    BoxRecorder recorder;
    Click(startButton());
    release = true;

    // The order is that of the probe's steps. The two clicks and the direct call leave no line of
    // their own, which is how their having no effect shows.
    QCOMPARE(seen, QStringList({"running", "controls disabled", "wait cursor", "drop refused",
                                "still open", "repainted"}));
    QCOMPARE(runs.load(), 1);
    QVERIFY(runThread != std::this_thread::get_id());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QVERIFY(recorder.boxes.front().text.startsWith(kSucceeded + u'\n'));
    QVERIFY(ControlsEnabled());
    QVERIFY(!frm_->isRunning());
    // Override cursors form a stack, so null means that each one set for the run was taken off
    // again, not just that the topmost has changed.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(pathEdit()->text(), Path(QStringLiteral("hero.json")));
    QVERIFY(frm_->isVisible());
  }

  // What the worker raised reaches the top-level box on the window's thread,
  // with the controls enabled and the wait cursor gone.
  void anErrorOnTheWorkerIsRaisedOnTheWindowsThread() {
    QVERIFY(DropOn(frm_, {Local(dir_->filePath(QStringLiteral("hero.json")))}));
    // The return type is spelled out because the body only throws; without it the lambda would
    // return void and would not fit a runner that gives a result.
    frm_->setRollbackRunner(
        [](const std::string&, const std::string&, const RollbackOptions&) -> RollbackResult {
          throw EFCreateError(messages::CannotCreateFile("/ro/hero37.json", "Permission denied"));
        });
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    // The box shows the message as it was thrown with a full stop added, so the error's own text
    // has none at its end.
    QCOMPARE(recorder.boxes.front().text, QString::fromStdString(messages::CannotCreateFile(
                                              "/ro/hero37.json", "Permission denied")) +
                                              u'.');
    QCOMPARE(recorder.boxes.front().caption, Application::instance()->title());
    QVERIFY(ControlsEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!frm_->isRunning());
  }

  // An error from the engine reaches the top-level box with the controls
  // enabled again, and the window goes on working.
  void anEngineErrorReachesTheTopLevelBox() {
    const QString input = dir_->filePath(QStringLiteral("hero.json"));
    // No runner is set here, so the bytes go through the real engine, and the error starts there
    // and not in a lambda of the test.
    QVERIFY(test::WriteFile(input, test::MalformedUtf8()));
    QVERIFY(DropOn(frm_, {Local(input)}));
    {
      BoxRecorder recorder;
      Click(startButton());
      QCOMPARE(recorder.boxes.size(), size_t(1));
      const test::ShownBox& box = recorder.boxes.front();
      QCOMPARE(box.text, QString::fromUtf8(messages::kEncoding) + u'.');
      QCOMPARE(box.caption, Application::instance()->title());
      QCOMPARE(box.icon, QMessageBox::Critical);
      QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      QVERIFY(ControlsEnabled());
    }
    // The same path gets valid content while the field still names it. The second click then shows
    // that the error left no run marked as going on and no control disabled.
    QVERIFY(test::WriteFile(input, test::Spine38Skeleton()));
    BoxRecorder recorder;
    Click(startButton());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QVERIFY(recorder.boxes.front().text.startsWith(kSucceeded + u'\n'));
  }

  // Saves a picture of the window into the build folder.
  void screenshot() {
    // The path is there only to be seen in the picture. It needs no file, since a drop does not
    // look on the disk and the start button is not clicked.
    QVERIFY(DropOn(frm_, {Local(QStringLiteral("/home/artist/spine/hero/hero.json"))}));
    frm_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm_));
    const QImage image = frm_->grab().toImage();
    const QString file = QStringLiteral(MORVANE_TEST_OUTPUT_DIR "/morvane-window.png");
    QVERIFY(image.save(file));
    // The picture is read back from the file, so this checks what was saved. grab() works in
    // device pixels: at a ratio of 2 the picture measures 920 by 546.
    QCOMPARE(QImage(file).size(), QSize(460, 273) * frm_->devicePixelRatio());
  }
};

// The class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be included
// here, after the class it refers to.
MORVANE_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
