/*
 * Turns a text, a caption and flag bits into a modal QMessageBox, runs it and reports the closing
 * button as a number. ShowMsgBox is the whole path: it picks the owner, BuildMsgBox reads the
 * flags, ExecMsgBox runs the box and ButtonCode translates the button. One interceptor is shared
 * by the whole process; while set, it receives the finished box in place of the run and its return
 * value becomes the result.
 */
#include "morvane/ui/funcs.h"

#include <QWidget>

#include "morvane/ui/application.h"

namespace morvane {

namespace {

MsgBoxInterceptor& Interceptor() {
  static MsgBoxInterceptor interceptor;
  return interceptor;
}

QMessageBox::Icon IconForFlags(int flags) {
  // The second hex digit alone picks the icon: flags of 0x124 leave 0x20, whatever the other bits
  // say.
  switch (flags & 0xF0) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMsgBox(QWidget* owner, const QString& text,
                                         const QString& caption, int flags) {
  auto box = std::make_unique<QMessageBox>(owner);
  box->setIcon(IconForFlags(flags));
  box->setWindowTitle(caption);
  // Paths and engine messages may hold '<' or '&': never read them as markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  if ((flags & 0x0F) == kMbYesNo) {
    // A question: Escape and the close button answer No, whatever the default.
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton((flags & kMbDefButton2) != 0 ? QMessageBox::No : QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
  }
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

int ButtonCode(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Close:
      return kIdClose;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return kIdCancel;
  }
}

int ExecMsgBox(QMessageBox& box) {
  if (const MsgBoxInterceptor& interceptor = Interceptor()) {
    return interceptor(box);
  }
  box.exec();
  // Null when the box ended without a clicked button; NoButton then reaches ButtonCode's default
  // and comes out as kIdCancel.
  QAbstractButton* clicked = box.clickedButton();
  return ButtonCode(clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton);
}

void SetMsgBoxInterceptor(MsgBoxInterceptor interceptor) {
  Interceptor() = std::move(interceptor);
}

int ShowMsgBox(const QString& text, const QString& caption, int flags) {
  // Without an Application the box has no owner, so BuildMsgBox makes it modal to the whole
  // application.
  QWidget* owner = Application != nullptr ? Application->MainForm() : nullptr;
  auto box = BuildMsgBox(owner, text, caption, flags);
  return ExecMsgBox(*box);
}

}  // namespace morvane
