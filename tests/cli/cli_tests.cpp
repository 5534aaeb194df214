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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kUnknownFailure = "回滚失败，原因未知";
constexpr const char* kParseFailed = "回滚失败，解析JSON文件错误，请确认是否包含中文";
constexpr const char* kChooseFileFirst = "请先选择需要回滚的文件";
constexpr const char* kOnlyJsonFiles = "目前只支持JSON文件回滚";
constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path.string() + ">";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string Fixture(const char* name) { return ReadBytes(fs::path(MORVANE_FIXTURES) / name); }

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
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const { return Lines(out); }
  std::vector<std::string> ErrLines() const { return Lines(err); }
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("morvane-cli-test-" + std::to_string(seed()) + "-" +
                                        std::to_string(::getpid()));
    fs::create_directories(dir_ / "work");
    work_ = dir_ / "work";
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  // Runs the program with the arguments in the work folder, standard input
  // empty, the two streams caught in files outside the work folder.
  RunResult Cli(const std::vector<std::string>& args) {
    const fs::path outPath = dir_ / "stdout.txt";
    const fs::path errPath = dir_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
    std::vector<std::string> argv_strings{MORVANE_CLI};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult run;
    const int spawned = posix_spawn(&pid, MORVANE_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << MORVANE_CLI;
      return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    return run;
  }

  std::string At(const std::string& name) const { return (work_ / name).string(); }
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
};

TEST_F(CliTest, RollsBackBesideTheInput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero.json"))) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero37.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
  EXPECT_EQ(ReadBytes(At("hero.json")), Fixture("hero.json"));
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
  fs::create_directory(work_ / "out");
  const RunResult run = Cli({"-o", At("out/rolled.json"), At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("out/rolled.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("out/rolled.json")), Fixture("hero.expected.json"));
  EXPECT_FALSE(fs::exists(At("hero37.json")));
}

TEST_F(CliTest, SeveralInputsEachGetTheirOwnOutput) {
  WriteBytes(At("a.json"), "{\"skins\":[{\"name\":\"a\"}]}");
  WriteBytes(At("B.JSON"), "{\"b\":1}\n");
  WriteBytes(At("c.Json"), Fixture("already37.json"));
  const RunResult run = Cli({At("a.json"), At("B.JSON"), At("c.Json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.OutLines().size(), 3u) << run.out;
  EXPECT_EQ(ReadBytes(At("a37.json")), "{\"skins\":{\"a\":{}}}\r\n");
  EXPECT_EQ(ReadBytes(At("B37.JSON")), "{\"b\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("c37.Json")), Fixture("already37.expected.json"));
}

TEST_F(CliTest, OutputNameKeepsEverythingBeforeTheFinalExtension) {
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

struct FailureCase {
  const char* what;
  const char* input;        // the argument, relative to the work folder
  std::string bytes;        // written to the input file unless empty
  std::string message;
  bool makeFolder = false;  // the input is a folder
};

TEST_F(CliTest, FailuresSayWhyAndWriteNothing) {
  const FailureCase cases[] = {
      {"missing input", "missing.json", "", kUnknownFailure},
      {"folder as input", "folder.json", "", kUnknownFailure, true},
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
  fs::create_directory(work_ / "dir.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = At(c.input);
    if (c.makeFolder) {
      fs::create_directory(input);
    } else if (!c.bytes.empty() || std::string(c.what) == "empty file") {
      WriteBytes(input, c.bytes);
    }
    const auto before = WorkEntries();
    const RunResult run = Cli({input});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(Contains(lines[0], c.message)) << lines[0];
    EXPECT_EQ(WorkEntries(), before);
  }
}

TEST_F(CliTest, EmptyOrBlankInputAsksForAFile) {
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
  WriteBytes(At("hero37.json"), "earlier");
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, kUnknownFailure)) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
}

TEST_F(CliTest, FailureLeavesAnEarlierOutputAsItWas) {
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
                                        "\". No such file or directory"))
      << missing.err;

  WriteBytes(At("hero37.json"), "earlier");
  ::chmod(At("hero37.json").c_str(), 0444);
  const RunResult readOnly = Cli({At("hero.json")});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_TRUE(Contains(readOnly.err,
                       "Cannot create file \"" + At("hero37.json") + "\". Permission denied"))
      << readOnly.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, OneFailureDoesNotStopTheOthers) {
  WriteBytes(At("good.json"), "{\"a\":1}");
  WriteBytes(At("bad.json"), "{\"skins\":[{}]}");
  WriteBytes(At("later.json"), "{\"b\":2}");
  const RunResult run =
      Cli({At("good.json"), At("missing.json"), At("bad.json"), At("later.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines().size(), 2u) << run.out;
  const auto errors = run.ErrLines();
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_TRUE(Contains(errors[0], kUnknownFailure)) << errors[0];
  EXPECT_TRUE(Contains(errors[1], "Value 'name' not found")) << errors[1];
  EXPECT_EQ(ReadBytes(At("good37.json")), "{\"a\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("later37.json")), "{\"b\":2}\r\n");
  EXPECT_FALSE(fs::exists(At("bad37.json")));
  EXPECT_FALSE(fs::exists(At("missing37.json")));
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndWriteNothing) {
  WriteBytes(At("a.json"), "{}");
  WriteBytes(At("b.json"), "{}");
  const std::vector<std::string> cases[] = {
      {},
      {"-o", At("out.json"), At("a.json"), At("b.json")},
      {"-o", At("out.json")},
      {At("a.json"), "-o"},
      {"--no-such-option", At("a.json")},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(run.err.empty());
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
  EXPECT_TRUE(Contains(Cli({"--help"}).out, "-o")) << "the help names the -o option";
}

TEST_F(CliTest, RollingAnOutputBackAgainChangesNothing) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  ASSERT_EQ(Cli({At("hero.json")}).exitCode, 0);
  const RunResult again = Cli({At("hero37.json")});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadBytes(At("hero3737.json")), ReadBytes(At("hero37.json")));
  const RunResult third = Cli({"-o", At("third.json"), At("hero3737.json")});
  EXPECT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(ReadBytes(At("third.json")), Fixture("hero.expected.json"));
}

TEST_F(CliTest, InputWithMarkAndOtherLineEnds) {
  std::string input = Fixture("hero.json");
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

}  // namespace
