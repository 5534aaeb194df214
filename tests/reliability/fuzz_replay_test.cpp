// Replays the fuzz targets' inputs through the targets' own checks: the seed
// corpus in fuzz/corpus/<target>/ and every kept crashing input in
// fuzz/regressions/ (named <target>-<what>). Each input goes through every
// check; a crash or a sanitizer report fails the run as well.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file() && it->path().filename().string()[0] != '.')
      files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

void ReplayAll(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(fuzz::CheckParser(bytes), "");
    EXPECT_EQ(fuzz::CheckRollback(bytes), "");
    EXPECT_EQ(fuzz::CheckDecode(bytes), "");
    EXPECT_EQ(fuzz::CheckAtlas(bytes), "");
    EXPECT_EQ(fuzz::CheckBinaryRead(bytes), "");
  }
}

TEST(FuzzReplay, SeedCorpusPassesEveryCheck) {
  const std::vector<fs::path> files = FilesUnder(fs::path(MORVANE_FUZZ_DIR) / "corpus");
  ASSERT_FALSE(files.empty()) << "no seed corpus under " << MORVANE_FUZZ_DIR;
  ReplayAll(files);
}

TEST(FuzzReplay, KeptCrashingInputsPassEveryCheck) {
  const std::vector<fs::path> files = FilesUnder(fs::path(MORVANE_FUZZ_DIR) / "regressions");
  if (files.empty()) GTEST_SKIP() << "no crashing input has been kept";
  ReplayAll(files);
}

}  // namespace
}  // namespace morvane::reliability
