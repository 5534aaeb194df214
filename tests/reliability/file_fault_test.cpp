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

#include "json_sink.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"
#include "support.h"
#include "temp_output.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

const std::string kOldOutput = "{\"old\":\"output the user keeps\"}\r\n";

// What a test finds afterwards: the output's bytes (none when it does not
// exist as a regular file) and the temporary files left in its folder.
struct Aftermath {
  std::optional<std::string> output;
  std::vector<std::string> temporaries;
};

Aftermath Inspect(const fs::path& output) {
  Aftermath after;
  std::error_code ec;
  if (fs::is_regular_file(output, ec)) after.output = ReadBytes(output);
  fs::path folder = output.parent_path();
  if (fs::is_directory(folder, ec)) after.temporaries = TemporaryFiles(folder);
  return after;
}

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
  const char* name;
  std::function<std::string(const ScratchDir&)> make;
  const char* systemText;
  // The output's bytes before and after, none when it is no regular file.
  std::optional<std::string> existing;
};

void PrintTo(const OutputFault& fault, std::ostream* out) { *out << fault.name; }

class OutputFaults : public ::testing::TestWithParam<OutputFault> {};

TEST_P(OutputFaults, RaiseCannotCreateAndLoseNothing) {
  const OutputFault& fault = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  const std::string output = fault.make(dir);

  Raised raised = RaisedBy([&] { RollbackJsonFile(dir / "hero.json", output); });
  EXPECT_EQ(raised, (Raised{"EFCreateError", messages::CannotCreateFile(output, fault.systemText)}));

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
  EXPECT_EQ(raised, (Raised{"EFCreateError", messages::CannotCreateFile(output, fault.systemText)}));
  EXPECT_EQ(batch.Pending(), 0u);
  EXPECT_TRUE(batch.Commit().empty());

  Aftermath after = Inspect(output);
  EXPECT_EQ(after.output, fault.existing);
  EXPECT_TRUE(after.temporaries.empty()) << after.temporaries.front();
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rollback, OutputFaults,
    ::testing::Values(
        OutputFault{"FolderMissing", [](const ScratchDir& d) { return d / "missing/hero37.json"; },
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
                      fs::permissions(d / "hero37.json", fs::perms::owner_read | fs::perms::group_read |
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
                      int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                      ::close(fd);
                      if (bound != 0) throw std::runtime_error("bind");
                      return path;
                    },
                    "Not a regular file", std::nullopt}),
    [](const ::testing::TestParamInfo<OutputFault>& info) { return std::string(info.param.name); });

// A link at the output (its last part) is never written through. Unasked,
// it is refused as a file no rollback wrote, saying where it points; told
// to replace any output, the link itself gives way to the output file.
// Either way the file it points to stays as it was.
struct OutputLink {
  const char* name;
  // Makes what the link points to; gives the link's text.
  std::function<std::string(const ScratchDir&)> make;
};

void PrintTo(const OutputLink& link, std::ostream* out) { *out << link.name; }

// A rollback that writes its output at once, and one staged and committed.
struct LinkWriter {
  const char* name;
  RollbackResult (*run)(const std::string& input, const std::string& output,
                        const RollbackOptions& options);
};

RollbackResult StagedAndCommitted(const std::string& input, const std::string& output,
                                  const RollbackOptions& options) {
  SaveBatch batch;
  RollbackResult result = StageRollback(input, output, batch, options);
  for (const auto& [ticket, error] : batch.Commit()) {
    if (error) std::rethrow_exception(error);
  }
  return result;
}

constexpr LinkWriter kLinkWriters[] = {{"RollbackJsonFile", &RollbackJsonFile},
                                       {"StageRollback", &StagedAndCommitted}};

// What a path names, not followed, and a regular file's bytes.
std::string Snapshot(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::regular) return "file: " + ReadBytes(path);
  if (status.type() == fs::file_type::symlink) return "link: " + fs::read_symlink(path).string();
  return "type " + std::to_string(static_cast<int>(status.type()));
}

class OutputLinks : public ::testing::TestWithParam<OutputLink> {};

TEST_P(OutputLinks, AreRefusedUnaskedAndReplacedNotFollowedWithForce) {
  for (const LinkWriter& writer : kLinkWriters) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(writer.name) + (force ? " with force" : ""));
      ScratchDir dir;
      WriteBytes(dir / "hero.json", kSmallSkeleton);
      const std::string output = dir / "hero37.json";
      const std::string pointsTo = GetParam().make(dir);
      fs::create_symlink(pointsTo, output);
      const fs::path pointed = fs::path(output).parent_path() / pointsTo;
      const std::string before = Snapshot(pointed);

      RollbackOptions options;
      options.replaceAnyOutput = force;
      RollbackResult result;
      EXPECT_EQ(RaisedBy([&] { result = writer.run(dir / "hero.json", output, options); }),
                Raised{});
      if (force) {
        EXPECT_EQ(result.outcome, RollbackOutcome::Written);
        EXPECT_EQ(Snapshot(output), "file: " + std::string(kSmallSkeletonRolledBack));
      } else {
        EXPECT_EQ(result.outcome, RollbackOutcome::OutputExists);
        EXPECT_EQ(result.outputLink, std::optional<std::string>(pointsTo));
        EXPECT_EQ(Snapshot(output), "link: " + pointsTo);
      }
      EXPECT_EQ(Snapshot(pointed), before);
      EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rollback, OutputLinks,
    ::testing::Values(
        // Another skeleton's output: written through, it would be lost.
        OutputLink{"ToAnotherOutputOfOurs",
                   [](const ScratchDir& d) {
                     WriteBytes(d / "other37.json", kOldOutput);
                     return std::string("other37.json");
                   }},
        OutputLink{"ToAReadOnlyOutputOfOurs",
                   [](const ScratchDir& d) {
                     WriteBytes(d / "real37.json", kOldOutput);
                     fs::permissions(d / "real37.json", fs::perms::owner_read);
                     return d / "real37.json";
                   }},
        OutputLink{"ToAFileNoRollbackWrote",
                   [](const ScratchDir& d) {
                     fs::create_directory(d / "keep");
                     WriteBytes(d / "keep/precious.json", "{\n  \"precious\": true\n}\n");
                     return std::string("keep/precious.json");
                   }},
        OutputLink{"ToADevice", [](const ScratchDir&) { return std::string("/dev/null"); }},
        OutputLink{"ToAFolder",
                   [](const ScratchDir& d) {
                     fs::create_directory(d / "folder");
                     return std::string("folder");
                   }},
        OutputLink{"ToNothing", [](const ScratchDir&) { return std::string("gone.json"); }}),
    [](const ::testing::TestParamInfo<OutputLink>& info) { return std::string(info.param.name); });

// A link in a folder above the output is the user's layout: followed, and
// what stands at the output there is judged as ever.
TEST(OutputLinks, AFolderLinkAboveTheOutputIsFollowed) {
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  fs::create_directory(dir / "real");
  fs::create_directory_symlink("real", dir / "alias");
  for (const LinkWriter& writer : kLinkWriters) {
    SCOPED_TRACE(writer.name);
    fs::remove(dir / "real/hero37.json");
    EXPECT_TRUE(writer.run(dir / "hero.json", dir / "alias/hero37.json", {}).Written());
    EXPECT_EQ(Snapshot(dir / "real/hero37.json"), "file: " + std::string(kSmallSkeletonRolledBack));

    WriteBytes(dir / "real/hero37.json", "{\n}\n");
    const RollbackResult kept = writer.run(dir / "hero.json", dir / "alias/hero37.json", {});
    EXPECT_EQ(kept.outcome, RollbackOutcome::OutputExists);
    EXPECT_EQ(kept.outputLink, std::nullopt);
    EXPECT_EQ(ReadBytes(dir / "real/hero37.json"), "{\n}\n");
  }
  EXPECT_TRUE(TemporaryFiles(dir / "real").empty());
}

// Another program saves a file at the output between the rollback's look at
// it and the rename: what it saved is kept, the input fails as if that file
// had stood there all along (the commit's EOutputTaken), and nothing of the
// output is left. An output of ours is replaced only as it was looked at.
struct Race {
  const char* name;
  std::optional<std::string> before;  // the output when staged; none: absent
  std::function<void(const ScratchDir&, const fs::path& output)> meanwhile;
  const char* systemText;  // null: the output lands
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class WriteRaces : public ::testing::TestWithParam<Race> {};

const std::string kAnotherProgramsFile = "{\n  \"saved\": \"by another program\"\n}\n";

TEST_P(WriteRaces, AFileSavedAfterStagingIsKept) {
  const Race& race = GetParam();
  ScratchDir dir;
  const std::string input = dir / "hero.json", output = dir / "a37.json";
  WriteBytes(input, kSmallSkeleton);
  WriteBytes(dir / "precious.json", kAnotherProgramsFile);
  if (race.before) WriteBytes(output, *race.before);

  SaveBatch batch;
  const RollbackResult result = StageRollback(input, output, batch);
  ASSERT_EQ(result.outcome, RollbackOutcome::Written);
  race.meanwhile(dir, output);
  const std::string saved = Snapshot(output);
  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 1u);

  const Raised raised = RaisedBy([&] {
    if (outcomes[0].second) std::rethrow_exception(outcomes[0].second);
  });
  if (race.systemText == nullptr) {
    EXPECT_EQ(raised, Raised{});
    EXPECT_EQ(Snapshot(output), "file: " + std::string(kSmallSkeletonRolledBack));
  } else {
    EXPECT_EQ(raised,
              (Raised{"EFCreateError", messages::CannotCreateFile(output, race.systemText)}));
    EXPECT_EQ(Snapshot(output), saved);
    try {
      std::rethrow_exception(outcomes[0].second);
    } catch (const EOutputTaken& taken) {
      EXPECT_EQ(taken.Path(), output);
      EXPECT_EQ(taken.Link().has_value(), saved.rfind("link: ", 0) == 0);
    } catch (...) {
      ADD_FAILURE() << "not an EOutputTaken";
    }
  }
  EXPECT_EQ(ReadBytes(dir / "precious.json"), kAnotherProgramsFile);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// The same in the single-file write, where the other program saves while the
// output is being written.
TEST_P(WriteRaces, AFileSavedWhileWritingIsKept) {
  const Race& race = GetParam();
  ScratchDir dir;
  const std::string output = dir / "a37.json";
  WriteBytes(dir / "precious.json", kAnotherProgramsFile);
  if (race.before) WriteBytes(output, *race.before);
  platform::FileIdentity seen;
  const ExistingFile existing = ExamineExisting(output, RollbackTarget::Spine37, seen);
  ASSERT_EQ(existing, race.before ? ExistingFile::RollbackOutput : ExistingFile::None);

  std::string saved;
  const Raised raised = RaisedBy([&] {
    WriteReplacing(
        output,
        [&](JsonSink& sink) {
          race.meanwhile(dir, output);
          saved = Snapshot(output);
          sink.Write("{}\r\n", 4);
        },
        RuleFor(existing, seen));
  });
  if (race.systemText == nullptr) {
    EXPECT_EQ(raised, Raised{});
    EXPECT_EQ(Snapshot(output), "file: {}\r\n");
  } else {
    EXPECT_EQ(raised,
              (Raised{"EFCreateError", messages::CannotCreateFile(output, race.systemText)}));
    EXPECT_EQ(Snapshot(output), saved);
  }
  EXPECT_EQ(ReadBytes(dir / "precious.json"), kAnotherProgramsFile);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

constexpr const char* kMade = "Another program made the file meanwhile";
constexpr const char* kChanged = "Another program changed the file meanwhile";

INSTANTIATE_TEST_SUITE_P(
    Rollback, WriteRaces,
    ::testing::Values(
        Race{"AFileWhereNoneWas", std::nullopt,
             [](const ScratchDir&, const fs::path& out) { WriteBytes(out, kAnotherProgramsFile); },
             kMade},
        Race{"AnEmptyFileWhereNoneWas", std::nullopt,
             [](const ScratchDir&, const fs::path& out) { WriteBytes(out, ""); }, kMade},
        Race{"ALinkWhereNoneWas", std::nullopt,
             [](const ScratchDir&, const fs::path& out) {
               fs::create_symlink("precious.json", out);
             },
             kMade},
        Race{"OursRewritten", kOldOutput,
             [](const ScratchDir&, const fs::path& out) { WriteBytes(out, kAnotherProgramsFile); },
             kChanged},
        // The same bytes in another file moved over it, as an editor saves.
        Race{"OursReplacedByAnotherFileAlike", kOldOutput,
             [](const ScratchDir& d, const fs::path& out) {
               WriteBytes(d / "saving.tmp", kOldOutput);
               fs::rename(d / "saving.tmp", out);
             },
             kChanged},
        Race{"OursReplacedByALink", kOldOutput,
             [](const ScratchDir&, const fs::path& out) {
               fs::remove(out);
               fs::create_symlink("precious.json", out);
             },
             kChanged},
        // Nothing stands in the way: the output lands.
        Race{"OursRemoved", kOldOutput,
             [](const ScratchDir&, const fs::path& out) { fs::remove(out); }, nullptr},
        Race{"OursLeftAlone", kOldOutput, [](const ScratchDir&, const fs::path&) {}, nullptr},
        Race{"NothingMeanwhile", std::nullopt, [](const ScratchDir&, const fs::path&) {}, nullptr}),
    [](const ::testing::TestParamInfo<Race>& info) { return std::string(info.param.name); });

// Told to replace any output, whatever stands there at the commit is
// replaced, a link by the output file.
TEST(WriteRaces, ForcedOutputsReplaceWhatIsThereAtTheCommit) {
  ScratchDir dir;
  const std::string input = dir / "hero.json";
  WriteBytes(input, kSmallSkeleton);
  WriteBytes(dir / "precious.json", kAnotherProgramsFile);
  RollbackOptions force;
  force.replaceAnyOutput = true;
  SaveBatch batch;
  ASSERT_TRUE(StageRollback(input, dir / "a37.json", batch, force).Written());
  ASSERT_TRUE(StageRollback(input, dir / "b37.json", batch, force).Written());
  WriteBytes(dir / "a37.json", kAnotherProgramsFile);
  fs::create_symlink("precious.json", dir / "b37.json");
  for (const auto& [ticket, error] : batch.Commit()) EXPECT_FALSE(error) << ticket;
  EXPECT_EQ(Snapshot(dir / "a37.json"), "file: " + std::string(kSmallSkeletonRolledBack));
  EXPECT_EQ(Snapshot(dir / "b37.json"), "file: " + std::string(kSmallSkeletonRolledBack));
  EXPECT_EQ(ReadBytes(dir / "precious.json"), kAnotherProgramsFile);
}

TEST(WriteFaults, FolderNotWritableRaisesPermissionDenied) {
  ScratchDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  fs::permissions(dir / "hero.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
  fs::create_directory(dir / "locked");
  WriteBytes(dir / "locked/hero37.json", kOldOutput);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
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

// An output is reported written only once its folder is synced: a folder
// that cannot be opened to sync it (no read permission, only write and
// search) fails the output with a write error naming it and the reason,
// though its file is in place.
TEST(WriteFaults, AFolderThatCannotBeSyncedFailsItsOutput) {
  ScratchDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  fs::permissions(dir / "hero.json", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir / "blind");
  const fs::perms writeAndSearch = fs::perms::owner_write | fs::perms::owner_exec |
                                   fs::perms::others_write | fs::perms::others_exec;
  fs::permissions(dir / "blind", writeAndSearch);
  const std::string input = dir / "hero.json";

  ChildLimits limits;
  limits.asNobody = ::geteuid() == 0;  // root may open any folder
  const auto expected = [&](const std::string& output) {
    return Raised{"EWriteError", messages::CannotWriteFile(output, "Permission denied")};
  };
  EXPECT_EQ(RaisedInChild(limits, [&] { RollbackJsonFile(input, dir / "blind/one37.json"); }),
            expected(dir / "blind/one37.json"));
  EXPECT_EQ(RaisedInChild(limits,
                          [&] {
                            SaveBatch batch;
                            StageRollback(input, dir / "blind/two37.json", batch);
                            for (const auto& [ticket, error] : batch.Commit()) {
                              if (error) std::rethrow_exception(error);
                            }
                          }),
            expected(dir / "blind/two37.json"));
  fs::permissions(dir / "blind", fs::perms::owner_all);
  EXPECT_EQ(ReadBytes(dir / "blind/one37.json"), kSmallSkeletonRolledBack);
  EXPECT_EQ(ReadBytes(dir / "blind/two37.json"), kSmallSkeletonRolledBack);
  EXPECT_TRUE(TemporaryFiles(dir / "blind").empty());
}

// Holds an exclusive advisory lock on a file, as an editor saving it might.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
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
              (Raised{"EFCreateError", messages::CannotCreateFile(output, "The file is in use by another program")}));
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
      {"EFCreateError", messages::CannotCreateFile(locked, "The file is in use by another program")},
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
            (Raised{"EFOpenError", messages::CannotOpenFile(input, "The file is in use by another program")}));
  EXPECT_EQ(ReadBytes(output), kOldOutput);
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// A skeleton whose output is about 9.6 MB: the writer puts its first
// megabytes out itself and hands the rest to a thread of its own.
std::string LargeSkeleton() {
  std::string text = "{\"skins\":[],\"vertices\":[";
  for (int i = 0; i < 1200000; ++i) {
    if (i) text += ',';
    text += std::to_string(1000000 + i);
  }
  text += "]}";
  return text;
}

struct DiskFull {
  const char* name;
  long long limit;        // RLIMIT_FSIZE of the writing process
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
  limits.fileSizeLimit = 64LL << 20;
  EXPECT_EQ(RaisedInChild(limits, [&] { RollbackJsonFile(input, output); }), Raised{});
  EXPECT_TRUE(SameText(ReadBytes(output), RollbackBytes(LargeSkeleton())));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

}  // namespace
}  // namespace morvane::reliability
