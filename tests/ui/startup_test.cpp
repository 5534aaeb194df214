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
#include "morvane/ui/main_window.h"
#include "morvane/ui/startup.h"
#include "morvane/ui/style_manager.h"
#include "ui_test_support.h"

using namespace morvane;
using morvane::test::BoxRecorder;

namespace {

// The main window that is open; null when there is none.
MainWindow* OpenMainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* main = qobject_cast<MainWindow*>(window)) return main;
  }
  return nullptr;
}

// Closes the main window as soon as the event loop runs.
void CloseMainWindowOnceRunning() {
  QMetaObject::invokeMethod(
      qApp,
      [] {
        if (MainWindow* window = OpenMainWindow()) window->close();
      },
      Qt::QueuedConnection);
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
  const QString defaultRoot_ = StyleManager::resourceRoot();

 private slots:
  void cleanup() { StyleManager::setResourceRoot(defaultRoot_); }

  void aMissingStyleIsReportedOnce() {
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    StyleManager::setResourceRoot(empty.path());
    BoxRecorder recorder;
    QVERIFY(!StyleManager::trySetStyle(QStringLiteral("Turquoise Gray"), true));
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.text, QStringLiteral("Style 'Turquoise Gray' not found"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Close));
    QVERIFY(!StyleManager::trySetStyle(QStringLiteral("Turquoise Gray"), false));
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(StyleManager::activeStyleName(), QString());
    QCOMPARE(qApp->styleSheet(), QString());
  }

  void anUnreadableStyleResourceRaises() {
    QTemporaryDir dir;
    QVERIFY(MakeBrokenStyle(dir));
    StyleManager::setResourceRoot(dir.path());
    try {
      StyleManager::trySetStyle(QStringLiteral("Turquoise Gray"), true);
      QFAIL("no error raised");
    } catch (const EStyleEngineException& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to load style 'BROKEN'"));
    }
  }

  // An error before the loop runs: the fatal box, exit code 1, no window.
  void anErrorBeforeTheLoopEndsTheProgramWithCode1() {
    QTemporaryDir dir;
    QVERIFY(MakeBrokenStyle(dir));
    StyleManager::setResourceRoot(dir.path());
    BoxRecorder recorder;
    QCOMPARE(runMorvane(*Application::instance()), 1);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.caption, QStringLiteral("Application Error"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.owner, nullptr);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QVERIFY2(box.text.contains(QStringLiteral("EStyleEngineException")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("Unable to load style 'BROKEN'")),
             qPrintable(box.text));
    QCOMPARE(OpenMainWindow(), nullptr);
  }

  // Without the style the window still opens, in the default look, and
  // closing it ends the program with code 0.
  void withoutTheStyleTheWindowOpensInTheDefaultLook() {
    QTemporaryDir empty;
    StyleManager::setResourceRoot(empty.path());
    BoxRecorder recorder;
    QString sheetWhileRunning = QStringLiteral("not run");
    QMetaObject::invokeMethod(
        qApp, [&] { sheetWhileRunning = qApp->styleSheet(); }, Qt::QueuedConnection);
    CloseMainWindowOnceRunning();
    QCOMPARE(runMorvane(*Application::instance()), 0);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, QStringLiteral("Style 'Turquoise Gray' not found"));
    QCOMPARE(sheetWhileRunning, QString());
    QCOMPARE(OpenMainWindow(), nullptr);
  }

  void theStyleIsFoundByNameInAnyCase() {
    BoxRecorder recorder;
    QVERIFY(StyleManager::trySetStyle(QStringLiteral("TURQUOISE gray"), true));
    QVERIFY(recorder.boxes.empty());
    QCOMPARE(StyleManager::activeStyleName(), QStringLiteral("Turquoise Gray"));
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
          const MainWindow* window = OpenMainWindow();
          shown = window != nullptr && window->isVisible();
          title = window != nullptr ? window->windowTitle() : QString();
        },
        Qt::QueuedConnection);
    CloseMainWindowOnceRunning();
    QCOMPARE(runMorvane(*Application::instance()), 0);
    QVERIFY(recorder.boxes.empty());
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Morvane (2019.10.15)"));
    QCOMPARE(OpenMainWindow(), nullptr);
  }
};

MORVANE_TEST_MAIN(StartupTest)
#include "startup_test.moc"
