// Morvane window: the main window. A read-only path field with its caption,
// a browse button beside it, the choice of target (3.7 or 3.8), two hint
// lines and the start button. A path reaches the field through the browse
// dialog or by dropping one file or folder on the window; the start button
// runs the rollback command on it.
#pragma once

#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

#include "morvane/command/rollback_command.h"
#include "morvane/ui/controls.h"
#include "morvane/ui/drop_files.h"
#include "morvane/ui/open_dialog.h"

namespace morvane {

// Rolls the file at input back into output (command::RunRollback).
using RollbackRunner = std::function<RollbackResult(
    const std::string& input, const std::string& output, const RollbackOptions& options)>;
// Rolls the atlas at input back into output (command::RunAtlasRollback).
using AtlasRunner = std::function<AtlasResult(const std::string& input, const std::string& output,
                                              const RollbackOptions& options)>;

class TMainFrm : public QWidget, private command::View {
  Q_OBJECT

 public:
  explicit TMainFrm(QWidget* parent = nullptr);
  ~TMainFrm() override;

  TSpeedButton* SpeedButton1;  // start button: "开始回滚"
  TLabeledEdit* LabeledEdit1;  // read-only path field
  TOpenDialog OpenDialog1;     // the browse dialog
  TSpeedButton* SpeedButton2;  // browse button: "..."
  QLabel* Label1;              // first hint line
  QLabel* Label2;              // second hint line
  QLabel* TargetLabel;         // the caption of the target choice
  QRadioButton* Target37;      // roll back to the form 3.5 to 3.7 read
  QRadioButton* Target38;      // roll 4.x files back to the form 3.8 reads

  // The start button: the rollback command. A click while a rollback runs
  // is dropped.
  void SpeedButton1Click(QObject* sender);
  // The browse button: the chosen file's full path goes into the field.
  void SpeedButton2Click(QObject* sender);
  // Runs once every control exists: the window takes dropped files.
  void FormCreate(QObject* sender);
  // Files dropped on the window: the path of a single item goes into the
  // field, whole; a drop of two or more leaves the field as it was.
  void WmDropFiles(const TDropFiles& drop);

  // The rollback the start button runs; command::RunRollback unless replaced.
  // It runs on a thread of its own, so it must not touch the window.
  void SetRollbackRunner(RollbackRunner runner) { runner_ = std::move(runner); }
  // The same for atlases; command::RunAtlasRollback unless replaced.
  void SetAtlasRunner(AtlasRunner runner) { atlasRunner_ = std::move(runner); }

  // The target chosen: the one the user chose last, also in an earlier run
  // of the program (kept in the user's settings); 3.7 the first time.
  RollbackTarget ChosenTarget() const;

  // Whether a rollback is running: the window stays painted meanwhile, with
  // the wait cursor, its controls disabled (the target choice with the path
  // field), and drops and closing refused.
  bool Running() const { return running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // command::View
  std::string PathText() const override;
  void SetEnabled(command::Control control, bool enabled) override;
  // Runs the rollback on a worker thread and spins a local event loop until
  // it ends, so the window keeps painting; what the worker raised is raised
  // again here.
  RollbackResult Run(const std::string& input, const std::string& output,
                     const RollbackOptions& options) override;
  AtlasResult RunAtlas(const std::string& input, const std::string& output,
                       const RollbackOptions& options) override;
  RollbackTarget Target() const override { return ChosenTarget(); }
  void ShowMsgBox(const command::Box& box) override;
  bool Ask(const command::Box& box) override;

  // Runs work on a worker thread while a local event loop keeps the window
  // painted; raises here what the work raised.
  void RunOnWorker(const std::function<void()>& work);

  RollbackRunner runner_;
  AtlasRunner atlasRunner_;
  bool placed_ = false;
  bool running_ = false;
};

// The one main window; null before it is created and after it is gone.
extern TMainFrm* MainFrm;

}  // namespace morvane
