// morvane-cli end to end: the program is run as a user would run it, in a
// scratch folder, and judged by its exit code, its output lines and the files
// it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <map>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Runs the built program as a child process on files made in a temporary folder and compares its
// exit code, its two streams and the files left behind with stated expectations. A test typically
// writes inputs below work_, calls Cli, which returns when the child has ended, and checks the
// RunResult. With --json, JsonRecords turns standard output into records that table rows are
// matched against in order. Cli also reads runAs_ and program_, so a test that needs another user
// or a wrapper sets them before the call. Where rows bring their own files under repeated names,
// the loop empties work_ before each row.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// These texts are compared with what the program prints, byte for byte or as a part of a line, so
// a change of wording in the program has to be made here as well.
constexpr const char* kUnknownFailure = "回滚失败，原因未知";
constexpr const char* kParseFailed = "回滚失败，解析JSON文件错误，请确认是否包含中文";
constexpr const char* kChooseFileFirst = "请先选择需要回滚的文件";
constexpr const char* kOnlyJsonFiles = "目前只支持JSON和atlas文件回滚";
constexpr const char* kSkinListWarning =
    "3.7 has no bone or constraint lists in skins (1 skin): ignored";
constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives a marker text and no failure of its own. The comparison in
  // the test then fails and its message shows the path that was missing.
  if (!in) return "<missing " + path.string() + ">";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns from this helper alone. The test is marked as failed but carries on after
  // the call.
  ASSERT_TRUE(out.good()) << path;
}

std::string Fixture(const char* name) { return ReadBytes(fs::path(MORVANE_FIXTURES) / name); }

// Splits at LF and drops one CR before it, so "a\r\nb\n" gives "a" and "b". A final line end adds
// no empty line, an empty line in the middle is kept, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct RunResult {
  // Stays -1 when the child could not be started, a value outside the 0 to 255 that an exit status
  // can have.
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const { return Lines(out); }
  std::vector<std::string> ErrLines() const { return Lines(err); }
};

// Gives a test its own folder, dir_, with work_ inside it as the program's current folder. The
// caught streams lie in dir_ itself, so WorkEntries and Tree(work_) do not see them among the
// program's files.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    // The random number keeps apart the tests of one process, and the process id helps to keep
    // apart test programs that run at the same time on the same temporary folder.
    dir_ = fs::temp_directory_path() / ("morvane-cli-test-" + std::to_string(seed()) + "-" +
                                        std::to_string(::getpid()));
    fs::create_directories(dir_ / "work");
    work_ = dir_ / "work";
  }
  void TearDown() override {
    std::error_code ec;
    // Some tests take rights away from files and folders. The owner's rights are added to an entry
    // before the iterator moves on and steps into it, so that the folder can be listed and emptied
    // by remove_all. Errors go to ec and do not fail the test.
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  // Runs the program with the arguments in the work folder, standard input
  // empty, the two streams caught in files outside the work folder (or
  // standard output in a pipe).
  RunResult Cli(const std::vector<std::string>& args, bool outToPipe = false) {
    const fs::path outPath = dir_ / "stdout.txt";
    const fs::path errPath = dir_ / "stderr.txt";
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a program that tried to read it would meet end of
    // file at once and could not hang the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outToPipe) {
      if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
      }
      // The child carries out the actions in this order. The write end has to be duplicated onto
      // descriptor 1 before both pipe descriptors are closed, or there would be nothing left to
      // duplicate.
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
      posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child opens the stream files before the launcher in runAs_ is executed, so they are
    // opened with the test's own rights even when the program then runs as another user.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The child alone changes folder; the test process keeps its own, which is why the tests reach
    // files through At and full paths while the program may be given short names.
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
    // The command line is the launcher with its options, then the program, then the test's
    // arguments. With an empty runAs_ the program itself comes first.
    std::vector<std::string> argv_strings = runAs_;
    argv_strings.push_back(program_);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argv_strings, so that vector has to stay unchanged until posix_spawn
    // returns. The null pointer added below ends the list as exec requires.
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult run;
    // posix_spawn does not search PATH, so the first string has to be a path to the executable;
    // this is why the launchers are written as /usr/bin/setpriv and /usr/bin/env.
    const int spawned =
        posix_spawn(&pid, argv_strings.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before it reads. As long as any process holds one open,
    // read does not report end of file.
    if (outToPipe) ::close(pipeEnds[1]);
    if (spawned != 0) {
      if (outToPipe) ::close(pipeEnds[0]);
      ADD_FAILURE() << "cannot start " << MORVANE_CLI;
      return run;
    }
    if (outToPipe) {
      char buffer[4096];
      // Reading goes on to end of file before waitpid is called, since a child facing a full pipe
      // would block and never exit. A read interrupted by a signal is tried again; another error
      // ends the loop with what has arrived.
      for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) run.out.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
      }
      ::close(pipeEnds[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit by signal is folded into one number as shells do: signal 11 gives 128 + 11 = 139. A
    // crash therefore fails a check for 0, 1 or 2 and still shows which signal it was.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!outToPipe) run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    return run;
  }

  std::string At(const std::string& name) const { return (work_ / name).string(); }
  // Lists the direct entries of work_, folders included, by name. A directory iterator promises no
  // order, so the names are sorted to make them comparable with a written list.
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path work_;
  // A program the CLI is started through (setpriv, to run as another user).
  std::vector<std::string> runAs_;
  // The program run: the build's, or a copy another user may reach.
  std::string program_ = MORVANE_CLI;
};

TEST_F(CliTest, RollsBackBesideTheInput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // The output name comes from the input: 37 for the target goes before the extension, so
  // hero.json gives hero37.json in the same folder.
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The fixture has a skin with a bone list, which 3.7 cannot hold.
  EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
  // A single input that is written gives one line on standard output and no summary on standard
  // error, which the exact comparison above also shows.
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero.json"))) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero37.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
  // The input is read again after the run to make sure that the rollback left it alone.
  EXPECT_EQ(ReadBytes(At("hero.json")), Fixture("hero.json"));
  // The whole listing is compared, so a temporary file left in the folder would fail the test too.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, RelativeInputIsTakenFromTheWorkingFolder) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  const RunResult run = Cli({"hero.json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "hero37.json")) << run.out;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

TEST_F(CliTest, OutputOptionNamesTheOutput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // The folder is made beforehand because -o does not create one; a missing folder is an error
  // that other tests here check.
  fs::create_directory(work_ / "out");
  const RunResult run = Cli({"-o", At("out/rolled.json"), At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("out/rolled.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("out/rolled.json")), Fixture("hero.expected.json"));
  // With -o the derived name must not be used in addition.
  EXPECT_FALSE(fs::exists(At("hero37.json")));
}

TEST_F(CliTest, SeveralInputsEachGetTheirOwnOutput) {
  WriteBytes(At("a.json"), "{\"skins\":[{\"name\":\"a\"}]}");
  WriteBytes(At("B.JSON"), "{\"b\":1}\n");
  WriteBytes(At("c.Json"), Fixture("already37.json"));
  // The skipped input's line is expected because of -v. Without it, as the tests of repeated runs
  // show, skipped inputs of a longer run appear in the summary's count alone.
  const RunResult run = Cli({"-v", At("a.json"), At("B.JSON"), At("c.Json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "morvane-cli: 2 written, 1 skipped, 0 failed\n");
  const auto lines = run.OutLines();
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(ReadBytes(At("a37.json")), "{\"skins\":{\"a\":{}}}\r\n");
  // The suffix goes in before the extension and the extension keeps its letter case, so B.JSON
  // gives B37.JSON. The single LF at the end of the input comes out as one CR LF.
  EXPECT_EQ(ReadBytes(At("B37.JSON")), "{\"b\":1}\r\n");
  // A file that states 3.7 needs no rollback: skipped, nothing written.
  EXPECT_EQ(lines[2].rfind(At("c.Json") + ": skipped: ", 0), 0u) << lines[2];
  EXPECT_FALSE(fs::exists(At("c37.Json")));
}

TEST_F(CliTest, OutputNameKeepsEverythingBeforeTheFinalExtension) {
  // Only the last extension is split off: hero.json.json is "hero.json" plus ".json" and gives
  // hero.json37.json. A space or a non-ASCII letter before the dot is kept, and a dot in a
  // folder's name plays no part.
  const std::pair<std::string, std::string> cases[] = {
      {"hero.json.json", "hero.json37.json"},
      {"hero .json", "hero 37.json"},
      {"\xE8\x8B\xB1\xE9\x9B\x84 v2.json", "\xE8\x8B\xB1\xE9\x9B\x84 v237.json"},
      {"a.json/hero.json", "a.json/hero37.json"},
  };
  fs::create_directory(work_ / "a.json");
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    WriteBytes(At(input), "{\"x\":[1]}");
    const RunResult run = Cli({At(input)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(At(output)), "{\"x\":[1]}\r\n");
  }
}

// One row of the failure table. The argument is turned into a full path below work_, and message
// has to occur somewhere in the one line printed, so a row need not repeat the path before it.
struct FailureCase {
  const char* what;
  const char* input;        // the argument, relative to the work folder
  std::string bytes;        // written to the input file unless empty
  std::string message;
};

TEST_F(CliTest, FailuresSayWhyAndWriteNothing) {
  // The rows cover the steps at which a rollback can stop: opening the file, its extension, its
  // encoding, its JSON syntax, and values of a kind or size that the conversion cannot use. The
  // number 1e19 lies above 9223372036854775807, the largest signed 64-bit integer.
  const FailureCase cases[] = {
      {"missing input", "missing.json", "", kUnknownFailure},
      {"text extension", "hero.txt", "{}", kOnlyJsonFiles},
      {"no extension", "hero", "{}", kOnlyJsonFiles},
      {"json5 extension", "hero.json5", "{}", kOnlyJsonFiles},
      {"dot only in a folder name", "dir.json/hero", "{}", kOnlyJsonFiles},
      {"empty file", "empty.json", "", kParseFailed},
      {"root number", "number.json", "42\n", kParseFailed},
      {"broken JSON", "broken.json", "{\"a\":1,}", kParseFailed},
      {"root array", "array.json", "[{\"skins\":[]}]", "Invalid class typecast"},
      {"skin without name", "skin.json", "{\"skins\":[{\"attachments\":{}}]}",
       "Value 'name' not found"},
      {"not UTF-8", "legacy.json", "{\"\xD6\xD0\":1}", kEncodingMessage},
      {"bad control point", "point.json",
       "{\"animations\":{\"a\":{\"rotate\":[{\"curve\":0.5,\"c2\":\"abc\"}]}}}",
       "'abc' is not a valid floating point value"},
      {"curve beyond 64 bits", "curve.json",
       "{\"animations\":{\"a\":{\"rotate\":[{\"curve\":1e19}]}}}",
       "Invalid floating point operation"},
  };
  // Needed by the row whose input is dir.json/hero: the folder has the extension, the file in it
  // has none.
  fs::create_directory(work_ / "dir.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = At(c.input);
    // Empty bytes normally mean that the file is not made, as for the missing input. The row
    // "empty file" needs a file of zero bytes and is picked by its title, so renaming that row
    // would turn it into a second missing input.
    if (!c.bytes.empty() || std::string(c.what) == "empty file") {
      WriteBytes(input, c.bytes);
    }
    // Taken after the input is written, so that any entry the failed run adds shows up in the
    // comparison at the end. Files of earlier rows are still there and are part of both lists.
    const auto before = WorkEntries();
    const RunResult run = Cli({input});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = run.ErrLines();
    // One failed input gives one line; the summary line appears when a run has more than one
    // input.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(Contains(lines[0], c.message)) << lines[0];
    EXPECT_EQ(WorkEntries(), before);
  }
}

TEST_F(CliTest, EmptyOrBlankInputAsksForAFile) {
  // An argument of nothing but spaces or tabs is handled like an empty one: the message asks for a
  // file, and none is looked up under that name.
  for (const char* input : {"", "   ", "\t"}) {
    SCOPED_TRACE(std::string("\"") + input + "\"");
    const RunResult run = Cli({input});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(Contains(lines[0], kChooseFileFirst)) << lines[0];
    EXPECT_TRUE(WorkEntries().empty());
  }
}

TEST_F(CliTest, EarlierOutputOfAMissingInputIsNoSuccess) {
  // The file at the output path exists before the run. A check that merely looked for an output
  // afterwards would take it for a success, so the exit code and the untouched bytes are tested.
  WriteBytes(At("hero37.json"), "earlier");
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, kUnknownFailure)) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
}

TEST_F(CliTest, FailureLeavesAnEarlierOutputAsItWas) {
  // The root array passes the JSON reader and fails in the conversion, so the run stops at a later
  // point than for a missing file and still must not have touched the output.
  WriteBytes(At("hero.json"), "[1]");
  WriteBytes(At("hero37.json"), "earlier");
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "Invalid class typecast")) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsReported) {
  WriteBytes(At("hero.json"), "{}");
  const RunResult missing = Cli({"-o", At("nowhere/out.json"), At("hero.json")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(Contains(missing.err, "Cannot create file \"" + At("nowhere/out.json") +
                                        "\". The folder \"" + At("nowhere") + "\" does not exist"))
      << missing.err;

  // An earlier rollback's output, made read-only since.
  WriteBytes(At("hero37.json"), "{\"earlier\":1}\r\n");
  ::chmod(At("hero37.json").c_str(), 0444);
  // The content is of the kind that counts as a rollback's output, so the program is willing to
  // replace it and the message under test is the one about rights, not the refusal that asks for
  // --force.
  const RunResult readOnly = Cli({At("hero.json")});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_TRUE(Contains(readOnly.err,
                       "Cannot create file \"" + At("hero37.json") + "\". Permission denied"))
      << readOnly.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "{\"earlier\":1}\r\n");
  // A write that fails must leave no partly written or temporary file beside the old output.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, OneFailureDoesNotStopTheOthers) {
  WriteBytes(At("good.json"), "{\"a\":1}");
  WriteBytes(At("bad.json"), "{\"skins\":[{}]}");
  WriteBytes(At("later.json"), "{\"b\":2}");
  // The good inputs stand first and last, with two kinds of failure between them, so later.json
  // shows that the run went on after both.
  const RunResult run =
      Cli({At("good.json"), At("missing.json"), At("bad.json"), At("later.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines().size(), 2u) << run.out;
  const auto errors = run.ErrLines();
  // Two failed inputs and the summary make three lines. The counts add up to the four inputs: 2
  // written, 0 skipped, 2 failed.
  ASSERT_EQ(errors.size(), 3u) << run.err;
  EXPECT_TRUE(Contains(errors[0], kUnknownFailure)) << errors[0];
  EXPECT_TRUE(Contains(errors[1], "Value 'name' not found")) << errors[1];
  EXPECT_EQ(errors[2], "morvane-cli: 2 written, 0 skipped, 2 failed");
  EXPECT_EQ(ReadBytes(At("good37.json")), "{\"a\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("later37.json")), "{\"b\":2}\r\n");
  EXPECT_FALSE(fs::exists(At("bad37.json")));
  EXPECT_FALSE(fs::exists(At("missing37.json")));
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndWriteNothing) {
  WriteBytes(At("a.json"), "{}");
  WriteBytes(At("b.json"), "{}");
  // In order: no argument, -o with two inputs, -o without an input, -o without its value, an
  // unknown option, a target that is not offered, and --to followed by a path where its value
  // belongs. The last row is a pair of options that exclude each other.
  const std::vector<std::string> cases[] = {
      {},
      {"-o", At("out.json"), At("a.json"), At("b.json")},
      {"-o", At("out.json")},
      {At("a.json"), "-o"},
      {"--no-such-option", At("a.json")},
      {"--to", "3.9", At("a.json")},
      {"--to", At("a.json")},
      // --relabel states 3.7.94, which a 3.8 output must not.
      {"--to", "3.8", "--relabel", At("a.json")},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const RunResult run = Cli(args);
    // Code 2 is kept for a command line that cannot be run, code 1 for runs in which an input
    // failed.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(run.err.empty());
    // Both inputs are present and valid, so a program that began work before it had checked the
    // options would leave an a37.json or out.json here.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"a.json", "b.json"}));
  }
}

TEST_F(CliTest, HelpAndVersion) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const RunResult run = Cli({option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_TRUE(WorkEntries().empty());
  }
  // Names the options and the file type that the help must mention; the rest of its wording is
  // free.
  const std::string help = Cli({"--help"}).out;
  for (const char* named : {"-o", "--to", "--relabel", ".atlas"})
    EXPECT_TRUE(Contains(help, named)) << "the help names " << named;
}

// Our own output named as an input is skipped, not rolled back to a
// X3737.json; named alone, its line says so.
TEST_F(CliTest, OurOwnOutputIsSkippedNotRolledBackAgain) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // ASSERT ends the test when the first run fails, since the second run needs the file that this
  // one writes.
  ASSERT_EQ(Cli({At("hero.json")}).exitCode, 0);
  const RunResult again = Cli({At("hero37.json")});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out,
            At("hero37.json") +
                ": skipped: 该文件是之前回滚写出的文件，无需回滚 (already a rollback output)\n");
  EXPECT_EQ(again.err, "");
  // A second rollback would have added hero3737.json, the suffix put on once more.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

// The usage the zip's README shows, run twice: the second run writes the
// same files, refuses nothing and ends with 0.
TEST_F(CliTest, RunningTwiceOverTheSameFilesChangesNothing) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  WriteBytes(At("hero-pro.json"), Fixture("warnings38.json"));
  const RunResult first = Cli({At("hero-pro.json"), At("hero.json")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto entries = WorkEntries();
  // The two outputs are joined in one string, to be compared in a single step below. The order of
  // the two reads has to be the same in both places.
  const std::string outputs = ReadBytes(At("hero37.json")) + ReadBytes(At("hero-pro37.json"));
  // The argument list is what a shell makes of *.json after the first run: the outputs stand among
  // the inputs. Both must be skipped, while the originals are converted again over them.
  const RunResult second =
      Cli({At("hero-pro.json"), At("hero-pro37.json"), At("hero.json"), At("hero37.json")});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(WorkEntries(), entries);
  EXPECT_EQ(ReadBytes(At("hero37.json")) + ReadBytes(At("hero-pro37.json")), outputs);
  // Only the written files have lines; the summary counts the rest.
  EXPECT_EQ(second.OutLines(),
            (std::vector<std::string>{At("hero-pro.json") + " -> " + At("hero-pro37.json"),
                                      At("hero.json") + " -> " + At("hero37.json")}));
  // Searched for as a part because the warnings of the two inputs come before it on the same
  // stream.
  EXPECT_TRUE(Contains(second.err, "morvane-cli: 2 written, 2 skipped, 0 failed\n")) << second.err;
}

// An existing output that no rollback wrote, such as a real export saved as
// lvl137.json beside lvl1.json, is refused without --force and replaced with.
TEST_F(CliTest, AFileNoRollbackWroteIsReplacedOnlyWithForce) {
  // The names collide by plain joining: lvl1 plus the suffix 37 gives lvl137.json, which is also
  // the natural name of level 137.
  WriteBytes(At("lvl1.json"), Fixture("hero.json"));
  WriteBytes(At("lvl137.json"), Fixture("lvl137.json"));
  const RunResult kept = Cli({At("lvl1.json")});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err,
            At("lvl1.json") + ": 回滚失败，输出文件已存在，且不是回滚写出的文件：" +
                At("lvl137.json") +
                " (output exists and was not written by a rollback: " + At("lvl137.json") +
                "; replace it with --force, or write elsewhere with -o or -d)\n");
  EXPECT_EQ(ReadBytes(At("lvl137.json")), Fixture("lvl137.json"));
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"lvl1.json", "lvl137.json"}));

  // The same files and input again: --force is the one difference, so it alone accounts for the
  // replacement.
  const RunResult forced = Cli({"--force", At("lvl1.json")});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadBytes(At("lvl137.json")), Fixture("hero.expected.json"));
}

TEST_F(CliTest, InputWithMarkAndOtherLineEnds) {
  std::string input = Fixture("hero.json");
  // Starts the text with the UTF-8 byte order mark, EF BB BF; the loop then turns each LF into CR
  // LF. The output has to equal the one from the plain file, so neither mark nor line ends may
  // show in it.
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : input) {
    if (c == '\n') {
      crlf += "\r\n";
    } else {
      crlf += c;
    }
  }
  WriteBytes(At("hero.json"), crlf);
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

// -o - puts the output file itself on standard output, for pipelines;
// warnings and failures stay on standard error.
TEST_F(CliTest, DashOutputWritesToStandardOutput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // A regular file can be repositioned and a pipe cannot, so writing the output to standard output
  // is tried on both.
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "into a pipe" : "into a file");
    const RunResult run = Cli({"-o", "-", At("hero.json")}, pipe);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Compared as bytes: no "input -> output" line may be mixed into the data on standard output.
    EXPECT_EQ(run.out, Fixture("hero.expected.json"));
    EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
    // With - for the output no file is made in the work folder, not even one with a short life
    // that stays behind.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json"}));
  }
  WriteBytes(At("bad.json"), "{\"a\":");
  const RunResult bad = Cli({"-o", "-", At("bad.json")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(Contains(bad.err, kParseFailed)) << bad.err;
  // Our own output gives nothing to standard output either.
  WriteBytes(At("hero37.json"), Fixture("hero.expected.json"));
  // A skipped input normally has its line on standard output. Here that stream is reserved for the
  // file's content, so the notice has to come on standard error.
  const RunResult ours = Cli({"-o", "-", At("hero37.json")});
  EXPECT_EQ(ours.exitCode, 0);
  EXPECT_EQ(ours.out, "");
  EXPECT_TRUE(Contains(ours.err, "already a rollback output")) << ours.err;
  // JSON lines and the file cannot share standard output.
  const RunResult json = Cli({"--json", "-o", "-", At("hero.json")});
  // The pair of options is turned down as a usage error before the input is converted.
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_EQ(json.out, "");
}

// Where an output cannot go, the message says why plainly: a folder -o
// names that is not there, a -d folder that cannot be made (no permission,
// a file in the way).
TEST_F(CliTest, OutputFoldersThatCannotBeUsedSayWhy) {
  WriteBytes(At("hero.json"), "{}");
  // The names are given relative to the work folder. The line starts with the input as it was
  // typed, while the message spells out the full path of the output and of the missing folder.
  const RunResult missing = Cli({"-o", "nowhere/out.json", "hero.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "hero.json: Cannot create file \"" + At("nowhere/out.json") +
                             "\". The folder \"" + At("nowhere") +
                             "\" does not exist (cannot create output)\n");

  // A regular file stands where the parent folder of the output should be, so the folder out
  // cannot be made below it. The system's own text after the path is left open.
  WriteBytes(At("blocker"), "a file");
  const RunResult blocked = Cli({"-d", "blocker/out", "hero.json"});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_TRUE(
      Contains(blocked.err, "hero.json: Cannot create file \"" + At("blocker/out") + "\". "))
      << blocked.err;

  // As root every folder is writable: the run then takes another user's part.
  if (::geteuid() == 0) {
    // The checks above have already run when the test is skipped here; only the part about denied
    // rights is left out.
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    // setpriv changes the user and group ids and drops the extra groups before it executes the
    // program, so that none of root's memberships can still grant access.
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  fs::create_directory(At("locked"));
  // Takes the right to write from the folder's owner, which is what stops the program when the
  // tests do not run as root. TearDown gives the right back so that the folder can be removed.
  fs::permissions(At("locked"), fs::perms::owner_write, fs::perm_options::remove);
  // The other user has to be able to pass through both folders and read the input, or the run
  // would fail for a reason other than the locked folder.
  fs::permissions(work_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const RunResult denied = Cli({"-d", "locked/out", "hero.json"});
  runAs_.clear();
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_EQ(denied.err, "hero.json: Cannot create file \"" + At("locked/out") +
                            "\". Permission denied (cannot create output)\n");
  EXPECT_FALSE(fs::exists(At("locked/out")));
}

// A folder below that cannot be listed is told as the engine tells a file it
// cannot open: the full path and the system's text, and the others still run.
TEST_F(CliTest, FolderThatCannotBeListedSaysWhyLikeTheEngine) {
  // Three entries go below art: a valid skeleton, a file that cannot be read and a folder that
  // cannot be listed. The run must report the last two and still convert the first.
  fs::create_directories(work_ / "art" / "locked");
  WriteBytes(At("art/hero.json"), Fixture("hero.json"));
  // The engine's own words for the same failure, on a file it cannot read.
  WriteBytes(At("art/secret.json"), "{}");
  // With replace the mode becomes exactly this one, so the right to read is gone for everybody,
  // the owner included.
  fs::permissions(At("art/secret.json"), fs::perms::owner_write, fs::perm_options::replace);
  // As root every folder is readable: the run then takes another user's part.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // The program writes hero37.json into this folder and may be running as the other user, who
  // therefore needs to write here as well.
  fs::permissions(work_ / "art", fs::perms::all, fs::perm_options::add);
  fs::permissions(work_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
  // Write and execute without read: the folder can be entered but not listed, so the failure comes
  // from listing it and not from reaching it.
  fs::permissions(At("art/locked"),
                  fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_write |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  const RunResult run = Cli({"-r", "art"});
  runAs_.clear();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "art/locked: Cannot open file \"" + At("art/locked") +
                                    "\". Permission denied (cannot open input)\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "art/secret.json: Cannot open file \"" + At("art/secret.json") +
                                    "\". Permission denied (cannot open input)\n"))
      << run.err;
  // The two failures above must not have kept the good file from being written.
  EXPECT_TRUE(fs::exists(At("art/hero37.json")));
}

// An encoding error says where the first bad byte stands.
TEST_F(CliTest, EncodingErrorsNameTheFirstBadByte) {
  // The offset counts bytes from 0: the brace with CR LF takes 0 to 2, and two spaces, the quoted
  // name, a colon, a space and a quote take 3 to 13. D6 is thus at 14. It opens a two-byte
  // sequence, but D0 cannot continue one.
  WriteBytes(At("legacy.json"), "{\r\n  \"name\": \"\xD6\xD0\xCE\xC4\"\r\n}\r\n");
  const RunResult run = Cli({"legacy.json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "legacy.json: "s + kEncodingMessage +
                         " (not UTF-8: the first bad byte is at offset 14, line 2)\n");
}

// ---- Batches: the plan, folders, parallel runs and --json ----

// A JSON object as --json writes it: strings, numbers and arrays of strings.
struct JsonRecord {
  // A member goes into one of the three maps by the kind of its value. Tests read them with at(),
  // which throws when a member is absent or of another kind, and so fails the test.
  std::map<std::string, std::string> strings;
  std::map<std::string, double> numbers;
  std::map<std::string, std::vector<std::string>> arrays;
  std::vector<std::string> order;  // member names as they came
};

// Reads one line of output from left to right with a single position and no backing up. It is
// stricter than JSON allows, because it checks the form the program writes: white space between
// tokens, nested objects, true, false and null are turned down.
class JsonLineReader {
 public:
  explicit JsonLineReader(std::string_view text) : text_(text) {}

  // Gives nullopt at the first thing out of place, and no partial record. For {"a":1,"b":["x"]} it
  // fills numbers["a"] with 1 and arrays["b"] with one item, and order holds a, b. An empty object
  // gives an empty record.
  std::optional<JsonRecord> Record() {
    JsonRecord record;
    if (!Take('{')) return std::nullopt;
    // The closing brace is looked for before a comma is taken, so {"a":1,} fails: after the comma
    // a name has to follow. At the end of the text Peek is false, and the next Take or String call
    // stops the loop.
    for (bool first = true; !Peek('}'); first = false) {
      if (!first && !Take(',')) return std::nullopt;
      std::optional<std::string> name = String();
      if (!name || !Take(':')) return std::nullopt;
      // The names are also kept in a list because the maps sort them, and a test checks the order
      // in which the members were printed. A name that came twice would be listed twice but have
      // one value in its map.
      record.order.push_back(*name);
      if (Peek('"')) {
        std::optional<std::string> value = String();
        if (!value) return std::nullopt;
        record.strings[*name] = *value;
      } else if (Peek('[')) {
        Take('[');
        std::vector<std::string> items;
        // The same pattern as for members: a comma is required between items and not allowed
        // before the closing bracket. An item that is not a string fails the whole line.
        for (bool firstItem = true; !Peek(']'); firstItem = false) {
          if (!firstItem && !Take(',')) return std::nullopt;
          std::optional<std::string> item = String();
          if (!item) return std::nullopt;
          items.push_back(*item);
        }
        Take(']');
        record.arrays[*name] = items;
      } else {
        std::size_t end = pos_;
        // Takes the longest run of digits, dots and minus signs. An exponent is not covered: in
        // 1e5 the number ends after 1, and the e is then turned down where a comma or brace should
        // be.
        while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) ||
                                      text_[end] == '.' || text_[end] == '-')) {
          ++end;
        }
        // No character taken means the value is of a kind this reader does not know, such as true
        // or {.
        if (end == pos_) return std::nullopt;
        record.numbers[*name] = std::stod(std::string(text_.substr(pos_, end - pos_)));
        pos_ = end;
      }
    }
    Take('}');
    // Anything behind the closing brace, even a space, makes the line invalid.
    if (pos_ != text_.size()) return std::nullopt;
    return record;
  }

 private:
  // False at the end of the text as well, so callers can test for a character without checking the
  // length first.
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  // Steps over the character if it is the next one; on a mismatch the position stays where it was.
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  // Expects the opening quote at the current position and returns the text with its escapes
  // resolved. A missing closing quote, a raw control character or an unknown escape gives nullopt.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // Made unsigned because the bytes of UTF-8 letters lie from 0x80 up. As a signed char they
      // would be negative and be caught by the check for control characters.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c < 0x20) return std::nullopt;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash as the last character has nothing to escape.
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
          // Four digits have to be left in the text, since substr would quietly return fewer.
          if (pos_ + 4 > text_.size()) return std::nullopt;
          const unsigned code = static_cast<unsigned>(std::stoul(std::string(text_.substr(pos_, 4)), nullptr, 16));
          pos_ += 4;
          // The number is written as UTF-8, to be comparable with names that came as plain bytes.
          // 0x09 stays one byte. 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            // From 0x800 up three bytes share the 16 bits as 4, 6 and 6. 0x56DE gives 0xE0 | 5 =
            // E5, 0x80 | 0x1B = 9B and 0x80 | 0x1E = 9E.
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

// Returns one record for each valid line. An invalid one fails the test and is left out, so the
// count that callers compare will differ as well.
std::vector<JsonRecord> JsonRecords(const std::string& out) {
  std::vector<JsonRecord> records;
  std::size_t start = 0;
  // Only text up to a line feed is read as a line. start always points behind the last one found,
  // so it equals the size of the output when the final line was complete; empty output passes as
  // well.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    // The reader looks into out without copying it, which is sound because out outlives the
    // temporary reader, and the record holds strings of its own.
    std::optional<JsonRecord> record = JsonLineReader(std::string_view(out).substr(start, end - start)).Record();
    if (!record) {
      ADD_FAILURE() << "not a JSON object: " << out.substr(start, end - start);
      continue;
    }
    records.push_back(*record);
  }
  EXPECT_EQ(start, out.size()) << "standard output ends inside a line";
  return records;
}

// Every regular file below root with its bytes, by its path below root.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file looks at what a link points to, so links have to be excluded by name. Linked
    // folders are not entered by default, so a file reached through one is not listed twice.
    if (entry.is_regular_file() && !entry.is_symlink())
      files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

class BatchTest : public CliTest {
 protected:
  // Makes the folders on the way first, so that a table can name f/sub/b.atlas without a separate
  // step. A file that exists is replaced.
  void Put(const std::string& name, std::string_view bytes) {
    fs::create_directories(fs::path(At(name)).parent_path());
    WriteBytes(At(name), bytes);
  }
};

// What the rollback makes of kSourceA: the array of named skins turns into an object keyed by
// name, and the text ends with CR LF. The two constants have to be changed together.
constexpr const char* kRolledA = "{\"skins\":{\"a\":{}}}\r\n";
constexpr const char* kSourceA = "{\"skins\":[{\"name\":\"a\"}]}";
// What an earlier rollback wrote.
constexpr const char* kEarlierOutput = "{\"earlier\":1}\r\n";

// One row of a table: files and links are made in that order, args are added behind --json, then
// outcomes is compared with the records one by one, and after with the disk. Inputs given twice
// have one record, so outcomes can be shorter than the list of inputs.
struct CollisionCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // made first
  std::vector<std::pair<std::string, std::string>> links;  // name, where it points
  std::vector<std::string> args;
  int exitCode;
  // Each input's status and code in the order printed.
  std::vector<std::pair<std::string, std::string>> outcomes;
  // Files and their bytes afterwards; an empty text: the file is absent.
  std::vector<std::pair<std::string, std::string>> after;
};

TEST_F(BatchTest, OutputsThatWouldReplaceAnInputOrEachOtherAreRefused) {
  // A fixture for a real export that happens to have the name of an output. It is told from a
  // rollback's output by its content, so a short invented text might not stand in for it.
  const std::string lvl137 = Fixture("lvl137.json");
  const std::string lvl137Rolled = Fixture("lvl137.expected.json");
  // In the first row lvl1.json would write lvl137.json, which is an input of the same run, so it
  // is refused; lvl137.json itself goes to lvl13737.json and keeps its bytes. Input order does not
  // matter, and neither do dots or linked folders in a path. Files that a rollback wrote are
  // skipped as inputs and may be replaced, unlike other existing files. The row with Hero.JSON
  // needs a file system that tells letter case apart, since Hero37.JSON and Hero37.json both exist
  // at the end.
  const CollisionCase cases[] = {
      {"an input's output is a later input",
       {{"lvl1.json", kSourceA}, {"lvl137.json", "{\"b\":1}"}},
       {},
       {"lvl1.json", "lvl137.json"},
       1,
       {{"lvl1.json", "failed/output-is-input"}, {"lvl137.json", "written/written"}},
       {{"lvl137.json", "{\"b\":1}"}, {"lvl13737.json", "{\"b\":1}\r\n"}}},
      {"an input's output is an earlier input",
       {{"lvl1.json", kSourceA}, {"lvl137.json", "{\"b\":1}"}},
       {},
       {"lvl137.json", "lvl1.json"},
       1,
       {{"lvl137.json", "written/written"}, {"lvl1.json", "failed/output-is-input"}},
       {{"lvl137.json", "{\"b\":1}"}, {"lvl13737.json", "{\"b\":1}\r\n"}}},
      {"-o names the input",
       {{"self.json", kSourceA}},
       {},
       {"-o", "self.json", "self.json"},
       1,
       {{"self.json", "failed/output-is-input"}},
       {{"self.json", kSourceA}, {"self37.json", ""}}},
      {"-o names the input with . and ..",
       {{"self.json", kSourceA}, {"sub/keep.txt", "x"}},
       {},
       {"-o", "./sub/../self.json", "self.json"},
       1,
       {{"self.json", "failed/output-is-input"}},
       {{"self.json", kSourceA}}},
      {"-o names the input through a linked folder",
       {{"real/self.json", kSourceA}},
       {{"alias", "real"}},
       {"-o", "alias/self.json", "real/self.json"},
       1,
       {{"real/self.json", "failed/output-is-input"}},
       {{"real/self.json", kSourceA}}},
      {"an output beside a linked folder is an input",
       {{"real/a.json", kSourceA}, {"real/a37.json", "{\"c\":3}"}},
       {{"alias", "real"}},
       {"alias/a.json", "real/a37.json"},
       1,
       {{"alias/a.json", "failed/output-is-input"}, {"real/a37.json", "written/written"}},
       {{"real/a37.json", "{\"c\":3}"}, {"real/a3737.json", "{\"c\":3}\r\n"}}},
      {"two inputs with one output through -d",
       {{"one/x.json", kSourceA}, {"two/x.json", "{\"b\":1}"}},
       {},
       {"-d", "out", "one/x.json", "two/x.json"},
       1,
       {{"one/x.json", "written/written"}, {"two/x.json", "failed/output-clash"}},
       {{"out/x37.json", kRolledA}}},
      {"the same input twice is rolled back once",
       {{"a.json", kSourceA}},
       {},
       {"a.json", "./a.json", "a.json"},
       0,
       {{"a.json", "written/written"}},
       {{"a37.json", kRolledA}}},
      {"a file given and found again in its folder",
       {{"f/a.json", kSourceA}},
       {},
       {"f/a.json", "f"},
       0,
       {{"f/a.json", "written/written"}},
       {{"f/a37.json", kRolledA}}},
      {"a folder run skips our output beside its input",
       {{"f/a.json", kSourceA}, {"f/a37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/a.json", "written/written"}, {"f/a37.json", "skipped/our-output"}},
       {{"f/a37.json", kRolledA}, {"f/a3737.json", ""}}},
      {"our output in any letter case",
       {{"f/Hero.JSON", kSourceA}, {"f/Hero37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/Hero.JSON", "written/written"}, {"f/Hero37.json", "skipped/our-output"}},
       {{"f/Hero37.JSON", kRolledA}, {"f/Hero37.json", kEarlierOutput}, {"f/Hero3737.json", ""}}},
      {"a real export named like our output in a folder is an input",
       {{"f/lvl1.json", kSourceA}, {"f/lvl137.json", lvl137}},
       {},
       {"f"},
       1,
       {{"f/lvl1.json", "failed/output-is-input"}, {"f/lvl137.json", "written/written"}},
       {{"f/lvl137.json", lvl137}, {"f/lvl13737.json", lvl137Rolled}}},
      {"our output named after its input is skipped and replaced",
       {{"a.json", kSourceA}, {"a37.json", kEarlierOutput}},
       {},
       {"a.json", "a37.json"},
       0,
       {{"a.json", "written/written"}, {"a37.json", "skipped/already-rolled-back"}},
       {{"a37.json", kRolledA}, {"a3737.json", ""}}},
      {"our output named before its input",
       {{"a.json", kSourceA}, {"a37.json", kEarlierOutput}},
       {},
       {"a37.json", "a.json"},
       0,
       {{"a37.json", "skipped/already-rolled-back"}, {"a.json", "written/written"}},
       {{"a37.json", kRolledA}, {"a3737.json", ""}}},
      {"our output with no input beside it",
       {{"f/a37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/a37.json", "skipped/already-rolled-back"}},
       {{"f/a37.json", kEarlierOutput}, {"f/a3737.json", ""}}},
      {"an existing output no rollback wrote",
       {{"lvl1.json", kSourceA}, {"lvl137.json", lvl137}},
       {},
       {"lvl1.json"},
       1,
       {{"lvl1.json", "failed/output-exists"}},
       {{"lvl137.json", lvl137}}},
      {"--force replaces it",
       {{"lvl1.json", kSourceA}, {"lvl137.json", lvl137}},
       {},
       {"--force", "lvl1.json"},
       0,
       {{"lvl1.json", "written/written"}},
       {{"lvl137.json", kRolledA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows share names such as lvl137.json, and an output left by the row before would change what
    // counts as existing.
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    // The target is relative and counts from the folder of the link, so alias leads to the folder
    // real beside it, which the files above have created.
    for (const auto& [name, target] : c.links) fs::create_directory_symlink(target, At(name));
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto records = JsonRecords(run.out);
    // ASSERT, because the loop indexes outcomes by the record's number and must not run past its
    // end.
    ASSERT_EQ(records.size(), c.outcomes.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].strings.at("input"), c.outcomes[i].first);
      // Joined with a slash so that a row states both in one string and a mismatch shows both.
      EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
                c.outcomes[i].second)
          << records[i].strings.at("input") << ": " << records[i].strings.at("message");
    }
    for (const auto& [name, bytes] : c.after) {
      // An empty text in the table means that the file must not exist, which is how rows rule out
      // a doubled name such as a3737.json.
      if (bytes.empty()) {
        EXPECT_FALSE(fs::exists(At(name))) << name;
      } else {
        EXPECT_EQ(ReadBytes(At(name)), bytes) << name;
      }
    }
  }
}

TEST_F(BatchTest, RefusalsNameTheOtherInputInTextLines) {
  Put("lvl1.json", kSourceA);
  Put("lvl137.json", "{\"b\":1}");
  const RunResult run = Cli({"lvl1.json", "lvl137.json"});
  EXPECT_EQ(run.exitCode, 1);
  // The refused input has no line here; the other one is still written under its own derived name.
  EXPECT_EQ(run.OutLines(), (std::vector<std::string>{"lvl137.json -> lvl13737.json"}));
  const auto errors = run.ErrLines();
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_EQ(errors[1], "morvane-cli: 1 written, 0 skipped, 1 failed");
  EXPECT_EQ(errors[0].rfind("lvl1.json: ", 0), 0u) << errors[0];
  // The opening bracket right behind the name shows that the other input is named at the end of
  // the message, just before the English gloss.
  EXPECT_TRUE(Contains(errors[0], "lvl137.json (")) << errors[0];
  EXPECT_EQ(errors[0].back(), ')') << errors[0];

  // The input as its own output: the refusal must come before the file is opened for writing, as
  // the bytes compared below show.
  const RunResult self = Cli({"-o", "lvl1.json", "lvl1.json"});
  EXPECT_EQ(self.exitCode, 1);
  EXPECT_EQ(self.out, "");
  EXPECT_EQ(self.err.rfind("lvl1.json: ", 0), 0u) << self.err;
  EXPECT_EQ(ReadBytes(At("lvl1.json")), kSourceA);
}

TEST_F(BatchTest, SecondFolderRunWritesTheSameAndNoDoubleNames) {
  Put("art/hero.json", Fixture("hero.json"));
  Put("art/a.json", kSourceA);
  Put("art/sub/b.json", "{\"b\":1}");
  const RunResult first = Cli({"-r", "art"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  // Taken after the first run and compared after the later ones, so it stands for the state that a
  // repeated run must not change.
  const auto afterFirst = Tree(work_);
  const RunResult quiet = Cli({"-r", "art"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  // Without -v the skipped outputs are only counted.
  EXPECT_EQ(quiet.OutLines().size(), 3u) << quiet.out;
  EXPECT_EQ(quiet.err, "art/hero.json: warning: "s + kSkinListWarning +
                           "\nmorvane-cli: 3 written, 3 skipped, 0 failed\n");
  const RunResult second = Cli({"-v", "-r", "art"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Tree(work_), afterFirst);
  // Three inputs and their three outputs; a doubled name like a3737.json would make it more.
  EXPECT_EQ(afterFirst.size(), 6u);
  EXPECT_EQ(afterFirst.at("art/hero37.json"), Fixture("hero.expected.json"));
  EXPECT_EQ(afterFirst.at("art/sub/b37.json"), "{\"b\":1}\r\n");
  // The second run says the outputs were skipped, in their places.
  EXPECT_EQ(second.OutLines(),
            (std::vector<std::string>{
                "art/a.json -> art/a37.json",
                "art/a37.json: skipped: " + second.OutLines().at(1).substr(23),
                "art/hero.json -> art/hero37.json",
                second.OutLines().at(3),
                "art/sub/b.json -> art/sub/b37.json",
                second.OutLines().at(5),
            }));
  // The expected list above takes items 3 and 5 from the output itself, so this loop is what
  // checks their wording. Item 1 is rebuilt from its own tail after 23 characters, the length of
  // "art/a37.json: skipped: ", which leaves the reason open.
  for (std::size_t i : {1u, 3u, 5u})
    EXPECT_TRUE(Contains(second.OutLines().at(i), ": skipped: ")) << second.OutLines().at(i);

  // An output folder inside the folder is not taken for input next time.
  ASSERT_EQ(Cli({"-r", "-d", "art/out", "art"}).exitCode, 0);
  // Now art/out lies below the folder that is searched. The next run must leave that part out, or
  // out/sub/b37.json would be offered as an input.
  const auto withOut = Tree(work_);
  const RunResult again = Cli({"-r", "-d", "art/out", "art"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The line begins with the input's path, so none may start in the output folder; art/out behind
  // the arrow is fine.
  for (const std::string& line : again.OutLines()) EXPECT_NE(line.rfind("art/out/", 0), 0u) << line;
  EXPECT_EQ(Tree(work_), withOut);
  EXPECT_EQ(withOut.at("art/out/sub/b37.json"), "{\"b\":1}\r\n");
}

TEST_F(BatchTest, FolderOrderLetterCaseRecursionAndOutputFolder) {
  const std::string e = "\xC3\xA9.json";  // sorts after every ASCII name
  // The list is deliberately unsorted, mixes letter case and has a folder that is itself called
  // d.json. A.JSON and a.json have to be two files, so the file system must tell letter case
  // apart.
  for (const std::string& name :
       std::vector<std::string>{"art/b.json", "art/A.JSON", "art/c.Json", "art/a.json", "art/" + e,
                                "art/sub/x.json", "art/d.json/z.json"}) {
    Put(name, "{\"n\":1}");
  }
  // These three have other extensions and must not show up; hero.json5 merely begins like one that
  // counts.
  Put("art/notes.txt", "{}");
  Put("art/sub/y.txt", "{}");
  Put("art/hero.json5", "{}");

  // Cuts a result line at the arrow, so "art/b.json -> o1/b37.json" gives art/b.json and the tests
  // below can compare the order of inputs alone.
  const auto inputs = [](const RunResult& run) {
    std::vector<std::string> names;
    for (const std::string& line : run.OutLines()) names.push_back(line.substr(0, line.find(" -> ")));
    return names;
  };
  const RunResult flat = Cli({"-d", "o1", "art"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  // Names are ordered by their bytes: A is 0x41 and comes before a, 0x61, and the é starts with
  // 0xC3 and comes last. Without -r neither sub nor the folder d.json is entered.
  EXPECT_EQ(inputs(flat), (std::vector<std::string>{"art/A.JSON", "art/a.json", "art/b.json",
                                                    "art/c.Json", "art/" + e}));
  EXPECT_FALSE(fs::exists(At("o1/sub")));
  EXPECT_EQ(ReadBytes(At("o1/A37.JSON")), "{\"n\":1}\r\n");

  const RunResult deep = Cli({"-r", "-d", "o2", "art/"});
  EXPECT_EQ(deep.exitCode, 0) << deep.err;
  // The whole paths are sorted together, not files first and folders after: d.json/z.json stands
  // between c.Json and sub/x.json.
  EXPECT_EQ(inputs(deep),
            (std::vector<std::string>{"art/A.JSON", "art/a.json", "art/b.json", "art/c.Json",
                                      "art/d.json/z.json", "art/sub/x.json", "art/" + e}));
  EXPECT_TRUE(Contains(deep.out, "art/sub/x.json -> o2/sub/x37.json\n")) << deep.out;
  EXPECT_EQ(ReadBytes(At("o2/sub/x37.json")), "{\"n\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("o2/d.json/z37.json")), "{\"n\":1}\r\n");

  // A file given by itself keeps only its name below the output folder.
  const RunResult single = Cli({"-d", "o3/new", "art/sub/x.json"});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.OutLines(), (std::vector<std::string>{"art/sub/x.json -> o3/new/x37.json"}));
  EXPECT_EQ(ReadBytes(At("o3/new/x37.json")), "{\"n\":1}\r\n");
  // Nothing was written beside the inputs.
  EXPECT_FALSE(fs::exists(At("art/a37.json")));
}

// Folders given together keep their names below -d, so that files of the
// same name in two of them do not meet; one folder given alone does not.
TEST_F(BatchTest, SeveralFoldersKeepTheirNamesBelowTheOutputFolder) {
  Put("one/x.json", kSourceA);
  Put("two/x.json", "{\"b\":1}");
  Put("two/sub/y.json", "{}");
  // Both folders hold an x.json. The second is written as ./two/ to show that the name used below
  // out is the plain "two".
  const RunResult run = Cli({"-r", "-d", "out", "one", "./two/"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(At("out/one/x37.json")), kRolledA);
  EXPECT_EQ(ReadBytes(At("out/two/x37.json")), "{\"b\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("out/two/sub/y37.json")), "{}\r\n");
  // Without the folder's name both files would be aimed at this path and one of them would be
  // refused.
  EXPECT_FALSE(fs::exists(At("out/x37.json")));

  const RunResult alone = Cli({"-d", "flat", "one"});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(ReadBytes(At("flat/x37.json")), kRolledA);
}

TEST_F(BatchTest, OneThreadOrFourGiveTheSameLinesAndFiles) {
  // More files than one commit group holds, some failing, some skipped.
  std::size_t failing = 0;
  std::size_t warned = 0;
  // The three patterns do not overlap below 90. 5, 22, 39, 56 and 73 are broken JSON; 7, 30, 53
  // and 76 have a skin without a name; 3, 34 and 65 are the fixture that gives a warning. That
  // makes 9 failing and 3 warned.
  for (int i = 0; i < 90; ++i) {
    char name[32];
    // Two digits keep the order by name equal to the order by number, which the checks of the
    // first and last line rely on.
    std::snprintf(name, sizeof name, "many/f%02d.json", i);
    std::string bytes = "{\"i\":" + std::to_string(i) + ",\"skins\":[{\"name\":\"s\"}]}";
    if (i % 17 == 5) {
      bytes = "{broken";
      ++failing;
    } else if (i % 23 == 7) {
      bytes = "{\"skins\":[{}]}";
      ++failing;
    } else if (i % 31 == 3) {
      bytes = Fixture("hero.json");
      ++warned;
    }
    Put(name, bytes);
  }
  Put("many/f0137.json", kEarlierOutput);  // the output of f01: skipped
  // The state before any run, used to give the second run exactly the same start.
  const auto before = Tree(work_);

  const RunResult one = Cli({"-j", "1", "many"});
  const auto afterOne = Tree(work_);
  // Undoes the first run: files it made are removed, and the loop after this writes the others
  // back. The second step matters for f0137.json, which existed before and was replaced by the
  // output of f01.
  for (const auto& [name, bytes] : afterOne) {
    if (!before.count(name)) fs::remove(work_ / name);
  }
  for (const auto& [name, bytes] : before) WriteBytes(work_ / name, bytes);
  ASSERT_EQ(Tree(work_), before);
  const RunResult four = Cli({"-j", "4", "many"});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(four.exitCode, 1);
  // Whole streams are compared, so with four threads the lines must come in the order of the
  // inputs and not in the order in which the work was finished.
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_EQ(Tree(work_), afterOne);
  // A carriage return would be the sign of a progress line that redraws itself; here standard
  // error is a file.
  EXPECT_FALSE(Contains(one.err + four.err, "\r")) << "no progress when stderr is no terminal";

  const auto lines = four.OutLines();
  // 90 inputs less the 9 that fail leave 81 lines. The skipped f0137.json has none without -v.
  ASSERT_EQ(lines.size(), 90u - failing) << four.out;
  EXPECT_EQ(lines.front(), "many/f00.json -> many/f0037.json");
  EXPECT_EQ(lines.back(), "many/f89.json -> many/f8937.json");
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  // 9 failures, 3 warnings and the summary: 13 lines.
  EXPECT_EQ(four.ErrLines().size(), failing + warned + 1) << four.err;
  EXPECT_EQ(four.ErrLines().back(), "morvane-cli: " + std::to_string(90 - failing) +
                                        " written, 1 skipped, " + std::to_string(failing) +
                                        " failed");
  // Skipped as an input, yet replaced as an output: the file now holds the rollback of f01 and no
  // longer the earlier text.
  EXPECT_EQ(ReadBytes(At("many/f0137.json")), "{\"i\":1,\"skins\":{\"s\":{}}}\r\n");
  // Number 34 is one of those that got the fixture, since 34 % 31 is 3 and neither pattern for a
  // failure fits it.
  EXPECT_EQ(ReadBytes(At("many/f3437.json")), Fixture("hero.expected.json"));
}

TEST_F(BatchTest, JsonLinesDescribeEveryInput) {
  Put("good.json", Fixture("hero.json"));
  Put("bad.json", "{\"a\":");
  // A quote, a backslash and a tab in the name have to be escaped in the JSON line. Reading them
  // back to the same bytes checks the program's escaping.
  Put("q\"uo\\te\t.json", "{}");
  Put("notes.txt", "{}");
  const RunResult run = Cli({"--json", "good.json", "missing.json", "bad.json", "notes.txt",
                             "q\"uo\\te\t.json"});
  EXPECT_EQ(run.exitCode, 1);
  // No line for an input; the summary closes the run.
  EXPECT_EQ(run.err, "morvane-cli: 2 written, 0 skipped, 3 failed\n");
  // One record for each input in the order named, failures included. With --json the failures have
  // no text lines of their own on standard error.
  const auto records = JsonRecords(run.out);
  ASSERT_EQ(records.size(), 5u) << run.out;
  for (const JsonRecord& record : records) {
    // The order of the members is part of the format, so a new member has to be added here at its
    // place.
    EXPECT_EQ(record.order, (std::vector<std::string>{"input", "output", "status", "code",
                                                      "message", "warnings", "bytes", "ms"}));
    EXPECT_GE(record.numbers.at("ms"), 0.0);
  }
  EXPECT_EQ(records[0].arrays.at("warnings"), (std::vector<std::string>{kSkinListWarning}));
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_TRUE(records[i].arrays.at("warnings").empty());
  struct Expected {
    std::string input, output, status, code, message;
    double bytes;
  };
  // bytes is the size of the input that was read: 5 for the broken {"a": and 2 for {}. It is 0 for
  // the missing file and also for notes.txt, which holds two bytes but is refused by its
  // extension. A refused extension has no output name either, while the missing file still has
  // one.
  const Expected expected[] = {
      {"good.json", "good37.json", "written", "written", "回滚成功，请开启Spine测试是否可用",
       static_cast<double>(Fixture("hero.json").size())},
      {"missing.json", "missing37.json", "failed", "not-found", kUnknownFailure, 0},
      {"bad.json", "bad37.json", "failed", "parse-error", kParseFailed, 5},
      {"notes.txt", "", "failed", "not-json", kOnlyJsonFiles, 0},
      {"q\"uo\\te\t.json", "q\"uo\\te\t37.json", "written", "written",
       "回滚成功，请开启Spine测试是否可用", 2},
  };
  // The limit 5 matches both the table and the count of records asserted above.
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].input);
    EXPECT_EQ(records[i].strings.at("input"), expected[i].input);
    EXPECT_EQ(records[i].strings.at("output"), expected[i].output);
    EXPECT_EQ(records[i].strings.at("status"), expected[i].status);
    EXPECT_EQ(records[i].strings.at("code"), expected[i].code);
    EXPECT_EQ(records[i].strings.at("message"), expected[i].message);
    EXPECT_EQ(records[i].numbers.at("bytes"), expected[i].bytes);
  }
  EXPECT_EQ(ReadBytes(At("q\"uo\\te\t37.json")), "{}\r\n");
}

TEST_F(BatchTest, FailureLinesCarryAnEnglishGloss) {
  // A file or a folder that is not there is not found, whatever its name.
  for (const char* missing : {"a.json", "art", "art/", "notes.txt"}) {
    SCOPED_TRACE(missing);
    const RunResult run = Cli({missing});
    EXPECT_EQ(run.exitCode, 1);
    // That there is no such file is said first: notes.txt gets this message and not the one about
    // its extension, and the argument is repeated as typed, with the slash of "art/".
    EXPECT_EQ(run.err, missing + ": "s + kUnknownFailure + " (input not found)\n");
  }
  // A file that is not JSON: the gloss says why and where.
  Put("bad.json", "{\n  \"a\": 1\n  \"b\": 2\n}\n");
  const RunResult bad = Cli({"bad.json"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "bad.json: "s + kParseFailed + " (not JSON: line 3, column 3: expected ',' or '}')\n");
}

// written may be left out of a row, in which case it is null and no file is looked for.
struct ExitCase {
  const char* what;
  std::vector<std::string> args;
  int exitCode;
  const char* written = nullptr;  // a file the run must have written
};

TEST_F(BatchTest, ExitStatus) {
  // A skipped file and an empty folder still count as success, and one failed input is enough for
  // 1. The rows with 2 all concern options that contradict each other or have no usable value. A
  // folder is taken as a folder even if it is called folder.json.
  const ExitCase cases[] = {
      {"every file written", {"a.json", "f"}, 0, "f/b37.json"},
      {"written and skipped", {"g"}, 0},
      {"an empty folder", {"empty"}, 0},
      {"a folder named like a file", {"folder.json"}, 0, "folder.json/d37.json"},
      {"one failed", {"a.json", "bad.json"}, 1},
      {"-o with a folder", {"-o", "x.json", "f"}, 2},
      {"-o with -d", {"-o", "x.json", "-d", "out", "a.json"}, 2},
      {"-o with two inputs", {"-o", "x.json", "a.json", "bad.json"}, 2},
      {"-j 0", {"-j", "0", "a.json"}, 2},
      {"-j not a number", {"-j", "many", "a.json"}, 2},
      {"-d without a folder", {"a.json", "-d"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets the same set of files afresh, because the successful rows write outputs that
    // would be skipped or replaced in the next.
    fs::remove_all(work_);
    fs::create_directories(work_ / "empty");
    Put("a.json", "{}");
    Put("bad.json", "[]");
    Put("f/b.json", "{}");
    Put("g/c.json", "{}");
    // Holds what the rollback of c.json writes, so the folder g gives one written and one skipped
    // file.
    Put("g/c37.json", "{}\r\n");
    Put("folder.json/d.json", "{}");
    const auto before = Tree(work_);
    const RunResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // A usage error has to be found before any file is touched, so the tree must be the same and
    // standard output empty, even in rows whose first input is valid.
    if (c.exitCode == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(run.err.empty());
      EXPECT_EQ(Tree(work_), before);
    }
    if (c.written) {
      EXPECT_TRUE(fs::exists(At(c.written))) << c.written;
    }
  }
}

// Where the system gives no thread (a process limit reached), the run goes
// on with fewer workers, down to none but its own.
TEST_F(BatchTest, NoThreadToBeHadStillRollsEverythingBack) {
  // Leaves before anything has been set up when the tool is not installed, since the limit cannot
  // be imposed without it.
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit to limit the processes";
  // The limit holds for the user's processes all told, and not for root.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    // The launchers form a chain: setpriv changes the user and starts env, env sets the variable
    // and starts prlimit, and prlimit sets the limit and starts the program. Without root the
    // chain begins at env.
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The outputs are written beside the inputs in the work folder, so the other user needs more
    // than the right to read here.
    fs::permissions(work_, fs::perms::all, fs::perm_options::add);
  }
  // A leak checker (in the sanitizer build) needs a thread of its own at the
  // exit, which the limit denies; the run itself is what is under test.
  runAs_.insert(runAs_.end(),
                {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/prlimit", "--nproc=1"});
  // Started by prlimit as that user, the program must lie where the user can
  // reach it; the build folder may be private.
  program_ = (dir_ / "morvane-cli").string();
  fs::copy_file(MORVANE_CLI, program_);
  // The other user has to read and execute the copy; the mode copied from the build need not allow
  // that.
  fs::permissions(program_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  for (int i = 0; i < 5; ++i)
    Put("t" + std::to_string(i) + ".json", "{\"i\":" + std::to_string(i) + "}");
  // Five files for four workers, so a run that waited for threads it never got would leave some of
  // them undone.
  const RunResult run = Cli({"-j", "4", "."});
  runAs_.clear();
  program_ = MORVANE_CLI;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ReadBytes(At("t" + std::to_string(i) + "37.json")),
              "{\"i\":" + std::to_string(i) + "}\r\n");
}

// A folder that gives no file says so on standard error, with a hint where
// files stand below it, and is no failure; --json has no line for it.
TEST_F(BatchTest, AFolderWithNoFileSaysSo) {
  // One folder with nothing in it, and one whose only usable file lies a level deeper, beside
  // which a notes.txt shows that a file of another type does not count.
  fs::create_directories(At("empty"));
  Put("nested/notes.txt", "{}");
  Put("nested/sub/a.json", kSourceA);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The hint about -r depends on there being a usable file further down, so the two messages
  // differ. With --json the notice is dropped altogether.
  const Case cases[] = {
      {{"empty"}, "morvane-cli: empty: no .json or .atlas files in this folder\n"},
      {{"nested"},
       "morvane-cli: nested: no .json or .atlas files in this folder; -r takes those in the folders "
       "below it\n"},
      {{"--json", "empty"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // The hint is only a hint: the file below must not have been converted without -r.
  EXPECT_FALSE(fs::exists(At("nested/sub/a37.json")));
  const RunResult deep = Cli({"-r", "nested"});
  EXPECT_EQ(deep.exitCode, 0) << deep.err;
  EXPECT_EQ(deep.err, "");
  EXPECT_EQ(ReadBytes(At("nested/sub/a37.json")), kRolledA);
}

TEST_F(BatchTest, LinesReachAPipeWholeAndInOrder) {
  std::vector<std::string> args;
  std::string expected;
  // Inputs named one by one keep the order of the command line. Twelve of them make a sorted order
  // visible, as p10.json would then come before p2.json.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i) + ".json";
    Put(name, "{}");
    args.push_back(name);
    expected += name + " -> p" + std::to_string(i) + "37.json\n";
  }
  // The options are put in front once the names are complete, so the loop can build arguments and
  // expected text side by side.
  args.insert(args.begin(), {"-j", "3"});
  // Standard output is a pipe here, and three workers finish in any order; the text must still
  // arrive complete, without mixed or swapped lines.
  const RunResult run = Cli(args, true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// ---- Targets and atlases ----

// A 4.2 skeleton with a skin, whose form tells the targets apart: 3.7 keeps
// skins in an object, 3.8 in an array.
constexpr const char* kSkeleton42 =
    "{\"skeleton\":{\"hash\":\"h\",\"spine\":\"4.2.22\"},\"bones\":[{\"name\":\"root\"}],"
    "\"skins\":[{\"name\":\"default\"}]}";
// Has no skins and already states a 3.8 version, so it needs a rollback for the target 3.7 and
// none for 3.8.
constexpr const char* kSkeleton38 =
    "{\"skeleton\":{\"hash\":\"h\",\"spine\":\"3.8.99\"},\"bones\":[{\"name\":\"root\"}]}";
// A 4.x atlas with premultiplied alpha, and what the rollback makes of it
// (the same text for both targets): the 3.x editor's form with one more
// blank line at the start, which tells our output from an export.
constexpr const char* kAtlas4 =
    "page.png\nsize: 64,64\nfilter: Linear,Linear\npma: true\nr\n  bounds: 0,0,8,8\n";
// The region's bounds 0,0,8,8 of the 4.x text appear here as xy 0, 0 and size 8, 8, and fields
// that the 4.x text leaves out are spelled out with values. There is no line for pma, which is why
// a warning goes with it.
const std::string kAtlasExport =
    "\npage.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n"
    "  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";
const std::string kAtlasRolled = "\n" + kAtlasExport;
constexpr const char* kPmaWarning =
    "3.x atlases cannot say that pages use premultiplied alpha (1 page): turn premultiplied alpha "
    "on in the engine or the material";
constexpr const char* kAtlasReminder =
    "roll its .atlas file back too: the 3.x runtimes do not read a 4.x atlas";

// One input run alone with --json: its record, and what it leaves.
struct TargetCase {
  const char* what;
  std::vector<std::string> options;
  const char* input;
  std::string bytes;
  std::string statusCode;  // "status/code"
  std::string output;      // the record's output
  // Parts the written output holds; none: nothing is written.
  std::vector<std::string> holds;
  std::string gloss;  // a gloss the text line of the same run ends with, if given
};

TEST_F(BatchTest, EachTargetNamesAndShapesItsOutput) {
  // The shape of skins shows which target was used: an object for 3.7, an array for 3.8. The
  // stated version does not, since a file for 3.7 still says 3.8.99 unless --relabel makes it
  // 3.7.94. For .atlas.txt the suffix goes before both parts of the extension. Rows with empty
  // holds are skips, and their records still name the output they would have had.
  const TargetCase cases[] = {
      {"4.2 to 3.7 by default",
       {},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"skins\":{\"default\":{}}", "\"spine\":\"3.8.99\""},
       ""},
      {"4.2 to 3.8",
       {"--to", "3.8"},
       "S.JSON",
       kSkeleton42,
       "written/written",
       "S38.JSON",
       {"\"skins\":[{\"name\":\"default\"", "\"spine\":\"3.8.99\""},
       ""},
      {"--to 3.7 said",
       {"--to", "3.7"},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"skins\":{\"default\":{}}"},
       ""},
      {"relabelled",
       {"--relabel"},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.7.94\"", "\"skins\":{\"default\":{}}"},
       ""},
      {"a 3.8 file relabelled",
       {"--relabel"},
       "s.json",
       kSkeleton38,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.7.94\""},
       ""},
      {"a 3.8 file to 3.7",
       {},
       "s.json",
       kSkeleton38,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.8.99\""},
       ""},
      {"a 3.8 file is already in the 3.8 form",
       {"--to", "3.8"},
       "s.json",
       kSkeleton38,
       "skipped/already-old-form",
       "s38.json",
       {},
       "(already in the 3.8 form)"},
      {"an atlas to 3.7",
       {},
       "a.atlas",
       kAtlas4,
       "written/written",
       "a37.atlas",
       {kAtlasRolled},
       ""},
      {"an atlas to 3.8",
       {"--to", "3.8"},
       "A.Atlas",
       kAtlas4,
       "written/written",
       "A38.Atlas",
       {kAtlasRolled},
       ""},
      {"a Unity atlas",
       {},
       "a.atlas.txt",
       kAtlas4,
       "written/written",
       "a37.atlas.txt",
       {kAtlasRolled},
       ""},
      {"a 3.x atlas",
       {},
       "old.atlas",
       kAtlasExport,
       "skipped/already-old-form",
       "old37.atlas",
       {},
       "该图集已是3.x格式，无需回滚 (atlas already in the 3.x form)"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    Put(c.input, c.bytes);
    // Options, then --json, then the input: the step near the end of the loop counts on this
    // order.
    std::vector<std::string> args = c.options;
    args.push_back("--json");
    args.push_back(c.input);
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto records = JsonRecords(run.out);
    ASSERT_EQ(records.size(), 1u) << run.out;
    EXPECT_EQ(records[0].strings.at("status") + "/" + records[0].strings.at("code"), c.statusCode);
    EXPECT_EQ(records[0].strings.at("output"), c.output);
    const auto tree = Tree(work_);
    if (c.holds.empty()) {
      // The input alone is left, so a skip has written nothing under any name.
      EXPECT_EQ(tree.size(), 1u);
    } else {
      // ASSERT, because the lines below read the entry with at().
      ASSERT_EQ(tree.count(c.output), 1u);
      for (const std::string& part : c.holds)
        EXPECT_TRUE(Contains(tree.at(c.output), part)) << tree.at(c.output);
    }
    if (!c.gloss.empty()) {
      // Takes out --json, the last argument but one, and runs again for the text line: {"--to",
      // "3.8", "--json", "s.json"} becomes {"--to", "3.8", "s.json"}. The rows with a gloss are
      // skips, so the first run has left the folder unchanged.
      args.erase(args.end() - 2);
      const RunResult text = Cli(args);
      EXPECT_TRUE(Contains(text.out, c.gloss + "\n")) << text.out;
    }
  }
}

// An atlas the rollback cannot take fails plainly and writes nothing; the
// others of the run still go on.
TEST_F(BatchTest, AnAtlasTheRollbackCannotTakeFailsAndWritesNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* code;
    std::string line;  // the text line on standard error
  };
  // The program repeats this detail in both languages of its line, so it is kept once and put into
  // the expected text twice.
  const std::string notANumber = "Atlas line 4: \"bounds\" value \"x\" is not a whole number";
  const std::string rotated =
      "Atlas line 3: region \"r\" is rotated by 45 degrees; a 3.x atlas holds only 0 and 90";
  const Case cases[] = {
      {"no number", "page.png\nsize: 64,64\nr\n  bounds: 0,0,x,8\n", "invalid-atlas",
       "bad.atlas: 回滚失败，图集文件有误：" + notANumber +
           " (not an atlas the 4.x readers take: " + notANumber + ")"},
      {"rotated by degrees 3.x cannot hold",
       "page.png\nsize: 64,64\nr\n  bounds: 0,0,8,8\n  rotate: 45\n", "invalid-atlas",
       "bad.atlas: 回滚失败，图集中有3.x格式无法保存的内容：" + rotated +
           " (the 3.x atlas form cannot hold it: " + rotated + ")"},
      {"not UTF-8", "p\xD6.png\nsize: 64,64\n", "encoding-error",
       "bad.atlas: "s + kEncodingMessage +
           " (not UTF-8: the first bad byte is at offset 1, line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    Put("bad.atlas", c.bytes);
    Put("good.atlas", kAtlas4);
    // The bad atlas comes first, so the good one shows that the run went on.
    const RunResult run = Cli({"bad.atlas", "good.atlas"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "good.atlas -> good37.atlas\n");
    EXPECT_EQ(run.ErrLines(),
              (std::vector<std::string>{c.line, "good.atlas: warning: "s + kPmaWarning,
                                        "morvane-cli: 1 written, 0 skipped, 1 failed"}));
    EXPECT_FALSE(fs::exists(At("bad37.atlas")));
    // Run a second time for the code, which the text lines do not show. The good atlas is left
    // out, so the one record belongs to bad.atlas.
    const RunResult json = Cli({"--json", "bad.atlas"});
    EXPECT_EQ(json.exitCode, 1);
    const auto records = JsonRecords(json.out);
    ASSERT_EQ(records.size(), 1u) << json.out;
    EXPECT_EQ(records[0].strings.at("status"), "failed");
    EXPECT_EQ(records[0].strings.at("code"), c.code);
    EXPECT_FALSE(fs::exists(At("bad37.atlas")));
  }
}

// -o names one atlas's output; -o - puts its bytes on standard output.
TEST_F(BatchTest, OutputOptionsTakeAnAtlas) {
  Put("hero.atlas", kAtlas4);
  // Makes the folder out exist, which -o needs; the content of the file is of no interest.
  Put("out/keep.txt", "x");
  const RunResult named = Cli({"-o", "out/rolled.atlas", "hero.atlas"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, "hero.atlas -> out/rolled.atlas\n");
  EXPECT_EQ(ReadBytes(At("out/rolled.atlas")), kAtlasRolled);
  const RunResult piped = Cli({"--to", "3.8", "-o", "-", "hero.atlas"}, true);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  // The same text as for 3.7 above: the target changes the derived name of an atlas but not its
  // form.
  EXPECT_EQ(piped.out, kAtlasRolled);
  EXPECT_EQ(piped.err, "hero.atlas: warning: "s + kPmaWarning + "\n");
  // hero.atlas, keep.txt and rolled.atlas; the run into the pipe has added no file.
  EXPECT_EQ(Tree(work_).size(), 3u);
  // A 3.x atlas gives nothing to standard output.
  Put("old.atlas", kAtlasExport);
  const RunResult old = Cli({"-o", "-", "old.atlas"});
  EXPECT_EQ(old.exitCode, 0);
  EXPECT_EQ(old.out, "");
  EXPECT_TRUE(Contains(old.err, "atlas already in the 3.x form")) << old.err;
}

// What each atlas input becomes, named and in folders: our own outputs beside
// their inputs are skipped (with the target's suffix), a real atlas named
// like one is an input, and the two kinds never pair up.
TEST_F(BatchTest, AtlasesInFoldersAndOurOwnOutputs) {
  // A rollback's output is known by name and content together. With two blank lines at its start
  // a37.atlas is skipped as ours; with one it is an export and with none a 4.x atlas, and both of
  // these are inputs that a.atlas must not replace. The suffix looked for is the target's, so --to
  // 3.8 looks for a38.atlas. A skeleton and an atlas do not pair: s37.atlas beside s.json is an
  // ordinary input.
  const CollisionCase cases[] = {
      {"a folder's atlases, any letter case, in name order",
       {{"f/b.atlas", kAtlas4},
        {"f/A.ATLAS", kAtlas4},
        {"f/c.atlas.txt", kAtlas4},
        {"f/notes.txt", "x"},
        {"f/old.atlas", kAtlasExport}},
       {},
       {"f"},
       0,
       {{"f/A.ATLAS", "written/written"},
        {"f/b.atlas", "written/written"},
        {"f/c.atlas.txt", "written/written"},
        {"f/old.atlas", "skipped/already-old-form"}},
       {{"f/A37.ATLAS", kAtlasRolled},
        {"f/b37.atlas", kAtlasRolled},
        {"f/c37.atlas.txt", kAtlasRolled},
        {"f/old37.atlas", ""}}},
      {"our output beside its atlas is skipped",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlasRolled}},
       {},
       {"f"},
       0,
       {{"f/a.atlas", "written/written"}, {"f/a37.atlas", "skipped/our-output"}},
       {{"f/a37.atlas", kAtlasRolled}, {"f/a3737.atlas", ""}}},
      {"with --to 3.8 our output is X38",
       {{"f/a.atlas", kAtlas4},
        {"f/a38.atlas", kAtlasRolled},
        {"f/s.json", kSkeleton38},
        {"f/s38.json", kSkeleton38 + "\r\n"s}},
       {},
       {"--to", "3.8", "f"},
       0,
       {{"f/a.atlas", "written/written"},
        {"f/a38.atlas", "skipped/our-output"},
        {"f/s.json", "skipped/already-old-form"},
        {"f/s38.json", "skipped/our-output"}},
       {{"f/a38.atlas", kAtlasRolled}, {"f/a3838.atlas", ""}, {"f/s3838.json", ""}}},
      {"a 4.x atlas named like our output is an input",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlas4}},
       {},
       {"f"},
       1,
       {{"f/a.atlas", "failed/output-is-input"}, {"f/a37.atlas", "written/written"}},
       {{"f/a37.atlas", kAtlas4}, {"f/a3737.atlas", kAtlasRolled}}},
      {"a 3.x export named like our output is an input",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlasExport}},
       {},
       {"f"},
       1,
       {{"f/a.atlas", "failed/output-is-input"}, {"f/a37.atlas", "skipped/already-old-form"}},
       {{"f/a37.atlas", kAtlasExport}, {"f/a3737.atlas", ""}}},
      {"an atlas named like a skeleton's output is no output of it",
       {{"f/s.json", kSkeleton38}, {"f/s37.atlas", kAtlas4}},
       {},
       {"f"},
       0,
       {{"f/s.json", "written/written"}, {"f/s37.atlas", "written/written"}},
       {{"f/s3737.atlas", kAtlasRolled}}},
      {"our atlas output named after its input",
       {{"a.atlas", kAtlas4}, {"a37.atlas", kAtlasRolled}},
       {},
       {"a.atlas", "a37.atlas"},
       0,
       {{"a.atlas", "written/written"}, {"a37.atlas", "skipped/already-rolled-back"}},
       {{"a37.atlas", kAtlasRolled}}},
      {"an existing atlas output no rollback wrote",
       {{"a.atlas", kAtlas4}, {"a37.atlas", "mine"}},
       {},
       {"a.atlas"},
       1,
       {{"a.atlas", "failed/output-exists"}},
       {{"a37.atlas", "mine"}}},
      {"--force replaces it",
       {{"a.atlas", kAtlas4}, {"a37.atlas", "mine"}},
       {},
       {"--force", "a.atlas"},
       0,
       {{"a.atlas", "written/written"}},
       {{"a37.atlas", kAtlasRolled}}},
      {"a missing atlas",
       {},
       {},
       {"gone.atlas"},
       1,
       {{"gone.atlas", "failed/not-found"}},
       {{"gone37.atlas", ""}}},
      {"-d keeps the atlases' paths",
       {{"f/a.atlas", kAtlas4}, {"f/sub/b.atlas", kAtlas4}},
       {},
       {"-r", "-d", "out", "f"},
       0,
       {{"f/a.atlas", "written/written"}, {"f/sub/b.atlas", "written/written"}},
       {{"out/a37.atlas", kAtlasRolled}, {"out/sub/b37.atlas", kAtlasRolled}, {"f/a37.atlas", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    // -v is passed along with --json here; the earlier table gets records for its skipped inputs
    // without it.
    std::vector<std::string> args{"--json", "-v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto records = JsonRecords(run.out);
    ASSERT_EQ(records.size(), c.outcomes.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The position in the list counts: a folder's inputs come in the order of their names,
      // whichever type they are.
      EXPECT_EQ(records[i].strings.at("input"), c.outcomes[i].first);
      EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
                c.outcomes[i].second)
          << records[i].strings.at("input") << ": " << records[i].strings.at("message");
    }
    for (const auto& [name, bytes] : c.after) {
      if (bytes.empty()) {
        // Used here for outputs that a skipped or refused input must not have produced.
        EXPECT_FALSE(fs::exists(At(name))) << name;
      } else {
        EXPECT_EQ(ReadBytes(At(name)), bytes) << name;
      }
    }
  }
}

// A 4.x skeleton takes the atlas of its name beside it along, as an output of
// its own right after it; where none stands there, the skeleton's warnings
// say to roll its atlas back too. A 3.8 skeleton does neither.
TEST_F(BatchTest, A4xSkeletonTakesItsAtlasAlong) {
  struct Record {
    std::string input;
    std::string output;
    std::string statusCode;
    // Whether the skeleton's warnings hold the reminder about its atlas. Rows leave it out where
    // none is expected.
    bool reminded = false;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int exitCode;
    std::vector<Record> records;
    std::vector<std::pair<std::string, std::string>> after;  // "": absent
  };
  // Pairing goes by the name without its extension: hero.json takes hero.atlas or hero.atlas.txt,
  // but not hero2.atlas or hero.json.atlas. An atlas that is an input anyway is converted once, at
  // its own place in the order. It follows the skeleton's output folder and target, and its
  // failure alone makes the exit code 1. With -o there is room for one output, so the atlas stays
  // and the reminder is given instead. A skeleton that is refused or skipped takes nothing along.
  const Case cases[] = {
      {"the atlas beside it",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "written/written"}},
       {{"hero37.atlas", kAtlasRolled}}},
      {"with --to 3.8",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"--to", "3.8", "hero.json"},
       0,
       {{"hero.json", "hero38.json", "written/written"},
        {"hero.atlas", "hero38.atlas", "written/written"}},
       {{"hero38.atlas", kAtlasRolled}, {"hero37.atlas", ""}}},
      {"in a folder named with it, any letter case of the extension",
       {{"art/hero.json", kSkeleton42}, {"art/hero.ATLAS", kAtlas4}},
       {"art/hero.json"},
       0,
       {{"art/hero.json", "art/hero37.json", "written/written"},
        {"art/hero.ATLAS", "art/hero37.ATLAS", "written/written"}},
       {{"art/hero37.ATLAS", kAtlasRolled}}},
      {"a Unity atlas",
       {{"hero.json", kSkeleton42}, {"hero.atlas.txt", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas.txt", "hero37.atlas.txt", "written/written"}},
       {{"hero37.atlas.txt", kAtlasRolled}}},
      {"the atlas named too runs once, where it was named",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"hero.atlas", "hero.json"},
       0,
       {{"hero.atlas", "hero37.atlas", "written/written"},
        {"hero.json", "hero37.json", "written/written"}},
       {{"hero37.atlas", kAtlasRolled}}},
      {"a folder lists both once",
       {{"f/hero.json", kSkeleton42}, {"f/hero.atlas", kAtlas4}},
       {"f"},
       0,
       {{"f/hero.atlas", "f/hero37.atlas", "written/written"},
        {"f/hero.json", "f/hero37.json", "written/written"}},
       {{"f/hero37.atlas", kAtlasRolled}}},
      {"-d writes it beside the skeleton's output",
       {{"art/hero.json", kSkeleton42}, {"art/hero.atlas", kAtlas4}},
       {"-d", "out", "art/hero.json"},
       0,
       {{"art/hero.json", "out/hero37.json", "written/written"},
        {"art/hero.atlas", "out/hero37.atlas", "written/written"}},
       {{"out/hero37.atlas", kAtlasRolled}, {"art/hero37.atlas", ""}}},
      {"a 3.x atlas beside it is skipped",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlasExport}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "skipped/already-old-form"}},
       {{"hero37.atlas", ""}}},
      {"its atlas output taken by a file no rollback wrote",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}, {"hero37.atlas", "mine"}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "failed/output-exists"}},
       {{"hero37.atlas", "mine"}}},
      {"no atlas beside it: the reminder",
       {{"hero.json", kSkeleton42}, {"hero2.atlas", kAtlas4}, {"hero.json.atlas", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written", true}},
       {{"hero237.atlas", ""}, {"hero.json37.atlas", ""}}},
      {"a folder without its atlas: the reminder",
       {{"f/hero.json", kSkeleton42}, {"f/other.atlas", kAtlasExport}},
       {"f"},
       0,
       {{"f/hero.json", "f/hero37.json", "written/written", true},
        {"f/other.atlas", "f/other37.atlas", "skipped/already-old-form"}},
       {}},
      {"-o writes one file: the reminder",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"-o", "x.json", "hero.json"},
       0,
       {{"hero.json", "x.json", "written/written", true}},
       {{"hero37.atlas", ""}}},
      {"a 3.8 skeleton leaves its atlas alone",
       {{"hero.json", kSkeleton38}, {"hero.atlas", kAtlas4}, {"lone.json", kSkeleton38}},
       {"hero.json", "lone.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"lone.json", "lone37.json", "written/written"}},
       {{"hero37.atlas", ""}}},
      {"a 4.x skeleton not written takes nothing along",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}, {"hero37.json", "mine"}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "failed/output-exists"}},
       {{"hero37.atlas", ""}}},
      {"our output skipped takes nothing along",
       {{"hero37.json", "{\"a\":1}\r\n"}, {"hero37.atlas", kAtlas4}},
       {"hero37.json"},
       0,
       {{"hero37.json", "hero3737.json", "skipped/already-rolled-back"}},
       {{"hero3737.atlas", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto records = JsonRecords(run.out);
    ASSERT_EQ(records.size(), c.records.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& expected = c.records[i];
      // Adds the input's name to the messages of this step, since a row can have several records.
      SCOPED_TRACE(expected.input);
      EXPECT_EQ(records[i].strings.at("input"), expected.input);
      EXPECT_EQ(records[i].strings.at("output"), expected.output);
      EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
                expected.statusCode)
          << records[i].strings.at("message");
      const auto& warnings = records[i].arrays.at("warnings");
      // Counted and not just searched for, so a reminder given twice fails as well. The comparison
      // is with the whole text of the warning.
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kAtlasReminder),
                expected.reminded ? 1 : 0);
    }
    for (const auto& [name, bytes] : c.after) {
      if (bytes.empty()) {
        EXPECT_FALSE(fs::exists(At(name))) << name;
      } else {
        EXPECT_EQ(ReadBytes(At(name)), bytes) << name;
      }
    }
  }
}

// In text lines the atlas taken along has a line of its own and counts in
// the summary; the reminder is a warning line of the skeleton's.
TEST_F(BatchTest, TextLinesOfAtlasesTakenAlongAndReminders) {
  Put("hero.json", kSkeleton42);
  Put("hero.atlas", kAtlas4);
  // A skeleton without an atlas, so that one run shows both the atlas taken along and the
  // reminder.
  Put("lone.json", kSkeleton42);
  const RunResult run = Cli({"hero.json", "lone.json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "hero.json -> hero37.json\nhero.atlas -> hero37.atlas\nlone.json -> lone37.json\n");
  // hero.json has no warning of its own; the line about premultiplied alpha belongs to its atlas.
  // Two skeletons were named, but three files are counted as written.
  EXPECT_EQ(run.err, "hero.atlas: warning: "s + kPmaWarning + "\nlone.json: warning: " +
                         kAtlasReminder + "\nmorvane-cli: 3 written, 0 skipped, 0 failed\n");
  // One skeleton named alone: its atlas makes the run one of several.
  fs::remove(At("lone.json"));
  // The outputs of the first run are still there and are replaced without --force, as they came
  // from a rollback.
  const RunResult alone = Cli({"hero.json"});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(alone.OutLines(),
            (std::vector<std::string>{"hero.json -> hero37.json", "hero.atlas -> hero37.atlas"}));
  // A single input normally has no summary. It appears here because the atlas counts as a second
  // one.
  EXPECT_EQ(alone.ErrLines().back(), "morvane-cli: 2 written, 0 skipped, 0 failed");
}

// An atlas taken along waits for its skeleton whatever the number of
// threads: the lines and files are the same with one or four.
TEST_F(BatchTest, AtlasesTakenAlongWithOneThreadOrFour) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "s" + std::to_string(i);
    // Every third a 3.8 skeleton, whose atlas stays; every fourth without one.
    Put(name + ".json", i % 3 == 0 ? kSkeleton38 : kSkeleton42);
    // Leaves out the atlas of 1, 5 and 9. Together with the line above, the set holds skeletons of
    // both versions with and without an atlas.
    if (i % 4 != 1) Put(name + ".atlas", kAtlas4);
    names.push_back(name + ".json");
  }
  const auto before = Tree(work_);
  std::vector<std::string> one{"-j", "1"};
  one.insert(one.end(), names.begin(), names.end());
  const RunResult first = Cli(one);
  const auto afterOne = Tree(work_);
  // The second run has to start without the first one's outputs, so the folder is emptied and
  // filled again from the recorded files.
  fs::remove_all(work_);
  for (const auto& [name, bytes] : before) Put(name, bytes);
  std::vector<std::string> four{"-j", "4"};
  four.insert(four.end(), names.begin(), names.end());
  const RunResult second = Cli(four);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // An atlas may not overtake its skeleton in the output, however the four threads share the work.
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(Tree(work_), afterOne);
  // 12 skeletons, and the atlases of the 4.x ones that have one: 2, 4, 7,
  // 8, 10 and 11 (0, 3, 6 and 9 are 3.8; 1 and 5 have none).
  EXPECT_EQ(first.ErrLines().back(), "morvane-cli: 18 written, 0 skipped, 0 failed");
  // No atlas line stands between these: s5 has no atlas, and s6 has one but is a 3.8 skeleton.
  EXPECT_TRUE(Contains(first.out, "s5.json -> s537.json\ns6.json -> s637.json\ns7.json"))
      << first.out;
  EXPECT_TRUE(Contains(first.out, "s11.json -> s1137.json\ns11.atlas -> s1137.atlas\n"))
      << first.out;
  // s0 is a 3.8 skeleton with an atlas beside it, which must stay unconverted.
  EXPECT_FALSE(fs::exists(At("s037.atlas")));
}

}  // namespace
