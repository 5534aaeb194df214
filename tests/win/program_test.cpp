// morvane.exe itself: the manifest the process runs with, the version record,
// the manifest and icon resources, the window it opens and its exit code, and
// the show command a launcher asks for.
#include "window_support.h"

#include <utility>

namespace morvane::wintest {
namespace {

// The manifest (this test program carries morvane.exe's) makes the process
// aware of each monitor's density, so the system scales nothing behind the
// window's back.
TEST(Manifest, PerMonitorAware) {
  using ThreadContext = HANDLE(WINAPI*)();
  using Awareness = int(WINAPI*)(HANDLE);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto context = reinterpret_cast<ThreadContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<Awareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (context == nullptr || awareness == nullptr) {
    GTEST_SKIP() << "a system before Windows 10 1607";
  }
  EXPECT_EQ(awareness(context()), 2) << "DPI_AWARENESS_PER_MONITOR_AWARE";
}

TEST_F(ProgramTest, VersionRecord) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, record.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<WORD*>(value)[0], 0x0409);
  EXPECT_EQ(static_cast<WORD*>(value)[1], 0x04E4);

  for (const auto& [name, expected] :
       {std::pair{L"FileDescription", L"Morvane"}, std::pair{L"FileVersion", L"1.0.0.0"},
        std::pair{L"ProductName", L"Morvane"}, std::pair{L"ProductVersion", L"1.0.0.0"}}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    ASSERT_TRUE(VerQueryValueW(record.data(), key.c_str(), &value, &length)) << Utf8FromUtf16(name);
    EXPECT_EQ(std::wstring(static_cast<wchar_t*>(value)), expected);
  }
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(ProgramTest, ManifestAndIcon) {
  const HMODULE module = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  const std::string manifest(bytes, SizeofResource(module, found));
  for (
      const char* needle :
      {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>",
       ">true/pm</dpiAware>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
       "level=\"asInvoker\" uiAccess=\"false\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
       "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
       "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
  // MAINICON with its eight images.
  const HRSRC group = FindResourceW(module, L"MAINICON", RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const WORD*>(LockResource(LoadResource(module, group)));
  EXPECT_EQ(directory[2], 8);
  FreeLibrary(module);
}

// The program opens its window and ends with exit code 0 when it is closed.
TEST_F(ProgramTest, OpensItsWindowAndEndsWithZeroOnClose) {
  Started program(path_, std::nullopt);
  ASSERT_TRUE(program.Ok());
  ASSERT_NE(program.Window(), nullptr);
  EXPECT_EQ(TextOf(program.Window()), L"Morvane (2019.10.15)");
  RECT client{};
  GetClientRect(program.Window(), &client);
  EXPECT_EQ(client.right, kClientWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  EXPECT_EQ(TextOf(GetDlgItem(program.Window(), kStartButtonId)), L"开始回滚");
  EXPECT_EQ(program.Close(), std::optional<DWORD>(0));
}

// A shortcut set to "maximised" opens the window maximised although it has
// no maximise button; "minimised" (without activation) opens it minimised;
// anything else opens it normally.
TEST_F(ProgramTest, OpensAsTheLauncherAsks) {
  struct Case {
    WORD showCommand;
    bool zoomed, iconic;
  };
  for (const Case& c : {Case{SW_SHOWMAXIMIZED, true, false}, Case{SW_SHOWMINNOACTIVE, false, true},
                        Case{SW_SHOWMINIMIZED, false, false}, Case{SW_SHOWNORMAL, false, false}}) {
    SCOPED_TRACE(c.showCommand);
    Started program(path_, c.showCommand);
    ASSERT_TRUE(program.Ok());
    ASSERT_NE(program.Window(), nullptr);
    EXPECT_EQ(IsZoomed(program.Window()) != FALSE, c.zoomed);
    EXPECT_EQ(IsIconic(program.Window()) != FALSE, c.iconic);
    EXPECT_EQ(program.Close(), std::optional<DWORD>(0));
  }
}

}  // namespace
}  // namespace morvane::wintest
