// Morvane window: the application object. It knows the program's title and
// the language its windows speak, and is the top-level handler for whatever
// escapes an event handler: the error is shown in a box and the program goes
// on.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

#include "morvane/command/language.h"

namespace morvane {

// The quiet error: raised to leave a handler, dropped by the top-level
// handler without a box.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  // The application object, or null while none of this class exists.
  static Application* instance();

  // The title: the executable's file name up to its first full stop, every
  // character after the first in lower case.
  const QString& title() const { return title_; }
  // The language of the windows, chosen when the application starts.
  command::Language language() const { return language_; }

  // The top-level handler: cancels a mouse capture, drops EAbort silently and
  // shows any other error in the rollback command's error box
  // (command::ReportError: the message, the full-stop rule, the title).
  void handleException(std::exception_ptr error);

  // Catches what escapes the handling of an event before it unwinds through
  // Qt, and hands it to handleException.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
  command::Language language_;
};

// The title rule applied to an executable's path.
QString titleFromExecutable(const QString& executablePath);

// The windows' language: MORVANE_LANG, else the user's interface language
// (command::ChooseLanguage).
command::Language windowLanguage();

// The top-level handler of the application object; where none exists, the
// same box captioned with the title the executable's name gives.
void handleTopLevelException(std::exception_ptr error) noexcept;

// Runs an event handler and hands whatever escapes it to the top-level
// handler where the handler returns, so that nothing unwinds through Qt.
template <class Handler>
void runHandler(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    handleTopLevelException(std::current_exception());
  }
}

}  // namespace morvane
