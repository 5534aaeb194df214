// morvane-cli on Windows: the UTF-16 command line becomes UTF-8 arguments,
// and UTF-8 text goes to a console as UTF-16 (WriteConsoleW), so Chinese
// messages show whatever the console's code page; a redirected stream gets
// the UTF-8 bytes themselves.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console.h"
#include "morvane/utf16.h"

// cmd.exe and PowerShell hand "*.json" on as it is; the C runtime's start-up
// expands it as a POSIX shell would (a pattern that matches nothing stays).
extern "C" {
int _dowildcard = -1;
}

namespace morvane::cli {

namespace {

HANDLE HandleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool Write(Stream stream, std::string_view utf8) {
  HANDLE handle = HandleOf(stream);
  if (utf8.empty()) return true;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(handle)) {
    // Malformed bytes become U+FFFD; 2 GB of text is more than one
    // conversion takes, and no console's to show.
    std::wstring wide;
    try {
      wide = Utf16FromUtf8(utf8);
    } catch (const std::length_error&) {
      return false;
    }
    const wchar_t* data = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      // The console takes bounded pieces; 8 K characters is well within.
      const DWORD piece = static_cast<DWORD>(left < 8192 ? left : 8192);
      DWORD written = 0;
      if (!WriteConsoleW(handle, data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      left -= written;
    }
    return true;
  }
  // A file or a pipe: the bytes go straight through, unbuffered, so each
  // line is out before the next file is started.
  const char* data = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    const DWORD piece = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

bool IsTerminal(Stream stream) { return IsConsole(HandleOf(stream)); }

unsigned ProcessorCount() {
  // Counts the processors of every group, not only the process's own.
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (all > 0) return static_cast<unsigned>(all);
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace morvane::cli

// The wide entry point (linked with -municode): argv comes from the UTF-16
// command line, so no argument is bent to the ANSI code page. A lone
// surrogate (which a command line may hold) becomes U+FFFD.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.push_back(morvane::Utf8FromUtf16(argv[i]));
  return morvane::cli::Main(std::move(args));
}
