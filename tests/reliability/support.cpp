/*
 * Support for the reliability tests: it lists leftover temporary files, runs a body in a forked
 * child under limits, compares long texts and holds the sample skeletons. What the body throws in
 * the child comes back through a pipe as text and is rebuilt as a Raised, so a test can compare it
 * with an expected one. A default Raised means that nothing was thrown; failures of the set-up
 * also return it, but fail the test first.
 */
#include "support.h"

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace morvane::reliability {

namespace fs = std::filesystem;

std::vector<std::string> TemporaryFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the walk instead of throwing, so a folder that cannot be opened gives an empty
  // list.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".morvane-") != std::string::npos)
      names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Child processes under limits are a POSIX matter (fork, setrlimit, setuid);
// the tests that need them are not built for Windows.
namespace {

// A pipe may take only part of the text, so this goes on from where the last write stopped.
void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    p += put;
    left -= static_cast<std::size_t>(put);
  }
}

// Marks a child that could not set itself up.
constexpr int kSetupFailed = 3;

}  // namespace

Raised RaisedInChild(const ChildLimits& limits, const std::function<void()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {};
  }
  // The child leaves by _exit on each path, so it never returns into the test runner it was forked
  // from. Only exceptions are reported: an EXPECT failing in the body does not count in the
  // parent.
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (limits.asNobody) {
      // The user id goes last: once root is given up, the groups can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(kSetupFailed);
    }
    // With SIGXFSZ ignored, a write beyond the limit fails with an error the body can report,
    // instead of killing the child.
    if (limits.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.fileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kSetupFailed);
    }
    std::string report;
    try {
      body();
    } catch (const EMorvaneError& e) {
      report = std::string(e.KindName()) + '\n' + e.what();
    } catch (const std::exception& e) {
      report = std::string("std::exception\n") + e.what();
    }
    WriteAll(pipeFds[1], report);
    ::close(pipeFds[1]);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // Reading ends only when all write ends are closed, the parent's own included. It comes before
  // waitpid because a child with a report larger than the pipe holds would block and never exit.
  std::string report;
  char buf[4096];
  for (;;) {
    ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(buf, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child died, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return {};
  }
  if (WEXITSTATUS(status) == kSetupFailed) {
    ADD_FAILURE() << "the child could not set its limits";
    return {};
  }
  if (report.empty()) return {};
  // Only the first newline separates kind from message, so the message may hold more of them.
  std::size_t newline = report.find('\n');
  return {report.substr(0, newline), report.substr(newline + 1)};
}
#endif

::testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Starts up to 40 bytes before the difference: at byte 100 it shows bytes 60 to 139, at byte 10
  // it starts at 0.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "texts of " << actual.size() << " and " << expected.size() << " bytes differ at byte "
         << at << ":\n  actual:   ..." << actual.substr(from, 80) << "\n  expected: ..."
         << expected.substr(from, 80);
}

const char* const kSmallSkeleton =
    "{\r\n\"skins\": [ { \"name\": \"default\", \"attachments\": { \"a\": {} } } ],\r\n"
    "\"animations\": { \"run\": { \"bones\": { \"hip\": { \"rotate\": [ { \"curve\": 0.25, \"c3\": 0.75 } ] } } } }\r\n"
    "}\r\n";
const char* const kSmallSkeletonRolledBack =
    "{\"animations\":{\"run\":{\"bones\":{\"hip\":{\"rotate\":[{\"time\":0,\"angle\":0,"
    "\"curve\":[0.25,0,0.75,1]}]}}}},\"skins\":{\"default\":{\"a\":{}}}}\r\n";
const char* const kOldOutput = "{\"old\":\"output the user keeps\"}\r\n";

}  // namespace morvane::reliability
