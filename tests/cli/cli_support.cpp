// The morvane-cli tests' shared pieces: starting the program with
// posix_spawn, and reading the JSON objects of its --json lines.
#include "cli_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

// Cli runs the program to its end and hands back its exit code and both streams as text;
// JsonRecords cuts such text at line feeds and gives each line a fresh JsonLineReader.
// RunCollisionCase joins the two over a work folder it has emptied, while Tree and PutTreeBack
// take and restore a folder's files around runs. Captured streams lie in dir_, beside work_ and
// not in it, so listings of work_ don't show them, and a later run overwrites them. Trouble is
// reported as a test failure, and the caller still gets a value.
extern char** environ;

namespace morvane::clitest {

std::string Fixture(const char* name) { return ReadBytes(fs::path(MORVANE_FIXTURES) / name); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline cuts at LF only, so the CR of a CR LF end is still there. "a\r\n\n" gives "a" and
    // "", and the final LF adds no further line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Members are initialized in the order the class declares them: scratch_, dir_, work_. Each one
// here is made from the one before, so that order must stay.
CliTest::CliTest() : dir_(scratch_.Path()), work_(dir_ / "work") { fs::create_directories(work_); }

// outToTerminal wins over outToPipe. Standard error goes to a file in every mode, so at most one
// stream has to be drained while the program runs.
RunResult CliTest::Cli(const std::vector<std::string>& args, bool outToPipe, bool outToTerminal) {
  const fs::path outPath = dir_ / "stdout.txt";
  const fs::path errPath = dir_ / "stderr.txt";
  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outToTerminal) {
    // A pseudo-terminal: the program writes to its far end, read here as
    // a pipe's is, until the program has closed it (EIO).
    pipeEnds[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (pipeEnds[0] < 0 || ::grantpt(pipeEnds[0]) != 0 || ::unlockpt(pipeEnds[0]) != 0) {
      ADD_FAILURE() << "no terminal";
      return {};
    }
    posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(pipeEnds[0]), O_RDWR | O_NOCTTY, 0);
    // Only the child opens the terminal's far end. This descriptor merely fills the write end's
    // place, so that the shared close below has something to close.
    pipeEnds[1] = ::open("/dev/null", O_RDONLY);
    outToPipe = true;
  } else if (outToPipe) {
    if (::pipe(pipeEnds) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    // File actions run in the child in the order added: the write end must become descriptor 1
    // before the originals are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Added last, so the opens above still resolve against the test's own folder, while relative
  // arguments are resolved by the program in the work folder.
  posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
  std::vector<std::string> argv_strings = runAs_;
  argv_strings.push_back(program_);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_strings, which must not change or go away before the spawn.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult run;
  // The first string is the file started: the first of runAs_ if that is set, else program_.
  // posix_spawn does not search PATH, so it has to be a path.
  const int spawned =
      posix_spawn(&pid, argv_strings.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end of a pipe, the read below would never see its end.
  if (outToPipe) ::close(pipeEnds[1]);
  if (spawned != 0) {
    if (outToPipe) ::close(pipeEnds[0]);
    ADD_FAILURE() << "cannot start " << MORVANE_CLI;
    return run;
  }
  // Drained before waitpid: a program with more output than the pipe holds would block in its
  // write, and the wait would not return.
  if (outToPipe) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (got > 0)
        run.out.append(buffer, static_cast<std::size_t>(got));
      else if (errno != EINTR)
        break;
    }
    ::close(pipeEnds[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is given as a shell gives it: signal 11 becomes 139.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!outToPipe) run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
  return run;
}

std::vector<std::string> CliTest::WorkEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Reads one object from pos_ onwards and accepts no blanks between tokens. It only views the text,
// which must outlive it.
class JsonLineReader {
 public:
  explicit JsonLineReader(std::string_view text) : text_(text) {}

  std::optional<JsonRecord> Record() {
    JsonRecord record;
    if (!Take('{')) return std::nullopt;
    // A trailing comma is refused: after the comma in {"a":1,} a name must follow, and String
    // finds the brace.
    for (bool first = true; !Peek('}'); first = false) {
      if (!first && !Take(',')) return std::nullopt;
      std::optional<std::string> name = String();
      if (!name || !Take(':')) return std::nullopt;
      // A repeated name is listed here each time, while the maps keep its last value.
      record.order.push_back(*name);
      if (Peek('"')) {
        std::optional<std::string> value = String();
        if (!value) return std::nullopt;
        record.strings[*name] = *value;
      } else if (Peek('[')) {
        Take('[');
        std::vector<std::string> items;
        for (bool firstItem = true; !Peek(']'); firstItem = false) {
          if (!firstItem && !Take(',')) return std::nullopt;
          std::optional<std::string> item = String();
          if (!item) return std::nullopt;
          items.push_back(*item);
        }
        Take(']');
        record.arrays[*name] = items;
      } else {
        // Digits, dots and minus signs only: 1e5 stops after the 1 and fails at the next comma
        // check, and true or null fails at once.
        std::size_t end = pos_;
        while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) ||
                                      text_[end] == '.' || text_[end] == '-')) {
          ++end;
        }
        if (end == pos_) return std::nullopt;
        record.numbers[*name] = std::stod(std::string(text_.substr(pos_, end - pos_)));
        pos_ = end;
      }
    }
    Take('}');
    // Anything after the brace is refused, even the CR of a CR LF end.
    if (pos_ != text_.size()) return std::nullopt;
    return record;
  }

 private:
  // False at the end of the text too, so the loops that wait for a closing bracket leave through a
  // failed Take or String on a cut-off line.
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // Unsigned, since UTF-8 bytes from 0x80 up could be negative as plain char and pass for
      // control characters.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c < 0x20) return std::nullopt;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          const unsigned code =
              static_cast<unsigned>(std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          // The code is written as UTF-8 in one to three bytes: 00e9 gives C3 A9, and 56de gives
          // E5 9B 9E.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return std::nullopt;
      }
    }
    if (!Take('"')) return std::nullopt;
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// A line that cannot be read is left out of the result, so check the count before indexing.
std::vector<JsonRecord> JsonRecords(const std::string& out) {
  std::vector<JsonRecord> records;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::optional<JsonRecord> record =
        JsonLineReader(std::string_view(out).substr(start, end - start)).Record();
    if (!record) {
      ADD_FAILURE() << "not a JSON object: " << out.substr(start, end - start);
      continue;
    }
    records.push_back(*record);
  }
  // start is just past the last LF: for "{}\n{" it is 3 of 4, and the unfinished rest fails. Empty
  // output passes with no records.
  EXPECT_EQ(start, out.size()) << "standard output ends inside a line";
  return records;
}

// Symbolic links are neither listed nor followed, and folders appear only through the files in
// them.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

void PutTreeBack(const fs::path& root, const std::map<std::string, std::string>& tree) {
  // Tree has finished its walk before the first removal, so no folder is changed while being
  // listed. Folders made since stay.
  for (const auto& [name, bytes] : Tree(root)) {
    if (!tree.count(name)) fs::remove(root / name);
  }
  for (const auto& [name, bytes] : tree) WriteBytes(root / name, bytes);
}

void BatchTest::RunCollisionCase(const CollisionCase& c, const std::vector<std::string>& flags) {
  fs::remove_all(work_);
  fs::create_directories(work_);
  for (const auto& [name, bytes] : c.files) Put(name, bytes);
  // Links come after the files; a relative target counts from the folder the link is in.
  for (const auto& [name, target] : c.links) fs::create_directory_symlink(target, At(name));
  std::vector<std::string> args{"--json"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult run = Cli(args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  const auto records = JsonRecords(run.out);
  // The loop below indexes both lists by the same i. On a mismatch this leaves the function, so
  // the files afterwards go unchecked.
  ASSERT_EQ(records.size(), c.outcomes.size()) << run.out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].strings.at("input"), c.outcomes[i].first);
    EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
              c.outcomes[i].second)
        << records[i].strings.at("input") << ": " << records[i].strings.at("message");
  }
  for (const auto& [name, bytes] : c.after) {
    if (bytes.empty()) {
      EXPECT_FALSE(fs::exists(At(name))) << name;
    } else {
      EXPECT_EQ(ReadBytes(At(name)), bytes) << name;
    }
  }
}

}  // namespace morvane::clitest
