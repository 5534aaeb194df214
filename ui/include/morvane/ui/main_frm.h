// Morvane window: the main window. A read-only path field with its caption,
// a browse button beside it, two hint lines and the start button. A path
// reaches the field through the browse dialog or by dropping one file or
// folder on the window; the start button runs the rollback command on it.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <utility>

#include "morvane/ui/controls.h"
#include "morvane/ui/drop_files.h"
#include "morvane/ui/open_dialog.h"
#include "morvane/ui/rollback_command.h"

namespace morvane {

// The failure text the last rollback left: "回滚失败，原因未知" from the start
// of each run, or the engine's text when the file did not parse. Empty
// until the first run.
extern QString ErrorMsg;

class TMainFrm : public QWidget, private RollbackCommandView {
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

  // The start button: the rollback command.
  void SpeedButton1Click(QObject* sender);
  // The browse button: the chosen file's full path goes into the field.
  void SpeedButton2Click(QObject* sender);
  // Runs once every control exists: the window takes dropped files.
  void FormCreate(QObject* sender);
  // Files dropped on the window: the path of a single item goes into the
  // field, whole; a drop of two or more leaves the field as it was.
  void WmDropFiles(const TDropFiles& drop);

  // The rollback the start button runs; RollbackJsonFile unless replaced.
  void SetRollbackRunner(RollbackRunner runner) { runner_ = std::move(runner); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // RollbackCommandView
  QString PathText() const override;
  void SetPathEnabled(bool enabled) override;
  void SetStartEnabled(bool enabled) override;
  void SetBrowseEnabled(bool enabled) override;
  void ShowMsgBox(const QString& text, const QString& caption, int flags) override;

  RollbackRunner runner_;
  bool placed_ = false;
};

// The one main window; null before it is created and after it is gone.
extern TMainFrm* MainFrm;

}  // namespace morvane
