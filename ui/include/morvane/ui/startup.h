// Morvane window: the program's start-up and shutdown.
#pragma once

#include <exception>

#include <QString>

namespace morvane {

class TApplication;

// The name of the style the program starts in.
inline constexpr const char* kStartupStyle = "Turquoise Gray";

// Starts the program on an application object: initialises it, lets the main
// window own the taskbar entry, applies the style "Turquoise Gray", creates
// the main window and runs the event loop until the window is closed. Gives
// the process's exit code: 0 once the window is closed, 1 when an error
// escapes before the loop runs (shown first by ShowFatalError).
int MorvaneMain(TApplication& app);

// The text of the fatal box for an error that escaped before the loop ran:
// its kind and its message.
QString FatalErrorText(std::exception_ptr error);

// A box titled "Application Error" with the error icon, modal to the whole
// application, naming the error's kind and message.
void ShowFatalError(std::exception_ptr error);

}  // namespace morvane
