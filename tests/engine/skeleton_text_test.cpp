// Skeleton file bytes and text: strict UTF-8 in, canonical lines both ways,
// safe writing out, and the existence test.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "morvane/errors.h"
#include "morvane/skeleton_text.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

TEST(Utf8, WellFormedFollowsTheUnicodeStandard) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"abc", true},
      {"a\0b"s, true},
      {"\xC2\x80", true},
      {"\xC3\xA9", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xE4\xB8\xAD", true},
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xEF\xBB\xBF", true},       // U+FEFF
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // continuation byte alone
      {"a\xBF", false},
      {"\xC0\x80", false},          // overlong zero
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\x80", false},      // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x80\x80\x80", false},  // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // encoded surrogate
      {"\xED\xBF\xBF", false},      // encoded surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFE", false},
      {"\xFF", false},
      {"\xC3", false},              // truncated
      {"\xE4\xB8", false},          // truncated
      {"\xF0\x9F\x98", false},      // truncated
      {"\xC3(", false},             // bad continuation
      {"\xE4(\xAD", false},
      {"ok\xE4\xB8\xAD\xC3", false},
  };
  for (const auto& [bytes, good] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(IsWellFormedUtf8(bytes), good);
  }
}

TEST(CanonicalLines, EveryLineEndsWithCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"a\n", "a\r\n"},
      {"a\r", "a\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {"\n", "\r\n"},
      {"\r", "\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\0b"s, "a\r\n"},
      {"\0abc"s, ""},
      {"a\n\0b"s, "a\r\n"},
      {"a\r\0\n"s, "a\r\n"},
      {"\xE4\xB8\xAD\n\xC3\xA9", "\xE4\xB8\xAD\r\n\xC3\xA9\r\n"},
  };
  for (const auto& [text, canonical] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(CanonicalLines(text), canonical);
    EXPECT_EQ(CanonicalLines(canonical), canonical);
  }
}

TEST(DecodeSkeletonBytes, SkipsOneMarkAndCutsAtTheFirstZero) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF{}", "{}"},
      {"{}", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
      {"{}\0tail"s, "{}"},
      {"{\0}\0"s, "{"},  // UTF-16 text without a mark
      {"a\nb\r", "a\nb\r"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    SkeletonSource source = DecodeSkeletonBytes(bytes);
    EXPECT_EQ(source.Text(), text);
  }
}

TEST(DecodeSkeletonBytes, RefusesIllFormedBytesAnywhere) {
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-16 LE mark", "\xFF\xFE{\0}\0"s},
      {"UTF-16 BE mark", "\xFE\xFF\0{\0}"s},
      {"overlong zero", "{\"a\":\"\xC0\x80\"}"},
      {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}"},
      {"lone continuation byte", "{}\x80"},
      {"legacy Chinese code page", "{\"\xD6\xD0\xCE\xC4\":1}"},
      {"truncated at the end", "{}\xE4\xB8"},
      {"ill-formed after a zero byte", "{}\0\x80"s},
      {"ill-formed after the mark", "\xEF\xBB\xBF\xC0\x80"},
      {"two bytes of a mark", "\xEF\xBB{}"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW_MSG(DecodeSkeletonBytes(bytes), EEncodingError, kEncodingMessage);
  }
}

// Large files are read and checked in two halves by two threads. Whatever
// stands where the halves meet, reading the file must give what checking
// its bytes in one piece gives.
TEST(ReadSkeletonSource, LargeFileReadInHalvesIsCheckedAsOne) {
  constexpr std::size_t kSize = (std::size_t{8} << 20) + 2;
  constexpr std::size_t kMid = kSize / 2;
  using Edits = std::vector<std::pair<std::size_t, std::string>>;
  const std::pair<const char*, Edits> cases[] = {
      {"ASCII only", {}},
      {"two-byte character across the middle", {{kMid - 1, "\xC3\xA9"}}},
      {"two-byte character ending at the middle", {{kMid - 2, "\xC3\xA9"}}},
      {"three-byte character starting one before", {{kMid - 1, "\xE2\x82\xAC"}}},
      {"three-byte character starting two before", {{kMid - 2, "\xE2\x82\xAC"}}},
      {"four-byte character starting three before", {{kMid - 3, "\xF0\x9F\x98\x80"}}},
      {"four-byte character starting one before", {{kMid - 1, "\xF0\x9F\x98\x80"}}},
      {"four-byte character starting at the middle", {{kMid, "\xF0\x9F\x98\x80"}}},
      {"lone continuation byte at the middle", {{kMid, "\x80"}}},
      {"five continuation bytes from the middle", {{kMid, "\x80\x80\x80\x80\x80"}}},
      {"character cut short before the middle", {{kMid - 1, "\xC3"}}},
      {"character cut short at the middle", {{kMid, "\xE2\x82"}}},
      {"ill-formed last byte", {{kSize - 1, "\xFF"}}},
      {"ill-formed first half, zero byte in the second", {{10, "\xC0\x80"}, {kMid + 5, "\0"s}}},
      {"zero byte in the second half", {{kMid + 5, "\0"s}}},
      {"zero byte right at the middle", {{kMid, "\0"s}}},
      {"zero bytes in both halves", {{10, "\0"s}, {kMid + 5, "\0"s}}},
      {"mark and a character across the middle", {{0, "\xEF\xBB\xBF"}, {kMid - 1, "\xC3\xA9"}}},
      {"mark and a zero byte in the second half", {{0, "\xEF\xBB\xBF"}, {kMid + 5, "\0"s}}},
  };
  ScratchDir dir;
  const std::string path = dir / "large.json";
  for (const auto& [what, edits] : cases) {
    SCOPED_TRACE(what);
    std::string bytes(kSize, 'a');
    for (const auto& [at, with] : edits) bytes.replace(at, with.size(), with);
    WriteBytes(path, bytes);
    const testing::Raised expected = testing::RaisedBy([&] { (void)DecodeSkeletonBytes(bytes); });
    SkeletonSource source;
    const testing::Raised raised = testing::RaisedBy([&] { source = ReadSkeletonSource(path); });
    EXPECT_EQ(raised, expected);
    if (!expected.kind.empty()) continue;
    const SkeletonSource one = DecodeSkeletonBytes(bytes);
    EXPECT_EQ(source.bytes, bytes);
    EXPECT_EQ(source.begin, one.begin);
    EXPECT_EQ(source.end, one.end);
  }
}

TEST(LoadSkeletonText, GivesCanonicalText) {
  ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"{\n\"a\": 1\n}\n", "{\r\n\"a\": 1\r\n}\r\n"},
      {"{\r\"a\": 1\r}", "{\r\n\"a\": 1\r\n}\r\n"},
      {"{\r\n\"a\": 1\r\n}", "{\r\n\"a\": 1\r\n}\r\n"},
      {"\xEF\xBB\xBF{}", "{}\r\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}\r\n"},
      {"{}\n\0{garbage"s, "{}\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"[\"\xE4\xB8\xAD\"]", "[\"\xE4\xB8\xAD\"]\r\n"},
  };
  int index = 0;
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const std::string path = dir / ("in" + std::to_string(index++) + ".json");
    WriteBytes(path, bytes);
    EXPECT_EQ(LoadSkeletonText(path), text);
    EXPECT_EQ(ReadSkeletonSource(path).Text(), DecodeSkeletonBytes(bytes).Text());
  }
}

TEST(LoadSkeletonText, RaisesForMissingAndIllFormedFiles) {
  ScratchDir dir;
  const std::string missing = dir / "missing.json";
  EXPECT_THROW_MSG(LoadSkeletonText(missing), EFOpenError,
                   "Cannot open file \"" + missing + "\". No such file or directory");
  const std::string bad = dir / "bad.json";
  WriteBytes(bad, "\xFF\xFE{\0}\0"s);
  EXPECT_THROW_MSG(LoadSkeletonText(bad), EEncodingError, kEncodingMessage);
}

TEST(LoadSkeletonText, MessageNamesTheAbsolutePath) {
  ScratchDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const testing::Raised raised = testing::RaisedBy([] { LoadSkeletonText("sub/none.json"); });
  fs::current_path(before);
  EXPECT_EQ(raised.kind, "EFOpenError");
  EXPECT_EQ(raised.message, "Cannot open file \"" + (dir / "sub/none.json") +
                                "\". No such file or directory");
}

TEST(LoadSkeletonText, RefusesFilesOfTwoGibibytesBeforeReading) {
  ScratchDir dir;
  const std::string huge = dir / "huge.json";
  WriteBytes(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxSkeletonFileSize)), 0);
  const testing::Raised raised = testing::RaisedBy([&] { LoadSkeletonText(huge); });
  EXPECT_EQ(raised.kind, "EFOpenError");
  const std::string prefix = "Cannot open file \"" + huge + "\". ";
  EXPECT_EQ(raised.message.substr(0, prefix.size()), prefix);
  EXPECT_GT(raised.message.size(), prefix.size());
}

TEST(SkeletonFileExists, OnlyRegularFilesAndLinksToThem) {
  ScratchDir dir;
  WriteBytes(dir / "file.json", "{}");
  fs::create_directory(dir / "folder.json");
  fs::create_symlink(dir / "file.json", dir / "link-to-file.json");
  fs::create_symlink(dir / "folder.json", dir / "link-to-folder.json");
  fs::create_symlink(dir / "nowhere.json", dir / "dangling.json");
  fs::create_symlink(dir / "link-to-file.json", dir / "link-to-link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock.json";
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  const std::pair<std::string, bool> cases[] = {
      {dir / "file.json", true},
      {dir / "link-to-file.json", true},
      {dir / "link-to-link.json", true},
      {dir / "missing.json", false},
      {dir / "folder.json", false},
      {dir / "link-to-folder.json", false},
      {dir / "dangling.json", false},
      {dir / "fifo.json", false},
      {socketPath, false},
      {"/dev/null", false},
      {dir / "file.json/inside.json", false},
      {"", false},
  };
  for (const auto& [path, exists] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SkeletonFileExists(path), exists);
  }
  ::close(sock);
}

TEST(SaveSkeletonText, WritesCanonicalUtf8WithoutMark) {
  ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":1})", "\x7B\x22\x61\x22\x3A\x31\x7D\x0D\x0A"},
      {"", ""},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\n", "a\r\n"},
      {"\xC3\xA9", "\xC3\xA9\r\n"},
      {"{}\0tail"s, "{}\r\n"},
  };
  int index = 0;
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string path = dir / ("out" + std::to_string(index++) + ".json");
    SaveSkeletonText(path, text);
    EXPECT_EQ(ReadBytes(path), bytes);
  }
  EXPECT_EQ(dir.Entries().size(), std::size(cases));
}

TEST(SaveSkeletonText, ReplacesTheWholeOfAnExistingFile) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  WriteBytes(path, std::string(4096, 'x'));
  SaveSkeletonText(path, "{}");
  EXPECT_EQ(ReadBytes(path), "{}\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
}

TEST(SaveSkeletonText, LongTextGoesOutWhole) {
  ScratchDir dir;
  const std::string path = dir / "big.json";
  std::string text = "[";
  for (int i = 0; i < 300000; ++i) text += std::to_string(i) + ",";
  text += "0]";
  SaveSkeletonText(path, text);
  EXPECT_EQ(ReadBytes(path), text + "\r\n");
}

TEST(SaveSkeletonText, MissingFolderRaisesAndLeavesNothing) {
  ScratchDir dir;
  const std::string path = dir / "missing/out.json";
  EXPECT_THROW_MSG(SaveSkeletonText(path, "{}"), EFCreateError,
                   "Cannot create file \"" + path + "\". No such file or directory");
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SaveSkeletonText, ReadOnlyOutputIsLeftAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  WriteBytes(path, "old content");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW_MSG(SaveSkeletonText(path, "{}"), EFCreateError,
                   "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
  EXPECT_THROW_MSG(SaveSkeletonLine(path, [](JsonSink& sink) { sink.Write("{}"); }),
                   EFCreateError, "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadBytes(path), "old content");
}

TEST(SaveSkeletonText, FolderInTheWayRaisesAndStays) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  fs::create_directory(path);
  WriteBytes(dir / "out.json/keep", "k");
  const testing::Raised raised = testing::RaisedBy([&] { SaveSkeletonText(path, "{}"); });
  EXPECT_EQ(raised.kind, "EFCreateError");
  const std::string prefix = "Cannot create file \"" + path + "\". ";
  EXPECT_EQ(raised.message.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(ReadBytes(dir / "out.json/keep"), "k");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
}

TEST(SaveSkeletonText, MessageNamesTheAbsolutePath) {
  ScratchDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const testing::Raised raised =
      testing::RaisedBy([] { SaveSkeletonText("no/such/out.json", "{}"); });
  fs::current_path(before);
  EXPECT_EQ(raised.kind, "EFCreateError");
  EXPECT_EQ(raised.message, "Cannot create file \"" + (dir / "no/such/out.json") +
                                "\". No such file or directory");
}

// Keeps files small for the life of the object, so that writes fail as on a
// full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
  bool ok_ = false;
};

TEST(SaveSkeletonText, FailedWriteRaisesAndLeavesNoPartialFile) {
  ScratchDir dir;
  const std::string fresh = dir / "fresh.json";
  const std::string existing = dir / "existing.json";
  WriteBytes(existing, "old content");
  const std::string text(100000, 'a');
  testing::Raised first, second, third;
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Ok());
    first = testing::RaisedBy([&] { SaveSkeletonText(fresh, text); });
    second = testing::RaisedBy([&] { SaveSkeletonText(existing, text); });
    third = testing::RaisedBy([&] {
      SaveSkeletonLine(existing, [&](JsonSink& sink) { sink.Write(text); });
    });
  }
  for (const auto* raised : {&first, &second, &third}) {
    EXPECT_EQ(raised->kind, "EWriteError");
    EXPECT_EQ(raised->message, "Stream write error");
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ReadBytes(existing), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing.json"});
}

TEST(SaveSkeletonLine, WritesTheLineThenCrLf) {
  ScratchDir dir;
  const std::string path = dir / "line.json";
  SaveSkeletonLine(path, [](JsonSink& sink) {
    sink.Write("{\"a\":");
    sink.Write("1}");
  });
  EXPECT_EQ(ReadBytes(path), "{\"a\":1}\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"line.json"});
}

TEST(SaveSkeletonLine, FailureInsideTheFillLeavesTheOldFile) {
  ScratchDir dir;
  const std::string path = dir / "line.json";
  WriteBytes(path, "old content");
  EXPECT_THROW_MSG(SaveSkeletonLine(path,
                                    [](JsonSink& sink) {
                                      sink.Write("{\"partial\":");
                                      throw EJSONException("Value 'x' not found");
                                    }),
                   EJSONException, "Value 'x' not found");
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"line.json"});
}

TEST(AbsolutePath, JoinsRelativePathsToTheWorkingFolder) {
  EXPECT_EQ(AbsolutePath("/a/b.json"), "/a/b.json");
  ScratchDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const std::string relative = AbsolutePath("sub/x.json");
  fs::current_path(before);
  EXPECT_EQ(relative, dir / "sub/x.json");
}

}  // namespace
}  // namespace morvane
