// The open and create errors made from std::filesystem's error codes read
// exactly like the engine's own for the same failure: the same full path and
// the system's text, trimmed alike.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "files/skeleton_files.h"
#include "morvane/file_errors.h"
#include "morvane/skeleton_text.h"
#include "test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Raised;
using testing::RaisedBy;
using testing::ScratchDir;
using testing::WriteBytes;

enum class Made { Open, Create };

Raised Make(Made made, const std::string& path, const std::error_code& ec) {
  return RaisedBy([&] {
    if (made == Made::Open) throw OpenError(path, ec);
    throw CreateError(path, ec);
  });
}

TEST(FileErrors, FilesystemFailuresReadLikeTheEngines) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  WriteBytes(dir / "file.json", "{}");
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::none);
  struct Case {
    const char* name;
    std::string path;
    // The std::filesystem call that fails on path.
    std::function<void(std::error_code&)> fail;
    Made made;
    std::string message;
    // The engine's own call on path, which must raise the same, if any.
    std::function<void()> engine;
    bool refusedToRootToo = true;
  };
  const std::string missing = dir / "missing.json";
  const std::string folder = dir / "folder";
  const std::string underFile = dir / "file.json/sub";
  const std::string behindLock = dir / "locked/x.json";
  const std::vector<Case> cases = {
      {"a missing file", missing, [&](std::error_code& ec) { (void)fs::file_size(missing, ec); },
       Made::Open, "Cannot open file \"" + missing + "\". No such file or directory",
       [&] { LoadSkeletonText(missing); }},
      {"a folder where a file is wanted", folder,
       [&](std::error_code& ec) { (void)fs::file_size(folder, ec); }, Made::Create,
       "Cannot create file \"" + folder + "\". Is a directory",
       [&] { SaveSkeletonText(folder, "{}"); }},
      {"a file where a folder is wanted", underFile,
       [&](std::error_code& ec) { fs::create_directories(underFile, ec); }, Made::Create,
       "Cannot create file \"" + underFile + "\". Not a directory", nullptr},
      {"a folder without permission", behindLock,
       [&](std::error_code& ec) { (void)fs::file_size(behindLock, ec); }, Made::Open,
       "Cannot open file \"" + behindLock + "\". Permission denied",
       [&] { LoadSkeletonText(behindLock); }, false},
  };
  const bool root = ::geteuid() == 0;
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (root && !c.refusedToRootToo) {
      skipped = true;
      continue;
    }
    std::error_code ec;
    c.fail(ec);
    ASSERT_TRUE(ec) << "the call did not fail";
    const Raised made = Make(c.made, c.path, ec);
    EXPECT_EQ(made.kind, c.made == Made::Open ? "EFOpenError" : "EFCreateError");
    EXPECT_EQ(made.message, c.message);
    if (c.engine) {
      EXPECT_EQ(made, RaisedBy(c.engine));
    }
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
  if (skipped)
    GTEST_SKIP()
        << "running as root, which every permission lets in: the permission case was not checked";
}

// A relative path is named in full, as the engine names it.
TEST(FileErrors, NameTheFullPath) {
  ScratchDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const std::error_code ec(ENOENT, std::generic_category());
  const Raised open = Make(Made::Open, "sub/none.json", ec);
  const Raised create = Make(Made::Create, "sub/none.json", ec);
  const Raised engine = RaisedBy([] { LoadSkeletonText("sub/none.json"); });
  fs::current_path(before);
  EXPECT_EQ(open.message,
            "Cannot open file \"" + (dir / "sub/none.json") + "\". No such file or directory");
  EXPECT_EQ(open, engine);
  EXPECT_EQ(create.message,
            "Cannot create file \"" + (dir / "sub/none.json") + "\". No such file or directory");
}

// Codes of a category the system does not know keep their own words, with
// trailing blanks and full stops trimmed like the system's.
TEST(FileErrors, OtherCategoriesKeepTheirOwnWordsTrimmed) {
  class Category final : public std::error_category {
   public:
    const char* name() const noexcept override { return "made up"; }
    std::string message(int) const override { return "The gadget jammed. \r\n"; }
  };
  static const Category category;
  EXPECT_EQ(SystemErrorText(std::error_code(1, category)), "The gadget jammed");
  EXPECT_EQ(Make(Made::Create, "/x/y.json", std::error_code(1, category)).message,
            "Cannot create file \"/x/y.json\". The gadget jammed");
}

}  // namespace
}  // namespace morvane

#endif  // _WIN32
