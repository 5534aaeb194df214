// Shared pieces of the window's tests: a main that runs the tests on a real
// application object (with settings of its own), a recorder for the boxes
// the program shows, and small file fixtures.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "morvane/ui/application.h"
#include "morvane/ui/message_box.h"

namespace morvane::test {

// What a box showed the user.
struct ShownBox {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
};

// Records every box instead of showing it, for as long as it lives; each box
// is closed with its first button.
class BoxRecorder {
 public:
  BoxRecorder() {
    setMessageBoxInterceptor([this](QMessageBox& box) {
      boxes.push_back({box.text(), box.windowTitle(), box.icon(), box.standardButtons(),
                       box.parentWidget(), box.windowModality()});
      const QList<QAbstractButton*> buttons = box.buttons();
      return buttons.isEmpty() ? kIdCancel : buttonCode(box.standardButton(buttons.first()));
    });
  }
  ~BoxRecorder() { setMessageBoxInterceptor({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<ShownBox> boxes;
};

// Writes bytes to a file; false when it cannot.
inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small skeleton as Spine 3.8 exports it.
inline QByteArray Spine38Skeleton() {
  return R"({"skeleton":{"hash":"h","spine":"3.8.75"},"bones":[{"name":"root"}],)"
         R"("skins":[{"name":"default","attachments":{}}],)"
         R"("animations":{"idle":{"bones":{"root":{"rotate":[{"angle":10}]}}}}})";
}

// The settings the window keeps the target choice in, as it opens them.
inline std::unique_ptr<QSettings> WindowSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Morvane"), QStringLiteral("Morvane"));
}

// A small atlas as Spine 4.x exports it.
inline QByteArray Spine4Atlas() {
  return "hero.png\n\tsize: 64, 64\n\tfilter: Linear, Linear\nhead\n\tbounds: 2, 2, 20, 30\n";
}

// Not one JSON value.
inline QByteArray UnparsableText() { return "{\"skeleton\": {\"spine\": \"3.8.75\""; }

// Bytes that are not well-formed UTF-8.
inline QByteArray MalformedUtf8() { return "{\"name\":\"\xC3\x28\"}"; }

}  // namespace morvane::test

// Runs a QTest class on a morvane::Application, so that the application
// object, its title and its top-level handler are the program's own. The
// user's settings stay untouched: the run keeps its own in a temporary
// folder, shared by no other run.
#define MORVANE_TEST_MAIN(TestClass)                                                       \
  int main(int argc, char** argv) {                                                        \
    morvane::Application app(argc, argv);                                                  \
    const QTemporaryDir settings;                                                          \
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) \
      QSettings::setPath(format, QSettings::UserScope, settings.path());                   \
    TestClass test;                                                                        \
    QTEST_SET_MAIN_SOURCE_PATH                                                             \
    return QTest::qExec(&test, argc, argv);                                                \
  }
