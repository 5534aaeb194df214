#include "morvane/ui/startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "morvane/ui/application.h"
#include "morvane/ui/funcs.h"
#include "morvane/ui/main_frm.h"
#include "morvane/ui/style_manager.h"

namespace morvane {

QString FatalErrorText(std::exception_ptr error) {
  const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return QStringLiteral("Exception %1 in module %2.\n%3")
      .arg(ExceptionKindName(error), module, WithFullStop(ExceptionMessage(error)));
}

void ShowFatalError(std::exception_ptr error) {
  auto box = BuildMsgBox(nullptr, FatalErrorText(error), QStringLiteral("Application Error"),
                         kMbOk | kMbIconError);
  ExecMsgBox(*box);
}

int MorvaneMain(TApplication& app) {
  try {
    app.Initialize();
    app.SetMainFormOnTaskBar(true);
    TStyleManager::TrySetStyle(QString::fromUtf8(kStartupStyle), true);
    app.CreateForm(MainFrm);
  } catch (...) {
    ShowFatalError(std::current_exception());
    return 1;
  }
  return app.Run();
}

}  // namespace morvane
