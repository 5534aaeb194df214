// Inputs that are not what they seem: not a regular file, gone or replaced
// between the choice of the file and the run, or too large to read. None
// blocks, none is read in full when it must not be, and none costs the user
// an existing output.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/skeleton_files.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

void MakeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

void MakeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  if (bound != 0) throw std::runtime_error("bind " + path);
}

// Makes a sparse file of the size; false when the file system refuses it.
bool MakeSparseFile(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool made = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return made;
}

// ---- What counts as a skeleton file ------------------------------------------

struct InputKind {
  const char* name;
  // Prepares the input in the scratch folder and gives its path.
  std::function<std::string(const ScratchDir&)> make;
  // The system text of ReadSkeletonSource's EFOpenError.
  const char* systemText;
};

void PrintTo(const InputKind& kind, std::ostream* out) { *out << kind.name; }

class NotASkeletonFile : public ::testing::TestWithParam<InputKind> {};

// Reading a FIFO with no writer, or a device, could block or never end: a
// regression here shows as a test that does not finish.
TEST_P(NotASkeletonFile, IsMissingForTheRunAndRefusedByTheReader) {
  const InputKind& kind = GetParam();
  ScratchDir dir;
  const std::string input = kind.make(dir);
  const std::string output = dir / "out37.json";

  EXPECT_FALSE(SkeletonFileExists(input));
  RollbackResult result = RollbackJsonFile(input, output);
  EXPECT_EQ(result.outcome, RollbackOutcome::InputMissing);
  EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());

  // The run checks first; the reader refuses on its own, for an input that
  // changes kind after the check.
  const Raised expected{"EFOpenError", messages::CannotOpenFile(input, kind.systemText)};
  EXPECT_EQ(RaisedBy([&] { ReadSkeletonSource(input); }), expected);
  EXPECT_EQ(RaisedBy([&] { LoadSkeletonText(input); }), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NotASkeletonFile,
    ::testing::Values(InputKind{"Folder",
                                [](const ScratchDir& d) {
                                  fs::create_directory(d / "in.json");
                                  return d / "in.json";
                                },
                                "Is a directory"},
                      InputKind{"LinkToAFolder",
                                [](const ScratchDir& d) {
                                  fs::create_directory(d / "folder");
                                  fs::create_symlink(d / "folder", d / "in.json");
                                  return d / "in.json";
                                },
                                "Is a directory"},
                      InputKind{"Fifo",
                                [](const ScratchDir& d) {
                                  MakeFifo(d / "in.json");
                                  return d / "in.json";
                                },
                                "Not a regular file"},
                      InputKind{"LinkToAFifo",
                                [](const ScratchDir& d) {
                                  MakeFifo(d / "pipe");
                                  fs::create_symlink(d / "pipe", d / "in.json");
                                  return d / "in.json";
                                },
                                "Not a regular file"},
                      InputKind{"Device",
                                [](const ScratchDir&) { return std::string("/dev/null"); },
                                "Not a regular file"},
                      InputKind{"LinkToAnEndlessDevice",
                                [](const ScratchDir& d) {
                                  fs::create_symlink("/dev/zero", d / "in.json");
                                  return d / "in.json";
                                },
                                "Not a regular file"},
                      InputKind{"DanglingLink",
                                [](const ScratchDir& d) {
                                  fs::create_symlink(d / "gone.json", d / "in.json");
                                  return d / "in.json";
                                },
                                "No such file or directory"}),
    [](const ::testing::TestParamInfo<InputKind>& info) { return std::string(info.param.name); });

TEST(NotASkeletonFileSocket, IsMissingForTheRunAndRefusedByTheReader) {
  ScratchDir dir;
  const std::string input = dir / "in.json", output = dir / "out37.json";
  MakeSocket(input);
  EXPECT_FALSE(SkeletonFileExists(input));
  EXPECT_EQ(RollbackJsonFile(input, output).outcome, RollbackOutcome::InputMissing);
  EXPECT_FALSE(fs::exists(output));
  Raised raised = RaisedBy([&] { ReadSkeletonSource(input); });
  EXPECT_EQ(raised.kind, "EFOpenError");
  // A socket cannot be opened at all; the message says what it is rather
  // than the system's "No such device or address".
  EXPECT_EQ(raised.message, messages::CannotOpenFile(input, "Not a regular file"));
}

TEST(SkeletonFile, LinksToARegularFileCount) {
  ScratchDir dir;
  WriteBytes(dir / "real.json", kSmallSkeleton);
  fs::create_symlink(dir / "real.json", dir / "link.json");
  fs::create_symlink(dir / "link.json", dir / "in.json");  // a link to a link
  EXPECT_TRUE(SkeletonFileExists(dir / "in.json"));
  RollbackResult result = RollbackJsonFile(dir / "in.json", dir / "in37.json");
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(ReadBytes(dir / "in37.json"), kSmallSkeletonRolledBack);
}

// ---- Gone or replaced between the choice and the run --------------------------

struct Replacement {
  const char* name;
  // Puts something else at the input path (removed already).
  std::function<void(const std::string& input)> replace;
  // The run's outcome, or none when it raises.
  std::optional<RollbackOutcome> outcome;
  // The error when it raises; an EFOpenError's system text only, the
  // message is made with the input's path.
  Raised raised;
  // What the output holds afterwards.
  std::string output;
};

void PrintTo(const Replacement& r, std::ostream* out) { *out << r.name; }

class InputChangesAfterTheChoice : public ::testing::TestWithParam<Replacement> {};

TEST_P(InputChangesAfterTheChoice, RunUsesWhatIsThereAndLosesNothing) {
  const Replacement& r = GetParam();
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, "{\"chosen\":\"text\"}");
  WriteBytes(output, kOldOutput);
  ASSERT_TRUE(SkeletonFileExists(input));  // the user's choice

  fs::remove(input);
  r.replace(input);

  std::optional<RollbackOutcome> outcome;
  Raised raised = RaisedBy([&] { outcome = RollbackJsonFile(input, output).outcome; });
  Raised expected = r.raised;
  if (expected.kind == "EFOpenError")
    expected.message = messages::CannotOpenFile(input, expected.message);
  EXPECT_EQ(raised, expected);
  EXPECT_EQ(outcome, r.outcome);
  EXPECT_EQ(ReadBytes(output), r.output);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputChangesAfterTheChoice,
    ::testing::Values(
        Replacement{
            "Removed", [](const std::string&) {}, RollbackOutcome::InputMissing, {}, kOldOutput},
        Replacement{"ReplacedByAFolder",
                    [](const std::string& in) { fs::create_directory(in); },
                    RollbackOutcome::InputMissing,
                    {},
                    kOldOutput},
        Replacement{"ReplacedByAFifo",
                    [](const std::string& in) { MakeFifo(in); },
                    RollbackOutcome::InputMissing,
                    {},
                    kOldOutput},
        Replacement{"ReplacedByAnotherSkeleton",
                    [](const std::string& in) { WriteBytes(in, kSmallSkeleton); },
                    RollbackOutcome::Written,
                    {},
                    kSmallSkeletonRolledBack},
        Replacement{"ReplacedByText",
                    [](const std::string& in) { WriteBytes(in, "not JSON"); },
                    RollbackOutcome::NotParsed,
                    {},
                    kOldOutput},
        Replacement{"ReplacedByIllFormedBytes",
                    [](const std::string& in) { WriteBytes(in, "{\"a\":\"\xC0\xAF\"}"); },
                    std::nullopt, Raised{"EEncodingError", messages::kEncoding}, kOldOutput},
        Replacement{"ReplacedByAHugeFile",
                    [](const std::string& in) {
                      if (!MakeSparseFile(in, static_cast<off_t>(kMaxSkeletonFileSize)))
                        throw std::runtime_error("no sparse file of 2 GiB here");
                    },
                    std::nullopt, Raised{"EFOpenError", "File too large"}, kOldOutput}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// ---- Files of 2 GiB or more ---------------------------------------------------

class HugeInput : public ::testing::TestWithParam<std::uint64_t> {};

// A file this size would take all of the memory; the size alone refuses it.
// Were it read, the test would allocate gigabytes and fail or crawl.
TEST_P(HugeInput, IsRefusedBeforeItIsRead) {
  ScratchDir dir;
  const std::string input = dir / "huge.json", output = dir / "huge37.json";
  if (!MakeSparseFile(input, static_cast<off_t>(GetParam())))
    GTEST_SKIP() << "the file system refuses a sparse file of " << GetParam() << " bytes";
  WriteBytes(output, kOldOutput);

  const Raised expected{"EFOpenError", messages::CannotOpenFile(input, "File too large")};
  EXPECT_TRUE(SkeletonFileExists(input));
  EXPECT_EQ(RaisedBy([&] { ReadSkeletonSource(input); }), expected);
  EXPECT_EQ(RaisedBy([&] { RollbackJsonFile(input, output); }), expected);
  EXPECT_EQ(ReadBytes(output), kOldOutput);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, HugeInput,
                         ::testing::Values(kMaxSkeletonFileSize, kMaxSkeletonFileSize + 1,
                                           std::uint64_t{5} << 30, std::uint64_t{1} << 40));

}  // namespace
}  // namespace morvane::reliability
