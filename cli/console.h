// morvane-cli: the program's arguments and its two output streams, the only
// places where the command line meets the system. Everything else of the
// program speaks UTF-8; on Windows the arguments come from the UTF-16
// command line and text goes to a console with WriteConsoleW (UTF-8 bytes
// when the stream is redirected).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

enum class Stream { Out, Err };

// Writes UTF-8 text to the stream and flushes it at once, so that a stopped
// run has shown every line it wrote, also into a pipe or a file. False
// when not all of it could be written (a closed pipe, a full disk).
bool Write(Stream stream, std::string_view utf8);

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

// The number of processors to use by default.
unsigned ProcessorCount();

// The program's own entry, on UTF-8 arguments; each platform's main calls it.
int Main(std::vector<std::string> args);

}  // namespace morvane::cli
