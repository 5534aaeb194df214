// Morvane window: message boxes. Every box the program shows is built here
// from the command's box (text, caption and the flags command/outcomes.h
// names) and run through execMessageBox, so the look of a box (icon,
// buttons, owner, modality) is decided in one place.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

#include "morvane/command/rollback_command.h"

class QWidget;

namespace morvane {

// Codes of the button that closed a box, as the desktop's message box API
// numbers them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdClose = 8;

// A box with the icon the flags name, the caption as its title and the text
// shown as plain text; Yes and No for command::kMbYesNo (No the default with
// command::kMbDefButton2), otherwise one OK button. With an owner the box is
// modal to the owner's window, without one to the whole application.
std::unique_ptr<QMessageBox> buildMessageBox(QWidget* owner, const command::Box& box);

// Runs a box modally and gives the code of the button that closed it.
int execMessageBox(QMessageBox& box);

// Builds and runs a box; gives the closing button's code.
int showMessageBox(QWidget* owner, const command::Box& box);

// Stands in for the user: while set, execMessageBox hands every box to it
// instead of running it, and gives back what it returns. Tests read the box
// this way; the program never sets it.
using MessageBoxInterceptor = std::function<int(QMessageBox&)>;
void setMessageBoxInterceptor(MessageBoxInterceptor interceptor);

// The button code execMessageBox gives for the button a box was closed with.
int buttonCode(QMessageBox::StandardButton button);

}  // namespace morvane
