// Morvane window: named styles read from resource folders and applied to
// the whole application.
#include "morvane/ui/style_manager.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <optional>
#include <vector>

#include "morvane/command/window_design.h"
#include "morvane/ui/message_box.h"

namespace morvane {

namespace {

QString& Root() {
  static QString root = QStringLiteral(":/morvane/styles");
  return root;
}

// Empty until Apply has run once; trySetStyle compares against it to avoid reading the folders
// again.
QString& Active() {
  static QString active;
  return active;
}

// One style read completely into memory. Nothing reaches the application until Apply, so a folder
// that fails to load leaves the current look as it was.
struct StyleResource {
  QString resourceName;  // the folder's name
  QString name;          // the name inside, which lookups compare
  QString sheet;
  QPalette palette;
};

[[noreturn]] void UnableToLoad(const QString& resourceName) {
  throw EStyleEngineException(
      QStringLiteral("Unable to load style '%1'").arg(resourceName).toStdString());
}

std::optional<QByteArray> ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  return file.readAll();
}

// Fills one colour group of the palette from {"Window": "#rrggbb", ...}.
bool ReadColours(const QJsonObject& colours, QPalette::ColorGroup group, QPalette& palette) {
  // Keys are looked up by the enumerator names of QPalette::ColorRole, so "Window" finds
  // QPalette::Window and a misspelt role is an error, not a skipped entry.
  const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  for (auto it = colours.begin(); it != colours.end(); ++it) {
    bool known = false;
    const int role = roles.keyToValue(it.key().toLatin1().constData(), &known);
    const QColor colour = QColor::fromString(it.value().toString());
    if (!known || !colour.isValid()) {
      // Entries before the bad one are already in the palette; ReadStyle then raises, so the
      // half-filled palette is dropped with its style.
      return false;
    }
    if (group == QPalette::All) {
      palette.setColor(static_cast<QPalette::ColorRole>(role), colour);
    } else {
      palette.setColor(group, static_cast<QPalette::ColorRole>(role), colour);
    }
  }
  return true;
}

// The style a resource folder describes; raises when it cannot be read.
StyleResource ReadStyle(const QDir& folder) {
  const QString resourceName = folder.dirName();
  std::optional<QByteArray> description = ReadAll(folder.filePath(QStringLiteral("style.json")));
  // The substitution works on the raw text, so it has to come before the JSON is parsed.
  if (description)
    description =
        QByteArray::fromStdString(command::design::WithPalette(description->toStdString()));
  if (!description) {
    UnableToLoad(resourceName);
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(*description, &parseError);
  const QJsonObject root = document.object();
  const QString name = root.value(QStringLiteral("name")).toString();
  const QString sheetFile = root.value(QStringLiteral("sheet")).toString();
  // A document that is no object yields an empty one above, so reading name and sheet first is
  // harmless; this one test then refuses bad JSON, a wrong top level and missing or empty entries.
  if (parseError.error != QJsonParseError::NoError || !document.isObject() || name.isEmpty() ||
      sheetFile.isEmpty()) {
    UnableToLoad(resourceName);
  }

  StyleResource style{resourceName, name, {}, {}};
  const std::optional<QByteArray> sheet = ReadAll(folder.filePath(sheetFile));
  if (!sheet) {
    UnableToLoad(resourceName);
  }
  // The sheet names the shared palette's colours; the Windows window paints
  // with the same ones.
  style.sheet = QString::fromStdString(command::design::WithPalette(sheet->toStdString()));

  const QJsonObject palette = root.value(QStringLiteral("palette")).toObject();
  // The order matters: "all" writes the disabled group too, so "disabled" must come second to
  // override it. A missing group reads as an empty object and changes nothing.
  if (!ReadColours(palette.value(QStringLiteral("all")).toObject(), QPalette::All, style.palette) ||
      !ReadColours(palette.value(QStringLiteral("disabled")).toObject(), QPalette::Disabled,
                   style.palette)) {
    UnableToLoad(resourceName);
  }
  return style;
}

// Reads each folder under the root in name order. One unreadable folder raises for the whole list,
// even when the style wanted is another.
std::vector<StyleResource> ReadStyles() {
  std::vector<StyleResource> styles;
  const QDir root(Root());
  for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    styles.push_back(ReadStyle(QDir(root.filePath(entry))));
  }
  return styles;
}

void Apply(const StyleResource& style) {
  // One base style everywhere, so the sheet draws the same on every platform.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    // The application takes ownership of the style object.
    QApplication::setStyle(fusion);
  }
  QApplication::setPalette(style.palette);
  qApp->setStyleSheet(style.sheet);
  // Recorded last, so the active name changes only once style, palette and sheet have been set.
  Active() = style.name;
}

}  // namespace

// Returns false only when no style has the name; a folder that cannot be read raises
// EStyleEngineException whatever showErrorDialog says.
bool StyleManager::trySetStyle(const QString& name, bool showErrorDialog) {
  // Without the empty test, an empty name would count as already active before any style was
  // applied.
  if (!Active().isEmpty() && Active().compare(name, Qt::CaseInsensitive) == 0) {
    return true;
  }
  // Of two styles whose names differ only in case, the one in the first folder by name wins.
  for (const StyleResource& style : ReadStyles()) {
    if (style.name.compare(name, Qt::CaseInsensitive) == 0) {
      Apply(style);
      return true;
    }
  }
  if (showErrorDialog) {
    auto box = buildMessageBox(
        nullptr, command::Box{QStringLiteral("Style '%1' not found").arg(name).toStdString(),
                              "Error", command::kMbIconError});
    // buildMessageBox has given the box a lone OK button; replacing it means the default and
    // escape buttons must be set anew as well.
    box->setStandardButtons(QMessageBox::Close);
    box->setDefaultButton(QMessageBox::Close);
    box->setEscapeButton(QMessageBox::Close);
    execMessageBox(*box);
  }
  return false;
}

QString StyleManager::activeStyleName() { return Active(); }

QString StyleManager::resourceRoot() { return Root(); }

// Affects later reads only: the applied style stays, and asking for its name again returns early
// without looking in the new root.
void StyleManager::setResourceRoot(const QString& root) { Root() = root; }

}  // namespace morvane
