// Morvane window: the two kinds of control the main window is built from
// besides plain labels and radio buttons.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace morvane {

// A button used with the mouse only: it never takes the keyboard focus.
class SpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SpeedButton(QWidget* parent);
};

// A line edit with its caption label above it, left-aligned with it and
// 3 pixels above its top edge. The label follows the edit's enabled state.
// The text is not selected when the edit gets the focus.
class LabeledEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit LabeledEdit(QWidget* parent);

  QLabel* label() const { return label_; }

  // Places the edit and, above it, its label of the given size.
  void setBounds(const QRect& edit, const QSize& label);

 protected:
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QLabel* label_;
};

}  // namespace morvane
