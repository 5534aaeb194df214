#include "morvane/ui/application.h"

#include <QDir>
#include <QMessageBox>
#include <QScreen>

#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

#if defined(Q_OS_WIN)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/ui/funcs.h"

namespace morvane {

TApplication* Application = nullptr;

namespace {

// The window state the launcher asked for: a shortcut set to "maximised" or
// "minimised" starts the window that way.
Qt::WindowStates StartupWindowState() {
#if defined(Q_OS_WIN)
  STARTUPINFOW info{};
  info.cb = sizeof(info);
  GetStartupInfoW(&info);
  if ((info.dwFlags & STARTF_USESHOWWINDOW) != 0) {
    if (info.wShowWindow == SW_SHOWMAXIMIZED) {
      return Qt::WindowMaximized;
    }
    if (info.wShowWindow == SW_SHOWMINNOACTIVE) {
      return Qt::WindowMinimized;
    }
  }
#endif
  return Qt::WindowNoState;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(TitleFromExecutable(applicationFilePath())) {
  Application = this;
}

TApplication::~TApplication() {
  for (QPointer<QWidget>& form : forms_) {
    delete form.data();
  }
  if (Application == this) {
    Application = nullptr;
  }
}

void TApplication::Initialize() {
  // Qt scales to each monitor's density on its own; nothing else needs
  // preparing before the first form.
}

int TApplication::Run() {
  if (QWidget* form = MainForm()) {
    form->setWindowState(StartupWindowState());
    form->show();
  }
  const int code = exec();
  for (QPointer<QWidget>& form : forms_) {
    delete form.data();
  }
  forms_.clear();
  return code;
}

namespace {

bool IsAbort(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

void ShowErrorBox(const command::Box& shown) {
  auto box = BuildMsgBox(QApplication::activeWindow(), QString::fromStdString(shown.text),
                         QString::fromStdString(shown.caption), shown.flags);
  // The other windows take no input while the box is up.
  box->setWindowModality(Qt::ApplicationModal);
  ExecMsgBox(*box);
}

// The box the rollback command gives for an error.
void ShowErrorBox(std::exception_ptr error, const QString& title) {
  ShowErrorBox(command::ReportError(error, title.toStdString()).box);
}

}  // namespace

void TApplication::HandleException(std::exception_ptr error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) {
    grabber->releaseMouse();
  }
  if (IsAbort(error)) {
    return;
  }
  ShowErrorBox(error, title_);
}

void TApplication::ShowException(const QString& message) {
  ShowErrorBox(command::Box{WithFullStop(message).toStdString(), title_.toStdString(),
                            kMbOk | kMbIconError});
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void HandleTopLevelException(std::exception_ptr error) noexcept {
  try {
    if (Application != nullptr) {
      Application->HandleException(error);
    } else if (!IsAbort(error)) {
      ShowErrorBox(error, TitleFromExecutable(QCoreApplication::applicationFilePath()));
    }
  } catch (...) {
    // Nothing is left to report a failure of the report itself.
  }
}

QString TitleFromExecutable(const QString& executablePath) {
  const std::string title = command::design::TitleFromExecutable(
      QDir::toNativeSeparators(executablePath).toStdString(), [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
            .toLower()
            .toStdString();
      });
  return QString::fromStdString(title);
}

QString ExceptionMessage(std::exception_ptr error) {
  return QString::fromStdString(command::ErrorMessage(error));
}

QString WithFullStop(QString message) {
  return QString::fromStdString(command::WithFullStop(message.toStdString()));
}

QString ExceptionKindName(std::exception_ptr error) {
  return QString::fromStdString(command::ErrorKindName(error));
}

}  // namespace morvane
