// Files on Windows: the sharing rules (a file another program holds open with
// no sharing can be neither read nor replaced), read-only outputs, paths
// longer than MAX_PATH, non-ASCII paths, and the system's own error texts in
// the two file messages. Files are made and looked at with the wide Win32
// calls, so that the tests do not depend on the ANSI code page.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/skeleton_files.h"
#include "morvane/errors.h"
#include "morvane/file_errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::RaisedBy;
using testing::ScratchDir;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The same path with the prefix that lifts MAX_PATH, for the test's own calls.
std::wstring Long(const std::wstring& absolute) { return L"\\\\?\\" + absolute; }

// The system's description of an error code, as the file messages carry it:
// trailing blanks, control characters and full stops removed.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  return Utf8(text);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot make " << Utf8(path) << ": " << GetLastError();
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_TRUE(ok && written == bytes.size());
}

// The whole file, or "<absent>" when it cannot be opened.
std::string FileBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<absent>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(h);
  return bytes;
}

// The names in a folder, sorted, in UTF-8.
std::vector<std::string> Names(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Another program's hold on a file: opened for reading and writing with no
// sharing, until the object goes.
class Held {
 public:
  explicit Held(const std::wstring& path)
      : handle_(CreateFileW(Long(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (Ok()) CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A scratch folder seen as a wide absolute path with backslashes.
struct WideDir {
  ScratchDir scratch;
  std::wstring path = scratch.Path().wstring();
  std::wstring operator/(const std::wstring& name) const { return path + L"\\" + name; }
  std::string U(const std::wstring& name) const { return Utf8(*this / name); }
};

constexpr const char* kSmall = "{\"skins\":[{\"name\":\"default\",\"attachments\":{}}]}";
constexpr const char* kSmallRolledBack = "{\"skins\":{\"default\":{}}}\r\n";

TEST(WindowsFiles, AFileAnotherProgramHoldsCannotBeRead) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  Held held(dir / L"in.json");
  ASSERT_TRUE(held.Ok());
  // The existence test still finds it: the sharing violation counts as there.
  EXPECT_TRUE(SkeletonFileExists(dir.U(L"in.json")));
  const std::string expected = "Cannot open file \"" + dir.U(L"in.json") + "\". " +
                               SystemText(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(RaisedBy([&] { LoadSkeletonText(dir.U(L"in.json")); }),
            (testing::Raised{"EFOpenError", expected}));
  EXPECT_EQ(RaisedBy([&] { RollbackJsonFile(dir.U(L"in.json"), dir.U(L"out.json")); }),
            (testing::Raised{"EFOpenError", expected}));
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"in.json"});
}

// What an earlier rollback wrote.
const std::string kEarlierOutput = "{\"earlier\":1}\r\n";

TEST(WindowsFiles, AnOutputAnotherProgramHoldsIsNotReplaced) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  // An earlier rollback's output, which would be replaced were it not held.
  WriteFileBytes(dir / L"out.json", kEarlierOutput);
  {
    Held held(dir / L"out.json");
    ASSERT_TRUE(held.Ok());
    const testing::Raised raised =
        RaisedBy([&] { RollbackJsonFile(dir.U(L"in.json"), dir.U(L"out.json")); });
    EXPECT_EQ(raised,
              (testing::Raised{"EFCreateError", "Cannot create file \"" + dir.U(L"out.json") +
                                                    "\". " + SystemText(ERROR_SHARING_VIOLATION)}));
  }
  EXPECT_EQ(FileBytes(dir / L"out.json"), kEarlierOutput);
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"in.json", "out.json"}));
  // Once let go, the same output is replaced.
  EXPECT_TRUE(RollbackJsonFile(dir.U(L"in.json"), dir.U(L"out.json")).Written());
  EXPECT_EQ(FileBytes(dir / L"out.json"), kSmallRolledBack);
}

// Another program saves a file at an output between staging and the commit:
// a file where none was, or one of ours rewritten. It is kept, and the
// commit says so; an output of ours left alone is replaced.
TEST(WindowsFiles, AFileSavedAfterStagingIsKept) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  WriteFileBytes(dir / L"ours.json", kEarlierOutput);
  WriteFileBytes(dir / L"kept.json", kEarlierOutput);
  const std::string theirs = "{\r\n  \"saved\": \"by another program\"\r\n}\r\n";
  SaveBatch batch;
  for (const wchar_t* name : {L"new.json", L"ours.json", L"kept.json"})
    ASSERT_TRUE(StageRollback(dir.U(L"in.json"), dir.U(name), batch).Written());
  WriteFileBytes(dir / L"new.json", theirs);
  WriteFileBytes(dir / L"ours.json", theirs);
  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 3u);
  const auto raised = [&](std::size_t i) {
    return RaisedBy([&] {
      if (outcomes[i].second) std::rethrow_exception(outcomes[i].second);
    });
  };
  EXPECT_EQ(raised(0),
            (testing::Raised{"EFCreateError", "Cannot create file \"" + dir.U(L"new.json") +
                                                  "\". Another program made the file meanwhile"}));
  EXPECT_EQ(raised(1), (testing::Raised{"EFCreateError",
                                        "Cannot create file \"" + dir.U(L"ours.json") +
                                            "\". Another program changed the file meanwhile"}));
  EXPECT_EQ(raised(2), testing::Raised{});
  EXPECT_EQ(FileBytes(dir / L"new.json"), theirs);
  EXPECT_EQ(FileBytes(dir / L"ours.json"), theirs);
  EXPECT_EQ(FileBytes(dir / L"kept.json"), kSmallRolledBack);
  EXPECT_EQ(Names(dir.path),
            (std::vector<std::string>{"in.json", "kept.json", "new.json", "ours.json"}));
}

// A symbolic link at the output is refused unasked and replaced, not
// followed, when any output may be replaced; the file it points to stays.
// Skipped where links cannot be made (no developer mode, no privilege) or
// where the system does not show them as reparse points.
TEST(WindowsFiles, ALinkAtTheOutputIsNotWrittenThrough) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  WriteFileBytes(dir / L"other.json", kEarlierOutput);
  const auto makeLink = [&] {
    return CreateSymbolicLinkW(Long(dir / L"out.json").c_str(), Long(dir / L"other.json").c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  };
  if (!makeLink()) GTEST_SKIP() << "no symbolic link made: " << GetLastError();
  const DWORD attributes = GetFileAttributesW(Long(dir / L"out.json").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "the link is not shown as a reparse point";

  const RollbackResult kept = RollbackJsonFile(dir.U(L"in.json"), dir.U(L"out.json"));
  EXPECT_EQ(kept.outcome, RollbackOutcome::OutputExists);
  EXPECT_TRUE(kept.outputLink.has_value());
  EXPECT_NE(GetFileAttributesW(Long(dir / L"out.json").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

  RollbackOptions force;
  force.replaceAnyOutput = true;
  EXPECT_TRUE(RollbackJsonFile(dir.U(L"in.json"), dir.U(L"out.json"), force).Written());
  EXPECT_EQ(GetFileAttributesW(Long(dir / L"out.json").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(FileBytes(dir / L"out.json"), kSmallRolledBack);
  EXPECT_EQ(FileBytes(dir / L"other.json"), kEarlierOutput);
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"in.json", "other.json", "out.json"}));
}

TEST(WindowsFiles, ExistenceTest) {
  WideDir dir;
  WriteFileBytes(dir / L"file.json", "{}");
  ASSERT_TRUE(CreateDirectoryW((dir / L"folder.json").c_str(), nullptr));
  const std::pair<std::string, bool> cases[] = {
      {dir.U(L"file.json"), true},
      {dir.U(L"FILE.JSON"), true},  // names are compared without regard to case
      {dir.U(L"missing.json"), false},
      {dir.U(L"folder.json"), false},
      {dir.U(L"missing\\x.json"), false},
      {dir.U(L"file.json\\x.json"), false},
      {dir.U(L"bad<name>.json"), false},
      {"", false},
  };
  for (const auto& [path, exists] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SkeletonFileExists(path), exists);
  }
}

TEST(WindowsFiles, AReadOnlyOutputIsLeftAsItWas) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  WriteFileBytes(dir / L"ro.json", kEarlierOutput);
  ASSERT_TRUE(SetFileAttributesW((dir / L"ro.json").c_str(), FILE_ATTRIBUTE_READONLY));
  const testing::Raised raised =
      RaisedBy([&] { RollbackJsonFile(dir.U(L"in.json"), dir.U(L"ro.json")); });
  SetFileAttributesW((dir / L"ro.json").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(raised,
            (testing::Raised{"EFCreateError", "Cannot create file \"" + dir.U(L"ro.json") + "\". " +
                                                  SystemText(ERROR_ACCESS_DENIED)}));
  EXPECT_EQ(FileBytes(dir / L"ro.json"), kEarlierOutput);
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"in.json", "ro.json"}));
}

TEST(WindowsFiles, PathsLongerThanMaxPath) {
  WideDir dir;
  std::wstring folder = dir.path;
  while (folder.size() < 300) {
    folder += L"\\" + std::wstring(50, L'd');
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr)) << GetLastError();
  }
  const std::wstring input = folder + L"\\hero.json";
  ASSERT_GT(input.size(), static_cast<std::size_t>(MAX_PATH));
  WriteFileBytes(input, kSmall);
  const std::optional<std::string> output = RollbackOutputPath(Utf8(input));
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, Utf8(folder + L"\\hero37.json"));
  EXPECT_TRUE(SkeletonFileExists(Utf8(input)));
  EXPECT_TRUE(RollbackJsonFile(Utf8(input), *output).Written());
  EXPECT_EQ(FileBytes(folder + L"\\hero37.json"), kSmallRolledBack);
  // The message names the path as given, without the prefix.
  EXPECT_EQ(RaisedBy([&] { LoadSkeletonText(Utf8(folder + L"\\none.json")); }),
            (testing::Raised{"EFOpenError", "Cannot open file \"" + Utf8(folder + L"\\none.json") +
                                                "\". " + SystemText(ERROR_FILE_NOT_FOUND)}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST(WindowsFiles, ChinesePaths) {
  WideDir dir;
  const std::wstring folder = dir / L"\u9aa8\u9abc";  // 骨骼
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring input = folder + L"\\\u82f1\u96c4.json";  // 英雄.json
  WriteFileBytes(input, kSmall);
  const std::optional<std::string> output = RollbackOutputPath(Utf8(input));
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, Utf8(folder + L"\\\u82f1\u96c437.json"));
  EXPECT_TRUE(SkeletonFileExists(Utf8(input)));
  EXPECT_TRUE(RollbackJsonFile(Utf8(input), *output).Written());
  EXPECT_EQ(FileBytes(folder + L"\\\u82f1\u96c437.json"), kSmallRolledBack);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"\xE8\x8B\xB1\xE9\x9B\x84.json",
                                                     "\xE8\x8B\xB1\xE9\x9B\x84"
                                                     "37.json"}));
  const std::string missing = Utf8(folder + L"\\\u6ca1\u6709.json");  // 没有.json
  EXPECT_FALSE(SkeletonFileExists(missing));
  EXPECT_EQ(RaisedBy([&] { LoadSkeletonText(missing); }),
            (testing::Raised{"EFOpenError", "Cannot open file \"" + missing + "\". " +
                                                SystemText(ERROR_FILE_NOT_FOUND)}));
}

TEST(WindowsFiles, MessagesCarryTheSystemTextAndTheFullPath) {
  WideDir dir;
  WriteFileBytes(dir / L"in.json", kSmall);
  struct Case {
    const char* what;
    std::function<void()> call;
    testing::Raised raised;
  };
  const Case cases[] = {
      {"missing input",
       [&] { LoadSkeletonText(dir.U(L"none.json")); },
       {"EFOpenError",
        "Cannot open file \"" + dir.U(L"none.json") + "\". " + SystemText(ERROR_FILE_NOT_FOUND)}},
      {"input in a missing folder",
       [&] { LoadSkeletonText(dir.U(L"no\\none.json")); },
       {"EFOpenError", "Cannot open file \"" + dir.U(L"no\\none.json") + "\". " +
                           SystemText(ERROR_PATH_NOT_FOUND)}},
      {"output in a missing folder",
       [&] { SaveSkeletonText(dir.U(L"no\\out.json"), "{}"); },
       {"EFCreateError", "Cannot create file \"" + dir.U(L"no\\out.json") + "\". " +
                             SystemText(ERROR_PATH_NOT_FOUND)}},
      // A relative path is named from the working folder, with backslashes.
      {"relative input",
       [&] {
         const std::wstring before = std::filesystem::current_path().wstring();
         SetCurrentDirectoryW(dir.path.c_str());
         const testing::Raised raised = RaisedBy([] { LoadSkeletonText("sub/none.json"); });
         SetCurrentDirectoryW(before.c_str());
         throw EFOpenError(raised.message);
       },
       {"EFOpenError", "Cannot open file \"" + dir.U(L"sub\\none.json") + "\". " +
                           SystemText(ERROR_PATH_NOT_FOUND)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::Raised raised = RaisedBy(c.call);
    EXPECT_EQ(raised, c.raised);
    ASSERT_FALSE(raised.message.empty());
    EXPECT_NE(raised.message.back(), '.');
    EXPECT_EQ(raised.message.find_first_of("\r\n"), std::string::npos);
  }
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"in.json"});
}

// std::filesystem reports errno values here (MinGW's library); the errors
// made from them carry Windows' own texts, as the engine's do.
TEST(WindowsFiles, FilesystemErrorsCarryTheSystemsTexts) {
  ScratchDir dir;
  const std::string missing = dir / "missing.json";
  const std::string file = dir / "file.json";
  std::filesystem::create_directory(dir.Path());
  HANDLE h = CreateFileW(std::filesystem::path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::error_code gone;
  (void)std::filesystem::file_size(missing, gone);
  ASSERT_TRUE(gone);
  EXPECT_EQ(RaisedBy([&] { throw OpenError(missing, gone); }),
            RaisedBy([&] { LoadSkeletonText(missing); }));
  std::error_code notFolder;
  std::filesystem::create_directories(std::filesystem::path(file) / "sub", notFolder);
  ASSERT_TRUE(notFolder);
  EXPECT_EQ(SystemErrorText(notFolder), SystemText(ERROR_DIRECTORY));
}

}  // namespace
}  // namespace morvane
