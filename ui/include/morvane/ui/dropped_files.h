// Morvane window: files dropped on a window. A window that accepts drops
// gets the dropped items as local paths: how many there are and the full
// path of each, whole, in the platform's own separators.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QMimeData;
class QWidget;

namespace morvane {

class DroppedFiles {
 public:
  // The drop a drag or drop event carries: none unless it holds at least one
  // URL and every URL names a local file or folder.
  static std::optional<DroppedFiles> fromMimeData(const QMimeData* data);

  explicit DroppedFiles(QStringList paths) : paths_(std::move(paths)) {}

  qsizetype count() const { return paths_.size(); }
  // The full path of the item at index; a folder's path has no trailing
  // separator (but for a root).
  const QString& path(qsizetype index) const { return paths_.at(index); }

 private:
  QStringList paths_;
};

// From now on (or no longer) the window takes files dropped on it; its drag
// and drop events then see them. Its children leave drops to it.
void acceptDroppedFiles(QWidget* window, bool accept);

}  // namespace morvane
