// Start-up and shutdown: the style, the main window, the event loop and the
// exit codes. The tests run in this order: a style once applied stays the
// active one, so the runs without the style come first.
#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include "morvane/ui/application.h"
#include "morvane/ui/main_frm.h"
#include "morvane/ui/startup.h"
#include "morvane/ui/style_manager.h"
#include "ui_test_support.h"

using namespace morvane;
using morvane::test::BoxRecorder;

namespace {

// Closes the main window as soon as the event loop runs.
void CloseMainWindowOnceRunning() {
  QMetaObject::invokeMethod(
      qApp, [] { if (MainFrm != nullptr) MainFrm->close(); }, Qt::QueuedConnection);
}

// A style folder whose description cannot be read.
bool MakeBrokenStyle(const QTemporaryDir& dir) {
  return QDir(dir.path()).mkdir(QStringLiteral("BROKEN")) &&
         test::WriteFile(dir.filePath(QStringLiteral("BROKEN/style.json")), "{ not json");
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private:
  const QString defaultRoot_ = TStyleManager::ResourceRoot();

 private slots:
  void cleanup() { TStyleManager::SetResourceRoot(defaultRoot_); }

  void aMissingStyleIsReportedOnce() {
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    TStyleManager::SetResourceRoot(empty.path());
    BoxRecorder recorder;
    QVERIFY(!TStyleManager::TrySetStyle(QStringLiteral("Turquoise Gray"), true));
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.text, QStringLiteral("Style 'Turquoise Gray' not found"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Close));
    QVERIFY(!TStyleManager::TrySetStyle(QStringLiteral("Turquoise Gray"), false));
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(TStyleManager::ActiveStyleName(), QString());
    QCOMPARE(qApp->styleSheet(), QString());
  }

  void anUnreadableStyleResourceRaises() {
    QTemporaryDir dir;
    QVERIFY(MakeBrokenStyle(dir));
    TStyleManager::SetResourceRoot(dir.path());
    try {
      TStyleManager::TrySetStyle(QStringLiteral("Turquoise Gray"), true);
      QFAIL("no error raised");
    } catch (const EStyleEngineException& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to load style 'BROKEN'"));
    }
  }

  // An error before the loop runs: the fatal box, exit code 1, no window.
  void anErrorBeforeTheLoopEndsTheProgramWithCode1() {
    QTemporaryDir dir;
    QVERIFY(MakeBrokenStyle(dir));
    TStyleManager::SetResourceRoot(dir.path());
    BoxRecorder recorder;
    QCOMPARE(MorvaneMain(*Application), 1);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.caption, QStringLiteral("Application Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.owner, nullptr);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QVERIFY2(box.text.contains(QStringLiteral("EStyleEngineException")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("Unable to load style 'BROKEN'")), qPrintable(box.text));
    QCOMPARE(MainFrm, nullptr);
  }

  // Without the style the window still opens, in the default look, and
  // closing it ends the program with code 0.
  void withoutTheStyleTheWindowOpensInTheDefaultLook() {
    QTemporaryDir empty;
    TStyleManager::SetResourceRoot(empty.path());
    BoxRecorder recorder;
    QString sheetWhileRunning = QStringLiteral("not run");
    QMetaObject::invokeMethod(
        qApp, [&] { sheetWhileRunning = qApp->styleSheet(); }, Qt::QueuedConnection);
    CloseMainWindowOnceRunning();
    QCOMPARE(MorvaneMain(*Application), 0);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, QStringLiteral("Style 'Turquoise Gray' not found"));
    QCOMPARE(sheetWhileRunning, QString());
    QCOMPARE(MainFrm, nullptr);
  }

  void theStyleIsFoundByNameInAnyCase() {
    BoxRecorder recorder;
    QVERIFY(TStyleManager::TrySetStyle(QStringLiteral("TURQUOISE gray"), true));
    QVERIFY(recorder.boxes.empty());
    QCOMPARE(TStyleManager::ActiveStyleName(), QStringLiteral("Turquoise Gray"));
    QVERIFY(!qApp->styleSheet().isEmpty());
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0x1a, 0x9e, 0x9a));
  }

  // The normal run: the styled main window, shown and centred, closed by
  // the user; exit code 0 and the window gone.
  void closingTheWindowEndsTheProgramWithCode0() {
    BoxRecorder recorder;
    bool shown = false;
    QString title;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          shown = MainFrm != nullptr && MainFrm->isVisible() && Application->MainForm() == MainFrm;
          title = MainFrm != nullptr ? MainFrm->windowTitle() : QString();
        },
        Qt::QueuedConnection);
    CloseMainWindowOnceRunning();
    QCOMPARE(MorvaneMain(*Application), 0);
    QVERIFY(recorder.boxes.empty());
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Morvane (2019.10.15)"));
    QCOMPARE(MainFrm, nullptr);
    QCOMPARE(Application->MainForm(), nullptr);
  }
};

MORVANE_TEST_MAIN(StartupTest)
#include "startup_test.moc"
