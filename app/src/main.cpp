// Morvane: the program's entry. Starts the window program; see startup.h.
#include <QIcon>

#include "morvane/ui/application.h"
#include "morvane/ui/startup.h"

int main(int argc, char** argv) {
  morvane::Application app(argc, argv);
  QIcon icon;
  for (const char* size : {"16", "32", "48"}) {
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-%1.png").arg(QLatin1String(size)));
  }
  morvane::Application::setWindowIcon(icon);
  morvane::Application::setDesktopFileName(QStringLiteral("io.github.morvane.Morvane"));
  return morvane::runMorvane(app);
}
