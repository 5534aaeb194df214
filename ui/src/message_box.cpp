// Morvane window: message boxes built from the command's boxes.
#include "morvane/ui/message_box.h"

#include <QWidget>

namespace morvane {

namespace {

// A function-local static, so every call shares one hook; it starts empty, which execMessageBox
// takes as the order to show the real box.
MessageBoxInterceptor& interceptor() {
  static MessageBoxInterceptor interceptor;
  return interceptor;
}

QMessageBox::Icon iconForFlags(int flags) {
  // The icon is one value held in the second hex digit, not a set of separate bits, so the digit
  // is masked out and compared whole.
  switch (flags & 0xF0) {
    case command::kMbIconError: return QMessageBox::Critical;
    case command::kMbIconQuestion: return QMessageBox::Question;
    case command::kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> buildMessageBox(QWidget* owner, const command::Box& shown) {
  auto box = std::make_unique<QMessageBox>(owner);
  box->setIcon(iconForFlags(shown.flags));
  box->setWindowTitle(QString::fromStdString(shown.caption));
  // Paths and engine messages may hold '<' or '&': never read them as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(shown.text));
  if ((shown.flags & 0x0F) == command::kMbYesNo) {
    // A question: Escape and the close button answer No, whatever the default.
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // The flag moves only the default: with it Enter answers No, without it Enter answers Yes.
    box->setDefaultButton((shown.flags & command::kMbDefButton2) != 0 ? QMessageBox::No
                                                                      : QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
  }
  // With an owner only that window is blocked; without one there is no window to tie the box to,
  // so the whole application waits.
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

int buttonCode(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return kIdOk;
    case QMessageBox::Close: return kIdClose;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return kIdCancel;
  }
}

int execMessageBox(QMessageBox& box) {
  // A set hook receives the finished box before it is shown, and its return value goes back
  // unchanged as the answer.
  if (const MessageBoxInterceptor& intercept = interceptor()) {
    return intercept(box);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // A box that ends with no clicked button gives NoButton, which buttonCode turns into kIdCancel.
  return buttonCode(clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton);
}

int showMessageBox(QWidget* owner, const command::Box& box) {
  auto built = buildMessageBox(owner, box);
  return execMessageBox(*built);
}

// Replaces the hook for all later boxes; an empty one brings the real boxes back.
void setMessageBoxInterceptor(MessageBoxInterceptor intercept) {
  interceptor() = std::move(intercept);
}

}  // namespace morvane
