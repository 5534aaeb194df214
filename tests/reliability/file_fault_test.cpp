// Faults of the file system while a rollback writes its output: each gives
// the error of the right kind with its exact message, an existing output
// stays byte for byte as it was and no temporary file is left behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

// What a test finds afterwards: the output's bytes (none when it does not
// exist as a regular file) and the temporary files left in its folder.
struct Aftermath {
  std::optional<std::string> output;
  std::vector<std::string> temporaries;
};

// The checks with an error code give false for a path that cannot be reached, where the others
// would throw. is_regular_file follows links, so a link to a regular file yields its target's
// bytes, while a folder, FIFO, socket or device leaves output empty.
Aftermath Inspect(const fs::path& output) {
  Aftermath after;
  std::error_code ec;
  if (fs::is_regular_file(output, ec)) after.output = ReadBytes(output);
  fs::path folder = output.parent_path();
  if (fs::is_directory(folder, ec)) after.temporaries = TemporaryFiles(folder);
  return after;
}

// The setup of the fault tests without a fault: it shows that an existing output is normally
// replaced, so the old bytes found in those tests are due to the fault.
TEST(WriteFaults, ControlRunWritesTheOutputAndNothingElse) {
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  WriteBytes(dir / "hero37.json", kOldOutput);
  RollbackResult result = RollbackJsonFile(dir / "hero.json", dir / "hero37.json");
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  Aftermath after = Inspect(dir / "hero37.json");
  EXPECT_EQ(after.output, std::optional<std::string>(kSmallSkeletonRolledBack));
  EXPECT_TRUE(after.temporaries.empty());
}

// One way the output cannot be written; make() prepares the scratch folder
// and gives the output path.
struct OutputFault {
  // Ends up in the test's name through the generator below, so it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  // Called once in each test, on a fresh scratch folder that already holds hero.json.
  std::function<std::string(const ScratchDir&)> make;
  // The part of the message after the path, compared word for word.
  const char* systemText;
  // The output's bytes before and after, none when it is no regular file.
  std::optional<std::string> existing;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const OutputFault& fault, std::ostream* out) { *out << fault.name; }

class OutputFaults : public ::testing::TestWithParam<OutputFault> {};

TEST_P(OutputFaults, RaiseCannotCreateAndLoseNothing) {
  const OutputFault& fault = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  const std::string output = fault.make(dir);

  Raised raised = RaisedBy([&] { RollbackJsonFile(dir / "hero.json", output); });
  EXPECT_EQ(raised,
            (Raised{"EFCreateError", messages::CannotCreateFile(output, fault.systemText)}));

  Aftermath after = Inspect(output);
  EXPECT_EQ(after.output, fault.existing);
  EXPECT_TRUE(after.temporaries.empty()) << after.temporaries.front();
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  EXPECT_EQ(ReadBytes(dir / "hero.json"), kSmallSkeleton);
}

// A batch finds the same faults when it stages the output, before anything
// waits for the commit.
TEST_P(OutputFaults, StagingRaisesTheSameAndStagesNothing) {
  const OutputFault& fault = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  const std::string output = fault.make(dir);

  SaveBatch batch;
  Raised raised = RaisedBy([&] { StageRollback(dir / "hero.json", output, batch); });
  EXPECT_EQ(raised,
            (Raised{"EFCreateError", messages::CannotCreateFile(output, fault.systemText)}));
  EXPECT_EQ(batch.Pending(), 0u);
  EXPECT_TRUE(batch.Commit().empty());

  Aftermath after = Inspect(output);
  EXPECT_EQ(after.output, fault.existing);
  EXPECT_TRUE(after.temporaries.empty()) << after.temporaries.front();
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rollback, OutputFaults,
    ::testing::Values(OutputFault{"FolderMissing",
                                  [](const ScratchDir& d) { return d / "missing/hero37.json"; },
                                  "No such file or directory", std::nullopt},
                      OutputFault{"FolderIsARegularFile",
                                  [](const ScratchDir& d) {
                                    WriteBytes(d / "file", "x");
                                    return d / "file/sub/hero37.json";
                                  },
                                  "Not a directory", std::nullopt},
                      OutputFault{"OutputIsReadOnly",
                                  [](const ScratchDir& d) {
                                    WriteBytes(d / "hero37.json", kOldOutput);
                                    fs::permissions(d / "hero37.json", fs::perms::owner_read |
                                                                           fs::perms::group_read |
                                                                           fs::perms::others_read);
                                    return d / "hero37.json";
                                  },
                                  "Permission denied", kOldOutput},
                      OutputFault{"OutputIsAFolder",
                                  [](const ScratchDir& d) {
                                    fs::create_directory(d / "hero37.json");
                                    return d / "hero37.json";
                                  },
                                  "Is a directory", std::nullopt},
                      // Opening a FIFO for writing would block until a reader comes.
                      OutputFault{"OutputIsAFifo",
                                  [](const ScratchDir& d) {
                                    if (::mkfifo((d / "hero37.json").c_str(), 0644) != 0)
                                      throw std::runtime_error("mkfifo");
                                    return d / "hero37.json";
                                  },
                                  "Not a regular file", std::nullopt},
                      OutputFault{"OutputIsASocket",
                                  [](const ScratchDir& d) {
                                    std::string path = d / "hero37.json";
                                    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                    sockaddr_un addr{};
                                    addr.sun_family = AF_UNIX;
                                    if (fd < 0 || path.size() >= sizeof addr.sun_path)
                                      throw std::runtime_error("socket");
                                    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
                                    int bound =
                                        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                                    ::close(fd);
                                    if (bound != 0) throw std::runtime_error("bind");
                                    return path;
                                  },
                                  "Not a regular file", std::nullopt}),
    [](const ::testing::TestParamInfo<OutputFault>& info) { return std::string(info.param.name); });

TEST(WriteFaults, FolderNotWritableRaisesPermissionDenied) {
  ScratchDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  fs::permissions(dir / "hero.json", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir / "locked");
  WriteBytes(dir / "locked/hero37.json", kOldOutput);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const std::string input = dir / "hero.json", output = dir / "locked/hero37.json";
  const std::string newOutput = dir / "locked/new37.json";

  // Root may write into any folder; the run then goes as the user "nobody",
  // for whom the folder is as read-only as it is for anyone but root.
  ChildLimits limits;
  limits.asNobody = ::geteuid() == 0;
  const Raised expected{"EFCreateError", messages::CannotCreateFile(output, "Permission denied")};
  EXPECT_EQ(RaisedInChild(limits, [&] { RollbackJsonFile(input, output); }), expected);
  EXPECT_EQ(RaisedInChild(limits, [&] { RollbackJsonFile(input, newOutput); }),
            (Raised{"EFCreateError", messages::CannotCreateFile(newOutput, "Permission denied")}));

  EXPECT_EQ(ReadBytes(output), kOldOutput);
  EXPECT_FALSE(fs::exists(newOutput));
  EXPECT_TRUE(TemporaryFiles(dir / "locked").empty());
}

// Holds an exclusive advisory lock on a file, as an editor saving it might.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      throw std::runtime_error("cannot lock " + path);
  }
  ~ExclusiveLock() { ::close(fd_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int fd_;
};

TEST(WriteFaults, OutputLockedByAnotherProgramIsLeftAlone) {
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, kSmallSkeleton);
  WriteBytes(output, kOldOutput);
  {
    ExclusiveLock lock(output);
    EXPECT_EQ(RaisedBy([&] { RollbackJsonFile(input, output); }),
              (Raised{"EFCreateError", messages::CannotCreateFile(
                                           output, "The file is in use by another program")}));
    EXPECT_EQ(ReadBytes(output), kOldOutput);
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  }
  // Once the lock is gone the same run goes through.
  EXPECT_EQ(RollbackJsonFile(input, output).outcome, RollbackOutcome::Written);
  EXPECT_EQ(ReadBytes(output), kSmallSkeletonRolledBack);
}

// Outputs staged in one batch meet their faults at the commit: each fails
// alone, the others land, and no temporary file stays.
TEST(WriteFaults, BatchTicketsFailAloneAtTheCommit) {
  ScratchDir dir;
  const std::string input = dir / "hero.json";
  WriteBytes(input, kSmallSkeleton);
  fs::create_directory(dir / "gone");
  fs::create_directory(dir / "kept");
  const std::string locked = dir / "locked37.json", vanished = dir / "gone/hero37.json",
                    replaced = dir / "kept/hero37.json", fresh = dir / "fresh37.json";
  WriteBytes(locked, kOldOutput);
  WriteBytes(replaced, kOldOutput);

  SaveBatch batch;
  std::vector<std::size_t> tickets;
  for (const std::string& output : {locked, vanished, replaced, fresh}) {
    RollbackResult result = StageRollback(input, output, batch);
    ASSERT_EQ(result.outcome, RollbackOutcome::Written);
    ASSERT_TRUE(result.ticket.has_value());
    tickets.push_back(*result.ticket);
  }
  EXPECT_EQ(ReadBytes(replaced), kOldOutput);
  EXPECT_FALSE(fs::exists(fresh));

  fs::remove_all(dir / "gone");
  std::vector<std::pair<std::size_t, std::exception_ptr>> outcomes;
  {
    ExclusiveLock lock(locked);
    outcomes = batch.Commit();
  }
  ASSERT_EQ(outcomes.size(), 4u);
  const Raised expected[] = {
      {"EFCreateError",
       messages::CannotCreateFile(locked, "The file is in use by another program")},
      {"EFCreateError", messages::CannotCreateFile(vanished, "No such file or directory")},
      {},
      {}};
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].first, tickets[i]);
    EXPECT_EQ(RaisedBy([&] {
                if (outcomes[i].second) std::rethrow_exception(outcomes[i].second);
              }),
              expected[i]);
  }
  EXPECT_EQ(ReadBytes(locked), kOldOutput);
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_EQ(ReadBytes(replaced), kSmallSkeletonRolledBack);
  EXPECT_EQ(ReadBytes(fresh), kSmallSkeletonRolledBack);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  EXPECT_TRUE(TemporaryFiles(dir / "kept").empty());
}

TEST(WriteFaults, InputLockedByAnotherProgramIsNotRead) {
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, kSmallSkeleton);
  WriteBytes(output, kOldOutput);
  ExclusiveLock lock(input);
  EXPECT_EQ(RaisedBy([&] { RollbackJsonFile(input, output); }),
            (Raised{"EFOpenError",
                    messages::CannotOpenFile(input, "The file is in use by another program")}));
  EXPECT_EQ(ReadBytes(output), kOldOutput);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// A skeleton whose output is about 9.6 MB: the writer puts its first
// megabytes out itself and hands the rest to a thread of its own.
std::string LargeSkeleton() {
  std::string text = "{\"skins\":[],\"vertices\":[";
  // The numbers run from 1000000 to 2199999, each of seven digits. With its comma each takes 8
  // bytes, so 1,200,000 of them come to 9.6 million bytes, and the limits below can be placed
  // against that size.
  for (int i = 0; i < 1200000; ++i) {
    if (i) text += ',';
    text += std::to_string(1000000 + i);
  }
  text += "]}";
  return text;
}

struct DiskFull {
  const char* name;
  long long limit;  // RLIMIT_FSIZE of the writing process
  bool outputExists;
};

void PrintTo(const DiskFull& c, std::ostream* out) { *out << c.name; }

class DiskFills : public ::testing::TestWithParam<DiskFull> {};

// body, with the bytes an EWriteError says were written added to its
// message, so that they come back from the child.
std::function<void()> TellingWritten(std::function<void()> body) {
  return [body = std::move(body)] {
    try {
      body();
    } catch (const EWriteError& e) {
      const std::string written = e.Written() ? std::to_string(*e.Written()) : "unknown";
      throw EWriteError(std::string(e.what()) + "\nwritten " + written);
    }
  };
}

// The write error of a file cut at the limit: the output named, the
// system's reason (the limit makes the write fail with EFBIG), and every
// byte the limit let through counted as written.
Raised CutAtTheLimit(const std::string& output, long long limit) {
  return {"EWriteError", messages::CannotWriteFile(output, "File too large") + "\nwritten " +
                             std::to_string(limit)};
}

TEST_P(DiskFills, WriteErrorLeavesTheOldOutputAndNoTemporary) {
  const DiskFull& c = GetParam();
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, LargeSkeleton());
  if (c.outputExists) WriteBytes(output, kOldOutput);

  ChildLimits limits;
  limits.fileSizeLimit = c.limit;
  EXPECT_EQ(RaisedInChild(limits, TellingWritten([&] { RollbackJsonFile(input, output); })),
            CutAtTheLimit(output, c.limit));

  Aftermath after = Inspect(output);
  EXPECT_EQ(after.output, c.outputExists ? std::optional<std::string>(kOldOutput) : std::nullopt);
  EXPECT_TRUE(after.temporaries.empty()) << after.temporaries.front();
}

TEST_P(DiskFills, StagingRaisesTheWriteErrorAndLeavesNoTemporary) {
  const DiskFull& c = GetParam();
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, LargeSkeleton());
  if (c.outputExists) WriteBytes(output, kOldOutput);

  ChildLimits limits;
  limits.fileSizeLimit = c.limit;
  EXPECT_EQ(RaisedInChild(limits, TellingWritten([&] {
                            SaveBatch batch;
                            StageRollback(input, output, batch);
                            batch.Commit();
                          })),
            CutAtTheLimit(output, c.limit));

  Aftermath after = Inspect(output);
  EXPECT_EQ(after.output, c.outputExists ? std::optional<std::string>(kOldOutput) : std::nullopt);
  EXPECT_TRUE(after.temporaries.empty()) << after.temporaries.front();
}

// Against an output of about 9.6 million bytes, 0 and 1 stop the very first write, (1 << 20) + 100
// = 1,048,676 stops just past the first mebibyte, and 9,500,000 is roughly 100,000 bytes short of
// the end. The last row has no old output, so nothing at all may remain.
INSTANTIATE_TEST_SUITE_P(
    Rollback, DiskFills,
    ::testing::Values(DiskFull{"NothingFits", 0, true}, DiskFull{"OneByteFits", 1, true},
                      DiskFull{"FullAfterTheFirstRequest", (1 << 20) + 100, true},
                      DiskFull{"FullWhileTheWritingThreadWrites", 6000000, true},
                      DiskFull{"FullJustBeforeTheEnd", 9500000, true},
                      DiskFull{"NoEarlierOutput", 4096, false}),
    [](const ::testing::TestParamInfo<DiskFull>& info) { return std::string(info.param.name); });

TEST(WriteFaults, DiskFullControlRunFitsUnderAGenerousLimit) {
  // The same child and file with room to spare: the limit, not the setup,
  // makes the runs above fail.
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "hero37.json";
  WriteBytes(input, LargeSkeleton());
  ChildLimits limits;
  // 64 MiB is 67,108,864 bytes, about seven times the size of the output.
  limits.fileSizeLimit = 64LL << 20;
  // An empty Raised means that the child threw nothing.
  EXPECT_EQ(RaisedInChild(limits, [&] { RollbackJsonFile(input, output); }), Raised{});
  // The file is compared with what RollbackBytes makes of the same text, so a part lost between
  // the writer and its thread would show.
  EXPECT_TRUE(SameText(ReadBytes(output), RollbackBytes(LargeSkeleton())));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

}  // namespace
}  // namespace morvane::reliability
