// Morvane window: the application object, its title and language, and the
// top-level handler.
#include "morvane/ui/application.h"

#include <QDir>
#include <QLocale>

#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/ui/message_box.h"

namespace morvane {

namespace {

bool isAbort(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The box the rollback command gives for an error, owned by the active
// window; the other windows take no input while it is up.
void showErrorBox(std::exception_ptr error, const QString& title, command::Language language) {
  auto box = buildMessageBox(QApplication::activeWindow(),
                             command::ReportError(error, title.toStdString(), language).box);
  box->setWindowModality(Qt::ApplicationModal);
  execMessageBox(*box);
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), title_(titleFromExecutable(applicationFilePath())),
      language_(windowLanguage()) {}

Application* Application::instance() {
  return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::handleException(std::exception_ptr error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) {
    grabber->releaseMouse();
  }
  if (isAbort(error)) {
    return;
  }
  showErrorBox(error, title_, language_);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    handleException(std::current_exception());
    return false;
  }
}

void handleTopLevelException(std::exception_ptr error) noexcept {
  try {
    if (Application* application = Application::instance()) {
      application->handleException(error);
    } else if (!isAbort(error)) {
      showErrorBox(error, titleFromExecutable(QCoreApplication::applicationFilePath()),
                   windowLanguage());
    }
  } catch (...) {
    // Nothing is left to report a failure of the report itself.
  }
}

QString titleFromExecutable(const QString& executablePath) {
  const std::string title = command::design::TitleFromExecutable(
      QDir::toNativeSeparators(executablePath).toStdString(), [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
            .toLower()
            .toStdString();
      });
  return QString::fromStdString(title);
}

command::Language windowLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return command::ChooseLanguage(
      qEnvironmentVariable(command::kLanguageVariable).toStdString(),
      languages.isEmpty() ? std::string() : languages.constFirst().toStdString());
}

}  // namespace morvane
