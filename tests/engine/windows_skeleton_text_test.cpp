// Skeleton text on Windows (the counterpart of skeleton_text_test.cpp, which
// speaks POSIX), through the engine's file calls: UTF-8 paths of any length,
// reading shared with readers only, outputs that another program holds or
// that are read-only left whole, and messages that carry the full path. The
// system's texts differ between Windows versions and languages, so only the
// part of a message before them is compared.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_sink.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/skeleton_text.h"
#include "raised.h"
#include "scratch.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testsupport::Raised;
using testsupport::RaisedBy;

// Paths here are UTF-8, as the engine takes them.
fs::path Native(const std::string& utf8) {
  // The char8_t string makes fs::path decode the bytes as UTF-8; built from a plain std::string,
  // the path would be read in the ANSI code page.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
// Binary mode keeps "\r\n" as two bytes, which the comparisons of line ends rely on. A file that
// cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Put(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // Held or an engine call opens it.
  std::ofstream(Native(path), std::ios::binary) << bytes;
}
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Native(folder)))
    names.push_back(Utf8(entry.path().filename()));
  // directory_iterator gives no fixed order, so expected lists are written in byte order.
  std::sort(names.begin(), names.end());
  return names;
}
std::string Folder(const testsupport::ScratchDir& dir) { return Utf8(fs::absolute(dir.Path())); }

// Another program's handle on a file, with the sharing it allows.
class Held {
 public:
  // Windows checks sharing both ways: the access asked for here must be allowed by the handles
  // already open, and a later open must ask only for what share allows. OPEN_EXISTING makes no
  // file, so a missing one leaves Ok() false.
  Held(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(Native(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

::testing::AssertionResult StartsWith(const std::string& text, const std::string& prefix) {
  if (text.rfind(prefix, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << text << "\" does not start with \"" << prefix << "\"";
}

TEST(WindowsFiles, NonAsciiAndLongPathsRoundTrip) {
  testsupport::ScratchDir dir;
  // Four levels of a backslash and 80 letters add 324 characters, which passes MAX_PATH (260)
  // whatever the scratch folder's length. CreateDirectoryW makes one level at a time, and the
  // prefix it needs here works only with absolute paths and backslashes.
  std::string deep = Folder(dir);
  for (char c : {'a', 'b', 'c', 'd'}) {
    deep += "\\" + std::string(80, c);
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + Native(deep).wstring()).c_str(), nullptr));
  }
  const std::string paths[] = {Folder(dir) + "\\h\xC3\xA9ros\xE4\xB8\xAD.json",
                               deep + "\\hero37.json"};
  ASSERT_GT(paths[1].size(), std::size_t{MAX_PATH});
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // A text saved with "\n" and one saved with no line end both come back with a single "\r\n".
    SaveSkeletonText(path, "{\"a\":1}\n");
    EXPECT_TRUE(SkeletonFileExists(path));
    EXPECT_EQ(LoadSkeletonText(path), "{\"a\":1}\r\n");
    SaveSkeletonText(path, "[2]");  // replacing an existing output
    EXPECT_EQ(LoadSkeletonText(path), "[2]\r\n");
  }
  // Read without LoadSkeletonText, to show that the line end is in the file itself. Bytes adds no
  // long-path prefix, so only the short path is read this way.
  EXPECT_EQ(Bytes(paths[0]), "[2]\r\n");
}

TEST(WindowsFiles, OnlyFilesExist) {
  testsupport::ScratchDir dir;
  const std::string d = Folder(dir);
  Put(d + "\\f.json", "{}");
  fs::create_directory(Native(d + "\\folder.json"));
  const std::pair<std::string, bool> cases[] = {
      {d + "\\f.json", true},
      {d + "/f.json", true},
      {d + "\\folder.json", false},
      {d + "\\none.json", false},
      {d + "\\none\\x.json", false},
      {d + "\\a<b>.json", false},
      {"", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(SkeletonFileExists(path), exists) << path;
  // A file another program holds without sharing still exists.
  Held held(d + "\\f.json", GENERIC_READ, 0);
  ASSERT_TRUE(held.Ok());
  EXPECT_TRUE(SkeletonFileExists(d + "\\f.json"));
}

TEST(WindowsFiles, InputIsSharedWithReadersOnly) {
  testsupport::ScratchDir dir;
  const std::string path = Folder(dir) + "\\in.json";
  Put(path, "{}");
  {
    // The inner scope matters: this handle does not share writing, so the writer below could not
    // be opened while it lives.
    Held reader(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.Ok());
    EXPECT_EQ(LoadSkeletonText(path), "{}\r\n");
  }
  // This handle lets others read and write, so the refusal comes from the sharing that the load
  // itself asks for, which leaves out writers.
  Held writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.Ok());
  const Raised raised = RaisedBy([&] { LoadSkeletonText(path); });
  EXPECT_EQ(raised.kind, "EFOpenError");
  EXPECT_TRUE(StartsWith(raised.message, "Cannot open file \"" + path + "\". "));
}

TEST(WindowsFiles, OutputThatCannotBeReplacedStaysWhole) {
  testsupport::ScratchDir dir;
  const std::string d = Folder(dir);
  Put(d + "\\readonly.json", "old");
  ::SetFileAttributesW(Native(d + "\\readonly.json").c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directory(Native(d + "\\folder.json"));
  Put(d + "\\held.json", "old");
  // Sharing reads but neither writing nor deletion blocks replacement of the file, yet still lets
  // Bytes read it further down while the handle is open.
  Held held(d + "\\held.json", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(held.Ok());
  for (const char* name : {"readonly.json", "folder.json", "held.json", "missing\\out.json"}) {
    const std::string path = d + "\\" + name;
    SCOPED_TRACE(path);
    const Raised raised = RaisedBy([&] { SaveSkeletonText(path, "{}"); });
    EXPECT_EQ(raised.kind, "EFCreateError");
    EXPECT_TRUE(StartsWith(raised.message, "Cannot create file \"" + path + "\". "));
    SaveBatch batch;
    // The fault may come up in Stage or only in Commit, which hands errors back as exception
    // pointers by ticket instead of throwing them. Rethrowing brings both ways to one Raised,
    // compared whole with that of the direct save, system text included.
    const Raised staged = RaisedBy([&] {
      batch.Stage(path, [](JsonSink& sink) { sink.Write("{}"); });
      for (const auto& [ticket, error] : batch.Commit())
        if (error) std::rethrow_exception(error);
    });
    EXPECT_EQ(staged, raised);
  }
  EXPECT_EQ(Bytes(d + "\\readonly.json"), "old");
  EXPECT_EQ(Bytes(d + "\\held.json"), "old");
  EXPECT_EQ(Entries(d), (std::vector<std::string>{"folder.json", "held.json", "readonly.json"}));
  ::SetFileAttributesW(Native(d + "\\readonly.json").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, MessageNamesTheFullPath) {
  testsupport::ScratchDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const Raised raised = RaisedBy([] { SaveSkeletonText("no\\such\\out.json", "{}"); });
  // The working folder belongs to the whole process, and Windows does not remove a folder in use
  // as one, so it is put back before dir goes.
  fs::current_path(before);
  EXPECT_TRUE(StartsWith(raised.message,
                         "Cannot create file \"" + Folder(dir) + "\\no\\such\\out.json\". "));
}

TEST(WindowsFiles, UncommittedBatchLeavesNoTemporaryFile) {
  testsupport::ScratchDir dir;
  const std::string d = Folder(dir);
  Put(d + "\\old.json", "old");
  {
    // The batch is destroyed at the end of this scope without a Commit, with one output staged
    // over an existing file and one staged where none was.
    SaveBatch batch;
    batch.Stage(d + "\\old.json", [](JsonSink& sink) { sink.Write("{}"); });
    batch.Stage(d + "\\new.json", [](JsonSink& sink) { sink.Write("{}"); });
  }
  EXPECT_EQ(Entries(d), std::vector<std::string>{"old.json"});
  EXPECT_EQ(Bytes(d + "\\old.json"), "old");
}

// A child process (cmd.exe, suspended while it lives); when ended, it has
// run to its end and every handle on it is closed.
struct Child {
  explicit Child(bool ended) {
    // CreateProcessW may write into its command line, so this is an array and not a pointer to a
    // literal.
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    ok = ::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE,
                          ended ? CREATE_NO_WINDOW : CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                          nullptr, &start, &info) != 0;
    if (ok && ended) {
      ::WaitForSingleObject(info.hProcess, INFINITE);
      // A process object lasts while a handle on it is open, even after the process has ended.
      // Close leaves dwProcessId alone, so Id() still works afterwards.
      Close();
    }
  }
  ~Child() {
    // The handle is null after an earlier Close or a failed start, so only a suspended child is
    // ended here.
    if (info.hProcess != nullptr) ::TerminateProcess(info.hProcess, 0);
    Close();
  }
  void Close() {
    if (info.hThread != nullptr) ::CloseHandle(info.hThread);
    if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    // Nulling the handles lets Close run twice, as it does for an ended child: in the constructor
    // and again in the destructor.
    info.hThread = info.hProcess = nullptr;
  }
  std::string Id() const { return std::to_string(info.dwProcessId); }
  bool ok = false;
  PROCESS_INFORMATION info{};
};

// What a run killed while it wrote left is removed by the next run into the
// folder; a running process's temporary file, other names and folders stay.
TEST(WindowsFiles, LeftoversOfProcessesGoneAreRemoved) {
  const Child ended(true);
  const Child running(false);
  ASSERT_TRUE(ended.ok && running.ok);
  testsupport::ScratchDir dir;
  const std::string d = Folder(dir);
  // With process id 4242 the name is ".out.json.morvane-4242-Ab3dE9". The three names with an id
  // differ in whether that process lives and in whether the entry is a file or a folder.
  const std::string gone = ".out.json.morvane-" + ended.Id() + "-Ab3dE9";
  const std::string live = ".out.json.morvane-" + running.Id() + "-Ab3dE9";
  const std::string folder = ".dir.json.morvane-" + ended.Id() + "-Ab3dE9";
  Put(d + "\\" + gone, "partial");
  Put(d + "\\" + live, "partial");
  Put(d + "\\.out.json.morvane-Ab3dE9", "partial");
  fs::create_directory(Native(d + "\\" + folder));
  SaveSkeletonText(d + "\\out.json", "{}");
  // Only the file named for the ended process is gone. The order holds for any ids: ".d" sorts
  // before ".o", a digit before "A", and a dot before a letter.
  EXPECT_EQ(Entries(d),
            (std::vector<std::string>{folder, live, ".out.json.morvane-Ab3dE9", "out.json"}));
}

}  // namespace
}  // namespace morvane
