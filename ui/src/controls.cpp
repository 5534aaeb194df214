// Morvane window: the speed button and the labelled edit.
#include "morvane/ui/controls.h"

#include <QEvent>
#include <QFocusEvent>

namespace morvane {

namespace {
constexpr int kLabelSpacing = 3;
}  // namespace

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoRaise(false);
}

LabeledEdit::LabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
  label_->setBuddy(this);
  label_->setFocusPolicy(Qt::NoFocus);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void LabeledEdit::setBounds(const QRect& edit, const QSize& label) {
  setGeometry(edit);
  label_->setGeometry(edit.left(), edit.top() - kLabelSpacing - label.height(), label.width(),
                      label.height());
}

void LabeledEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    label_->setEnabled(isEnabled());
  }
}

void LabeledEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A tab into the edit would select the whole text; the path stays as it is.
  deselect();
}

}  // namespace morvane
