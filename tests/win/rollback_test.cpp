// The real rollback through the native window: files on disk, a file at the
// output that no rollback wrote, and atlases.
#include "atlas/atlas_internal.h"
#include "window_support.h"

namespace morvane::wintest {
namespace {

// The success box's text for the example: the file written, then the one
// kind of 3.8 data it holds that 3.7 cannot.
std::wstring HeroWritten(const std::wstring& output) {
  return L"回滚成功，请开启Spine测试是否可用\n已写入：" + output +
         L"\n\n注意：3.7不支持皮肤中的骨骼和约束列表（1个皮肤），已忽略";
}

TEST_F(WindowTest, RollsARealFileBackBesideItself) {
  options_.engine.rollback = RollbackJsonFile;
  Create();
  const TempFolder folder;
  const std::wstring input = folder.Path(L"英雄.json");
  const std::wstring output = folder.Path(L"英雄37.json");
  const std::wstring broken = folder.Path(L"broken.JSON");
  ASSERT_TRUE(CopyFileW(FixturePath(L"hero.json").c_str(), input.c_str(), FALSE));
  ASSERT_TRUE(WriteBytes(broken, "{\"skeleton\": "));

  // Dropped, then started.
  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({input})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"成功");
  EXPECT_EQ(boxes_.Seen()[0].text, HeroWritten(output));
  EXPECT_EQ(FileBytes(output), FileBytes(FixturePath(L"hero.expected.json")));

  boxes_.Clear();
  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({broken})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"失败");
  EXPECT_EQ(boxes_.Seen()[0].text, L"回滚失败，解析JSON文件错误，请确认是否包含中文");
  EXPECT_EQ(FileBytes(folder.Path(L"broken37.JSON")), kNoFile);

  boxes_.Clear();
  SetField(folder.Path(L"gone.json"));
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].caption, L"失败");
  EXPECT_EQ(boxes_.Seen()[0].text, L"回滚失败，原因未知\n找不到文件：" + folder.Path(L"gone.json"));
}

// A file at the output is replaced without a word when a rollback wrote it;
// any other file is replaced only after the user answers Yes to a question
// whose default is No. A rollback output picked as the input is not rolled
// back again.
TEST_F(WindowTest, AFileAtTheOutputThatNoRollbackWroteIsReplacedOnlyOnYes) {
  std::vector<bool> replaceAnyOutput;
  options_.engine.rollback = [&](const std::string& input, const std::string& output,
                                 const RollbackOptions& options) {
    replaceAnyOutput.push_back(options.replaceAnyOutput);
    return RollbackJsonFile(input, output, options);
  };
  Create();
  const TempFolder folder;
  // The input, a 3.8 export of a level named lvl137 as the editor writes it
  // (pretty-printed), and the bytes rollbacks write for the two.
  const std::string input38 = FileBytes(FixturePath(L"hero.json"));
  const std::string export38 = FileBytes(FixturePath(L"lvl137.json"));
  const std::string rolledBack = FileBytes(FixturePath(L"hero.expected.json"));
  const std::string otherRolledBack = FileBytes(FixturePath(L"lvl137.expected.json"));
  ASSERT_NE(export38, kNoFile);
  ASSERT_NE(otherRolledBack, kNoFile);

  enum class Shown { Nothing, Written, OurOutput };
  struct Case {
    const char* name;
    const wchar_t* input;
    std::string inputBytes;
    const wchar_t* output;
    std::string outputBefore;  // kNoFile: none
    bool asked;                // the question came first
    int answer;                // the button pressed on it
    int runs;                  // the first without replaceAnyOutput, a second with it
    Shown shown;               // the box after the question, or the only one
    std::string outputAfter;
  };
  const Case cases[] = {
      {"an export at the output, No", L"lvl1.json", input38, L"lvl137.json", export38, true, IDNO,
       1, Shown::Nothing, export38},
      {"an export at the output, Yes", L"lvl1.json", input38, L"lvl137.json", export38, true, IDYES,
       2, Shown::Written, rolledBack},
      {"an earlier rollback at the output", L"lvl1.json", input38, L"lvl137.json", otherRolledBack,
       false, 0, 1, Shown::Written, rolledBack},
      {"a rollback output as the input", L"hero37.json", rolledBack, L"hero3737.json", kNoFile,
       false, 0, 1, Shown::OurOutput, kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring input = folder.Path(c.input);
    const std::wstring output = folder.Path(c.output);
    ASSERT_TRUE(WriteBytes(input, c.inputBytes));
    if (c.outputBefore != kNoFile) {
      ASSERT_TRUE(WriteBytes(output, c.outputBefore));
    }
    boxes_.Clear();
    if (c.answer != 0) {
      boxes_.Answer({c.answer});
    }
    flags_.clear();
    replaceAnyOutput.clear();
    SetField(input);
    ClickStart();

    std::vector<bool> runs(static_cast<std::size_t>(c.runs), true);
    runs.front() = false;
    EXPECT_EQ(replaceAnyOutput, runs);
    std::vector<SeenBox> seen = boxes_.Seen();
    std::vector<int> flags;
    if (c.asked) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen[0].owner, Hwnd());
      EXPECT_EQ(seen[0].caption, L"提示");
      EXPECT_EQ(seen[0].text,
                L"输出文件已存在，且不是回滚写出的文件：\n" + output + L"\n是否替换该文件？");
      EXPECT_EQ(seen[0].buttons, (std::vector<int>{IDYES, IDNO}));
      EXPECT_EQ(seen[0].defaultButton, IDNO);
      flags.push_back(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      seen.erase(seen.begin());
    }
    switch (c.shown) {
      case Shown::Nothing: EXPECT_TRUE(seen.empty()) << "nothing more after No"; break;
      case Shown::Written:
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"成功");
        EXPECT_EQ(seen[0].text, HeroWritten(output));
        flags.push_back(MB_OK | MB_ICONINFORMATION);
        break;
      case Shown::OurOutput:
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"提示");
        EXPECT_EQ(seen[0].text, L"该文件是之前回滚写出的文件，无需回滚");
        flags.push_back(MB_OK | MB_ICONINFORMATION);
        break;
    }
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].owner, Hwnd());
      EXPECT_EQ(seen[0].buttons, std::vector<int>{IDOK});
    }
    EXPECT_EQ(flags_, flags);
    EXPECT_EQ(FileBytes(output), c.outputAfter);
    EXPECT_EQ(FileBytes(input), c.inputBytes) << "the input is never touched";
    EXPECT_TRUE(ControlsEnabled());
    DeleteFileW(input.c_str());
    DeleteFileW(output.c_str());
  }
}

// With the real atlas rollback: an atlas chosen by itself, and a 4.x
// skeleton's atlas beside it (the skeleton's rollback stood in for), written
// in the 3.x form; a file no rollback wrote at the atlas's output is kept
// after a No, and the box reminds the user of the atlas.
TEST_F(WindowTest, AtlasesAreRolledBackOnDisk) {
  options_.engine.rollbackAtlas = command::RunAtlasRollback;  // the program's own
  Create();
  const TempFolder folder;
  const std::string atlas4 =
      "hero.png\n\tsize: 64, 64\n\tfilter: Linear, Linear\nhead\n\tbounds: 2, 2, 20, 30\n";
  const std::wstring atlas = folder.Path(L"英雄.atlas");
  ASSERT_TRUE(WriteBytes(atlas, atlas4));
  const std::wstring success = L"回滚成功，请开启Spine测试是否可用\n已写入：";

  SendMessageW(Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({atlas})), 0);
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, success + folder.Path(L"英雄37.atlas"));
  EXPECT_TRUE(IsAtlasRollbackOutput(FileBytes(folder.Path(L"英雄37.atlas"))));
  EXPECT_EQ(log_.runs, 0) << "no skeleton's rollback for an atlas";

  PressOn(window_->Control(kTarget38Id));
  result_.outcome = RollbackOutcome::Written;
  result_.version = SpineVersion{4, 0};
  const std::wstring output = folder.Path(L"英雄38.atlas");
  const std::wstring written = success + folder.Path(L"英雄38.json") + L"\n";
  const std::wstring reminder = written + L"提示：请同时回滚该骨骼对应的atlas图集文件";
  struct Step {
    const char* name;
    std::string before;  // at the atlas's output; kNoFile: none, "=": as it is
    int answer;          // to the question, when one comes
    bool atlasWritten;
  };
  const std::string usersOwn = "the user's own notes\r\n";
  const Step steps[] = {
      {"first", kNoFile, 0, true},
      {"again, over its own output", "=", 0, true},
      {"a file of the user's, No", usersOwn, IDNO, false},
      {"a file of the user's, Yes", usersOwn, IDYES, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before != kNoFile && step.before != "=") {
      ASSERT_TRUE(WriteBytes(output, step.before));
    }
    const std::string before = FileBytes(output);
    boxes_.Clear();
    if (step.answer != 0) {
      boxes_.Answer({step.answer});
    }
    SetField(folder.Path(L"英雄.json"));
    ClickStart();
    std::vector<SeenBox> seen = boxes_.Seen();
    ASSERT_EQ(seen.size(), step.answer != 0 ? 2u : 1u);
    if (step.answer != 0) {
      EXPECT_EQ(seen[0].text,
                L"输出文件已存在，且不是回滚写出的文件：\n" + output + L"\n是否替换该文件？");
      EXPECT_EQ(seen[0].defaultButton, IDNO);
    }
    EXPECT_EQ(seen.back().text, step.atlasWritten ? written + L"图集已写入：" + output : reminder);
    EXPECT_EQ(seen.back().caption, L"成功");
    if (step.atlasWritten) {
      EXPECT_TRUE(IsAtlasRollbackOutput(FileBytes(output)));
    } else {
      EXPECT_EQ(FileBytes(output), before);
    }
    EXPECT_TRUE(ControlsEnabled());
  }
  // No atlas beside the skeleton: the reminder.
  ASSERT_TRUE(DeleteFileW(atlas.c_str()));
  boxes_.Clear();
  ClickStart();
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].text, reminder);
}

}  // namespace
}  // namespace morvane::wintest
