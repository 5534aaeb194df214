// Morvane window: named visual styles. A style is a resource folder holding
// style.json (its name, version, palette and sheet file) and a Qt style
// sheet; the folder's name is the resource name. Styles are found by the
// name inside style.json, without regard to letter case.
#pragma once

#include <QString>

#include "morvane/command/rollback_command.h"

namespace morvane {

// A style resource that cannot be read: "Unable to load style '<resource>'".
class EStyleEngineException : public EMorvaneError {
 public:
  using EMorvaneError::EMorvaneError;
  const char* KindName() const noexcept override { return "EStyleEngineException"; }
};

class StyleManager {
 public:
  // Makes the named style the look of every window. Gives false when no
  // style of that name exists; with showErrorDialog the box "Style '<name>'
  // not found" with one Close button is shown first. Raises
  // EStyleEngineException when a style resource cannot be read.
  static bool trySetStyle(const QString& name, bool showErrorDialog = true);

  // The name of the active style; empty while the default look is used.
  static QString activeStyleName();

  // The folder that holds one sub-folder per style; ":/morvane/styles"
  // unless set.
  static QString resourceRoot();
  static void setResourceRoot(const QString& root);
};

}  // namespace morvane
