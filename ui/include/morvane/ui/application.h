// Morvane window: the application object. One per process; it holds the
// main form and the title, runs the event loop, and is the top-level handler
// for whatever escapes an event handler: the error is shown in a box and the
// program goes on.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvane {

// The quiet error: raised to leave a handler, dropped by the top-level
// handler without a box.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Completes the initialisation before the first form exists.
  void Initialize();

  // Whether the main form owns the taskbar entry. The main form is the only
  // top-level window the program creates, so its entry is the only one.
  void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }

  // Creates a form and stores it in reference. The first form created while
  // there is no main form becomes the main form. Forms still alive when the
  // application object goes are destroyed with it.
  template <class TForm>
  void CreateForm(TForm*& reference) {
    reference = nullptr;
    auto* form = new TForm();
    forms_.emplace_back(form);
    if (mainForm_ == nullptr) {
      mainForm_ = form;
    }
    reference = form;
  }

  QWidget* MainForm() const { return mainForm_.data(); }

  // The title: the executable's file name up to its first full stop, every
  // character after the first in lower case.
  const QString& Title() const { return title_; }

  // Shows the main form in the state the launcher asked for and runs the
  // event loop until the main form is closed. Gives the loop's exit code;
  // the forms are destroyed before it returns.
  int Run();

  // The top-level handler: cancels a mouse capture, drops EAbort silently and
  // shows any other error in the rollback command's error box
  // (command::ReportError: the message, the full-stop rule, the title).
  void HandleException(std::exception_ptr error);
  // The error box: the message, with a full stop appended when its last
  // character's code is above that of '.', in a modal box with the error
  // icon and one OK button, captioned with the title and owned by the
  // active window.
  void ShowException(const QString& message);

  // Catches what escapes the handling of an event before it unwinds through
  // Qt, and hands it to HandleException.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
  bool mainFormOnTaskBar_ = false;
  QPointer<QWidget> mainForm_;
  std::vector<QPointer<QWidget>> forms_;
};

// The application object, or null while none exists.
extern TApplication* Application;

// The title rule applied to an executable's path.
QString TitleFromExecutable(const QString& executablePath);

// The message the top-level handler shows for an error (command::ErrorMessage):
// the message of the innermost nested error unless that is empty, otherwise
// the error's own; "Out of memory" for std::bad_alloc.
QString ExceptionMessage(std::exception_ptr error);

// The message with the command's full-stop rule applied.
QString WithFullStop(QString message);

// The kind of an error as a user would name it: the engine's kind names,
// otherwise the C++ type.
QString ExceptionKindName(std::exception_ptr error);

// The top-level handler of the application object; where none exists, the
// same box captioned with the title the executable's name gives.
void HandleTopLevelException(std::exception_ptr error) noexcept;

// Runs an event handler and hands whatever escapes it to the top-level
// handler where the handler returns, so that nothing unwinds through Qt.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    HandleTopLevelException(std::current_exception());
  }
}

}  // namespace morvane
