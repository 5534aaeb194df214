// Morvane window: the program's start-up and shutdown.
#pragma once

#include <exception>

namespace morvane {

class Application;

// The name of the style the program starts in.
inline constexpr const char* kStartupStyle = "Turquoise Gray";

// Starts the program on an application object: applies the style
// "Turquoise Gray", opens the main window in the application's language and
// the state the launcher asked for, and runs the event loop until the window
// is closed. Gives the process's exit code: 0 once the window is closed, 1
// when an error escapes before the loop runs (shown first by
// showFatalError).
int runMorvane(Application& app);

// The box titled "Application Error" with the error icon, modal to the whole
// application, naming the error's kind and message
// (command::FatalErrorBox).
void showFatalError(std::exception_ptr error);

}  // namespace morvane
