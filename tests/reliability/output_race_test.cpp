// Links at the output and races with other programs: a link is never
// written through, a file another program saves at the output between the
// rollback's look and the commit is kept, and an output is reported written
// only once its folder is synced.
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/temp_output.h"
#include "json/json_sink.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace morvane::reliability
