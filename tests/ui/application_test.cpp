// The application object: its title and its top-level handler for errors
// that escape an event handler.
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <exception>
#include <functional>
#include <stdexcept>

#include "morvane/errors.h"
#include "morvane/ui/application.h"
#include "ui_test_support.h"

using namespace morvane;
using morvane::test::BoxRecorder;

using ErrorMaker = std::function<std::exception_ptr()>;
// Lets an ErrorMaker travel through a QTest data column. The macro must stand outside the
// namespaces.
Q_DECLARE_METATYPE(ErrorMaker)

namespace {

// Gives a maker, not an exception: the exception is built when the row runs. The pointer is
// captured without a copy of the text, which suits the string literals used here.
template <class Error>
ErrorMaker Raised(const char* message) {
  return [message] { return std::make_exception_ptr(Error(message)); };
}

// throw_with_nested has to run inside the handler of the inner error, as it stores the exception
// being handled at that moment. The outer handler then hands out a pointer to the outer error with
// the inner one inside.
ErrorMaker Nested(const char* outer, const char* inner) {
  return [outer, inner] {
    try {
      try {
        throw std::runtime_error(inner);
      } catch (...) {
        std::throw_with_nested(std::runtime_error(outer));
      }
    } catch (...) {
      return std::current_exception();
    }
  };
}

// An object whose event handling raises.
class Raiser : public QObject {
 public:
  // Raises for QEvent::User alone, so other events the object receives are handled as usual.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) {
      throw EFCreateError("Cannot create file \"/out/hero37.json\". Permission denied");
    }
    return QObject::event(event);
  }
};

}  // namespace

// Qt Test runs the private slots in turn; a slot whose name ends in _data fills the rows for the
// test named before that ending.
class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void titleComesFromTheExecutableName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/morvane"
                           << "morvane";
    QTest::newRow("mixed case with extension") << "/opt/tools/MorVane.Exe"
                                               << "Morvane";
    // Cutting at the first full stop leaves "MORVANE"; the first letter stays and the others go to
    // lower case, which gives "Morvane".
    QTest::newRow("cut at the first full stop") << "/x/MORVANE.2019.10.EXE"
                                                << "Morvane";
    QTest::newRow("one letter") << "/x/M.exe"
                                << "M";
    QTest::newRow("first letter kept in lower case") << "/x/mORVANE"
                                                     << "morvane";
    QTest::newRow("beyond ASCII") << QStringLiteral("/x/ÄRGER.bin") << QStringLiteral("Ärger");
    QTest::newRow("name starts with a dot") << "/x/.hidden"
                                            << "";
  }
  void titleComesFromTheExecutableName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(titleFromExecutable(path), title);
  }

  // The message is shown with the full-stop rule, captioned with the title,
  // with the error icon and one OK button, modal to the whole application.
  void theTopLevelBoxShowsTheMessage_data() {
    QTest::addColumn<ErrorMaker>("error");
    QTest::addColumn<QString>("text");
    // The rows agree with one rule: a full stop is added when the last character's code is above
    // 46, that of the full stop itself. A slash (47) gets one, a hyphen (45) does not.
    QTest::newRow("ends in a letter")
        << Raised<EFOpenError>("Cannot open file \"/a/hero.json\". No such file")
        << "Cannot open file \"/a/hero.json\". No such file.";
    QTest::newRow("ends in a digit")
        << Raised<EConvertError>("'1e999x' is not a valid floating point value 2")
        << "'1e999x' is not a valid floating point value 2.";
    QTest::newRow("ends in Chinese")
        << Raised<std::runtime_error>("回滚失败") << QStringLiteral("回滚失败.");
    QTest::newRow("ends in a slash (47)") << Raised<std::runtime_error>("/a/") << "/a/.";
    QTest::newRow("ends in a full stop")
        << Raised<EWriteError>("Stream write error.") << "Stream write error.";
    QTest::newRow("ends in a space") << Raised<std::runtime_error>("trailing ") << "trailing ";
    QTest::newRow("ends in !") << Raised<std::runtime_error>("Stop!") << "Stop!";
    QTest::newRow("ends in )") << Raised<std::runtime_error>("(x)") << "(x)";
    QTest::newRow("ends in a quote") << Raised<std::runtime_error>("say \"x\"") << "say \"x\"";
    QTest::newRow("ends in a hyphen (45)") << Raised<std::runtime_error>("a-") << "a-";
    QTest::newRow("empty") << Raised<std::runtime_error>("") << "";
    QTest::newRow("nested: the innermost message") << Nested("outer", "inner") << "inner.";
    // An empty inner message is passed over for the next one outwards, and "outer" then gets its
    // full stop.
    QTest::newRow("nested with an empty innermost") << Nested("outer", "") << "outer.";
    QTest::newRow("not a std::exception")
        << ErrorMaker([] { return std::make_exception_ptr(42); }) << "Unknown exception.";
  }
  void theTopLevelBoxShowsTheMessage() {
    QFETCH(ErrorMaker, error);
    QFETCH(QString, text);
    BoxRecorder recorder;
    Application::instance()->handleException(error());
    QCOMPARE(recorder.boxes.size(), size_t(1));
    const test::ShownBox& box = recorder.boxes.front();
    QCOMPARE(box.text, text);
    // The expected caption comes from the running program's path, so it holds whatever the test
    // executable is called.
    QCOMPARE(box.caption, titleFromExecutable(QCoreApplication::applicationFilePath()));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.modality, Qt::ApplicationModal);
  }

  void anAbortIsDroppedSilently() {
    BoxRecorder recorder;
    Application::instance()->handleException(std::make_exception_ptr(EAbort()));
    QVERIFY(recorder.boxes.empty());
  }

  void theHandlerCancelsAMouseCapture() {
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.grabMouse();
    // Makes sure the capture took hold, or the check at the end would pass with nothing cancelled.
    QCOMPARE(QWidget::mouseGrabber(), &window);
    BoxRecorder recorder;
    Application::instance()->handleException(std::make_exception_ptr(std::runtime_error("x")));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
  }

  // What escapes the handling of an event is caught before it unwinds
  // through Qt, shown, and the program goes on.
  void anErrorEscapingAnEventIsShownAndTheProgramGoesOn() {
    Raiser raiser;
    BoxRecorder recorder;
    QEvent event(QEvent::User);
    // The handler raised before it could give a result, and the event counts as not handled.
    QCOMPARE(QCoreApplication::sendEvent(&raiser, &event), false);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text,
             QStringLiteral("Cannot create file \"/out/hero37.json\". Permission denied."));

    // Posted events belong to Qt, which deletes them after delivery, so this one is made with new,
    // unlike the sent one above. sendPostedEvents delivers it at once, and the recorder then holds
    // both boxes.
    QCoreApplication::postEvent(&raiser, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&raiser, QEvent::User);
    QCOMPARE(recorder.boxes.size(), size_t(2));
  }

  void aHandlerRunByRunHandlerReportsWhereItReturns() {
    BoxRecorder recorder;
    // No event is involved here: the box must have been shown by the time runHandler returns.
    runHandler([] { throw EInvalidCast(messages::kInvalidCast); });
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes.front().text, QStringLiteral("Invalid class typecast."));
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, below the class.
MORVANE_TEST_MAIN(ApplicationTest)
#include "application_test.moc"
