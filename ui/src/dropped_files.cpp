// Morvane window: dropped files as local paths.
#include "morvane/ui/dropped_files.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace morvane {

namespace {

// A folder's URL may end in '/': the path the user means has no trailing
// separator, except for a root ("/" or "C:/").
QString withoutTrailingSeparator(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) {
    const bool driveRoot = path.size() == 3 && path.at(1) == u':';
    if (driveRoot) {
      break;
    }
    path.chop(1);
  }
  return path;
}

}  // namespace

std::optional<DroppedFiles> DroppedFiles::fromMimeData(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) {
    return std::nullopt;
  }
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) {
      return std::nullopt;
    }
    const QString path = url.toLocalFile();
    if (path.isEmpty()) {
      return std::nullopt;
    }
    paths.append(QDir::toNativeSeparators(withoutTrailingSeparator(path)));
  }
  if (paths.isEmpty()) {
    return std::nullopt;
  }
  return DroppedFiles(std::move(paths));
}

void acceptDroppedFiles(QWidget* window, bool accept) {
  window->setAcceptDrops(accept);
  // Children that take drops of their own (line edits take text) would
  // otherwise keep the files from the window.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    child->setAcceptDrops(false);
  }
}

}  // namespace morvane
