// Morvane window: the file-open dialog set up from its filter.
#include "morvane/ui/open_dialog.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

// Windows and macOS match the patterns of their file dialogs without regard
// to letter case; elsewhere each letter is spelt in both cases.
QString caseFreePattern(const QString& pattern) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return pattern;
#else
  QString free;
  for (const QChar c : pattern) {
    const QChar lower = c.toLower();
    const QChar upper = c.toUpper();
    if (c.isLetter() && lower != upper) {
      free += u'[';
      free += lower;
      free += upper;
      free += u']';
    } else {
      free += c;
    }
  }
  return free;
#endif
}

}  // namespace

QStringList nameFiltersFromFilter(const QString& filter) {
  QStringList nameFilters;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts.at(i + 1).split(u';', Qt::SkipEmptyParts)) {
      patterns.append(caseFreePattern(pattern.trimmed()));
    }
    nameFilters.append(parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')');
  }
  return nameFilters;
}

std::unique_ptr<QFileDialog> OpenDialog::createDialog(QWidget* parent) const {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // The filter's description is what the user reads, not its patterns.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  const QStringList nameFilters = nameFiltersFromFilter(filter_);
  if (!nameFilters.isEmpty()) {
    dialog->setNameFilters(nameFilters);
  }
  if (!fileName_.isEmpty()) {
    dialog->selectFile(fileName_);
  }
  dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  return dialog;
}

bool OpenDialog::exec(QWidget* parent) {
  std::unique_ptr<QFileDialog> dialog = createDialog(parent);
  std::optional<QString> chosen;
  if (runner_) {
    chosen = runner_(*dialog);
  } else if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    chosen = dialog->selectedFiles().constFirst();
  }
  if (!chosen || chosen->isEmpty()) {
    return false;
  }
  fileName_ = QDir::toNativeSeparators(QFileInfo(*chosen).absoluteFilePath());
  return true;
}

}  // namespace morvane
