// Morvane window: the main window. A read-only path field with its caption,
// a browse button beside it, the choice of target, two hint lines and the
// start button, in the places and texts of the shared design. A path reaches
// the field through the browse dialog or by dropping one file or folder on
// the window; the start button runs the rollback command on it.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "morvane/command/language.h"
#include "morvane/command/rollback_command.h"
#include "morvane/ui/open_dialog.h"

class QLabel;
class QRadioButton;

namespace morvane {

class DroppedFiles;
class LabeledEdit;
class SpeedButton;

// Rolls the file at input back into output (command::RunRollback).
using RollbackRunner = command::Engine::Rollback;
// Rolls the atlas at input back into output (command::RunAtlasRollback).
using AtlasRunner = command::Engine::AtlasRollback;

class MainWindow : public QWidget, private command::View {
  Q_OBJECT

 public:
  // The window with its texts in the language given.
  explicit MainWindow(command::Language language, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The rollback the start button runs; command::RunRollback unless replaced.
  // It runs on a thread of its own, so it must not touch the window.
  void setRollbackRunner(RollbackRunner runner) { engine_.rollback = std::move(runner); }
  // The same for atlases; command::RunAtlasRollback unless replaced.
  void setAtlasRunner(AtlasRunner runner) { engine_.rollbackAtlas = std::move(runner); }
  // The browse dialog: its filter and the name confirmed last (a test
  // stands in for the user through it).
  OpenDialog& openDialog() { return openDialog_; }

  // The target chosen: the one the user chose last, also in an earlier run
  // of the program (kept in the user's settings); 3.7 the first time.
  RollbackTarget chosenTarget() const;

  // Whether a rollback is running: the window stays painted meanwhile, with
  // the wait cursor, its controls disabled (the target choice with the path
  // field), and drops and closing refused.
  bool isRunning() const { return running_; }

 public slots:
  // The start button: the rollback command. A click while a rollback runs
  // is dropped.
  void startClicked();
  // The browse button: the chosen file's full path goes into the field.
  void browseClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  // Files dropped on the window: the path of a single item goes into the
  // field, whole; a drop of two or more leaves the field as it was.
  void filesDropped(const DroppedFiles& drop);

  // command::View
  std::string PathText() const override;
  void SetEnabled(command::Control control, bool enabled) override;
  // Runs work on a worker thread while a local event loop keeps the window
  // painted; raises here what the work raised.
  void RunInBackground(std::function<void()> work) override;
  RollbackTarget Target() const override { return chosenTarget(); }
  void ShowMsgBox(const command::Box& box) override;
  bool Ask(const command::Box& box) override;

  command::Language language_;
  SpeedButton* startButton_ = nullptr;
  SpeedButton* browseButton_ = nullptr;
  LabeledEdit* pathEdit_ = nullptr;
  QLabel* hint1_ = nullptr;
  QLabel* hint2_ = nullptr;
  QLabel* targetLabel_ = nullptr;
  // One radio button per target, in the order of command::design::kTargets.
  std::vector<QRadioButton*> targets_;
  OpenDialog openDialog_;
  // The rollbacks the command calls.
  command::Engine engine_;
  bool placed_ = false;
  bool running_ = false;
};

}  // namespace morvane
