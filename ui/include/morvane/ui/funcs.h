// Morvane window: message boxes. Every box the program shows is built here
// and run through ExecMsgBox, so the look of a box (icon, buttons, owner,
// modality) is decided in one place.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

#include "morvane/command/outcomes.h"

class QWidget;

namespace morvane {

// Style flags of a box, as the desktop's message box API numbers them: the
// command's, and the one icon only this window uses.
using command::kMbDefButton2;
using command::kMbIconError;
using command::kMbIconInformation;
using command::kMbIconQuestion;
using command::kMbOk;
using command::kMbYesNo;
inline constexpr int kMbIconWarning = 0x30;

// Codes of the button that closed a box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdClose = 8;

// A box with one OK button, the icon the flags name (error for 0x10,
// information for 0x40), the caption as its title and the text shown as
// plain text. With an owner the box is modal to the owner's window, without
// one to the whole application.
std::unique_ptr<QMessageBox> BuildMsgBox(QWidget* owner, const QString& text,
                                         const QString& caption, int flags);

// Runs a box modally and gives the code of the button that closed it.
int ExecMsgBox(QMessageBox& box);

// Stands in for the user: while set, ExecMsgBox hands every box to it
// instead of running it, and gives back what it returns. Tests read the box
// this way; the program never sets it.
using MsgBoxInterceptor = std::function<int(QMessageBox&)>;
void SetMsgBoxInterceptor(MsgBoxInterceptor interceptor);

// The button code ExecMsgBox gives for the button a box was closed with.
int ButtonCode(QMessageBox::StandardButton button);

// A box owned by the application's main form (none when there is no
// application object or no main form yet); gives the closing button's code.
int ShowMsgBox(const QString& text, const QString& caption, int flags);

}  // namespace morvane
