// The windows' language without a window: how it is chosen, and each box the
// command gives in English beside the same box in Chinese.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/command/language.h"
#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/errors.h"

namespace morvane::command {
namespace {

TEST(ChooseLanguage, TheOverrideDecidesElseTheSystem) {
  struct Case {
    std::string_view override, system;
    Language expected;
  };
  const Case cases[] = {
      // The system's language alone, as the systems spell their tags.
      {"", "zh-CN", Language::Chinese},
      {"", "zh_TW.UTF-8", Language::Chinese},
      {"", "zh-Hans-CN", Language::Chinese},
      {"", "ZH_cn", Language::Chinese},
      {"", "zh", Language::Chinese},
      {"", "en-US", Language::English},
      {"", "ja-JP", Language::English},
      {"", "C", Language::English},
      {"", "C.UTF-8", Language::English},
      {"", "", Language::English},
      // A language whose name only starts like Chinese's is not Chinese.
      {"", "zha", Language::English},
      {"", "-zh", Language::English},
      // The override, in any letter case and with a region or encoding.
      {"en", "zh-CN", Language::English},
      {"EN", "zh-CN", Language::English},
      {"en_GB.UTF-8", "zh_CN.UTF-8", Language::English},
      {"zh", "en-US", Language::Chinese},
      {"zh_CN", "", Language::Chinese},
      {"Zh", "C", Language::Chinese},
      // One the windows do not speak leaves it to the system.
      {"fr", "zh-CN", Language::Chinese},
      {"fr", "en-US", Language::English},
      {"chinese", "en-US", Language::English},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLanguage(c.override, c.system), c.expected)
        << "override '" << c.override << "', system '" << c.system << "'";
  }
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Every English text a user can meet in a window, the rows' and the
// design's, is English indeed (no Chinese left in it) and says something.
TEST(EnglishTexts, EveryTextAWindowShowsHasOne) {
  for (const OutcomeRow& row : OutcomeTable()) {
    if (row.caption != nullptr) {
      EXPECT_TRUE(IsAscii(row.caption->english) && *row.caption->english != '\0') << row.code;
    }
    EXPECT_TRUE(IsAscii(row.english)) << row.code;
    if (row.englishBox != nullptr) {
      EXPECT_TRUE(IsAscii(row.englishBox)) << row.code;
    }
  }
  namespace design = command::design;
  for (const design::Item& item : {design::kStartButton, design::kBrowseButton, design::kHint1,
                                   design::kHint2, design::kPathLabel, design::kTargetLabel}) {
    EXPECT_TRUE(IsAscii(item.text.english) && *item.text.english != '\0') << item.text.english;
    EXPECT_NE(std::string_view(item.text.chinese), "") << item.text.english;
  }
}

RollbackResult Result(RollbackOutcome outcome, std::optional<SpineVersion> version = {}) {
  RollbackResult result;
  result.outcome = outcome;
  result.version = version;
  return result;
}

// One box in both languages: the Chinese is the one given when no language
// is, and the English the same box in English.
struct BoxCase {
  const char* name;
  Box (*make)(Language language);
  Box english;
};

TEST(EnglishBoxes, EachBoxInEnglish) {
  static RollbackResult withWarnings = Result(RollbackOutcome::Written, SpineVersion{3, 8});
  withWarnings.warnings.skinBones = 2;
  const BoxCase cases[] = {
      {"written",
       [](Language l) {
         return ReportResult(Result(RollbackOutcome::Written), "/a/hero.json", "/a/hero37.json",
                             RollbackTarget::Spine37, l)
             .box;
       },
       {"Rolled back; open it in Spine to test it\nWritten to: /a/hero37.json", "Success", 0x40}},
      {"written with a warning",
       [](Language l) {
         return ReportResult(withWarnings, "/a/hero.json", "/a/hero37.json",
                             RollbackTarget::Spine37, l)
             .box;
       },
       {"Rolled back; open it in Spine to test it\nWritten to: /a/hero37.json\n\n"
        "3.7 has no skin bones (2): they will always be active",
        "Success", 0x40}},
      {"input gone",
       [](Language l) {
         return ReportResult(Result(RollbackOutcome::InputMissing), "/a/hero.json",
                             "/a/hero37.json", RollbackTarget::Spine37, l)
             .box;
       },
       {"Input not found\nFile not found: /a/hero.json", "Failed", 0x10}},
      {"already old",
       [](Language l) {
         return ReportResult(Result(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 6}),
                             "/a/hero.json", "/a/hero37.json", RollbackTarget::Spine37, l)
             .box;
       },
       {"Already in the 3.5-3.7 form", "Notice", 0x40}},
      // The gloss tells of morvane-cli's options; the box does not.
      {"output exists",
       [](Language l) {
         return ReportResult(Result(RollbackOutcome::OutputExists), "/a/hero.json",
                             "/a/hero37.json", RollbackTarget::Spine37, l)
             .box;
       },
       {"Output exists and was not written by a rollback: /a/hero37.json", "Failed", 0x10}},
      {"output is a link",
       [](Language l) {
         RollbackResult result = Result(RollbackOutcome::OutputExists);
         result.outputLink = "other37.json";
         return ReportResult(result, "/a/hero.json", "/a/hero37.json", RollbackTarget::Spine37, l)
             .box;
       },
       {"Output is a link to other37.json, which is not written through: /a/hero37.json", "Failed",
        0x10}},
      {"empty field",
       [](Language l) { return ReportRefusal(Outcome::EmptyPath, {}, l).box; },
       {"Choose a file first", "Notice", 0x10}},
      {"not json",
       [](Language l) { return ReportRefusal(Outcome::NotJson, {}, l).box; },
       {"Only .json, .skel and .atlas files", "Notice", 0x10}},
      {"question",
       [](Language l) { return ReplaceQuestion("/a/hero37.json", l); },
       {"The output exists and no rollback wrote it:\n/a/hero37.json\nReplace it?", "Notice",
        0x4 | 0x20 | 0x100}},
      {"question about a link",
       [](Language l) { return ReplaceQuestion("/a/hero37.json", l, "other37.json"); },
       {"The output is a link to other37.json:\n/a/hero37.json\nReplace the link with the "
        "output? The file it points to stays as it is.",
        "Notice", 0x4 | 0x20 | 0x100}},
      // An error with a row of its own text, and one shown as its message.
      {"atlas error",
       [](Language l) {
         return ReportError(std::make_exception_ptr(EAtlasError("bad line")), "Morvane", l).box;
       },
       {"Not an atlas the 4.x readers take: bad line", "Failed", 0x10}},
      {"other error",
       [](Language l) {
         return ReportError(std::make_exception_ptr(std::runtime_error("disk on fire")), "Morvane",
                            l)
             .box;
       },
       {"disk on fire.", "Morvane", 0x10}},
  };
  for (const BoxCase& c : cases) {
    EXPECT_EQ(c.make(Language::English), c.english) << c.name;
    // The Chinese box is another; only an error's own message is the same.
    const Box chinese = c.make(Language::Chinese);
    EXPECT_EQ(chinese.flags, c.english.flags) << c.name;
    if (c.english.caption != "Morvane") {
      EXPECT_NE(chinese.text, c.english.text) << c.name;
      EXPECT_NE(chinese.caption, c.english.caption) << c.name;
    }
  }
}

// A 4.x skeleton written without its atlas: the reminder, in English.
class AtlasLessView final : public View {
 public:
  std::vector<Box> boxes;
  std::string PathText() const override { return "/a/hero.json"; }
  RollbackTarget Target() const override { return RollbackTarget::Spine38; }
  void SetEnabled(Control, bool) override {}
  void RunInBackground(std::function<void()> work) override { work(); }
  void ShowMsgBox(const Box& box) override { boxes.push_back(box); }
  bool Ask(const Box&) override { return false; }
};

TEST(EnglishBoxes, TheCommandSpeaksTheLanguageItIsGiven) {
  const Engine engine{
      [](const std::string&, const std::string&, const RollbackOptions&) {
        return Result(RollbackOutcome::Written, SpineVersion{4, 2});
      },
      [](const std::string&, const std::string&, const RollbackOptions&) { return AtlasResult{}; }};
  AtlasLessView english;
  RunCommand(english, Language::English, engine);
  ASSERT_EQ(english.boxes.size(), 1u);
  EXPECT_EQ(english.boxes[0].text,
            "Rolled back; open it in Spine to test it\nWritten to: /a/hero38.json\n"
            "Roll its .atlas file back too: the 3.x runtimes do not read a 4.x atlas");
  EXPECT_EQ(english.boxes[0].caption, "Success");
  AtlasLessView chinese;
  RunCommand(chinese, Language::Chinese, engine);
  ASSERT_EQ(chinese.boxes.size(), 1u);
  EXPECT_EQ(chinese.boxes[0].text,
            "回滚成功，请开启Spine测试是否可用\n已写入：/a/hero38.json\n"
            "提示：请同时回滚该骨骼对应的atlas图集文件");
  EXPECT_EQ(chinese.boxes[0].caption, "成功");
}

TEST(FatalErrorBox, NamesTheKindAndTheModule) {
  const Box box = FatalErrorBox(std::make_exception_ptr(EAtlasError("bad line")), "morvane.exe");
  EXPECT_EQ(box.text, "Exception EAtlasError in module morvane.exe.\nbad line.");
  EXPECT_EQ(box.caption, "Application Error");
  EXPECT_EQ(box.flags, kMbOk | kMbIconError);
}

}  // namespace
}  // namespace morvane::command
