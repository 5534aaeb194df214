// What the morvane-cli tests share: the program run in a scratch folder with
// its two streams caught, the reader of its --json lines, and the texts and
// files several subjects check against.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch.h"

namespace morvane::clitest {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

inline constexpr const char* kUnknownFailure = "回滚失败，原因未知";
inline constexpr const char* kParseFailed = "回滚失败，解析JSON文件错误，请确认是否包含中文";
inline constexpr const char* kChooseFileFirst = "请先选择需要回滚的文件";
inline constexpr const char* kOnlyJsonFiles = "目前只支持JSON、skel和atlas文件回滚";
inline constexpr const char* kSkinListWarning =
    "3.7 has no bone or constraint lists in skins (1 skin): ignored";
inline constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

// A file of tests/fixtures.
std::string Fixture(const char* name);
// The text's lines without their ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const { return Lines(out); }
  std::vector<std::string> ErrLines() const { return Lines(err); }
};

// Each test has a scratch folder of its own, with the folder the program
// runs in ("work") inside it; the streams are caught beside that folder.
class CliTest : public ::testing::Test {
 protected:
  CliTest();

  // Runs the program with the arguments in the work folder, standard input
  // empty, the two streams caught in files outside the work folder (or
  // standard output in a pipe, or on a terminal of its own).
  RunResult Cli(const std::vector<std::string>& args, bool outToPipe = false,
                bool outToTerminal = false);

  std::string At(const std::string& name) const { return (work_ / name).string(); }
  std::vector<std::string> WorkEntries() const;

 private:
  testsupport::ScratchDir scratch_;

 protected:
  fs::path dir_;
  fs::path work_;
  // A program the CLI is started through (setpriv, to run as another user).
  std::vector<std::string> runAs_;
  // The program run: the build's, or a copy another user may reach.
  std::string program_ = MORVANE_CLI;
};

// ---- Batches: the plan, folders, parallel runs and --json ----

// A JSON object as --json writes it: strings, numbers and arrays of strings.
struct JsonRecord {
  std::map<std::string, std::string> strings;
  std::map<std::string, double> numbers;
  std::map<std::string, std::vector<std::string>> arrays;
  std::vector<std::string> order;  // member names as they came
};

// One record per line of standard output; a line that is no such object
// fails the test.
std::vector<JsonRecord> JsonRecords(const std::string& out);

// Every regular file below root with its bytes, by its path below root.
std::map<std::string, std::string> Tree(const fs::path& root);
// Puts the files below root back as Tree gave them: files made since are
// removed, the others written again.
void PutTreeBack(const fs::path& root, const std::map<std::string, std::string>& tree);

struct CollisionCase;

class BatchTest : public CliTest {
 protected:
  void Put(const std::string& name, std::string_view bytes) {
    fs::create_directories(fs::path(At(name)).parent_path());
    WriteBytes(At(name), bytes);
  }
  // Makes the case's files and links in an empty work folder, runs
  // morvane-cli with --json, the flags and the case's arguments, and checks
  // the exit code, each input's record and the files afterwards.
  void RunCollisionCase(const CollisionCase& c, const std::vector<std::string>& flags = {});
};

inline constexpr const char* kRolledA = "{\"skins\":{\"a\":{}}}\r\n";
inline constexpr const char* kSourceA = "{\"skins\":[{\"name\":\"a\"}]}";
// What an earlier rollback wrote.
inline constexpr const char* kEarlierOutput = "{\"earlier\":1}\r\n";

// Inputs run together with --json, and what each became.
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

// ---- Targets and atlases ----

// A 4.2 skeleton with a skin, whose form tells the targets apart: 3.7 keeps
// skins in an object, 3.8 in an array.
inline constexpr const char* kSkeleton42 =
    "{\"skeleton\":{\"hash\":\"h\",\"spine\":\"4.2.22\"},\"bones\":[{\"name\":\"root\"}],"
    "\"skins\":[{\"name\":\"default\"}]}";
inline constexpr const char* kSkeleton38 =
    "{\"skeleton\":{\"hash\":\"h\",\"spine\":\"3.8.99\"},\"bones\":[{\"name\":\"root\"}]}";
// A 4.x atlas with premultiplied alpha, and what the rollback makes of it
// (the same text for both targets): the 3.x editor's form with one more
// blank line at the start, which tells our output from an export.
inline constexpr const char* kAtlas4 =
    "page.png\nsize: 64,64\nfilter: Linear,Linear\npma: true\nr\n  bounds: 0,0,8,8\n";
inline const std::string kAtlasExport =
    "\npage.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n"
    "  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";
inline const std::string kAtlasRolled = "\n" + kAtlasExport;
inline constexpr const char* kPmaWarning =
    "3.x atlases cannot say that pages use premultiplied alpha (1 page): turn premultiplied alpha "
    "on in the engine or the material";
inline constexpr const char* kAtlasReminder =
    "roll its .atlas file back too: the 3.x runtimes do not read a 4.x atlas";

}  // namespace morvane::clitest
