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

class TOpenDialog {
 public:
  // Entries "description|pattern[;pattern...]", joined by '|': "JSON|*.JSON".
  // Patterns match names without regard to letter case.
  QString Filter;
  // The full path confirmed last; empty until a file is confirmed.
  QString FileName;

  // Runs the dialog modally to parent, one existing file at a time. Gives
  // true only when the user confirms a file; FileName is then its full path.
  bool Execute(QWidget* parent);

  // The dialog Execute runs, set up from Filter and FileName.
  std::unique_ptr<QFileDialog> CreateDialog(QWidget* parent) const;

  // Stands in for the user: given the dialog set up for this run, gives the
  // path chosen, or none for a cancel. Unset, the dialog runs for real.
  using Runner = std::function<std::optional<QString>(QFileDialog&)>;
  void SetRunner(Runner runner) { runner_ = std::move(runner); }

 private:
  Runner runner_;
};

// The dialog's name filters for a Filter text: "JSON|*.JSON" gives one
// filter, "JSON", whose patterns list hero.json and HERO.JSON alike.
QStringList NameFiltersFromFilter(const QString& filter);

}  // namespace morvane
