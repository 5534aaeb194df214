// Skeleton file bytes and text: strict UTF-8 in, canonical lines both ways,
// safe writing out, and the existence test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_sink.h"
#include "morvane/errors.h"
#include "morvane/skeleton_text.h"
#include "platform/platform.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Expected as what() for each kind of ill-formed input below; the place of the fault travels
// separately, in Offset() and Line().
constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

// CR LF counts as one line end, a lone CR or LF as one each. So "a\r\r\nb" has two, the first CR
// and then the pair, and "a\n\rb" has two because LF CR is no pair. Text stops at the first zero
// byte: in "a\r\0\n" the CR still ends the line but the LF is gone. Empty text stays empty and
// gains no line end.
TEST(CanonicalLines, EveryLineEndsWithCrLf) {
  // Texts holding a zero byte need the s suffix; built from a plain literal, the std::string would
  // stop at that zero and the case would test something shorter.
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
    // Canonical text must come through unchanged, so loading and saving again does not add line
    // ends.
    EXPECT_EQ(CanonicalLines(canonical), canonical);
  }
}

// Decoding leaves line ends as they stand ("a\nb\r" comes back the same); making them CR LF is the
// work of CanonicalLines. A second mark is ordinary text and stays.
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

// The check runs over the whole input, also over bytes that the cut at the first zero would drop:
// "{}\0\x80" is refused although its text would be just "{}".
TEST(DecodeSkeletonBytes, RefusesIllFormedBytesAnywhere) {
  // C0 80 spells U+0000 in two bytes where one is due, and ED A0 80 spells the surrogate U+D800;
  // strict UTF-8 forbids both. EF BB followed by "{" is a three-byte character missing its last
  // byte, not a shortened mark.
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

// The error says where the first bad byte stands: its offset from the
// file's start (the mark counted) and its line, as CR LF, CR and LF end lines.
TEST(DecodeSkeletonBytes, EncodingErrorNamesTheFirstBadByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t offset;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"first byte", "\xFF\xFE{\0}\0"s, 0, 1},
      {"after the mark", "\xEF\xBB\xBF{\"a\":\"\xC0\x80\"}", 9, 1},
      {"after a good character", "{\"\xE4\xB8\xAD\xD6\xD0\"}", 5, 1},
      {"on the third line of CR LF", "{\r\n\"a\":1,\r\n\"b\":\"\x80\"}", 16, 3},
      {"lone CR and lone LF end a line each", "{\r\"a\":1,\n\"b\":\x80}", 13, 3},
      {"LF CR ends two lines", "{\n\r\x80", 3, 3},
      {"after a zero byte", "{}\0\n\x80"s, 4, 2},
      {"truncated at the end", "{}\xE4\xB8", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)DecodeSkeletonBytes(c.bytes);
      // Reached just when no exception came; without it, a decoder that accepts the bytes would
      // pass the case silently.
      ADD_FAILURE() << "nothing raised";
    } catch (const EEncodingError& e) {
      EXPECT_STREQ(e.what(), kEncodingMessage);
      EXPECT_EQ(e.Offset(), c.offset);
      EXPECT_EQ(e.Line(), c.line);
    }
  }
  // A file read in two halves names the same place.
  ScratchDir dir;
  std::string large((std::size_t{8} << 20) + 2, 'a');
  large[100] = '\n';
  large[large.size() / 2 + 7] = '\x80';
  WriteBytes(dir / "large.json", large);
  try {
    (void)ReadSkeletonSource(dir / "large.json");
    ADD_FAILURE() << "nothing raised";
  } catch (const EEncodingError& e) {
    EXPECT_EQ(e.Offset(), large.size() / 2 + 7);
    EXPECT_EQ(e.Line(), 2u);
  }
}

// Large files are read and checked in two halves by two threads. Whatever
// stands where the halves meet, reading the file must give what checking
// its bytes in one piece gives.
TEST(ReadSkeletonSource, LargeFileReadInHalvesIsCheckedAsOne) {
  constexpr std::size_t kSize = (std::size_t{8} << 20) + 2;
  // With kSize 8388610 this is 4194305. The edits are placed from it, so they test the joint only
  // while the reader splits at half the size; if that split moves, this must move too.
  constexpr std::size_t kMid = kSize / 2;
  using Edits = std::vector<std::pair<std::size_t, std::string>>;
  // Each edit overwrites bytes at a position. A two-byte character at kMid - 1 has one byte in
  // each half, while at kMid - 2 it ends just before the joint. Five continuation bytes from kMid
  // are more than a character begun in the first half could claim, so a reader that skips
  // continuation bytes there must still refuse them.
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
    // As many bytes are removed as are put in, which keeps the size at kSize and the joint at
    // kMid.
    for (const auto& [at, with] : edits) bytes.replace(at, with.size(), with);
    WriteBytes(path, bytes);
    // The one-piece decode serves as the reference, so the table need not say which cases fail.
    const testing::Raised expected = testing::RaisedBy([&] { (void)DecodeSkeletonBytes(bytes); });
    SkeletonSource source;
    const testing::Raised raised = testing::RaisedBy([&] { source = ReadSkeletonSource(path); });
    EXPECT_EQ(raised, expected);
    // An empty kind means nothing was raised. Where both raised, there is no source to compare.
    if (!expected.kind.empty()) continue;
    const SkeletonSource one = DecodeSkeletonBytes(bytes);
    // The bytes are kept whole, mark and tail after a zero included; begin and end must then mark
    // off the same text as the one-piece decode.
    EXPECT_EQ(source.bytes, bytes);
    EXPECT_EQ(source.begin, one.begin);
    EXPECT_EQ(source.end, one.end);
  }
}

// Loading joins the two steps tested above: the bytes are decoded first, then the lines made
// canonical. So "{}\n\0{garbage" becomes "{}\r\n", and a file holding nothing but a mark gives
// empty text without a line end.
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
    // The source as read still has the file's own line ends, so it is compared with the decoded
    // bytes and not with the canonical text.
    EXPECT_EQ(ReadSkeletonSource(path).Text(), DecodeSkeletonBytes(bytes).Text());
  }
}

// A file that cannot be opened and one whose bytes are ill-formed raise different types, so a
// caller can tell them apart.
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
  // The working folder belongs to the whole process. RaisedBy catches the exception, so the next
  // line is reached and restores the folder before anything is checked.
  const testing::Raised raised = testing::RaisedBy([] { LoadSkeletonText("sub/none.json"); });
  fs::current_path(before);
  EXPECT_EQ(raised.kind, "EFOpenError");
  EXPECT_EQ(raised.message,
            "Cannot open file \"" + (dir / "sub/none.json") + "\". No such file or directory");
}

TEST(LoadSkeletonText, RefusesFilesOfTwoGibibytesBeforeReading) {
  ScratchDir dir;
  const std::string huge = dir / "huge.json";
  WriteBytes(huge, "");
  // Extending an empty file with truncate gives it the size without writing its data. The size is
  // exactly kMaxSkeletonFileSize, so the limit itself is already refused.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxSkeletonFileSize)), 0);
  const testing::Raised raised = testing::RaisedBy([&] { LoadSkeletonText(huge); });
  EXPECT_EQ(raised.kind, "EFOpenError");
  const std::string prefix = "Cannot open file \"" + huge + "\". ";
  EXPECT_EQ(raised.message.substr(0, prefix.size()), prefix);
  // The wording of the reason is left open here; there just has to be one after the prefix.
  EXPECT_GT(raised.message.size(), prefix.size());
}

// Links are followed, through several if need be, and what stands at their end decides. A link to
// a folder or to nothing counts as no file.
TEST(SkeletonFileExists, OnlyRegularFilesAndLinksToThem) {
  ScratchDir dir;
  WriteBytes(dir / "file.json", "{}");
  fs::create_directory(dir / "folder.json");
  fs::create_symlink(dir / "file.json", dir / "link-to-file.json");
  fs::create_symlink(dir / "folder.json", dir / "link-to-folder.json");
  fs::create_symlink(dir / "nowhere.json", dir / "dangling.json");
  fs::create_symlink(dir / "link-to-file.json", dir / "link-to-link.json");
  // Opening a FIFO for reading normally blocks until a writer comes, so an existence test that
  // opened the path could hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock.json";
  // sun_path is a small fixed array and strcpy checks no length. The strict comparison leaves room
  // for the closing zero, and an overlong scratch path stops the test here.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's entry in the folder; nobody has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  // A path that leads through a regular file and the empty path are answered with false, not with
  // an exception.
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

// Text is made canonical on its way out too, so callers may pass any line ends; what follows a
// zero byte is dropped, and empty text gives an empty file.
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
  // One entry for each case: no save left a temporary file beside its output.
  EXPECT_EQ(dir.Entries().size(), std::size(cases));
}

// A new output gets 0666 less the umask; a replaced one keeps its own mode.
TEST(SaveSkeletonText, OutputsGetTheUmasksModeOrKeepTheirOwn) {
  ScratchDir dir;
  // The umask can be read through this call just by setting it, so it is set to 0 and put back at
  // once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask 07777 takes in the set-user, set-group and sticky bits, so a stray one of these would
  // fail the comparison as well.
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  SaveSkeletonText(dir / "new.json", "{}");
  EXPECT_EQ(modeOf(dir / "new.json"), 0666 & ~mask);
  WriteBytes(dir / "kept.json", "old");
  // 0640 differs from what a new file gets under the common umask 022 (0644), so a replacement
  // that took the new file's mode would show.
  ASSERT_EQ(::chmod((dir / "kept.json").c_str(), 0640), 0);
  SaveSkeletonText(dir / "kept.json", "{}");
  EXPECT_EQ(modeOf(dir / "kept.json"), 0640u);
  EXPECT_EQ(ReadBytes(dir / "kept.json"), "{}\r\n");
}

// Saving never lets the umask lapse: a folder another thread makes
// meanwhile gets the umask's mode, never 0777.
TEST(SaveSkeletonText, FoldersMadeMeanwhileKeepTheUmasksMode) {
  ScratchDir dir;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Under a umask of 0 a lapse could not be told from the normal state.
  if ((0777 & ~mask) == 0777) GTEST_SKIP() << "the umask is 0: every mode is 0777";
  std::atomic<bool> stop{false};
  // What every save of a new output asks: the mode it is to get.
  std::thread saver([&] {
    // This file is never made, so each round asks about a new output, the case in which the umask
    // matters.
    const std::string missing = dir / "new.json";
    for (int i = 0; i < 200000; ++i) {
      platform::OutputTarget target;
      ASSERT_EQ(platform::CheckOutput(missing, target), 0);
    }
    stop = true;
  });
  std::size_t wrong = 0;
  for (int i = 0; !stop; ++i) {
    // Eight names are used in turn, and each folder is removed again after its check, so the
    // scratch folder does not fill up.
    const std::string folder = dir / ("made" + std::to_string(i % 8));
    if (::mkdir(folder.c_str(), 0777) != 0) continue;
    struct stat st {};
    // With umask 022 a folder should get 0755; 0777 would mean the umask was 0 at that moment. The
    // & 0777 leaves out a set-group bit that the parent folder may hand down.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0777) != (0777 & ~mask)) ++wrong;
    ::rmdir(folder.c_str());
  }
  saver.join();
  EXPECT_EQ(wrong, 0u);
}

TEST(SaveSkeletonText, ReplacesTheWholeOfAnExistingFile) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  // The old content is far longer than the four bytes that replace it, so a save that wrote over
  // the start without cutting the rest would leave x's behind.
  WriteBytes(path, std::string(4096, 'x'));
  SaveSkeletonText(path, "{}");
  EXPECT_EQ(ReadBytes(path), "{}\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
}

TEST(SaveSkeletonText, LongTextGoesOutWhole) {
  ScratchDir dir;
  const std::string path = dir / "big.json";
  // Consecutive numbers make about 2 MB in which a lost, repeated or swapped piece changes the
  // text.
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
  // The missing parent folder is not created on the way.
  EXPECT_TRUE(dir.Entries().empty());
}

// Replacing a file by a rename needs write permission on the folder, not on the file. A read-only
// output must therefore be refused expressly, and before its content is touched.
TEST(SaveSkeletonText, ReadOnlyOutputIsLeftAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  WriteBytes(path, "old content");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW_MSG(SaveSkeletonText(path, "{}"), EFCreateError,
                   "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
  EXPECT_THROW_MSG(SaveSkeletonLine(path, [](JsonSink& sink) { sink.Write("{}"); }), EFCreateError,
                   "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadBytes(path), "old content");
}

TEST(SaveSkeletonText, FolderInTheWayRaisesAndStays) {
  ScratchDir dir;
  const std::string path = dir / "out.json";
  fs::create_directory(path);
  // A file inside makes the folder non-empty, so both the folder and its content can be seen to
  // survive.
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
  // The relative path must appear in the message joined to the working folder, as it does when
  // loading.
  const testing::Raised raised =
      testing::RaisedBy([] { SaveSkeletonText("no/such/out.json", "{}"); });
  fs::current_path(before);
  EXPECT_EQ(raised.kind, "EFCreateError");
  EXPECT_EQ(raised.message,
            "Cannot create file \"" + (dir / "no/such/out.json") + "\". No such file or directory");
}

// Keeps files small for the life of the object, so that writes fail as on a
// full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return the
    // error "File too large", which the code under test can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    // The soft limit alone is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without special rights.
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit goes back first and the signal handler second, so there is no moment in which the
  // low limit meets the default, fatal action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // False if the limit could not be set; a test must ask first, since its writes would then
  // succeed.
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
    // The block ends the limit before the results are checked, so what the checks themselves write
    // is not cut short. The text of 100000 bytes is well past the 1000 allowed.
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Ok());
    first = testing::RaisedBy([&] { SaveSkeletonText(fresh, text); });
    second = testing::RaisedBy([&] { SaveSkeletonText(existing, text); });
    third = testing::RaisedBy(
        [&] { SaveSkeletonLine(existing, [&](JsonSink& sink) { sink.Write(text); }); });
  }
  // The output named as given, with the system's reason for the write.
  EXPECT_EQ(first,
            (testing::Raised{"EWriteError", messages::CannotWriteFile(fresh, "File too large")}));
  // Saving text and saving through a sink must fail alike, with the old content in place after
  // both.
  for (const auto* raised : {&second, &third}) {
    EXPECT_EQ(*raised, (testing::Raised{"EWriteError",
                                        messages::CannotWriteFile(existing, "File too large")}));
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ReadBytes(existing), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing.json"});
}

// The pieces are joined with nothing between them, and the CR LF is added once, after the fill
// returns.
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

// What the fill throws reaches the caller with its own type and message, and the part already
// written does not reach the output.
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

// The kind and message an outcome of SaveBatch::Commit holds; empty for
// success.
testing::Raised Outcome(const std::exception_ptr& error) {
  return testing::RaisedBy([&] {
    // A null pointer stands for success and must be tested first, as rethrowing one is undefined.
    if (error) std::rethrow_exception(error);
  });
}

std::function<void(JsonSink&)> Fill(const std::string& text) {
  // The text is captured by copy, so the fill stays usable after the string it was made from is
  // gone.
  return [text](JsonSink& sink) { sink.Write(text); };
}

// Stage prepares an output and returns a ticket; Commit puts the outputs in place and gives a pair
// of ticket and error for each, here in the order staged. The bytes are compared with those of a
// single save of the same text.
TEST(SaveBatch, CommitWritesWhatSaveSkeletonLineWrites) {
  ScratchDir dir;
  std::string big = "[";
  for (int i = 0; i < 400000; ++i) big += std::to_string(i) + ",";
  big += "0]";
  const std::string texts[] = {"{}", R"({"a":"\u00e9"})", big, ""};
  // One of the outputs exists beforehand, so the batch both replaces a file and creates new ones.
  WriteBytes(dir / "out1.json", "old content");

  SaveBatch batch;
  std::vector<std::size_t> tickets;
  for (std::size_t i = 0; i < std::size(texts); ++i)
    tickets.push_back(batch.Stage(dir / ("out" + std::to_string(i) + ".json"), Fill(texts[i])));
  EXPECT_EQ(batch.Pending(), std::size(texts));
  // Nothing shows at the outputs before the commit.
  EXPECT_FALSE(fs::exists(dir / "out0.json"));
  EXPECT_EQ(ReadBytes(dir / "out1.json"), "old content");

  const auto outcomes = batch.Commit();
  EXPECT_EQ(batch.Pending(), 0u);
  ASSERT_EQ(outcomes.size(), std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].first, tickets[i]);
    EXPECT_EQ(Outcome(outcomes[i].second), testing::Raised{});
    const std::string single = dir / ("single" + std::to_string(i) + ".json");
    SaveSkeletonLine(single, Fill(texts[i]));
    EXPECT_EQ(ReadBytes(dir / ("out" + std::to_string(i) + ".json")), ReadBytes(single));
  }
  EXPECT_EQ(dir.Entries().size(), 2 * std::size(texts));  // no temporary file among them

  // A second commit has nothing left; later stages get new tickets.
  EXPECT_TRUE(batch.Commit().empty());
  const std::size_t later = batch.Stage(dir / "out0.json", Fill("[1]"));
  // Ticket numbers are not used again after a commit, so old outcomes cannot be mistaken for later
  // ones.
  for (std::size_t t : tickets) EXPECT_NE(later, t);
  ASSERT_EQ(batch.Commit().size(), 1u);
  EXPECT_EQ(ReadBytes(dir / "out0.json"), "[1]\r\n");
}

TEST(SaveBatch, UncommittedBatchLeavesNothingBehind) {
  ScratchDir dir;
  WriteBytes(dir / "old.json", "old content");
  {
    SaveBatch batch;
    batch.Stage(dir / "old.json", Fill("{}"));
    batch.Stage(dir / "new.json", Fill("{}"));
    // The staged texts already stand on disk beside their outputs; leaving the block without a
    // commit must remove them.
    EXPECT_EQ(dir.Entries().size(), 3u);  // the old output and two temporary files
  }
  EXPECT_EQ(ReadBytes(dir / "old.json"), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.json"});
}

// An output that cannot be created is refused at staging, with the type and message of a single
// save, and takes no ticket. The caller thus learns of it before the commit.
TEST(SaveBatch, StageRaisesAsSaveSkeletonLineDoes) {
  ScratchDir dir;
  WriteBytes(dir / "readonly.json", "old content");
  fs::permissions(dir / "readonly.json",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir / "folder.json");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "readonly.json", "Permission denied"},
      {dir / "folder.json", "Is a directory"},
      {dir / "missing/out.json", "No such file or directory"},
  };
  SaveBatch batch;
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    EXPECT_THROW_MSG(batch.Stage(path, Fill("{}")), EFCreateError,
                     "Cannot create file \"" + path + "\". " + text);
    EXPECT_THROW_MSG(SaveSkeletonLine(path, Fill("{}")), EFCreateError,
                     "Cannot create file \"" + path + "\". " + text);
  }
  // A failure inside the fill stages nothing either.
  EXPECT_THROW_MSG(batch.Stage(dir / "out.json",
                               [](JsonSink& sink) {
                                 sink.Write("{\"partial\":");
                                 throw EJSONException("Value 'x' not found");
                               }),
                   EJSONException, "Value 'x' not found");
  EXPECT_EQ(batch.Pending(), 0u);
  EXPECT_EQ(ReadBytes(dir / "readonly.json"), "old content");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder.json", "readonly.json"}));
}

// One failed output does not stop the others: Commit returns each error beside its ticket instead
// of throwing. Both obstacles arise after staging, so Stage itself succeeds three times.
TEST(SaveBatch, TicketThatCannotLandFailsAlone) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  WriteBytes(dir / "locked.json", "old content");
  SaveBatch batch;
  const std::size_t locked = batch.Stage(dir / "locked.json", Fill("{}"));
  const std::size_t vanished = batch.Stage(dir / "sub/out.json", Fill("{}"));
  const std::size_t lands = batch.Stage(dir / "out.json", Fill("{}"));
  fs::remove_all(dir / "sub");
  // Another program holds the output under a lock, as an editor saving it might.
  const int fd = ::open((dir / "locked.json").c_str(), O_RDONLY | O_CLOEXEC);
  // A flock lock belongs to the open file, not to the process, so this descriptor can play the
  // other program within the same test. It has to stay open until Commit has returned.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto outcomes = batch.Commit();
  ::close(fd);

  ASSERT_EQ(outcomes.size(), 3u);
  const std::pair<std::size_t, testing::Raised> expected[] = {
      {locked,
       {"EFCreateError", "Cannot create file \"" + (dir / "locked.json") +
                             "\". The file is in use by another program"}},
      {vanished,
       {"EFCreateError",
        "Cannot create file \"" + (dir / "sub/out.json") + "\". No such file or directory"}},
      {lands, {}},
  };
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].first, expected[i].first);
    EXPECT_EQ(Outcome(outcomes[i].second), expected[i].second);
  }
  EXPECT_EQ(ReadBytes(dir / "locked.json"), "old content");
  EXPECT_EQ(ReadBytes(dir / "out.json"), "{}\r\n");
  // The temporary files of the two failed tickets are gone as well.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"locked.json", "out.json"}));
}

TEST(SaveBatch, SeveralThreadsStageAtOnce) {
  ScratchDir dir;
  SaveBatch batch;
  constexpr int kThreads = 4, kEach = 25;
  // Sized before the threads start, so each thread appends to its own inner vector and they share
  // nothing but the batch and the folder.
  std::vector<std::vector<std::size_t>> tickets(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by copy because the loop changes it while the threads run; the rest outlives
    // them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        tickets[t].push_back(batch.Stage(dir / (name + ".json"), Fill("[\"" + name + "\"]")));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(batch.Pending(), std::size_t{kThreads * kEach});

  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), std::size_t{kThreads * kEach});
  std::vector<std::size_t> committed;
  for (const auto& [ticket, error] : outcomes) {
    committed.push_back(ticket);
    EXPECT_EQ(Outcome(error), testing::Raised{});
  }
  std::vector<std::size_t> staged;
  for (const auto& some : tickets) staged.insert(staged.end(), some.begin(), some.end());
  // The order in which the threads got their tickets is not fixed, so both lists are sorted before
  // they are compared. Sorting also puts equal tickets side by side, where adjacent_find would
  // find them.
  std::sort(staged.begin(), staged.end());
  std::sort(committed.begin(), committed.end());
  EXPECT_EQ(committed, staged);
  EXPECT_EQ(std::adjacent_find(staged.begin(), staged.end()), staged.end());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      const std::string name = std::to_string(t) + "-" + std::to_string(i);
      // Each file holds its own name, so texts swapped between two threads would show here.
      EXPECT_EQ(ReadBytes(dir / (name + ".json")), "[\"" + name + "\"]\r\n");
    }
  EXPECT_EQ(dir.Entries().size(), std::size_t{kThreads * kEach});
}

// An absolute path comes back as given. A relative one is joined to the working folder, and the
// file need not exist: sub/x.json is not made here.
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
