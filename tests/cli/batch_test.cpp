// morvane-cli end to end, batches: folders in name order and below, -d,
// reruns, one thread or four, the --json lines, a folder with no file, and
// lines reaching a pipe.
#include "cli_support.h"

#include <unistd.h>

namespace morvane::clitest {
namespace {

TEST_F(BatchTest, SecondFolderRunWritesTheSameAndNoDoubleNames) {
  Put("art/hero.json", Fixture("hero.json"));
  Put("art/a.json", kSourceA);
  Put("art/sub/b.json", "{\"b\":1}");
  const RunResult first = Cli({"-r", "art"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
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
  EXPECT_EQ(afterFirst.size(), 6u);
  EXPECT_EQ(afterFirst.at("art/hero37.json"), Fixture("hero.expected.json"));
  EXPECT_EQ(afterFirst.at("art/sub/b37.json"), "{\"b\":1}\r\n");
  // The second run says the outputs were skipped, in their places.
  EXPECT_EQ(second.OutLines(), (std::vector<std::string>{
                                   "art/a.json -> art/a37.json",
                                   "art/a37.json: skipped: " + second.OutLines().at(1).substr(23),
                                   "art/hero.json -> art/hero37.json",
                                   second.OutLines().at(3),
                                   "art/sub/b.json -> art/sub/b37.json",
                                   second.OutLines().at(5),
                               }));
  for (std::size_t i : {1u, 3u, 5u})
    EXPECT_TRUE(Contains(second.OutLines().at(i), ": skipped: ")) << second.OutLines().at(i);

  // An output folder inside the folder is not taken for input next time.
  ASSERT_EQ(Cli({"-r", "-d", "art/out", "art"}).exitCode, 0);
  const auto withOut = Tree(work_);
  const RunResult again = Cli({"-r", "-d", "art/out", "art"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  for (const std::string& line : again.OutLines()) EXPECT_NE(line.rfind("art/out/", 0), 0u) << line;
  EXPECT_EQ(Tree(work_), withOut);
  EXPECT_EQ(withOut.at("art/out/sub/b37.json"), "{\"b\":1}\r\n");
}

TEST_F(BatchTest, FolderOrderLetterCaseRecursionAndOutputFolder) {
  const std::string e = "\xC3\xA9.json";  // sorts after every ASCII name
  for (const std::string& name :
       std::vector<std::string>{"art/b.json", "art/A.JSON", "art/c.Json", "art/a.json", "art/" + e,
                                "art/sub/x.json", "art/d.json/z.json"}) {
    Put(name, "{\"n\":1}");
  }
  Put("art/notes.txt", "{}");
  Put("art/sub/y.txt", "{}");
  Put("art/hero.json5", "{}");

  const auto inputs = [](const RunResult& run) {
    std::vector<std::string> names;
    for (const std::string& line : run.OutLines())
      names.push_back(line.substr(0, line.find(" -> ")));
    return names;
  };
  const RunResult flat = Cli({"-d", "o1", "art"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(inputs(flat), (std::vector<std::string>{"art/A.JSON", "art/a.json", "art/b.json",
                                                    "art/c.Json", "art/" + e}));
  EXPECT_FALSE(fs::exists(At("o1/sub")));
  EXPECT_EQ(ReadBytes(At("o1/A37.JSON")), "{\"n\":1}\r\n");

  const RunResult deep = Cli({"-r", "-d", "o2", "art/"});
  EXPECT_EQ(deep.exitCode, 0) << deep.err;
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
  const RunResult run = Cli({"-r", "-d", "out", "one", "./two/"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(At("out/one/x37.json")), kRolledA);
  EXPECT_EQ(ReadBytes(At("out/two/x37.json")), "{\"b\":1}\r\n");
  EXPECT_EQ(ReadBytes(At("out/two/sub/y37.json")), "{}\r\n");
  EXPECT_FALSE(fs::exists(At("out/x37.json")));

  const RunResult alone = Cli({"-d", "flat", "one"});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(ReadBytes(At("flat/x37.json")), kRolledA);
}

// A folder's files named like outputs are read on several threads to tell
// ours from real exports: each answer must stay with its file.
TEST_F(BatchTest, OutputsAndFilesNamedLikeThemToldApartWithOneThreadOrFour) {
  const std::string export_ = "{\n  \"skins\": [ { \"name\": \"s\" } ]\n}\n";
  const std::string ours = "{\"skins\":{\"s\":{}}}\r\n";
  for (int i = 0; i < 12; ++i) {
    const std::string x = "named/x" + std::to_string(i);
    Put(x + ".json", export_);
    // Every third is a real export that only has an output's name.
    Put(x + "37.json", i % 3 == 1 ? export_ : ours);
  }
  const auto before = Tree(work_);
  const RunResult one = Cli({"-j", "1", "named"});
  const auto afterOne = Tree(work_);
  PutTreeBack(work_, before);
  const RunResult four = Cli({"-j", "4", "named"});
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_EQ(four.exitCode, one.exitCode);
  EXPECT_EQ(Tree(work_), afterOne);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const std::string x = "named/x" + std::to_string(i);
    // A real export is an input, and is never written over.
    EXPECT_EQ(afterOne.count(x + "3737.json"), i % 3 == 1 ? 1u : 0u);
    EXPECT_EQ(afterOne.at(x + "37.json"), i % 3 == 1 ? export_ : ours);
  }
}

TEST_F(BatchTest, OneThreadOrFourGiveTheSameLinesAndFiles) {
  // More files than one commit group holds, some failing, some skipped.
  std::size_t failing = 0;
  std::size_t warned = 0;
  for (int i = 0; i < 90; ++i) {
    char name[32];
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
  const auto before = Tree(work_);

  const RunResult one = Cli({"-j", "1", "many"});
  const auto afterOne = Tree(work_);
  PutTreeBack(work_, before);
  ASSERT_EQ(Tree(work_), before);
  const RunResult four = Cli({"-j", "4", "many"});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(four.exitCode, 1);
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_EQ(Tree(work_), afterOne);
  EXPECT_FALSE(Contains(one.err + four.err, "\r")) << "no progress when stderr is no terminal";

  const auto lines = four.OutLines();
  ASSERT_EQ(lines.size(), 90u - failing) << four.out;
  EXPECT_EQ(lines.front(), "many/f00.json -> many/f0037.json");
  EXPECT_EQ(lines.back(), "many/f89.json -> many/f8937.json");
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  EXPECT_EQ(four.ErrLines().size(), failing + warned + 1) << four.err;
  EXPECT_EQ(four.ErrLines().back(), "morvane-cli: " + std::to_string(90 - failing) +
                                        " written, 1 skipped, " + std::to_string(failing) +
                                        " failed");
  EXPECT_EQ(ReadBytes(At("many/f0137.json")), "{\"i\":1,\"skins\":{\"s\":{}}}\r\n");
  EXPECT_EQ(ReadBytes(At("many/f3437.json")), Fixture("hero.expected.json"));
}

TEST_F(BatchTest, JsonLinesDescribeEveryInput) {
  Put("good.json", Fixture("hero.json"));
  Put("bad.json", "{\"a\":");
  Put("q\"uo\\te\t.json", "{}");
  Put("notes.txt", "{}");
  const RunResult run =
      Cli({"--json", "good.json", "missing.json", "bad.json", "notes.txt", "q\"uo\\te\t.json"});
  EXPECT_EQ(run.exitCode, 1);
  // No line for an input; the summary closes the run.
  EXPECT_EQ(run.err, "morvane-cli: 2 written, 0 skipped, 3 failed\n");
  const auto records = JsonRecords(run.out);
  ASSERT_EQ(records.size(), 5u) << run.out;
  for (const JsonRecord& record : records) {
    EXPECT_EQ(record.order, (std::vector<std::string>{"input", "output", "status", "code",
                                                      "message", "warnings", "bytes", "ms"}));
    EXPECT_GE(record.numbers.at("ms"), 0.0);
  }
  EXPECT_EQ(records[0].arrays.at("warnings"), (std::vector<std::string>{kSkinListWarning}));
  for (std::size_t i = 1; i < records.size(); ++i)
    EXPECT_TRUE(records[i].arrays.at("warnings").empty());
  struct Expected {
    std::string input, output, status, code, message;
    double bytes;
  };
  const Expected expected[] = {
      {"good.json", "good37.json", "written", "written", "回滚成功，请开启Spine测试是否可用",
       static_cast<double>(Fixture("hero.json").size())},
      {"missing.json", "missing37.json", "failed", "not-found", kUnknownFailure, 0},
      {"bad.json", "bad37.json", "failed", "parse-error", kParseFailed, 5},
      {"notes.txt", "", "failed", "not-json", kOnlyJsonFiles, 0},
      {"q\"uo\\te\t.json", "q\"uo\\te\t37.json", "written", "written",
       "回滚成功，请开启Spine测试是否可用", 2},
  };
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

// Where the system gives no thread (a process limit reached), the run goes
// on with fewer workers, down to none but its own.
TEST_F(BatchTest, NoThreadToBeHadStillRollsEverythingBack) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit to limit the processes";
  // The limit holds for the user's processes all told, and not for root.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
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
  fs::permissions(program_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  for (int i = 0; i < 5; ++i)
    Put("t" + std::to_string(i) + ".json", "{\"i\":" + std::to_string(i) + "}");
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
  fs::create_directories(At("empty"));
  Put("nested/notes.txt", "{}");
  Put("nested/sub/a.json", kSourceA);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"empty"}, "morvane-cli: empty: no .json, .skel or .atlas files in this folder\n"},
      {{"nested"},
       "morvane-cli: nested: no .json, .skel or .atlas files in this folder; -r takes those in the folders "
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
  EXPECT_FALSE(fs::exists(At("nested/sub/a37.json")));
  const RunResult deep = Cli({"-r", "nested"});
  EXPECT_EQ(deep.exitCode, 0) << deep.err;
  EXPECT_EQ(deep.err, "");
  EXPECT_EQ(ReadBytes(At("nested/sub/a37.json")), kRolledA);
}

TEST_F(BatchTest, LinesReachAPipeWholeAndInOrder) {
  std::vector<std::string> args;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i) + ".json";
    Put(name, "{}");
    args.push_back(name);
    expected += name + " -> p" + std::to_string(i) + "37.json\n";
  }
  args.insert(args.begin(), {"-j", "3"});
  const RunResult run = Cli(args, true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace morvane::clitest
