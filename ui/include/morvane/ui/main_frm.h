// Morvane window: the main window. A read-only path field with its caption,
// a browse button beside it, two hint lines and the start button. A path
// reaches the field through the browse dialog or by dropping one file or
// folder on the window; the start button runs the rollback command on it.
#pragma once

#include <QLabel>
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

  // Whether a rollback is running: the window stays painted meanwhile, with
  // the wait cursor, its three controls disabled, and drops and closing
  // refused.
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
  void ShowMsgBox(const command::Box& box) override;
  bool Ask(const command::Box& box) override;

  RollbackRunner runner_;
  bool placed_ = false;
  bool running_ = false;
};

// The one main window; null before it is created and after it is gone.
extern TMainFrm* MainFrm;

}  // namespace morvane
