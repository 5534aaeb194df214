// morvane-cli on POSIX systems: arguments arrive as UTF-8 bytes and text
// goes straight to file descriptors 1 and 2, unbuffered, so every line is
// out as soon as it is written, also into a pipe or a file.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console.h"

namespace morvane::cli {

namespace {
int Descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

bool Write(Stream stream, std::string_view utf8) {
  const int fd = Descriptor(stream);
  while (!utf8.empty()) {
    const ssize_t written = ::write(fd, utf8.data(), utf8.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // a closed stream: the run goes on, as with a full one
    }
    utf8.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

unsigned ProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace morvane::cli

int main(int argc, char** argv) {
  // Under a file-size limit a write fails with an error instead of a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return morvane::cli::Main(std::move(args));
}
