// Morvane window: the two kinds of control the main window is built from
// besides plain labels.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QToolButton>

namespace morvane {

// A button used with the mouse only: it never takes the keyboard focus.
class TSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TSpeedButton(QWidget* parent);
};

// A line edit with its caption label above it, left-aligned with it and
// 3 pixels above its top edge. The label follows the edit's enabled state.
// The text is not selected when the edit gets the focus.
class TLabeledEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TLabeledEdit(QWidget* parent);

  QLabel* EditLabel() const { return editLabel_; }

  // Places the edit and, above it, its label of the given size.
  void SetBounds(int left, int top, int width, int height, int labelWidth, int labelHeight);

 protected:
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QLabel* editLabel_;
};

}  // namespace morvane
