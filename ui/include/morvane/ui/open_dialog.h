// Morvane window: the file-open dialog. It lives as long as its window and
// remembers the name confirmed last, which the next dialog starts from.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace morvane {

class OpenDialog {
 public:
  // Entries "description|pattern[;pattern...]", joined by '|': "JSON|*.JSON".
  // Patterns match names without regard to letter case.
  const QString& filter() const { return filter_; }
  void setFilter(const QString& filter) { filter_ = filter; }
  // The full path confirmed last; empty until a file is confirmed.
  const QString& fileName() const { return fileName_; }

  // Runs the dialog modally to parent, one existing file at a time. Gives
  // true only when the user confirms a file; fileName() is then its full path.
  bool exec(QWidget* parent);

  // The dialog exec runs, set up from the filter and the file name.
  std::unique_ptr<QFileDialog> createDialog(QWidget* parent) const;

  // Stands in for the user: given the dialog set up for this run, gives the
  // path chosen, or none for a cancel. Unset, the dialog runs for real.
  using Runner = std::function<std::optional<QString>(QFileDialog&)>;
  void setRunner(Runner runner) { runner_ = std::move(runner); }

 private:
  QString filter_;
  QString fileName_;
  Runner runner_;
};

// The dialog's name filters for a filter text: "JSON|*.JSON" gives one
// filter, "JSON", whose patterns list hero.json and HERO.JSON alike.
QStringList nameFiltersFromFilter(const QString& filter);

}  // namespace morvane
