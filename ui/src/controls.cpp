#include "morvane/ui/controls.h"

#include <QEvent>
#include <QFocusEvent>

namespace morvane {

namespace {
constexpr int kLabelSpacing = 3;
}  // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoRaise(false);
}

TLabeledEdit::TLabeledEdit(QWidget* parent)
    : QLineEdit(parent), editLabel_(new QLabel(parent)) {
  editLabel_->setBuddy(this);
  editLabel_->setFocusPolicy(Qt::NoFocus);
  editLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TLabeledEdit::SetBounds(int left, int top, int width, int height, int labelWidth,
                             int labelHeight) {
  setGeometry(left, top, width, height);
  editLabel_->setGeometry(left, top - kLabelSpacing - labelHeight, labelWidth, labelHeight);
}

void TLabeledEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    editLabel_->setEnabled(isEnabled());
  }
}

void TLabeledEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A tab into the edit would select the whole text; the path stays as it is.
  deselect();
}

}  // namespace morvane
