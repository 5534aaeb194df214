// The rollback command's decisions, driven without a window: a fake view
// records what the command does to the controls and which boxes it shows.
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>
#include <string>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "morvane/ui/funcs.h"
#include "morvane/ui/main_frm.h"
#include "morvane/ui/rollback_command.h"
#include "ui_test_support.h"

using namespace morvane;

// Checks RunRollbackCommand from the text in the path field to the box that ends it. A test puts a
// path on a FakeView, hands the command a runner, and compares the view's log with the expected
// sequence of control changes, run and box. Most runners are RecordingRunner, which returns a
// prepared RollbackResult; the last two tests pass RollbackJsonFile and work in a temporary
// folder. ErrorMsg is global and outlives a command call, so it is part of what the tests set up
// and compare. The metatype declaration lets RollbackOutcome be a column type in
// reportsTheOutcome_data.
Q_DECLARE_METATYPE(morvane::RollbackOutcome)

namespace {

// Plays two parts: the value ErrorMsg is reset to when a run starts, and the box text when a
// failed run brings no text of its own.
const QString kUnknown = QString::fromUtf8(texts::kRollbackFailedUnknown);
const QString kParse = QString::fromUtf8(texts::kParseFailed);
const QString kSucceeded = QString::fromUtf8(texts::kRollbackSucceeded);
const QString kChooseFirst = QString::fromUtf8(texts::kChooseFileFirst);
const QString kOnlyJson = QString::fromUtf8(texts::kOnlyJsonFiles);

// The window as the command sees it. Every call is written to a log, in
// order, so a test can read what happened and when.
class FakeView final : public RollbackCommandView {
 public:
  QString path;
  QStringList log;
  bool pathEnabled = true;
  bool startEnabled = true;
  bool browseEnabled = true;

  QString PathText() const override { return path; }
  // Like the two setters below, keeps the state as well as the log entry: RecordingRunner reads
  // the state in the middle of a run, while the log shows the order afterwards.
  void SetPathEnabled(bool enabled) override {
    pathEnabled = enabled;
    log << QStringLiteral("path:%1").arg(enabled ? "on" : "off");
  }
  void SetStartEnabled(bool enabled) override {
    startEnabled = enabled;
    log << QStringLiteral("start:%1").arg(enabled ? "on" : "off");
  }
  void SetBrowseEnabled(bool enabled) override {
    browseEnabled = enabled;
    log << QStringLiteral("browse:%1").arg(enabled ? "on" : "off");
  }
  // Returns at once, so the command goes on as if the user had closed the box.
  void ShowMsgBox(const QString& text, const QString& caption, int flags) override {
    log << QStringLiteral("box:%1|%2|%3").arg(text, caption).arg(flags);
  }
  bool AllEnabled() const { return pathEnabled && startEnabled && browseEnabled; }
};

// Builds the entry FakeView::ShowMsgBox writes for the same arguments. The two formats must stay
// identical, or every comparison with a box fails.
QString Box(const QString& text, const char* caption, int flags) {
  return QStringLiteral("box:%1|%2|%3").arg(text, QString::fromUtf8(caption)).arg(flags);
}

// The order counts, because the lists are compared entry by entry. Enabling is not the reverse of
// disabling: the start button comes second on the way off and last on the way on.
const QStringList kBusy = {"path:off", "start:off", "browse:off"};
const QStringList kIdle = {"path:on", "browse:on", "start:on"};

// A rollback that writes nothing and says what it was given, with the state
// of the controls and of ErrorMsg at the moment it ran.
struct RecordingRunner {
  // Both pointers are borrowed from the test and must outlive the runner. Because calls is a
  // pointer, the const call operator can append to it, and a copy of the runner still writes to
  // the test's own list.
  FakeView* view;
  RollbackResult result;
  QStringList* calls;

  // Adds one entry of the form input|output|controls|ErrorMsg. A single control still on is enough
  // for "some enabled".
  RollbackResult operator()(const std::string& input, const std::string& output) const {
    *calls << QStringLiteral("%1|%2|%3|%4")
                  .arg(QString::fromStdString(input), QString::fromStdString(output),
                       view->pathEnabled || view->startEnabled || view->browseEnabled
                           ? QStringLiteral("some enabled")
                           : QStringLiteral("all disabled"),
                       ErrorMsg);
    // Goes into the view's log, not just into calls, so that the run has a place between the
    // control changes.
    view->log << QStringLiteral("run");
    return result;
  }
};

}  // namespace

class RollbackCommandTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls this before each test function and each data row. The marker text shows whether
  // the command left ErrorMsg alone or reset it.
  void init() { ErrorMsg = QStringLiteral("left by an earlier run"); }

  // Steps that end the command early touch nothing: no control, no
  // ErrorMsg, no rollback.
  void refusesWithoutTouchingAnything_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "" << kChooseFirst;
    QTest::newRow("blanks only") << "   " << kChooseFirst;
    // U+001F must count as blank here, though QString::trimmed() would keep it. The ideographic
    // space below is the opposite case: trimmed() would remove it, but the command must keep it,
    // so that path no longer ends in .json.
    QTest::newRow("control characters only") << "\t\r\n \x1f" << kChooseFirst;
    QTest::newRow(".jsn") << "/anim/hero.jsn" << kOnlyJson;
    QTest::newRow(".json5") << "/anim/hero.json5" << kOnlyJson;
    QTest::newRow(".txt") << "/anim/hero.txt" << kOnlyJson;
    QTest::newRow("no dot") << "/anim/hero" << kOnlyJson;
    // The last dot belongs to the folder, so the file itself has no extension. Looking for ".json"
    // anywhere in the path would wrongly accept this row.
    QTest::newRow("dot only in a folder") << "/anim/a.json/hero" << kOnlyJson;
    QTest::newRow("ends in a dot") << "/anim/hero." << kOnlyJson;
    QTest::newRow("ideographic space is not trimmed")
        << QStringLiteral("/anim/hero.json\u3000") << kOnlyJson;
  }
  void refusesWithoutTouchingAnything() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    FakeView view;
    view.path = field;
    QStringList calls;
    RunRollbackCommand(view, RecordingRunner{&view, {}, &calls});
    // Comparing the whole log with a single entry proves two things: one box was shown, and no
    // control was switched even briefly.
    QCOMPARE(view.log, QStringList{Box(text, captions::kNotice, kMbOk | kMbIconError)});
    QVERIFY(calls.isEmpty());
    QCOMPARE(ErrorMsg, QStringLiteral("left by an earlier run"));
  }

  // An accepted path is trimmed, named and run with the controls disabled;
  // ErrorMsg is reset before the run.
  void runsTheTrimmedPathIntoItsOutput_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // The output name is the input name with 37 put before the last extension, whose case is kept:
    // HERO.JSON gives HERO37.JSON.
    QTest::newRow("lower case") << "/anim/hero.json" << "/anim/hero.json" << "/anim/hero37.json";
    QTest::newRow("upper case") << "/anim/HERO.JSON" << "/anim/HERO.JSON" << "/anim/HERO37.JSON";
    QTest::newRow("mixed case") << "/anim/hero.Json" << "/anim/hero.Json" << "/anim/hero37.Json";
    QTest::newRow("blanks around")
        << " \t/anim/hero.json \r\n" << "/anim/hero.json" << "/anim/hero37.json";
    QTest::newRow("folder named .json")
        << "/anim/a.json/hero.json" << "/anim/a.json/hero.json" << "/anim/a.json/hero37.json";
    // Only the last extension is split off, so the first .json stays part of the name.
    QTest::newRow("double extension")
        << "/anim/hero.json.json" << "/anim/hero.json.json" << "/anim/hero.json37.json";
    // The path passes through std::string and back, so this row fails if either conversion loses
    // non-ASCII characters. The blank inside the name must survive the trimming too.
    QTest::newRow("Chinese names") << QStringLiteral("/动画/英雄 骨骼.json")
                                   << QStringLiteral("/动画/英雄 骨骼.json")
                                   << QStringLiteral("/动画/英雄 骨骼37.json");
  }
  void runsTheTrimmedPathIntoItsOutput() {
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, output);
    FakeView view;
    view.path = field;
    QStringList calls;
    RunRollbackCommand(view, RecordingRunner{&view, {RollbackOutcome::Written, {}, {}, {}, 0, {}}, &calls});
    // One entry means one run. Its last part is ErrorMsg as the runner saw it, which proves the
    // reset comes before the run and not after it.
    QCOMPARE(calls, QStringList{input + u'|' + output + u'|' + "all disabled|" + kUnknown});
    // The box comes after kIdle: the controls are enabled again before the result is shown.
    QCOMPARE(view.log, kBusy + QStringList{"run"} + kIdle +
                           QStringList{Box(kSucceeded, captions::kSuccess,
                                           kMbOk | kMbIconInformation)});
  }

  void reportsTheOutcome_data() {
    QTest::addColumn<RollbackOutcome>("outcome");
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("errorMsgAfter");
    // Success leaves the failure text in ErrorMsg, since the reset before the run is not undone.
    // ErrorMsg alone therefore doesn't tell whether a run failed.
    QTest::newRow("written") << RollbackOutcome::Written << ""
                             << Box(kSucceeded, captions::kSuccess, kMbOk | kMbIconInformation)
                             << kUnknown;
    // The engine gives no text here, so the box shows what the reset left in ErrorMsg.
    QTest::newRow("input missing") << RollbackOutcome::InputMissing << ""
                                   << Box(kUnknown, captions::kFailure, kMbOk | kMbIconError)
                                   << kUnknown;
    // The engine's text replaces the reset value, and the box and ErrorMsg both end up with it.
    QTest::newRow("not parsed") << RollbackOutcome::NotParsed << kParse
                                << Box(kParse, captions::kFailure, kMbOk | kMbIconError)
                                << kParse;
  }
  void reportsTheOutcome() {
    QFETCH(RollbackOutcome, outcome);
    QFETCH(QString, engineText);
    QFETCH(QString, box);
    QFETCH(QString, errorMsgAfter);
    FakeView view;
    view.path = QStringLiteral("/anim/hero.json");
    QStringList calls;
    RunRollbackCommand(view,
                       RecordingRunner{&view, {outcome, engineText.toStdString(), {}, {}, 0, {}}, &calls});
    QCOMPARE(view.log, kBusy + QStringList{"run"} + kIdle + QStringList{box});
    QCOMPARE(ErrorMsg, errorMsgAfter);
  }

  // A run that raises enables the controls again, shows no box of the
  // command's, and lets the error pass unchanged; the next click runs again.
  void anErrorFromTheRunPassesWithTheControlsEnabled() {
    FakeView view;
    view.path = QStringLiteral("/anim/hero.json");
    // The return type is spelled out because the body only throws; deduced, it would be void and
    // not fit a runner that returns a RollbackResult.
    const RollbackRunner raising = [&view](const std::string&, const std::string&) -> RollbackResult {
      view.log << QStringLiteral("run");
      throw EWriteError(messages::kWriteError);
    };
    try {
      RunRollbackCommand(view, raising);
      QFAIL("the error did not leave the command");
    } catch (const EWriteError& error) {
      QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(messages::kWriteError));
    }
    QCOMPARE(view.log, kBusy + QStringList{"run"} + kIdle);
    QVERIFY(view.AllEnabled());
    // The text of the exception is not copied into ErrorMsg, which keeps its reset value.
    QCOMPARE(ErrorMsg, kUnknown);

    view.log.clear();
    QStringList calls;
    RunRollbackCommand(view, RecordingRunner{&view, {RollbackOutcome::Written, {}, {}, {}, 0, {}}, &calls});
    // The raising runner doesn't record into calls, so the one entry is the second click's.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(view.log.last(), Box(kSucceeded, captions::kSuccess, kMbOk | kMbIconInformation));
  }

  // The parse text stays in ErrorMsg through a refusal and is reset only
  // when the next run starts.
  void errorMsgLastsUntilTheNextRun() {
    FakeView view;
    QStringList calls;
    view.path = QStringLiteral("/anim/hero.json");
    RunRollbackCommand(view,
                       RecordingRunner{&view, {RollbackOutcome::NotParsed, texts::kParseFailed, {}, {}, 0, {}}, &calls});
    QCOMPARE(ErrorMsg, kParse);

    view.path = QStringLiteral("/anim/hero.txt");
    RunRollbackCommand(view, RecordingRunner{&view, {}, &calls});
    // The .txt path is refused before the reset, so the text of the first run is still there.
    QCOMPARE(ErrorMsg, kParse);

    view.path = QStringLiteral("/anim/hero.json");
    RunRollbackCommand(view, RecordingRunner{&view, {RollbackOutcome::InputMissing, {}, {}, {}, 0, {}}, &calls});
    // The refused path in between adds no call, which leaves the first and third. InputMissing
    // brings no text, so without a reset the last box would show the old parse text.
    QCOMPARE(calls.size(), 2);
    QVERIFY2(calls.last().endsWith(kUnknown), qPrintable(calls.last()));
    QCOMPARE(view.log.last(), Box(kUnknown, captions::kFailure, kMbOk | kMbIconError));
  }

  // With the real engine on real files. A file an earlier run left at the
  // output path never turns a failed run into a success.
  void runsTheEngineOnFiles_data() {
    QTest::addColumn<QByteArray>("input");  // empty: no input file
    QTest::addColumn<bool>("staleOutput");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("outputWritten");
    const QString failed = QString::fromUtf8(captions::kFailure);
    QTest::newRow("3.8 skeleton") << test::Spine38Skeleton() << false
                                  << Box(kSucceeded, captions::kSuccess, kMbOk | kMbIconInformation)
                                  << true;
    QTest::newRow("3.8 skeleton over an earlier output")
        << test::Spine38Skeleton() << true
        << Box(kSucceeded, captions::kSuccess, kMbOk | kMbIconInformation) << true;
    QTest::newRow("not JSON") << test::UnparsableText() << false
                              << Box(kParse, captions::kFailure, kMbOk | kMbIconError) << false;
    // The earlier output must also keep its bytes: a failed run neither overwrites nor deletes it.
    QTest::newRow("not JSON, earlier output left")
        << test::UnparsableText() << true << Box(kParse, captions::kFailure, kMbOk | kMbIconError)
        << false;
    QTest::newRow("input gone") << QByteArray() << false
                                << Box(kUnknown, captions::kFailure, kMbOk | kMbIconError) << false;
    QTest::newRow("input gone, earlier output left")
        << QByteArray() << true << Box(kUnknown, captions::kFailure, kMbOk | kMbIconError)
        << false;
  }
  void runsTheEngineOnFiles() {
    QFETCH(QByteArray, input);
    QFETCH(bool, staleOutput);
    QFETCH(QString, box);
    QFETCH(bool, outputWritten);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputPath = dir.filePath(QStringLiteral("hero.json"));
    const QString outputPath = dir.filePath(QStringLiteral("hero37.json"));
    if (!input.isEmpty()) {
      QVERIFY(test::WriteFile(inputPath, input));
    }
    const QByteArray stale = "left by an earlier run";
    if (staleOutput) {
      QVERIFY(test::WriteFile(outputPath, stale));
    }

    FakeView view;
    view.path = inputPath;
    RunRollbackCommand(view, RollbackJsonFile);

    // Only the last entry is compared, because the box must come last whatever the outcome.
    QCOMPARE(view.log.last(), box);
    QVERIFY(view.AllEnabled());
    const QByteArray output = test::ReadFile(outputPath);
    if (outputWritten) {
      // The earlier output doesn't begin this way, so the check also proves that it was replaced.
      QVERIFY(output.startsWith("{\"skeleton\""));
      QVERIFY(output.endsWith("\r\n"));
    } else {
      // ReadFile gives an empty array for a file it cannot open, so the empty value stands for a
      // run that left no output.
      QCOMPARE(output, staleOutput ? stale : QByteArray());
    }
  }

  void anEngineErrorLeavesTheCommandWithTheControlsEnabled() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inputPath = dir.filePath(QStringLiteral("hero.json"));
    QVERIFY(test::WriteFile(inputPath, test::MalformedUtf8()));
    FakeView view;
    view.path = inputPath;
    // Malformed UTF-8 leaves the engine as an exception, unlike text that is not JSON, which comes
    // back as the NotParsed outcome and gets a box.
    QVERIFY_THROWS_EXCEPTION(EEncodingError, RunRollbackCommand(view, RollbackJsonFile));
    // There is no "run" entry because the real engine doesn't know the view's log; the missing box
    // shows that the command reports nothing itself.
    QCOMPARE(view.log, kBusy + kIdle);
    QCOMPARE(ErrorMsg, kUnknown);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("hero37.json"))));
  }
};

// The test class has Q_OBJECT but is defined in a .cpp file, so its moc file has to be included
// here, after the class.
MORVANE_TEST_MAIN(RollbackCommandTest)
#include "rollback_command_test.moc"
