// Morvane window: start-up: the style, the main window in the state the
// launcher asked for, the event loop, and the box for a start that fails.
#include "morvane/ui/startup.h"

#include <QFileInfo>

#include <memory>

#include "morvane/command/rollback_command.h"
#include "morvane/ui/application.h"
#include "morvane/ui/main_window.h"
#include "morvane/ui/message_box.h"
#include "morvane/ui/style_manager.h"

#if defined(Q_OS_WIN)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace morvane {

namespace {

// The window state the launcher asked for: a shortcut set to "maximised" or
// "minimised" starts the window that way.
Qt::WindowStates startupWindowState() {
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

void showFatalError(std::exception_ptr error) {
  const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  auto box = buildMessageBox(nullptr, command::FatalErrorBox(error, module.toStdString()));
  execMessageBox(*box);
}

int runMorvane(Application& app) {
  std::unique_ptr<MainWindow> window;
  try {
    StyleManager::trySetStyle(QString::fromUtf8(kStartupStyle), true);
    window = std::make_unique<MainWindow>(app.language());
  } catch (...) {
    showFatalError(std::current_exception());
    return 1;
  }
  window->setWindowState(startupWindowState());
  window->show();
  return app.exec();
}

}  // namespace morvane
