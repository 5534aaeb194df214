// What a run killed while it wrote leaves behind, and what a later run
// clears: the hidden temporary files carry their process's id, and writing
// into a folder removes those there whose process is gone, and nothing else.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "morvane/atlas.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t GoneProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// A process that runs until this goes: another run writing meanwhile.
class LiveProcess {
 public:
  LiveProcess() {
    if (::pipe(fds_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds_[1]);
      char c;
      while (::read(fds_[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(fds_[0]);
  }
  ~LiveProcess() {
    ::close(fds_[1]);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
};

enum class Kind { File, Link, Folder };

struct Entry {
  const char* what;
  std::string name;
  Kind kind = Kind::File;
  bool removed = false;
};

// Makes the entries in dir; a link points at dir/target.txt.
void Make(const ScratchDir& dir, const std::vector<Entry>& entries) {
  WriteBytes(dir / "target.txt", "the link's target");
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Kind::File: WriteBytes(dir / e.name, "partial output"); break;
      case Kind::Link: fs::create_symlink(dir / "target.txt", dir / e.name); break;
      case Kind::Folder: fs::create_directory(dir / e.name); break;
    }
  }
}

// Whether anything stands at the name, a dangling link included.
bool Stands(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Leftovers, OnlyThoseOfProcessesGoneAreRemoved) {
  const std::string gone = std::to_string(GoneProcess());
  LiveProcess live;
  ASSERT_GT(live.Pid(), 0);
  const std::string running = std::to_string(live.Pid());
  const std::vector<Entry> entries = {
      {"its output's, the process gone", ".hero37.json.morvane-" + gone + "-Ab3dE9", Kind::File,
       true},
      {"another output's in the same folder", ".lone37.json.morvane-" + gone + "-xyzXYZ",
       Kind::File, true},
      {"an atlas's", ".hero37.atlas.morvane-" + gone + "-000000", Kind::File, true},
      {"a parallel run's, still running", ".hero37.json.morvane-" + running + "-Ab3dE9"},
      {"the form without an id", ".hero37.json.morvane-Ab3dE9"},
      {"not hidden", "hero37.json.morvane-" + gone + "-Ab3dE9"},
      {"five random characters", ".hero37.json.morvane-" + gone + "-Ab3dE"},
      {"a character that is no letter or digit", ".hero37.json.morvane-" + gone + "-Ab3d_9"},
      {"more after the random part", ".hero37.json.morvane-" + gone + "-Ab3dE9.bak"},
      {"an id with a leading zero", ".hero37.json.morvane-0" + gone + "-Ab3dE9"},
      {"no name before the tag", "..morvane-" + gone + "-Ab3dE9"},
      {"another program's tag", ".hero37.json.morvan-" + gone + "-Ab3dE9"},
      {"a link of the pattern", ".link.json.morvane-" + gone + "-Ab3dE9", Kind::Link},
      {"a folder of the pattern", ".dir.json.morvane-" + gone + "-Ab3dE9", Kind::Folder},
  };
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  Make(dir, entries);
  // Below the folder written to: not looked at.
  fs::create_directory(dir / "below");
  const std::string below = dir / ("below/.hero37.json.morvane-" + gone + "-Ab3dE9");
  WriteBytes(below, "partial output");

  EXPECT_EQ(RollbackJsonFile(dir / "hero.json", dir / "hero37.json").outcome,
            RollbackOutcome::Written);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(Stands(dir / e.name), !e.removed) << e.name;
  }
  EXPECT_EQ(ReadBytes(dir / "target.txt"), "the link's target");
  EXPECT_TRUE(Stands(below));
  EXPECT_EQ(ReadBytes(dir / "hero37.json"), kSmallSkeletonRolledBack);
}

// Every way an output is written clears the folder first: a file's own
// save, a batch's stage and an atlas's.
TEST(Leftovers, EveryWriterClearsTheFolderItWritesTo) {
  const std::string gone = std::to_string(GoneProcess());
  struct Writer {
    const char* what;
    std::function<void(const ScratchDir&)> write;
  };
  const Writer writers[] = {
      {"a skeleton",
       [](const ScratchDir& d) { RollbackJsonFile(d / "hero.json", d / "hero37.json"); }},
      {"a batch",
       [](const ScratchDir& d) {
         SaveBatch batch;
         StageRollback(d / "hero.json", d / "hero37.json", batch);
         batch.Commit();
       }},
      {"an atlas",
       [](const ScratchDir& d) {
         WriteBytes(d / "hero.atlas", "page.png\nsize: 8,8\nr\n  bounds: 0,0,8,8\n");
         RollbackAtlasFile(d / "hero.atlas", d / "hero37.atlas");
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    ScratchDir dir;
    WriteBytes(dir / "hero.json", kSmallSkeleton);
    const std::string left = dir / (".hero37.json.morvane-" + gone + "-Ab3dE9");
    WriteBytes(left, "partial output");
    w.write(dir);
    EXPECT_FALSE(Stands(left));
    EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  }
}

// A run killed between staging and its commit leaves its temporary file;
// the next run into the folder removes it.
TEST(Leftovers, WhatAKilledRunLeftIsRemovedByTheNext) {
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kSmallSkeleton);
  WriteBytes(dir / "lone.json", kSmallSkeleton);
  const pid_t pid = ::fork();
  if (pid == 0) {
    SaveBatch batch;
    StageRollback(dir / "hero.json", dir / "hero37.json", batch);
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = TemporaryFiles(dir.Path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".hero37.json.morvane-" + std::to_string(pid) + "-", 0), 0u) << left[0];

  RollbackJsonFile(dir / "lone.json", dir / "lone37.json");
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
  EXPECT_FALSE(fs::exists(dir / "hero37.json"));
}

}  // namespace
}  // namespace morvane::reliability
