// morvane-cli end to end, what fails: inputs the rollback cannot take,
// outputs that cannot be written, folders that cannot be used, usage errors,
// and the exit status of each kind of run.
#include "cli_support.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::clitest {
namespace {

// Runs morvane-cli through Cli on files placed in a work folder, then checks the exit status, both
// output streams and the files left behind. Two tables drive the broad checks: FailureCase rows
// share one folder that fills up as the loop goes, while ExitCase rows each get a freshly built
// one. An input or output that fails gives 1, wrong arguments give 2. The permission tests set
// runAs_ when started as root and clear it right after the run that needs it.
struct FailureCase {
  const char* what;
  const char* input;  // the argument, relative to the work folder
  std::string bytes;  // written to the input file unless empty
  // Only a part of the expected error line, so the path and any gloss around it may vary.
  std::string message;
};

// A 4.2 file whose bone a turns to the degrees that follow in one second.
const std::string kSpin =
    "{\"skeleton\":{\"spine\":\"4.2\"},\"bones\":[{\"name\":\"a\"}],\"animations\":{\"r\":{"
    "\"bones\":{\"a\":{\"rotate\":[{},{\"time\":1,\"value\":";

TEST_F(CliTest, FailuresSayWhyAndWriteNothing) {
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
      // A few bytes that would make far more than any file needs.
      {"rotation cut into millions of keys", "spin.json", kSpin + "1e9}]}}}}}",
       "回滚失败，文件超出了回滚的限制：animations/r/bones/a/rotate/0: the rotation to the next "
       "key would be cut into more than 1000 keys (the limit)"},
      {"rotation by the largest double", "spin-max.json", kSpin + "1.7976931348623157e308}]}}}}}",
       "beyond a limit of the rollback: animations/r/bones/a/rotate/0: the rotation to the next "
       "key would be cut into more than 1000 keys (the limit)"},
      {"sequences of too many frames", "frames.json",
       "{\"skeleton\":{\"spine\":\"4.2\"},\"skins\":[{\"name\":\"default\",\"attachments\":{"
       "\"s\":{\"p\":{\"sequence\":{\"count\":60000}},\"q\":{\"sequence\":{\"count\":"
       "60000}}}}}]}",
       "skins/default/s/q/sequence: the sequences would make more than 100000 attachments in the "
       "file (the limit)"},
  };
  fs::create_directory(work_ / "dir.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = At(c.input);
    if (!c.bytes.empty() || std::string(c.what) == "empty file") {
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

// A refusal for a limit reads alike in every way of running, for either
// target: its own code, nothing written, nothing on standard output.
TEST_F(CliTest, WhatPassesALimitFailsInEveryWayOfRunning) {
  const std::string input = At("spin.json");
  WriteBytes(input, kSpin + "1e9}]}}}}}");
  const std::string refusal =
      "animations/r/bones/a/rotate/0: the rotation to the next key would be cut into more than "
      "1000 keys (the limit)";
  for (const char* to : {"3.7", "3.8"}) {
    SCOPED_TRACE(to);
    const RunResult plain = Cli({"--to", to, input});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.ErrLines(),
              (std::vector<std::string>{input + ": 回滚失败，文件超出了回滚的限制：" + refusal +
                                        " (beyond a limit of the rollback: " + refusal + ")"}));
    const RunResult json = Cli({"--json", "--to", to, input});
    EXPECT_EQ(json.exitCode, 1);
    const auto records = JsonRecords(json.out);
    ASSERT_EQ(records.size(), 1u) << json.out;
    EXPECT_EQ(records[0].strings.at("status"), "failed");
    EXPECT_EQ(records[0].strings.at("code"), "beyond-limit");
    const RunResult piped = Cli({"--to", to, "-o", "-", input}, true);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"spin.json"}));
  }
}

// A blank argument counts as an input that fails, so the status is 1 and not the 2 of a usage
// error.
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
  // hero.json is never created; only the file at its output path exists. A run that judged success
  // by finding hero37.json would wrongly report one here.
  WriteBytes(At("hero37.json"), "earlier");
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, kUnknownFailure)) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
}

TEST_F(CliTest, FailureLeavesAnEarlierOutputAsItWas) {
  // "[1]" is well-formed JSON with an array as its root, so the typecast message is expected and
  // not kParseFailed.
  WriteBytes(At("hero.json"), "[1]");
  WriteBytes(At("hero37.json"), "earlier");
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "Invalid class typecast")) << run.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "earlier");
  // The exact listing also rules out a temporary file left beside the output.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsReported) {
  WriteBytes(At("hero.json"), "{}");
  // -o does not create the folder it names, so the run fails and the message gives both the file
  // and the absent folder.
  const RunResult missing = Cli({"-o", At("nowhere/out.json"), At("hero.json")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(Contains(missing.err, "Cannot create file \"" + At("nowhere/out.json") +
                                        "\". The folder \"" + At("nowhere") + "\" does not exist"))
      << missing.err;

  // An earlier rollback's output, made read-only since.
  WriteBytes(At("hero37.json"), "{\"earlier\":1}\r\n");
  ::chmod(At("hero37.json").c_str(), 0444);
  // The system's permission text is expected here, not the refusal that suggests --force: the
  // existing file passes as a rollback's output, and the run fails only when it comes to write.
  const RunResult readOnly = Cli({At("hero.json")});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_TRUE(
      Contains(readOnly.err, "Cannot create file \"" + At("hero37.json") + "\". Permission denied"))
      << readOnly.err;
  EXPECT_EQ(ReadBytes(At("hero37.json")), "{\"earlier\":1}\r\n");
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

// A file system of 64 KiB, mounted over a folder while it lives; Mounted()
// is false where the test may not mount one (not root, no tmpfs).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A full disk names the output and the system's reason; --json counts the
// bytes written before it in a member of its own (bytes stays the bytes
// read). Nothing is left in the folder.
TEST_F(BatchTest, AFullDiskNamesTheFileAndTheReason) {
  SmallFileSystem full(At("full"));
  if (!full.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::string big = "{\"skins\":[],\"vertices\":[";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) big += ',';
    big += std::to_string(1000000 + i);
  }
  big += "]}";
  Put("hero.json", big);
  Put("small.json", "{\"a\":1}");

  // One file at a time: hero's temporary file fills the disk until it is
  // removed, and small.json written beside it meanwhile would fail too.
  const RunResult run = Cli({"--json", "-j", "1", "-d", "full", "hero.json", "small.json"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const auto records = JsonRecords(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  const JsonRecord& failed = records[0];
  EXPECT_EQ(failed.strings.at("status"), "failed");
  EXPECT_EQ(failed.strings.at("code"), "io-error");
  EXPECT_EQ(failed.strings.at("message"),
            "Cannot write file \"" + At("full/hero37.json") + "\". No space left on device");
  ASSERT_EQ(failed.numbers.count("written"), 1u) << run.out;
  EXPECT_GT(failed.numbers.at("written"), 0);
  EXPECT_LE(failed.numbers.at("written"), 64 * 1024);
  EXPECT_EQ(failed.order, (std::vector<std::string>{"input", "output", "status", "code", "message",
                                                    "warnings", "bytes", "written", "ms"}));
  // Only a write that failed has the member.
  EXPECT_EQ(records[1].strings.at("status"), "written");
  EXPECT_EQ(records[1].numbers.count("written"), 0u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(At("full")))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"small37.json"});

  const RunResult text = Cli({"-d", "full", "hero.json"});
  EXPECT_EQ(text.ErrLines().at(0), "hero.json: Cannot write file \"" + At("full/hero37.json") +
                                       "\". No space left on device (write failed)");
}

TEST_F(CliTest, OneFailureDoesNotStopTheOthers) {
  WriteBytes(At("good.json"), "{\"a\":1}");
  WriteBytes(At("bad.json"), "{\"skins\":[{}]}");
  WriteBytes(At("later.json"), "{\"b\":2}");
  // The two failing inputs stand between two good ones, so later.json is written only if the run
  // goes on after both kinds of failure.
  const RunResult run =
      Cli({At("good.json"), At("missing.json"), At("bad.json"), At("later.json")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines().size(), 2u) << run.out;
  const auto errors = run.ErrLines();
  // One line for each failure in argument order, then the summary. With several inputs the summary
  // comes last on standard error.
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
  // Both inputs are valid, so only the arguments can be at fault.
  WriteBytes(At("a.json"), "{}");
  WriteBytes(At("b.json"), "{}");
  // The first row is a run with no arguments at all. An option takes the next argument as its
  // value: "-o out.json" leaves no input, "--to a.json" makes the path the target version, and a
  // final "-o" has nothing to take.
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
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(run.err.empty());
    // Neither out.json nor a37.json may appear: the arguments are judged before any input is
    // rolled back.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"a.json", "b.json"}));
  }
}

// Where an output cannot go, the message says why plainly: a folder -o
// names that is not there, a -d folder that cannot be made (no permission,
// a file in the way).
TEST_F(CliTest, OutputFoldersThatCannotBeUsedSayWhy) {
  WriteBytes(At("hero.json"), "{}");
  // The line starts with the input as it was typed, while the quoted paths are those in the work
  // folder. Comparing the whole text pins the gloss and the final line end as well.
  const RunResult missing = Cli({"-o", "nowhere/out.json", "hero.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "hero.json: Cannot create file \"" + At("nowhere/out.json") +
                             "\". The folder \"" + At("nowhere") +
                             "\" does not exist (cannot create output)\n");

  WriteBytes(At("blocker"), "a file");
  // blocker is a plain file, so no folder can be made under it. The message names the folder
  // blocker/out, not the hero37.json that would go inside; the system's reason after it is left
  // open.
  const RunResult blocked = Cli({"-d", "blocker/out", "hero.json"});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_TRUE(
      Contains(blocked.err, "hero.json: Cannot create file \"" + At("blocker/out") + "\". "))
      << blocked.err;

  // As root every folder is writable: the run then takes another user's part.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  fs::create_directory(At("locked"));
  // Stops the owner from creating locked/out. When the run takes another user's part, the
  // permissions for others decide instead, and the test grants no write there.
  fs::permissions(At("locked"), fs::perms::owner_write, fs::perm_options::remove);
  // The other user has to pass through these folders and read hero.json, or the run would fail for
  // a different reason than the locked folder.
  fs::permissions(work_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const RunResult denied = Cli({"-d", "locked/out", "hero.json"});
  // Cleared before the checks, so that a later Cli call in this test would run as the normal user
  // again.
  runAs_.clear();
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_EQ(denied.err, "hero.json: Cannot create file \"" + At("locked/out") +
                            "\". Permission denied (cannot create output)\n");
  EXPECT_FALSE(fs::exists(At("locked/out")));
}

// A folder below that cannot be listed is told as the engine tells a file it
// cannot open: the full path and the system's text, and the others still run.
TEST_F(CliTest, FolderThatCannotBeListedSaysWhyLikeTheEngine) {
  fs::create_directories(work_ / "art" / "locked");
  WriteBytes(At("art/hero.json"), Fixture("hero.json"));
  // The engine's own words for the same failure, on a file it cannot read.
  WriteBytes(At("art/secret.json"), "{}");
  // Replaces the whole mode with owner write alone, so neither the owner nor another user can read
  // the file.
  fs::permissions(At("art/secret.json"), fs::perms::owner_write, fs::perm_options::replace);
  // As root every folder is readable: the run then takes another user's part.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // Write permission is needed here too, because hero37.json is created in this folder, possibly
  // by the other user.
  fs::permissions(work_ / "art", fs::perms::all, fs::perm_options::add);
  fs::permissions(work_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
  // The mode becomes 0303: owner and others may enter and write, but nobody may read. Listing the
  // folder is therefore what fails, not reaching it.
  fs::permissions(At("art/locked"),
                  fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_write |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  const RunResult run = Cli({"-r", "art"});
  runAs_.clear();
  EXPECT_EQ(run.exitCode, 1);
  // Only searched for, since the same stream also carries hero.json's skin warning and the other
  // failure.
  EXPECT_TRUE(Contains(run.err, "art/locked: Cannot open file \"" + At("art/locked") +
                                    "\". Permission denied (cannot open input)\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "art/secret.json: Cannot open file \"" + At("art/secret.json") +
                                    "\". Permission denied (cannot open input)\n"))
      << run.err;
  EXPECT_TRUE(fs::exists(At("art/hero37.json")));
}

// An encoding error says where the first bad byte stands.
TEST_F(CliTest, EncodingErrorsNameTheFirstBadByte) {
  WriteBytes(At("legacy.json"), "{\r\n  \"name\": \"\xD6\xD0\xCE\xC4\"\r\n}\r\n");
  const RunResult run = Cli({"legacy.json"});
  EXPECT_EQ(run.exitCode, 1);
  // Offsets count from 0 and lines from 1. The opening brace with CR LF takes bytes 0 to 2, two
  // spaces 3 and 4, "name" with its quotes 5 to 10, colon and space 11 and 12, the opening quote
  // 13, so \xD6 is at 14.
  EXPECT_EQ(run.err, "legacy.json: "s + kEncodingMessage +
                         " (not UTF-8: the first bad byte is at offset 14, line 2)\n");
}

TEST_F(BatchTest, FailureLinesCarryAnEnglishGloss) {
  // A file or a folder that is not there is not found, whatever its name.
  for (const char* missing : {"a.json", "art", "art/", "notes.txt"}) {
    SCOPED_TRACE(missing);
    const RunResult run = Cli({missing});
    EXPECT_EQ(run.exitCode, 1);
    // For notes.txt this shows that absence is judged before the extension: a .txt file that
    // exists gets kOnlyJsonFiles instead. The slash of "art/" stays in the line as typed.
    EXPECT_EQ(run.err, missing + ": "s + kUnknownFailure + " (input not found)\n");
  }
  // A file that is not JSON: the gloss says why and where.
  Put("bad.json", "{\n  \"a\": 1\n  \"b\": 2\n}\n");
  const RunResult bad = Cli({"bad.json"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "bad.json: "s + kParseFailed + " (not JSON: line 3, column 3: expected ',' or '}')\n");
}

struct ExitCase {
  const char* what;
  std::vector<std::string> args;
  int exitCode;
  const char* written = nullptr;  // a file the run must have written
};

TEST_F(BatchTest, ExitStatus) {
  // Status 0 covers skipped files and a folder with nothing to do, 1 means that at least one input
  // failed, and 2 that the arguments were refused. Rows without a fourth value leave written null
  // and skip that check.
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
    // Outputs of one row would be existing files, or even inputs, for the next, so the whole
    // folder is rebuilt each time.
    fs::remove_all(work_);
    fs::create_directories(work_ / "empty");
    Put("a.json", "{}");
    Put("bad.json", "[]");
    Put("f/b.json", "{}");
    Put("g/c.json", "{}");
    // Passes as the output of c.json, so the folder g gives one file written and one skipped.
    Put("g/c37.json", "{}\r\n");
    Put("folder.json/d.json", "{}");
    const auto before = Tree(work_);
    const RunResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Several of these rows name a.json, which could be rolled back. The unchanged tree shows that
    // the run stopped before touching it.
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

}  // namespace
}  // namespace morvane::clitest
