// The rollback command without a window: a fake view stands for the window
// and a fake run for the engine, and a log tells what happened in order.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvane/command/rollback_command.h"
#include "morvane/command/window_design.h"
#include "morvane/errors.h"

namespace morvane::command {
namespace {

namespace fs = std::filesystem;

using Log = std::vector<std::string>;

// Gives the word a control has in the log, so that SetEnabled writes entries such as "path:off".
// The switch has no default label, and a value outside the three enumerators falls through to "?",
// which no expected log contains. A control added to the enum therefore needs a case here, a slot
// in FakeView::enabled and a place in kBusy and kIdle.
const char* Name(Control control) {
  switch (control) {
    case Control::Path: return "path";
    case Control::Start: return "start";
    case Control::Browse: return "browse";
  }
  return "?";
}

// Joins all that a box holds into one string, so that a single comparison checks the text, the
// caption and the flags together. The flags are printed in decimal: an information box ends in
// "|64" (0x40) and an error box in "|16" (0x10), which are the numbers the expected logs spell
// out.
std::string BoxEntry(const Box& box) {
  return "box:" + box.text + "|" + box.caption + "|" + std::to_string(box.flags);
}

// The window as the command sees it, and the engine its runs call (of
// skeletons and of atlases), which either return a result or raise an
// error, and note what they were given and whether every control was
// disabled at that moment and they ran in the view's background. A run for
// the 3.8 target says so ("|3.8"); one for 3.7 does not. A skeleton's run
// asked to write the binary form says so too ("|skel"), and one that leaves
// the form to the engine ("|FORM UNSET").
class FakeView final : public View {
 public:
  // The raw text of the field, handed over untrimmed by PathText. Taking the blanks off is the
  // command's work, which is why some cases put tabs and line ends around the path and still
  // expect the bare path in the log.
  std::string field;
  // Tests that set no target run with 3.7, hence the hero37 names in the shared strings below.
  RollbackTarget target = RollbackTarget::Spine37;
  // Mutable because Target() is const in the interface and still has to count. The count runs over
  // the whole life of the view and is not reset, so Click, which expects exactly 1, fits one click
  // on a fresh view; a test that clicks the same view several times uses Press.
  mutable int targetReads = 0;
  // The standing result, given to each skeleton run once the queue is empty. With neither a queued
  // nor a standing result the run returns a default RollbackResult. Unlike the queue it is not
  // used up, so it serves any number of clicks until a test changes it.
  std::optional<RollbackResult> result;
  // Results of the runs in turn, ahead of `result`.
  std::vector<RollbackResult> results;
  // While this is set each skeleton run raises it, before either the queue or the standing result
  // is looked at, so queued results stay where they are. A test that goes on after an error has to
  // set it back to null.
  std::exception_ptr error;
  // The same for the atlas runs; an atlas run with nothing queued finds no file.
  std::vector<AtlasResult> atlasResults;
  // Separate from `error`, so that a test can let the skeleton be written and make just the atlas
  // fail, or the other way round.
  std::exception_ptr atlasError;
  bool answer = false;  // what the user answers a question with
  // Answers to the questions in turn, ahead of `answer`.
  std::vector<bool> answers;
  // One list for control changes, runs, boxes and questions alike. Because they share it,
  // comparing the whole log checks the order between them, and also that nothing further happened:
  // a second run or an extra box is one more entry and breaks the comparison.
  Log log;
  // Indexed by the numeric value of Control, so the enumerators have to be 0, 1 and 2. The
  // controls start enabled, as in an idle window; RunEntry reads these flags at the moment of a
  // run.
  bool enabled[3] = {true, true, true};
  // The engine the command is given: this fake's runs.
  const Engine engine{
      [this](const std::string& input, const std::string& output, const RollbackOptions& options) {
        return Run(input, output, options);
      },
      [this](const std::string& input, const std::string& output, const RollbackOptions& options) {
        return RunAtlas(input, output, options);
      }};

  FakeView() = default;
  // The two functions in `engine` hold this object's address. A copy would carry functions that
  // still log into the original and take results from its queues, so copying is ruled out.
  FakeView(const FakeView&) = delete;
  FakeView& operator=(const FakeView&) = delete;

  std::string PathText() const override { return field; }
  // Counts each read. The command is expected to read the target once and use that value for the
  // whole click, so that the output's name and the runs cannot disagree; Click checks the count.
  RollbackTarget Target() const override {
    ++targetReads;
    return target;
  }
  // Updates the flag as well as the log: the log proves the order of the changes, while the flag
  // lets a later run tell whether the window was really locked when it started, and lets
  // AllEnabled check the state at the end.
  void SetEnabled(Control control, bool on) override {
    enabled[static_cast<int>(control)] = on;
    log.push_back(std::string(Name(control)) + (on ? ":on" : ":off"));
  }
  // Does the work at once on the caller's thread, so its outcome is there when this returns and
  // the log has one fixed order. What a real background run would mean for the command is reduced
  // to a flag that is up just while the work lasts; a run called outside it is marked "|NOT IN THE
  // BACKGROUND" by RunEntry.
  void RunInBackground(std::function<void()> work) override {
    inBackground_ = true;
    try {
      work();
    } catch (...) {
      // The flag has to come down on this path too. Left up after an error, it would make a later
      // run that was called outside the background look as if it were inside.
      inBackground_ = false;
      // A bare throw passes on the very exception object that was caught. The tests compare
      // exception pointers for identity, so throwing a new or copied error here would fail them.
      throw;
    }
    inBackground_ = false;
  }
  void ShowMsgBox(const Box& box) override { log.push_back(BoxEntry(box)); }
  // Logs the question in the form BoxEntry gives a box but with "ask:" in front, so that a notice
  // shown where a question is due, or the reverse, does not match the expected log.
  bool Ask(const Box& box) override {
    log.push_back("ask:" + box.text + "|" + box.caption + "|" + std::to_string(box.flags));
    // With nothing queued the standing answer is given, and that is No unless a test says
    // otherwise: a question a test did not foresee leads to no replacement.
    if (answers.empty()) return answer;
    // The value is taken out before the erase, since the element it is read from is gone
    // afterwards. Answers are used from the front, one for each question.
    const bool next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  bool AllEnabled() const { return enabled[0] && enabled[1] && enabled[2]; }

 private:
  // Stands for the engine's skeleton rollback. It logs first and then raises or returns, so a run
  // that fails leaves its entry too. An error comes before a queued result, and a queued result
  // before the standing one.
  RollbackResult Run(const std::string& input, const std::string& output,
                     const RollbackOptions& options) {
    std::string entry = RunEntry("run:", input, output, options);
    // Adds the output form at the end of the entry. JSON, the usual case, adds nothing; Skel adds
    // "|skel". A form the command left unset adds a mark that no expected log has, so a command
    // that forgot to decide the form fails in each test that reaches a skeleton run and compares
    // the log.
    if (!options.outputForm)
      entry += "|FORM UNSET";
    else if (*options.outputForm == FileForm::Skel)
      entry += "|skel";
    log.push_back(std::move(entry));
    if (error) std::rethrow_exception(error);
    if (!results.empty()) {
      // Copied out before the erase, which destroys the element. The queue gives the first run and
      // the run after a Yes different results within one click.
      RollbackResult next = results.front();
      results.erase(results.begin());
      return next;
    }
    return result.value_or(RollbackResult{});
  }
  // The atlas counterpart of Run, with its own queue and error and with "atlas:" in front. It does
  // not look at the output form, so an atlas entry has no form mark, and it has no standing
  // result: once its queue is empty each further run gets a default AtlasResult.
  AtlasResult RunAtlas(const std::string& input, const std::string& output,
                       const RollbackOptions& options) {
    log.push_back(RunEntry("atlas:", input, output, options));
    if (atlasError) std::rethrow_exception(atlasError);
    if (atlasResults.empty()) return AtlasResult{};
    AtlasResult next = atlasResults.front();
    atlasResults.erase(atlasResults.begin());
    return next;
  }
  // Builds the part common to both kinds of run. The marks come in a fixed order: paths,
  // "|replace", "|3.8", then the two fault marks, and Run adds the form after them. A binary
  // skeleton run again for 3.8 after a Yes would read "run:a.skel|a38.skel|replace|3.8|skel".
  // Expected strings have to keep that order.
  std::string RunEntry(const char* kind, const std::string& input, const std::string& output,
                       const RollbackOptions& options) const {
    // Read at the moment the run is called, not afterwards: one control still enabled is enough
    // for the entry to get "|SOME ENABLED" and the comparison to fail.
    const bool allOff = !enabled[0] && !enabled[1] && !enabled[2];
    // Of the targets only 3.8 has a mark. Runs for 3.7, 3.6 and 3.5 differ in the log by the
    // output's name alone, for instance hero36.json against hero35.json.
    return kind + input + "|" + output + (options.replaceAnyOutput ? "|replace" : "") +
           (options.target == RollbackTarget::Spine38 ? "|3.8" : "") +
           (allOff ? "" : "|SOME ENABLED") + (inBackground_ ? "" : "|NOT IN THE BACKGROUND");
  }

  // Written by RunInBackground and read by RunEntry. It starts false, so a run made straight from
  // the command, without the view, is marked.
  bool inBackground_ = false;
};

// One click with the fake's engine.
void Press(FakeView& view) { RunCommand(view, Language::Chinese, view.engine); }

// Builds an engine result from the parts the report depends on; the other fields keep their
// defaults. In this namespace the function hides the enum of the same name in the enclosing one,
// which is why the tests write command::Outcome where they need that type.
RollbackResult Outcome(RollbackOutcome outcome, std::optional<SpineVersion> version = {},
                       RollbackWarnings warnings = {}) {
  RollbackResult result;
  result.outcome = outcome;
  result.version = version;
  result.warnings = warnings;
  return result;
}

// The result of a .skel input written in form.
RollbackResult FromSkel(RollbackResult result, FileForm form) {
  // The argument is taken by value, so a shared constant result can be passed and stays as it was.
  // Both forms are needed: the report speaks of a change to JSON when a binary input ended as JSON
  // and the target has no binary form, and says nothing of it when one of these does not hold.
  result.inputForm = FileForm::Skel;
  result.outputForm = form;
  return result;
}

// A link at the output has the same outcome as a plain file there. The presence of outputLink
// alone makes the command choose the wording about a link, both in the question and in the report.
RollbackResult LinkAtOutput(const std::string& pointsTo) {
  RollbackResult result = Outcome(RollbackOutcome::OutputExists);
  result.outputLink = pointsTo;
  return result;
}

// The exact order in which the controls go off before a run. The log is compared entry by entry,
// so another order in the command fails though the final state would be the same.
const Log kBusy = {"path:off", "start:off", "browse:off"};
// Not the reverse of kBusy nor its order again: the start button comes back last, after the path
// and the browse button. This also holds when the run raises.
const Log kIdle = {"path:on", "browse:on", "start:on"};
// Fits a click on /anim/hero.json for 3.7 and no other, since the output path is part of the text;
// cases with another name or target build their own string. The log entry holds the box's line
// break as a real newline.
const std::string kSuccessBox =
    "box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.json|成功|64";
// The path in this box is the input's, not the output's: it tells which file was not found.
const std::string kUnknownBox = "box:回滚失败，原因未知\n找不到文件：/anim/hero.json|失败|16";
const std::string kParseBox = "box:回滚失败，解析JSON文件错误，请确认是否包含中文|失败|16";

// Lets an expected log be written in phases, such as {kBusy, {run}, kIdle, {box}}. Each inner
// brace is a Log of its own, so {run, atlas} adds two entries of one busy spell, while two
// separate spells show as kBusy and kIdle repeated. An empty part adds nothing.
Log Concat(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One click: the field, what the run does, and everything the window sees.
struct ClickCase {
  const char* name;
  std::string field;
  // When this is empty and `error` is too, as in the refusals, a run would still return a default
  // result; the missing "run:" entry in the expected log is what shows that none took place.
  std::optional<RollbackResult> result;  // none: the run raises `error`
  std::exception_ptr error;
  Log expected;
  // Chooses between the two checks in the loop. It has to be set together with `error`: a case
  // with an error but without this would fail on the unexpected throw.
  bool raises = false;
};

// Each row is one complete click on a fresh view. There are three shapes of log: a refusal is a
// single box entry; a run that returns is kBusy, the run, kIdle and a box; a run that raises stops
// after kIdle. The controls are enabled again before the box is shown, so the user does not meet a
// locked window behind it.
TEST(RunCommand, EachClickShowsWhatItDecided) {
  // The bare entry, without marks, stands for a good deal: target not 3.8, form set to JSON, no
  // leave to replace, the controls all off and the run in the background. Any departure would add
  // a mark.
  const std::string run = "run:/anim/hero.json|/anim/hero37.json";
  // The four counts give four lines, each with its number, below a blank line in the one box.
  // Counts left out are zero and give no line.
  const RollbackWarnings someWarnings{
      .skinBones = 3, .skinConstraints = 2, .skinLists = 1, .ikSoftness = 2};
  // The refusals depend on what counts as a blank. Control characters such as \x1f are trimmed
  // with spaces, tabs and line ends, so a field of these alone is empty. The ideographic space,
  // bytes E3 80 80 in UTF-8, is not trimmed: it stays after ".json", the ending is no longer a
  // known one and the field is refused. For "/anim/a.json/hero" the dot lies in the folder's name
  // and does not count as an extension.
  const ClickCase cases[] = {
      // Refusals touch no control and never run.
      {"empty", "", {}, {}, {"box:请先选择需要回滚的文件|提示|16"}},
      {"blanks only", "  \t\r\n\x1f", {}, {}, {"box:请先选择需要回滚的文件|提示|16"}},
      {"not json", "/anim/hero.txt", {}, {}, {"box:目前只支持JSON、skel和atlas文件回滚|提示|16"}},
      {"json5", "/anim/hero.json5", {}, {}, {"box:目前只支持JSON、skel和atlas文件回滚|提示|16"}},
      {"dot only in a folder",
       "/anim/a.json/hero",
       {},
       {},
       {"box:目前只支持JSON、skel和atlas文件回滚|提示|16"}},
      {"ideographic space stays",
       "/anim/hero.json\xE3\x80\x80",
       {},
       {},
       {"box:目前只支持JSON、skel和atlas文件回滚|提示|16"}},
      // Runs: busy, run, idle, then the outcome box.
      {"written",
       "/anim/hero.json",
       Outcome(RollbackOutcome::Written),
       {},
       Concat({kBusy, {run}, kIdle, {kSuccessBox}})},
      {"blanks around the path",
       " \t/anim/hero.json \r\n",
       Outcome(RollbackOutcome::Written),
       {},
       Concat({kBusy, {run}, kIdle, {kSuccessBox}})},
      {"written with warnings",
       "/anim/hero.json",
       Outcome(RollbackOutcome::Written, SpineVersion{3, 8}, someWarnings),
       {},
       Concat({kBusy,
               {run},
               kIdle,
               {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.json\n\n"
                "注意：3.7不支持皮肤骨骼（3个），这些骨骼将始终生效\n"
                "注意：3.7不支持皮肤约束（2个），这些约束将始终生效\n"
                "注意：3.7不支持皮肤中的骨骼和约束列表（1个皮肤），已忽略\n"
                "注意：3.7不支持IK柔和度（softness，2处），已忽略|成功|64"}})},
      {"input missing",
       "/anim/hero.json",
       Outcome(RollbackOutcome::InputMissing),
       {},
       Concat({kBusy, {run}, kIdle, {kUnknownBox}})},
      {"not parsed",
       "/anim/hero.json",
       Outcome(RollbackOutcome::NotParsed),
       {},
       Concat({kBusy, {run}, kIdle, {kParseBox}})},
      {"not parsed: the outcome alone decides the text",
       "/anim/hero.json",
       Outcome(RollbackOutcome::NotParsed),
       {},
       Concat({kBusy, {run}, kIdle, {kParseBox}})},
      {"already 3.6",
       "/anim/hero.json",
       Outcome(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 6}),
       {},
       Concat({kBusy, {run}, kIdle, {"box:该文件已是Spine 3.6格式，无需回滚|提示|64"}})},
      {"4.2",
       "/anim/hero.json",
       Outcome(RollbackOutcome::UnsupportedVersion, SpineVersion{4, 2}),
       {},
       Concat({kBusy,
               {run},
               kIdle,
               {"box:回滚失败，该文件由Spine 4.2导出，目前只支持从4.2-3.8回滚|失败|16"}})},
      {"our own output",
       "/anim/hero37.json",
       Outcome(RollbackOutcome::AlreadyRolledBack),
       {},
       Concat({kBusy,
               {"run:/anim/hero37.json|/anim/hero3737.json"},
               kIdle,
               {"box:该文件是之前回滚写出的文件，无需回滚|提示|64"}})},
      // A run that raises: idle in the same order, no box, the error passes.
      {"engine error",
       "/anim/hero.json",
       {},
       std::make_exception_ptr(EWriteError(messages::kWriteError)),
       Concat({kBusy, {run}, kIdle}),
       true},
      {"out of memory",
       "/anim/hero.json",
       {},
       std::make_exception_ptr(std::bad_alloc()),
       Concat({kBusy, {run}, kIdle}),
       true},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new view for each row, so the log starts empty and no result or error is left from the row
    // before.
    FakeView view;
    view.field = c.field;
    view.result = c.result;
    // Null in the rows that do not raise, and the fake then goes on to its result.
    view.error = c.error;
    if (c.raises) {
      try {
        Press(view);
        // Reached when the click returned normally. It records the failure without throwing, so
        // the handler is not entered, and the checks of the log below still run and show what the
        // command did instead.
        ADD_FAILURE() << "the run's error did not leave the command";
      } catch (...) {
        // The very error the run raised, not a copy or another one.
        EXPECT_EQ(std::current_exception(), c.error);
      }
    } else {
      EXPECT_NO_THROW(Press(view));
    }
    // Compared after a throw as well: this is what proves that the controls were enabled again on
    // the way out and that the command showed no box for the error, leaving that to its caller.
    EXPECT_EQ(view.log, c.expected);
    EXPECT_TRUE(view.AllEnabled());
  }
}

// A file no rollback wrote at the output is replaced only after a Yes; the
// question comes once the run has found it, between two runs.
TEST(RunCommand, AsksBeforeReplacingAFileNoRollbackWrote) {
  // The flags add up to 0x4 | 0x20 | 0x100 = 292: Yes and No, a question icon, and the second
  // button as the default. With No as the default, pressing Enter without reading does not replace
  // a file.
  const std::string ask =
      "ask:输出文件已存在，且不是回滚写出的文件：\n/anim/hero37.json\n是否替换该文件？|提示|" +
      std::to_string(kMbYesNo | kMbIconQuestion | kMbDefButton2);
  // Another wording for a link: it gives the place the link points to as well as the output's
  // path, since a Yes replaces the link and leaves the file behind it alone.
  const std::string askLink =
      "ask:输出文件是一个链接，指向/anim/other37.json：\n/anim/hero37.json\n"
      "是否用输出文件替换该链接？它指向的文件不会改变。|提示|" +
      std::to_string(kMbYesNo | kMbIconQuestion | kMbDefButton2);
  // The second run of a Yes is this string with "|replace" added: the same input and output, with
  // replaceAnyOutput as the one difference.
  const std::string run = "run:/anim/hero.json|/anim/hero37.json";
  struct Case {
    const char* name;
    // One standing answer is enough, as each row meets a single question.
    bool answer;
    std::vector<RollbackResult> results;
    Log expected;
  };
  // The question stands between kIdle and the next kBusy: the window is usable while it is open
  // and is locked anew for the second run. A No ends the click without a further box, since the
  // user has just decided it. After a Yes the second result is reported like any first one, so an
  // input that vanished in between gives the not-found box and not a success.
  const Case cases[] = {
      {"no writes nothing and shows nothing more",
       false,
       {Outcome(RollbackOutcome::OutputExists)},
       Concat({kBusy, {run}, kIdle, {ask}})},
      {"yes runs again, allowed to replace",
       true,
       {Outcome(RollbackOutcome::OutputExists), Outcome(RollbackOutcome::Written)},
       Concat({kBusy, {run}, kIdle, {ask}, kBusy, {run + "|replace"}, kIdle, {kSuccessBox}})},
      {"yes, and the second run finds the input gone",
       true,
       {Outcome(RollbackOutcome::OutputExists), Outcome(RollbackOutcome::InputMissing)},
       Concat({kBusy, {run}, kIdle, {ask}, kBusy, {run + "|replace"}, kIdle, {kUnknownBox}})},
      // A link: the question says so, and that the link is what goes.
      {"a link, no",
       false,
       {LinkAtOutput("/anim/other37.json")},
       Concat({kBusy, {run}, kIdle, {askLink}})},
      {"a link, yes",
       true,
       {LinkAtOutput("/anim/other37.json"), Outcome(RollbackOutcome::Written)},
       Concat({kBusy, {run}, kIdle, {askLink}, kBusy, {run + "|replace"}, kIdle, {kSuccessBox}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    view.field = "/anim/hero.json";
    view.answer = c.answer;
    // One result for each run expected. The rows answered with No hold just one, and a further run
    // would show in the log as another "run:" entry.
    view.results = c.results;
    Press(view);
    EXPECT_EQ(view.log, c.expected);
    EXPECT_TRUE(view.AllEnabled());
  }
}

const std::string kAskFlags = std::to_string(kMbYesNo | kMbIconQuestion | kMbDefButton2);
// The expected entry of the question about a plain file. It takes the output's path, so the same
// helper serves skeleton and atlas outputs of every target; the question about a link has a
// wording of its own and is not covered here.
std::string AskReplacing(const std::string& output) {
  return "ask:输出文件已存在，且不是回滚写出的文件：\n" + output + "\n是否替换该文件？|提示|" +
         kAskFlags;
}

// The atlas counterpart of Outcome. There is no version to pass, as an atlas report does not name
// one.
AtlasResult AtlasOutcome(RollbackOutcome outcome, AtlasWarnings warnings = {}) {
  AtlasResult result;
  result.outcome = outcome;
  result.warnings = warnings;
  return result;
}

// Runs one click; what it raises is caught and compared with what the fake
// raised. Gives the log.
Log Click(FakeView& view, std::exception_ptr raised) {
  // A null pointer means that the click must return normally; otherwise it must raise exactly this
  // error. In both cases the checks after the branch are made, so the state of the window is
  // tested after an error too.
  if (raised) {
    try {
      Press(view);
      ADD_FAILURE() << "the run's error did not leave the command";
    } catch (...) {
      // Two exception pointers are equal when they refer to the same exception object. An error of
      // the same type and text that the command had made itself would not pass.
      EXPECT_EQ(std::current_exception(), raised);
    }
  } else {
    EXPECT_NO_THROW(Press(view));
  }
  // Holds after a refusal, a result, a question answered either way and an error: no path through
  // a click may leave the window locked.
  EXPECT_TRUE(view.AllEnabled());
  // The target is read once a click, whatever follows.
  EXPECT_EQ(view.targetReads, 1);
  return view.log;
}

// The target chosen names the output and goes with every run of the click,
// the run again after a Yes too.
TEST(RunCommand, TheChosenTargetGoesWithEachRun) {
  struct Case {
    const char* name;
    RollbackTarget target;
    std::vector<RollbackResult> results;
    Log expected;
  };
  const std::string run38 = "run:/anim/hero.json|/anim/hero38.json|3.8";
  const std::string written38 =
      "box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero38.json|成功|64";
  // The third row shows how the marks combine: the run after the Yes reads "|replace|3.8", since
  // RunEntry writes the leave to replace before the target. Were the target dropped on the second
  // run, "|3.8" would be missing and the output would be written for another version than its name
  // says.
  const Case cases[] = {
      {"3.7",
       RollbackTarget::Spine37,
       {Outcome(RollbackOutcome::Written, SpineVersion{3, 8})},
       Concat({kBusy, {"run:/anim/hero.json|/anim/hero37.json"}, kIdle, {kSuccessBox}})},
      {"3.8",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::Written)},
       Concat({kBusy, {run38}, kIdle, {written38}})},
      {"3.8, a file no rollback wrote at the output, Yes",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::OutputExists), Outcome(RollbackOutcome::Written)},
       Concat({kBusy,
               {run38},
               kIdle,
               {AskReplacing("/anim/hero38.json")},
               kBusy,
               {"run:/anim/hero.json|/anim/hero38.json|replace|3.8"},
               kIdle,
               {written38}})},
      // A 3.8 file is already in the form 3.8 reads.
      {"3.8, a 3.8 file",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 8})},
       Concat({kBusy, {run38}, kIdle, {"box:该文件已是Spine 3.8格式，无需回滚|提示|64"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    view.field = "/anim/hero.json";
    view.target = c.target;
    // Set for all the rows, though just one asks: the answer is looked at in Ask alone, so it
    // changes nothing where no question comes.
    view.answer = true;
    view.results = c.results;
    EXPECT_EQ(Click(view, nullptr), c.expected);
  }
  // A refusal reads the target too, and runs nothing.
  FakeView refused;
  refused.field = "/anim/hero.png";
  refused.target = RollbackTarget::Spine38;
  EXPECT_EQ(Click(refused, nullptr), Log{"box:目前只支持JSON、skel和atlas文件回滚|提示|16"});
}

// A .skel's run is asked for the form its output is named in: its own
// where the target reads it, JSON for 3.6 and 3.5, and the box says which.
TEST(RunCommand, ASkelIsWrittenInTheFormItsOutputIsNamedIn) {
  struct Case {
    const char* field;
    RollbackTarget target;
    std::vector<RollbackResult> results;
    Log expected;
  };
  // The version is 3.8 on purpose. After a 4.x skeleton the command goes on to the atlas and adds
  // a line to the box; a 3.8 one ends after the skeleton, which keeps these logs to the matter of
  // forms.
  const RollbackResult written = Outcome(RollbackOutcome::Written, SpineVersion{3, 8});
  // The open beginning of a success entry. Each row adds the path, any further line, and the
  // caption with the flags.
  const std::string success = "box:回滚成功，请开启Spine测试是否可用\n已写入：";
  // The reason for the change of form is a line of its own below the path and names the target, so
  // the user learns why a .skel did not give a .skel.
  const std::string asJson36 = success +
                               "/anim/hero36.json\n已写为JSON文件，因为3.6只能读取JSON|成功|64";
  // ".skel.bytes" is one ending, not two: for 3.8 the digits go before the whole of it, giving
  // hero38.skel.bytes, and for 3.5 the whole of it gives way to ".json", giving hero35.json. The
  // output's name and the form mark have to agree in each run: "|skel" stands beside a binary name
  // and is absent beside a JSON one.
  const Case cases[] = {
      {"/anim/hero.skel",
       RollbackTarget::Spine37,
       {FromSkel(written, FileForm::Skel)},
       Concat({kBusy,
               {"run:/anim/hero.skel|/anim/hero37.skel|skel"},
               kIdle,
               {success + "/anim/hero37.skel|成功|64"}})},
      {"/anim/hero.skel.bytes",
       RollbackTarget::Spine38,
       {FromSkel(written, FileForm::Skel)},
       Concat({kBusy,
               {"run:/anim/hero.skel.bytes|/anim/hero38.skel.bytes|3.8|skel"},
               kIdle,
               {success + "/anim/hero38.skel.bytes|成功|64"}})},
      {"/anim/hero.skel",
       RollbackTarget::Spine36,
       {FromSkel(written, FileForm::Json)},
       Concat({kBusy, {"run:/anim/hero.skel|/anim/hero36.json"}, kIdle, {asJson36}})},
      // The question names the JSON output, and the run again asks for JSON.
      {"/anim/hero.skel.bytes",
       RollbackTarget::Spine35,
       {Outcome(RollbackOutcome::OutputExists), FromSkel(written, FileForm::Json)},
       Concat({kBusy,
               {"run:/anim/hero.skel.bytes|/anim/hero35.json"},
               kIdle,
               {AskReplacing("/anim/hero35.json")},
               kBusy,
               {"run:/anim/hero.skel.bytes|/anim/hero35.json|replace"},
               kIdle,
               {success + "/anim/hero35.json\n已写为JSON文件，因为3.5只能读取JSON|成功|64"}})},
      // JSON is asked for as JSON, for every target.
      {"/anim/hero.json",
       RollbackTarget::Spine36,
       {written},
       Concat({kBusy,
               {"run:/anim/hero.json|/anim/hero36.json"},
               kIdle,
               {success + "/anim/hero36.json|成功|64"}})},
  };
  for (const Case& c : cases) {
    // Names the row by field and target, as the same field occurs with several targets.
    SCOPED_TRACE(std::string(c.field) + " to " + std::string(RowOf(c.target).name));
    FakeView view;
    view.field = c.field;
    view.target = c.target;
    view.answer = true;
    view.results = c.results;
    EXPECT_EQ(Click(view, nullptr), c.expected);
  }
}

// An atlas in the field runs the atlas's rollback, never the skeleton's,
// with the same question before a file no rollback wrote is replaced.
TEST(RunCommand, AnAtlasInTheFieldRunsTheAtlasRollback) {
  struct Case {
    const char* name;
    const char* field;
    RollbackTarget target;
    // An atlas run that finds this queue empty gets a default result, so a row has to queue as
    // many as it expects runs, two where the question is answered with Yes.
    std::vector<AtlasResult> results;
    std::vector<bool> answers;
    std::exception_ptr error;
    Log expected;
  };
  const std::string atlas37 = "atlas:/anim/hero.atlas|/anim/hero37.atlas";
  const std::string written37 =
      "box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.atlas|成功|64";
  // The steps are those of a skeleton's click: busy, run, idle, then a box or a question. What
  // differs is the text where the form is named, as an atlas is "3.x" without an exact version,
  // and that a written atlas takes nothing else along. The digits go before the whole ending here
  // too: hero.atlas.txt becomes hero37.atlas.txt. Blanks around the field are trimmed as usual.
  const Case cases[] = {
      {"written",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {atlas37}, kIdle, {written37}})},
      {"written for 3.8, with a warning line",
       " /anim/hero.atlas\t",
       RollbackTarget::Spine38,
       {AtlasOutcome(RollbackOutcome::Written, {.scaledPages = 1})},
       {},
       nullptr,
       Concat({kBusy,
               {"atlas:/anim/hero.atlas|/anim/hero38.atlas|3.8"},
               kIdle,
               {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero38.atlas\n\n"
                "注意：3.x图集不支持页面缩放（scale，1个页面），已删除|成功|64"}})},
      {"Unity's .atlas.txt",
       "/anim/hero.atlas.txt",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {"atlas:/anim/hero.atlas.txt|/anim/hero37.atlas.txt"},
               kIdle,
               {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.atlas.txt|成功|64"}})},
      {"already 3.x",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::AlreadyOlderForm)},
       {},
       nullptr,
       Concat({kBusy, {atlas37}, kIdle, {"box:该图集已是3.x格式，无需回滚|提示|64"}})},
      {"gone",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::InputMissing)},
       {},
       nullptr,
       Concat({kBusy,
               {atlas37},
               kIdle,
               {"box:回滚失败，原因未知\n找不到文件：/anim/hero.atlas|失败|16"}})},
      {"a file no rollback wrote at the output, No",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::OutputExists)},
       {false},
       nullptr,
       Concat({kBusy, {atlas37}, kIdle, {AskReplacing("/anim/hero37.atlas")}})},
      {"a file no rollback wrote at the output, Yes",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {AtlasOutcome(RollbackOutcome::OutputExists), AtlasOutcome(RollbackOutcome::Written)},
       {true},
       nullptr,
       Concat({kBusy,
               {atlas37},
               kIdle,
               {AskReplacing("/anim/hero37.atlas")},
               kBusy,
               {atlas37 + "|replace"},
               kIdle,
               {written37}})},
      {"an atlas the rollback cannot take",
       "/anim/hero.atlas",
       RollbackTarget::Spine37,
       {},
       {},
       std::make_exception_ptr(EAtlasError("Atlas line 4: broken")),
       Concat({kBusy, {atlas37}, kIdle})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    view.field = c.field;
    view.target = c.target;
    view.atlasResults = c.results;
    view.answers = c.answers;
    view.atlasError = c.error;
    // A trap for the wrong engine function. If the command treated the field as a skeleton, this
    // error would leave the click, and Click would report it: either as a throw where none is due,
    // or as an error that is not the expected one.
    view.error = std::make_exception_ptr(std::logic_error("the skeleton's rollback ran"));
    EXPECT_EQ(Click(view, c.error), c.expected);
  }
}

// A 4.x skeleton written, its atlas beside it goes along in the same click
// and the same busy spell; the success box says what became of it.
TEST(RunCommand, A4xSkeletonTakesItsAtlasAlong) {
  struct Case {
    const char* name;
    // This path and those in `expected` begin with /anim/ as a placeholder. The loop puts a real
    // folder in its stead, since the command looks on the disk for the atlas.
    const char* field;
    RollbackTarget target;
    std::vector<RollbackResult> results;
    std::vector<AtlasResult> atlasResults;
    // In the order the questions come: the one about the skeleton's output first, then the one
    // about the atlas's. In the row with two questions both are answered with Yes; a No to the
    // first would end the click before the second.
    std::vector<bool> answers;
    std::exception_ptr atlasError;
    Log expected;
    // The files that stand beside the skeleton, in a real folder: the
    // command looks the atlas up there.
    std::vector<const char*> beside = {"hero.atlas"};
  };
  // The version is what sends the command on to the atlas. The rows with 4.0, 4.1 and 4.2 do so
  // when the skeleton was written; the rows with 3.8 or without any version do not.
  const SpineVersion v42{4, 2};
  const std::string run = "run:/anim/hero.json|/anim/hero38.json|3.8";
  const std::string atlas = "atlas:/anim/hero.atlas|/anim/hero38.atlas|3.8";
  const std::string atlasReplacing = "atlas:/anim/hero.atlas|/anim/hero38.atlas|replace|3.8";
  // Unity's name, taken when there is no hero.atlas.
  const std::string unityAtlas = "atlas:/anim/hero.atlas.txt|/anim/hero38.atlas.txt|3.8";
  const std::string success = "box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero38.json\n";
  // The atlas has its own line below the skeleton's path, in the one success box; there is no
  // second box for it.
  const std::string withAtlas = success + "图集已写入：/anim/hero38.atlas|成功|64";
  // Shown whenever a 4.x skeleton was written but its atlas was not: none was found beside it, the
  // user said No to replacing its output, or its run raised an error.
  const std::string reminder = success + "提示：请同时回滚该骨骼对应的atlas图集文件|成功|64";
  // Neither an atlas line nor the reminder. This is right when there is nothing left to do for the
  // atlas: it is in the 3.x form already, or the skeleton did not come from 4.x.
  const std::string plain =
      "box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero38.json|成功|64";
  const auto written = [](SpineVersion version, RollbackWarnings warnings = {}) {
    return Outcome(RollbackOutcome::Written, version, warnings);
  };
  // In the simple rows one busy spell covers both runs, {run, atlas}. When the atlas's output is
  // in the way, the window goes idle, asks, and starts a new spell for the atlas alone: the
  // skeleton is written already and is not run again. With both outputs in the way there are three
  // spells: the skeleton; the skeleton with leave to replace followed by the atlas; the atlas with
  // leave to replace. The leave given for one output does not carry over to the other, as the
  // first "atlas:" entry there has no "|replace".
  const Case cases[] = {
      {"atlas written",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {run, atlas}, kIdle, {withAtlas}})},
      {"for 3.7, from 4.0",
       "/anim/hero.json",
       RollbackTarget::Spine37,
       {written({4, 0})},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat(
           {kBusy,
            {"run:/anim/hero.json|/anim/hero37.json", "atlas:/anim/hero.atlas|/anim/hero37.atlas"},
            kIdle,
            {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.json\n"
             "图集已写入：/anim/hero37.atlas|成功|64"}})},
      {"the skeleton's warning lines, then the atlas's",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written({4, 1}, {.physics = 2})},
       {AtlasOutcome(RollbackOutcome::Written, {.premultipliedPages = 1})},
       {},
       nullptr,
       Concat(
           {kBusy,
            {run, atlas},
            kIdle,
            {success +
             "图集已写入：/anim/hero38.atlas\n\n"
             "注意：3.8不支持物理约束（2个），已删除，其次级运动将丢失\n"
             "注意：图集有1个页面使用预乘Alpha（pma），3.x图集无法记录，请在引擎或材质中开启预乘Alpha"
             "|成功|64"}})},
      // The lines name the target the window runs with.
      {"warning lines for 3.7, from 4.1",
       "/anim/hero.json",
       RollbackTarget::Spine37,
       {written({4, 1}, {.physics = 2})},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat(
           {kBusy,
            {"run:/anim/hero.json|/anim/hero37.json", "atlas:/anim/hero.atlas|/anim/hero37.atlas"},
            kIdle,
            {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero37.json\n"
             "图集已写入：/anim/hero37.atlas\n\n"
             "注意：3.7不支持物理约束（2个），已删除，其次级运动将丢失|成功|64"}})},
      // A binary skeleton's atlas goes along as a JSON one's does; where
      // the skeleton became JSON, the box says so before the atlas's line.
      {"a .skel's atlas",
       "/anim/hero.skel",
       RollbackTarget::Spine38,
       {FromSkel(written(v42), FileForm::Skel)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {"run:/anim/hero.skel|/anim/hero38.skel|3.8|skel", atlas},
               kIdle,
               {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero38.skel\n"
                "图集已写入：/anim/hero38.atlas|成功|64"}})},
      {"a .skel written as JSON, its atlas",
       "/anim/hero.skel",
       RollbackTarget::Spine36,
       {FromSkel(written(v42, {.eventAudio = 1}), FileForm::Json)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat(
           {kBusy,
            {"run:/anim/hero.skel|/anim/hero36.json", "atlas:/anim/hero.atlas|/anim/hero36.atlas"},
            kIdle,
            {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero36.json\n"
             "已写为JSON文件，因为3.6只能读取JSON\n图集已写入：/anim/hero36.atlas\n\n"
             "注意：3.6不支持事件音频（audio，1个事件），已忽略|成功|64"}})},
      {"a .skel written as JSON, no atlas beside it",
       "/anim/hero.skel",
       RollbackTarget::Spine35,
       {FromSkel(written(v42), FileForm::Json)},
       {},
       {},
       nullptr,
       Concat({kBusy,
               {"run:/anim/hero.skel|/anim/hero35.json"},
               kIdle,
               {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/hero35.json\n"
                "已写为JSON文件，因为3.5只能读取JSON\n"
                "提示：请同时回滚该骨骼对应的atlas图集文件|成功|64"}}),
       {}},
      {"no atlas beside it",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {run}, kIdle, {reminder}}),
       {"hero.json", "hero.png", "hero2.atlas"}},
      // The window takes the atlas morvane-cli takes (tests/cli has the
      // same folders).
      {"Unity's atlas beside it",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {run, unityAtlas},
               kIdle,
               {success + "图集已写入：/anim/hero38.atlas.txt|成功|64"}}),
       {"hero.atlas.txt"}},
      {"an atlas in capitals",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {run, "atlas:/anim/hero.ATLAS|/anim/hero38.ATLAS|3.8"},
               kIdle,
               {success + "图集已写入：/anim/hero38.ATLAS|成功|64"}}),
       {"hero.ATLAS"}},
      {"of several spellings, .atlas spelt so first",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {run, atlas}, kIdle, {withAtlas}}),
       {"hero.ATLAS", "hero.atlas.txt", "hero.Atlas.txt", "hero.atlas"}},
      {"then Unity's, before the other spellings",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {run, unityAtlas},
               kIdle,
               {success + "图集已写入：/anim/hero38.atlas.txt|成功|64"}}),
       {"hero.ATLAS", "hero.atlas.txt"}},
      {"no atlas, and warning lines",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42, {.inheritTimelines = 1})},
       {},
       {},
       nullptr,
       Concat(
           {kBusy,
            {run},
            kIdle,
            {success +
             "提示：请同时回滚该骨骼对应的atlas图集文件\n\n"
             "注意：3.8不支持骨骼继承方式的动画（1条），骨骼将始终使用其设置中的继承方式|成功|64"}}),
       {}},
      {"an atlas already in the 3.x form",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::AlreadyOlderForm)},
       {},
       nullptr,
       Concat({kBusy, {run, atlas}, kIdle, {plain}})},
      {"a file no rollback wrote at the atlas's output, No",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::OutputExists)},
       {false},
       nullptr,
       Concat({kBusy, {run, atlas}, kIdle, {AskReplacing("/anim/hero38.atlas"), reminder}})},
      {"a file no rollback wrote at the atlas's output, Yes",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::OutputExists), AtlasOutcome(RollbackOutcome::Written)},
       {true},
       nullptr,
       Concat({kBusy,
               {run, atlas},
               kIdle,
               {AskReplacing("/anim/hero38.atlas")},
               kBusy,
               {atlasReplacing},
               kIdle,
               {withAtlas}})},
      {"both outputs asked for, Yes to each",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::OutputExists), written(v42)},
       {AtlasOutcome(RollbackOutcome::OutputExists), AtlasOutcome(RollbackOutcome::Written)},
       {true, true},
       nullptr,
       Concat({kBusy,
               {run},
               kIdle,
               {AskReplacing("/anim/hero38.json")},
               kBusy,
               {"run:/anim/hero.json|/anim/hero38.json|replace|3.8", atlas},
               kIdle,
               {AskReplacing("/anim/hero38.atlas")},
               kBusy,
               {atlasReplacing},
               kIdle,
               {withAtlas}})},
      {"No to the skeleton's output: nothing more",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::OutputExists)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {false},
       nullptr,
       Concat({kBusy, {run}, kIdle, {AskReplacing("/anim/hero38.json")}})},
      // The success box first: the skeleton is written; then the error.
      {"the atlas's run raises",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {written(v42)},
       {},
       {},
       std::make_exception_ptr(EAtlasError("Atlas line 4: broken")),
       Concat({kBusy, {run, atlas}, kIdle, {reminder}})},
      {"the name's letter case stays",
       "/anim/HERO.JSON",
       RollbackTarget::Spine37,
       {written(v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat(
           {kBusy,
            {"run:/anim/HERO.JSON|/anim/HERO37.JSON", "atlas:/anim/HERO.atlas|/anim/HERO37.atlas"},
            kIdle,
            {"box:回滚成功，请开启Spine测试是否可用\n已写入：/anim/HERO37.JSON\n"
             "图集已写入：/anim/HERO37.atlas|成功|64"}}),
       {"HERO.atlas"}},
      // No atlas run but after a 4.x skeleton written.
      {"a 3.8 skeleton",
       "/anim/hero.json",
       RollbackTarget::Spine37,
       {written({3, 8})},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {"run:/anim/hero.json|/anim/hero37.json"}, kIdle, {kSuccessBox}})},
      {"no version known",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::Written)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {run}, kIdle, {plain}})},
      {"a 4.x rollback output",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::AlreadyRolledBack, v42)},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy, {run}, kIdle, {"box:该文件是之前回滚写出的文件，无需回滚|提示|64"}})},
      {"4.3",
       "/anim/hero.json",
       RollbackTarget::Spine38,
       {Outcome(RollbackOutcome::UnsupportedVersion, SpineVersion{4, 3})},
       {AtlasOutcome(RollbackOutcome::Written)},
       {},
       nullptr,
       Concat({kBusy,
               {run},
               kIdle,
               {"box:回滚失败，该文件由Spine 4.3导出，目前只支持从4.2-3.8回滚|失败|16"}})},
  };
  std::random_device seed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a folder of its own, so the atlas files of one row cannot be found by another.
    // The random number makes a clash with another test process sharing the temporary folder
    // unlikely.
    const fs::path dir = fs::temp_directory_path() / ("morvane-beside-" + std::to_string(seed()));
    fs::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files exist
    // before the folder is counted and searched. They are empty because just their names matter:
    // the lookup goes by name, and the fake engine does not open what it is given.
    for (const char* name : c.beside) std::ofstream(dir / name) << "";
    // A file system that ignores letter case holds one file for hero.atlas
    // and hero.ATLAS: such a case is for one that does not.
    if (std::distance(fs::directory_iterator(dir), fs::directory_iterator()) !=
        static_cast<std::ptrdiff_t>(c.beside.size())) {
      // An example: a row that puts down hero.ATLAS, hero.atlas.txt, hero.Atlas.txt and hero.atlas
      // leaves two files where letter case is ignored, and 2 is not 4, so the row is left out. The
      // folder is removed first, as the cleanup at the end of the loop is not reached.
      fs::remove_all(dir);
      continue;
    }
    // The case's paths in /anim/ stand for the folder made for it.
    const auto inDir = [folder = dir.string() + "/"](std::string text) {
      // Replaces each occurrence, since one log entry often holds an input and an output path. The
      // search starts from the beginning after every replacement, so it ends provided the folder's
      // own path does not contain "/anim/". The 6 is the length of that text; the folder ends in a
      // slash, so the name after it stays joined correctly.
      for (std::size_t at; (at = text.find("/anim/")) != std::string::npos;)
        text.replace(at, 6, folder);
      return text;
    };
    Log expected;
    // The expected entries are translated and not the log: on a failure the output shows the real
    // paths the command used.
    for (const std::string& entry : c.expected) expected.push_back(inDir(entry));
    FakeView view;
    view.field = inDir(c.field);
    view.target = c.target;
    view.results = c.results;
    view.atlasResults = c.atlasResults;
    view.answers = c.answers;
    view.atlasError = c.atlasError;
    // In the row where the atlas's run raises, the same error has to leave the click, but after
    // the success box with the reminder. The skeleton's file is on the disk by then, and the user
    // would not learn of it if the error passed first.
    EXPECT_EQ(Click(view, c.atlasError), expected);
    std::error_code ec;
    // The form with an error code does not throw, so a folder that cannot be removed does not end
    // the test in the middle of the table.
    fs::remove_all(dir, ec);
  }
}

// A skeleton whose write fails (a full disk) takes nothing along: the window
// writes the skeleton in place before its atlas runs, so no atlas is written
// beside a skeleton output that was not.
TEST(RunCommand, ASkeletonThatFailsToBeWrittenTakesNoAtlasAlong) {
  FakeView view;
  view.field = "/anim/hero.json";
  view.atlasResults = {AtlasOutcome(RollbackOutcome::Written)};
  view.error = std::make_exception_ptr(
      EWriteError(messages::CannotWriteFile("/anim/hero37.json", "No space left on device"), 0));
  // The log ends with the controls enabled again: no "atlas:" entry, although a successful atlas
  // result is waiting, and no box, as the error goes to the caller.
  EXPECT_EQ(Click(view, view.error),
            Concat({kBusy, {"run:/anim/hero.json|/anim/hero37.json"}, kIdle}));
}

// The space in the Spine text before the version: the texts are exact.
TEST(RunCommand, VersionTextsSpellTheStatedVersion) {
  // Asks the report alone, without a click, and returns its message. The language is left to the
  // default, which is Chinese, as the expected texts show.
  const auto text = [](RollbackOutcome outcome, SpineVersion version) {
    return ReportResult(Outcome(outcome, version), "a.json", "a37.json", RollbackTarget::Spine37)
        .message;
  };
  EXPECT_EQ(text(RollbackOutcome::AlreadyOlderForm, {3, 5}), "该文件已是Spine 3.5格式，无需回滚");
  EXPECT_EQ(text(RollbackOutcome::AlreadyOlderForm, {3, 7}), "该文件已是Spine 3.7格式，无需回滚");
  EXPECT_EQ(text(RollbackOutcome::UnsupportedVersion, {3, 4}),
            "回滚失败，该文件由Spine 3.4导出，目前只支持从4.2-3.8回滚");
  // Major and minor number are separate integers and are printed as such: {4, 10} gives "4.10".
  // Treated as one decimal number it would shrink to 4.1, which is another version.
  EXPECT_EQ(text(RollbackOutcome::UnsupportedVersion, {4, 10}),
            "回滚失败，该文件由Spine 4.10导出，目前只支持从4.2-3.8回滚");
}

// The command keeps nothing between clicks: after an error, a parse failure
// or a refusal, the next click decides afresh.
TEST(RunCommand, KeepsNothingBetweenClicks) {
  // One view serves all the clicks here, which is the point of the test: anything the command had
  // kept would show up in a later click. The log grows over the clicks, so just its last entry is
  // compared after each.
  FakeView view;
  view.field = "/anim/hero.json";
  view.error = std::make_exception_ptr(EEncodingError(messages::kEncoding));
  // Checks the type alone; that the same error object passes through is tested with the click
  // table. The view still holds the error afterwards, hence the reset before the next click.
  EXPECT_THROW(Press(view), EEncodingError);

  // A No to the question is not remembered either.
  view.error = nullptr;
  view.results = {Outcome(RollbackOutcome::OutputExists)};
  // The standing result is the same as the queued one, so a second run would find the file there
  // again and not fall back on a default result. The answer is still No here, so a single run and
  // the question are what the click comes to.
  view.result = Outcome(RollbackOutcome::OutputExists);
  Press(view);
  // rfind with position 0 can match at the very start alone, so this asks whether the entry begins
  // with "ask:". That the question is the last entry shows that the No was followed by nothing.
  EXPECT_EQ(view.log.back().rfind("ask:", 0), 0u);
  view.answer = true;
  // The same situation as in the click before, now with a Yes. The question has to come again,
  // since the first run gets no leave to replace from the earlier clicks, and the second run then
  // uses up the success.
  view.results = {Outcome(RollbackOutcome::OutputExists), Outcome(RollbackOutcome::Written)};
  Press(view);
  EXPECT_EQ(view.log.back(), kSuccessBox);

  view.error = nullptr;
  // The queue is empty by now, so the standing result comes into play for this click.
  view.result = Outcome(RollbackOutcome::NotParsed);
  Press(view);
  EXPECT_EQ(view.log.back(), kParseBox);

  // A refusal between two runs: it does not touch the standing result, and the click after it has
  // to run as usual.
  view.field = "/anim/hero.txt";
  Press(view);
  EXPECT_EQ(view.log.back(), "box:目前只支持JSON、skel和atlas文件回滚|提示|16");

  view.field = "/anim/hero.json";
  view.result = Outcome(RollbackOutcome::InputMissing);
  Press(view);
  EXPECT_EQ(view.log.back(), kUnknownBox);
}

// The target is left out here and is 3.7 by default, so "37" is put in before the last extension.
// "/anim/hero.json.json" shows which one that is: the result is hero.json37.json and not
// hero37.json.json. The extension is recognised in any letter case and is copied as it was typed,
// so HERO.JSON gives HERO37.JSON. Blanks are taken off at the two ends alone; the one in "hero
// .json" belongs to the name.
TEST(CheckField, NamesTheOutputBesideTheTrimmedInput) {
  struct Case {
    const char* field;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"/anim/hero.json", "/anim/hero.json", "/anim/hero37.json"},
      {"/anim/HERO.JSON", "/anim/HERO.JSON", "/anim/HERO37.JSON"},
      {"/anim/hero.Json", "/anim/hero.Json", "/anim/hero37.Json"},
      // Only the final extension moves: a folder named like a JSON file
      // stays, whatever its letter case.
      {"/anim/a.json/hero.json", "/anim/a.json/hero.json", "/anim/a.json/hero37.json"},
      {"/anim/A.JSON/hero.json", "/anim/A.JSON/hero.json", "/anim/A.JSON/hero37.json"},
      {"/anim/hero.json.json", "/anim/hero.json.json", "/anim/hero.json37.json"},
      // A blank inside the path is part of the name.
      {"/anim/hero .json", "/anim/hero .json", "/anim/hero 37.json"},
      {" \t/anim/hero.json\r\n", "/anim/hero.json", "/anim/hero37.json"},
      {"/动画/英雄 骨骼.json", "/动画/英雄 骨骼.json", "/动画/英雄 骨骼37.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Check check = CheckField(c.field);
    // Input and output mean something just when there is no refusal; a refused field leaves both
    // empty, as a later test shows.
    EXPECT_FALSE(check.refusal.has_value());
    EXPECT_EQ(check.input, c.input);
    EXPECT_EQ(check.output, c.output);
  }
}

// A binary skeleton's output keeps its ending as spelt, but the targets with
// no binary form take JSON; the output's name and the form asked of the
// engine are one decision.
TEST(CheckField, ASkelKeepsItsFormWhereTheTargetReadsIt) {
  struct Case {
    const char* field;
    RollbackTarget target;
    const char* output;
    FileForm form;
  };
  // A binary ending is copied with its letter case, HERO.SKEL to HERO37.SKEL. Where the target
  // takes JSON the ending is written anew, and then in small letters: HERO.SKEL for 3.6 becomes
  // HERO36.json. With "hero.json.skel" the final ending decides, so the file counts as binary and
  // the ".json" before it is just part of the name: hero.json37.skel.
  const Case cases[] = {
      {"/anim/hero.skel", RollbackTarget::Spine37, "/anim/hero37.skel", FileForm::Skel},
      {"/anim/hero.skel", RollbackTarget::Spine38, "/anim/hero38.skel", FileForm::Skel},
      {"/anim/hero.skel.bytes", RollbackTarget::Spine37, "/anim/hero37.skel.bytes", FileForm::Skel},
      {"/anim/HERO.SKEL", RollbackTarget::Spine37, "/anim/HERO37.SKEL", FileForm::Skel},
      {"/anim/Hero.Skel.Bytes", RollbackTarget::Spine38, "/anim/Hero38.Skel.Bytes", FileForm::Skel},
      {" /anim/hero.skel\t", RollbackTarget::Spine37, "/anim/hero37.skel", FileForm::Skel},
      // 3.6 and 3.5 read JSON only: the output is JSON, named so.
      {"/anim/hero.skel", RollbackTarget::Spine36, "/anim/hero36.json", FileForm::Json},
      {"/anim/hero.skel.bytes", RollbackTarget::Spine35, "/anim/hero35.json", FileForm::Json},
      {"/anim/HERO.SKEL", RollbackTarget::Spine36, "/anim/HERO36.json", FileForm::Json},
      // JSON stays JSON for every target.
      {"/anim/hero.json", RollbackTarget::Spine36, "/anim/hero36.json", FileForm::Json},
      {"/anim/hero.json", RollbackTarget::Spine38, "/anim/hero38.json", FileForm::Json},
      // Only the ending counts: a folder named like a binary skeleton stays.
      {"/anim/a.skel/hero.json", RollbackTarget::Spine37, "/anim/a.skel/hero37.json",
       FileForm::Json},
      {"/anim/hero.json.skel", RollbackTarget::Spine37, "/anim/hero.json37.skel", FileForm::Skel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " to " + std::string(RowOf(c.target).name));
    const Check check = CheckField(c.field, c.target);
    EXPECT_FALSE(check.refusal.has_value());
    // A skeleton must not be taken for an atlas, since this flag decides which of the engine's two
    // functions the click runs.
    EXPECT_FALSE(check.atlas);
    EXPECT_EQ(check.output, c.output);
    // The form is checked together with the name, for the two have to agree: a binary file named
    // .json, or the reverse, would be misread by whoever goes by the ending.
    EXPECT_EQ(check.form, c.form);
  }
  // Names that only look like a binary skeleton are refused.
  for (const char* field : {"/anim/hero.bytes", "/anim/hero.skel5", "/anim/hero.skelbytes",
                            "/anim/hero.skel.txt", "/anim/a.skel/hero"}) {
    SCOPED_TRACE(field);
    const Check check = CheckField(field);
    // Fatal on purpose, because the next line reads the value of the optional, which may not be
    // done when it is empty.
    ASSERT_TRUE(check.refusal.has_value());
    EXPECT_EQ(*check.refusal, command::Outcome::NotJson);
  }
}

TEST(CheckField, RefusesWithABoxAndACode) {
  struct Case {
    const char* field;
    const char* code;
    const char* text;
  };
  // Two kinds of refusal with codes of their own: nothing left after trimming, control characters
  // such as \x01 included, and a path without a known ending. "/anim/hero." has an empty
  // extension. "/anim/a.json/" ends in a slash, so there is no file name at all, and the folder's
  // ending does not stand in for one.
  const Case cases[] = {
      {"", "empty-path", "请先选择需要回滚的文件"},
      {" \x01\x1f ", "empty-path", "请先选择需要回滚的文件"},
      {"/anim/hero", "not-json", "目前只支持JSON、skel和atlas文件回滚"},
      {"/anim/hero.jsn", "not-json", "目前只支持JSON、skel和atlas文件回滚"},
      {"/anim/hero.", "not-json", "目前只支持JSON、skel和atlas文件回滚"},
      {"/anim/a.json/", "not-json", "目前只支持JSON、skel和atlas文件回滚"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Check check = CheckField(c.field);
    ASSERT_TRUE(check.refusal.has_value());
    // On a refusal both paths stay empty, even where the field held a readable path, so that no
    // caller can go on with half a decision.
    EXPECT_TRUE(check.input.empty());
    EXPECT_TRUE(check.output.empty());
    // The check yields just an outcome; the texts and the code come from the report. That is the
    // same way the command takes from a refused field to its box.
    const Report report = ReportRefusal(*check.refusal);
    EXPECT_EQ(report.box, (Box{c.text, "提示", 16}));
    EXPECT_EQ(report.code, c.code);
    // A refusal without a detail has a box of one line, so the message and the box text are the
    // same here.
    EXPECT_EQ(report.message, c.text);
  }
}

// A parse failure that also carries the parser's reason and the place, in the order reason, line,
// column. The plain outcome leaves them out, and the report has to cope with both.
RollbackResult NotParsedAt(ParseError error) {
  RollbackResult result = Outcome(RollbackOutcome::NotParsed);
  result.parseError = std::move(error);
  return result;
}

TEST(ReportResult, EachOutcomeHasItsStatusCodeAndGloss) {
  struct Case {
    const char* name;
    RollbackResult result;
    Status status;
    // A word for programs to read: it stays the same whatever the language and the path, while the
    // texts around it may change.
    const char* code;
    Box box;
    // A short English line beside the box. It can hold more than the box does: the parser's line
    // and column, or the options that help when an output is in the way.
    const char* gloss;
  };
  const Case cases[] = {
      {"written",
       Outcome(RollbackOutcome::Written),
       Status::Written,
       "written",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero37.json", "成功", 64},
       "rolled back; open it in Spine to test it"},
      {"input missing",
       Outcome(RollbackOutcome::InputMissing),
       Status::Failed,
       "not-found",
       {"回滚失败，原因未知\n找不到文件：/art/hero.json", "失败", 16},
       "input not found"},
      {"our own output",
       Outcome(RollbackOutcome::AlreadyRolledBack),
       Status::Skipped,
       "already-rolled-back",
       {"该文件是之前回滚写出的文件，无需回滚", "提示", 64},
       "already a rollback output"},
      {"a file no rollback wrote at the output",
       Outcome(RollbackOutcome::OutputExists),
       Status::Failed,
       "output-exists",
       {"回滚失败，输出文件已存在，且不是回滚写出的文件：/art/hero37.json", "失败", 16},
       "output exists and was not written by a rollback: /art/hero37.json; replace it with "
       "--force, or write elsewhere with -o or -d"},
      {"a link at the output, said with where it points",
       LinkAtOutput("../other37.json"),
       Status::Failed,
       "output-exists",
       {"回滚失败，输出文件是一个链接，指向../other37.json，不会写入它指向的文件：/art/hero37.json",
        "失败", 16},
       "output is a link to ../other37.json, which is not written through: /art/hero37.json; "
       "replace the link with --force, or write elsewhere with -o or -d"},
      {"not parsed",
       Outcome(RollbackOutcome::NotParsed),
       Status::Failed,
       "parse-error",
       {"回滚失败，解析JSON文件错误，请确认是否包含中文", "失败", 16},
       "not JSON"},
      {"not parsed, with the parser's reason and place",
       NotParsedAt({"expected ',' or '}'", 12, 5}),
       Status::Failed,
       "parse-error",
       {"回滚失败，解析JSON文件错误，请确认是否包含中文", "失败", 16},
       "not JSON: line 12, column 5: expected ',' or '}'"},
      {"already 3.7",
       Outcome(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 7}),
       Status::Skipped,
       "already-old-form",
       {"该文件已是Spine 3.7格式，无需回滚", "提示", 64},
       "already in the 3.5-3.7 form"},
      {"already old, no version stated",
       Outcome(RollbackOutcome::AlreadyOlderForm),
       Status::Skipped,
       "already-old-form",
       {"该文件已是Spine 3.5-3.7格式，无需回滚", "提示", 64},
       "already in the 3.5-3.7 form"},
      // Skipped only when 3.8 is the target; the gloss names that form.
      {"already 3.8",
       Outcome(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 8}),
       Status::Skipped,
       "already-old-form",
       {"该文件已是Spine 3.8格式，无需回滚", "提示", 64},
       "already in the 3.8 form"},
      {"4.3",
       Outcome(RollbackOutcome::UnsupportedVersion, SpineVersion{4, 3}),
       Status::Failed,
       "unsupported-version",
       {"回滚失败，该文件由Spine 4.3导出，目前只支持从4.2-3.8回滚", "失败", 16},
       "exported by Spine 4.3; only 3.8 to 4.2 can be rolled back"},
      {"4.2",
       Outcome(RollbackOutcome::UnsupportedVersion, SpineVersion{4, 2}),
       Status::Failed,
       "unsupported-version",
       {"回滚失败，该文件由Spine 4.2导出，目前只支持从4.2-3.8回滚", "失败", 16},
       "exported by Spine 4.2; only 3.8 to 4.2 can be rolled back"},
      {"3.4",
       Outcome(RollbackOutcome::UnsupportedVersion, SpineVersion{3, 4}),
       Status::Failed,
       "unsupported-version",
       {"回滚失败，该文件由Spine 3.4导出，目前只支持从4.2-3.8回滚", "失败", 16},
       "exported by Spine 3.4; only 3.8 to 4.2 can be rolled back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report =
        ReportResult(c.result, "/art/hero.json", "/art/hero37.json", RollbackTarget::Spine37);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.box, c.box);
    // The message is the box's first line: the path lines are the window's.
    EXPECT_EQ(report.message, c.box.text.substr(0, c.box.text.find('\n')));
    EXPECT_EQ(report.gloss, c.gloss);
    // None of these results counts a loss, so even the written one must come without warning
    // lines.
    EXPECT_TRUE(report.warnings.empty());
  }
}

// A .skel the target could only take as JSON says so below the file
// written, in either language, with its own code; a .skel written in its
// own form, and JSON, are plain successes, and a run that wrote nothing
// says nothing of forms.
TEST(ReportResult, ASkelWrittenAsJsonSaysWhy) {
  struct Case {
    const char* name;
    RollbackResult result;
    RollbackTarget target;
    // Decides the language of the box alone. The message stays Chinese and the gloss English: the
    // row with an English box still expects the Chinese message.
    Language language;
    const char* code;
    Box box;
    // Here the message is not the first line of the box, as it is for the plain outcomes: it is
    // the line that gives the reason for JSON, without the success text and the path above it.
    const char* message;
    const char* gloss;
  };
  const RollbackResult written = Outcome(RollbackOutcome::Written, SpineVersion{3, 8});
  const RollbackResult withAudio =
      Outcome(RollbackOutcome::Written, SpineVersion{3, 8}, {.eventAudio = 1});
  // Three things have to meet for "written-as-json": a binary input, JSON written, and a target
  // without a binary form. The later rows take away one at a time and expect the plain code and
  // text: written as .skel, written as JSON for 3.7 which has a binary form, and a JSON input. The
  // output is named hero36.json even in the row for 3.5, because the report prints the path it is
  // given and takes the version from the target.
  const Case cases[] = {
      {"3.6, Chinese",
       FromSkel(written, FileForm::Json),
       RollbackTarget::Spine36,
       Language::Chinese,
       "written-as-json",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero36.json\n"
        "已写为JSON文件，因为3.6只能读取JSON",
        "成功", 64},
       "已写为JSON文件，因为3.6只能读取JSON",
       "written as JSON, as 3.6 reads JSON only"},
      {"3.5, English, with a warning line after it",
       FromSkel(withAudio, FileForm::Json),
       RollbackTarget::Spine35,
       Language::English,
       "written-as-json",
       {"Rolled back; open it in Spine to test it\nWritten to: /art/hero36.json\n"
        "Written as JSON, as 3.5 reads JSON only\n\n3.5 has no event audio (1 event): ignored",
        "Success", 64},
       "已写为JSON文件，因为3.5只能读取JSON",
       "written as JSON, as 3.5 reads JSON only"},
      {"3.6, Chinese, with a warning line after it",
       FromSkel(withAudio, FileForm::Json),
       RollbackTarget::Spine36,
       Language::Chinese,
       "written-as-json",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero36.json\n"
        "已写为JSON文件，因为3.6只能读取JSON\n\n注意：3.6不支持事件音频（audio，1个事件），已忽略",
        "成功", 64},
       "已写为JSON文件，因为3.6只能读取JSON",
       "written as JSON, as 3.6 reads JSON only"},
      {"a .skel written as one",
       FromSkel(written, FileForm::Skel),
       RollbackTarget::Spine37,
       Language::Chinese,
       "written",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero36.json", "成功", 64},
       "回滚成功，请开启Spine测试是否可用",
       "rolled back; open it in Spine to test it"},
      {"a .skel asked for as JSON where it has a binary form",
       FromSkel(written, FileForm::Json),
       RollbackTarget::Spine37,
       Language::Chinese,
       "written",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero36.json", "成功", 64},
       "回滚成功，请开启Spine测试是否可用",
       "rolled back; open it in Spine to test it"},
      {"JSON to 3.6",
       written,
       RollbackTarget::Spine36,
       Language::Chinese,
       "written",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero36.json", "成功", 64},
       "回滚成功，请开启Spine测试是否可用",
       "rolled back; open it in Spine to test it"},
      {"a .skel already in the old form",
       FromSkel(Outcome(RollbackOutcome::AlreadyOlderForm, SpineVersion{3, 5}), FileForm::Json),
       RollbackTarget::Spine36,
       Language::Chinese,
       "already-old-form",
       {"该文件已是Spine 3.5格式，无需回滚", "提示", 64},
       "该文件已是Spine 3.5格式，无需回滚",
       "already in the 3.5-3.7 form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report =
        ReportResult(c.result, "/art/hero.skel", "/art/hero36.json", c.target, c.language);
    // The one row that writes nothing is the file already in an older form, which is a skip and
    // not a failure.
    EXPECT_EQ(report.status, c.result.Written() ? Status::Written : Status::Skipped);
    EXPECT_EQ(report.code, c.code);
    // Compared whole, so the order of the parts is fixed: success text, path, reason for JSON, a
    // blank line, and then the warning lines.
    EXPECT_EQ(report.box, c.box);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.gloss, c.gloss);
  }
}

// An output of an earlier run never turns a run that wrote nothing into a
// success: only the outcome counts, whatever else the result holds.
TEST(ReportResult, OnlyThisRunsOutputCountsAsWritten) {
  // The input was not found, yet other fields are filled in. The status has to come out as failed
  // all the same.
  RollbackResult stale = Outcome(RollbackOutcome::InputMissing);
  stale.bytesRead = 0;
  stale.ticket = 7;
  EXPECT_EQ(ReportResult(stale, "a.json", "a37.json", RollbackTarget::Spine37).status,
            Status::Failed);
  RollbackResult parsedNot = Outcome(RollbackOutcome::NotParsed);
  // Bytes were read, but they were no JSON: having read the input does not make the run a success
  // either.
  parsedNot.bytesRead = 100;
  EXPECT_EQ(ReportResult(parsedNot, "a.json", "a37.json", RollbackTarget::Spine37).status,
            Status::Failed);
}

// The lines name the target asked for, whichever stage lost the data.
TEST(WarningLines, OneLinePerKindFoundInBothLanguages) {
  using enum RollbackTarget;
  struct Case {
    const char* name;
    RollbackTarget target;
    // Each field counts how often one kind of loss occurred. Zero, the default, gives no line; any
    // other count gives one line that holds the number.
    RollbackWarnings warnings;
    std::vector<std::string> chinese;
    std::vector<std::string> english;
  };
  // The lines follow a fixed order of kinds, not the order or size of the counts. In English the
  // unit follows the number: "(1 place)" and "(2 places)"; kinds named in the line itself have the
  // bare number, "(3)". In the row with every kind for 3.5, 17 counts give 16 lines: with stretch
  // gone altogether, the line about uniform stretch is dropped and the one about IK stretch stands
  // for both.
  const Case cases[] = {
      {"none", Spine37, {}, {}, {}},
      {"every 3.8 kind",
       Spine37,
       {.skinBones = 3, .skinConstraints = 2, .skinLists = 1, .ikSoftness = 2},
       {"注意：3.7不支持皮肤骨骼（3个），这些骨骼将始终生效",
        "注意：3.7不支持皮肤约束（2个），这些约束将始终生效",
        "注意：3.7不支持皮肤中的骨骼和约束列表（1个皮肤），已忽略",
        "注意：3.7不支持IK柔和度（softness，2处），已忽略"},
       {"3.7 has no skin bones (3): they will always be active",
        "3.7 has no skin constraints (2): they will always be active",
        "3.7 has no bone or constraint lists in skins (1 skin): ignored",
        "3.7 has no IK softness (2 places): ignored"}},
      {"skin lists and one softness only",
       Spine37,
       {.skinLists = 4, .ikSoftness = 1},
       {"注意：3.7不支持皮肤中的骨骼和约束列表（4个皮肤），已忽略",
        "注意：3.7不支持IK柔和度（softness，1处），已忽略"},
       {"3.7 has no bone or constraint lists in skins (4 skins): ignored",
        "3.7 has no IK softness (1 place): ignored"}},
      {"skin constraints only",
       Spine37,
       {.skinConstraints = 12},
       {"注意：3.7不支持皮肤约束（12个），这些约束将始终生效"},
       {"3.7 has no skin constraints (12): they will always be active"}},
      // The 4.x kinds come first, each with its unit where it has one.
      {"4.x kinds for 3.8",
       Spine38,
       {.xyMixes = 1,
        .physics = 2,
        .inheritTimelines = 3,
        .proportionalSpacing = 1,
        .uniformStretch = 2},
       {"注意：3.8不支持X和Y分开的约束混合（1处），已统一使用X的混合值",
        "注意：3.8不支持物理约束（2个），已删除，其次级运动将丢失",
        "注意：3.8不支持骨骼继承方式的动画（3条），骨骼将始终使用其设置中的继承方式",
        "注意：3.8不支持按骨骼长度比例的路径间距（1个路径约束），已改为百分比间距",
        "注意：3.8不支持双骨骼IK的等比拉伸（2个IK约束），拉伸时骨骼不会等比缩放"},
       {"3.8 has no separate x and y constraint mixes (1 place): the x mix is used for both",
        "3.8 has no physics constraints (2): dropped, their secondary motion is lost",
        "3.8 has no inherit timelines (3 timelines): the bones keep their setup inheritance",
        "3.8 has no proportional path spacing (1 path constraint): percent spacing is used, which "
        "differs for bones of different lengths",
        "3.8 has no uniform stretch for two-bone IK (2 IK constraints): the bones stretch without "
        "scaling uniformly"}},
      // A 4.x file rolled back to 3.7 is told what 3.7 lacks, not 3.8.
      {"4.x kinds and one 3.8 kind for 3.7",
       Spine37,
       {.xyMixes = 1,
        .physics = 2,
        .inheritTimelines = 3,
        .proportionalSpacing = 1,
        .uniformStretch = 2,
        .ikSoftness = 1},
       {"注意：3.7不支持X和Y分开的约束混合（1处），已统一使用X的混合值",
        "注意：3.7不支持物理约束（2个），已删除，其次级运动将丢失",
        "注意：3.7不支持骨骼继承方式的动画（3条），骨骼将始终使用其设置中的继承方式",
        "注意：3.7不支持按骨骼长度比例的路径间距（1个路径约束），已改为百分比间距",
        "注意：3.7不支持双骨骼IK的等比拉伸（2个IK约束），拉伸时骨骼不会等比缩放",
        "注意：3.7不支持IK柔和度（softness，1处），已忽略"},
       {"3.7 has no separate x and y constraint mixes (1 place): the x mix is used for both",
        "3.7 has no physics constraints (2): dropped, their secondary motion is lost",
        "3.7 has no inherit timelines (3 timelines): the bones keep their setup inheritance",
        "3.7 has no proportional path spacing (1 path constraint): percent spacing is used, which "
        "differs for bones of different lengths",
        "3.7 has no uniform stretch for two-bone IK (2 IK constraints): the bones stretch without "
        "scaling uniformly",
        "3.7 has no IK softness (1 place): ignored"}},
      {"3.6 kinds for 3.6",
       Spine36,
       {.ikStretch = 3, .eventAudio = 1, .pathSolver = 2},
       {"注意：3.6不支持IK的压缩和拉伸（compress、stretch、uniform，3处），已忽略",
        "注意：3.6不支持事件音频（audio，1个事件），已忽略",
        "注意：3.6计算路径约束的方式不同（2个路径约束），姿势可能有差异"},
       {"3.6 has no IK compress or stretch (3 places): ignored, the bones keep their length",
        "3.6 has no event audio (1 event): ignored",
        "3.6 computes these path constraints otherwise (2 path constraints): percent spacing "
        "under chainScale and the tangent at the path's start, so the pose can differ"}},
      // Every kind a 4.x file can lose, rolled back to 3.5. Its two-bone
      // uniform stretch is said once: 3.5 drops stretch altogether.
      {"every kind for 3.5",
       Spine35,
       {.xyMixes = 2,
        .physics = 1,
        .inheritTimelines = 1,
        .proportionalSpacing = 2,
        .uniformStretch = 1,
        .skinBones = 1,
        .skinConstraints = 1,
        .skinLists = 2,
        .ikSoftness = 1,
        .ikStretch = 2,
        .eventAudio = 2,
        .pathSolver = 1,
        .twoColorTimelines = 2,
        .darkSlots = 1,
        .clippingAttachments = 2,
        .pointAttachments = 1,
        .transformModes = 2},
       {"注意：3.5不支持X和Y分开的约束混合（2处），已统一使用X的混合值",
        "注意：3.5不支持物理约束（1个），已删除，其次级运动将丢失",
        "注意：3.5不支持骨骼继承方式的动画（1条），骨骼将始终使用其设置中的继承方式",
        "注意：3.5不支持按骨骼长度比例的路径间距（2个路径约束），已改为百分比间距",
        "注意：3.5不支持皮肤骨骼（1个），这些骨骼将始终生效",
        "注意：3.5不支持皮肤约束（1个），这些约束将始终生效",
        "注意：3.5不支持皮肤中的骨骼和约束列表（2个皮肤），已忽略",
        "注意：3.5不支持IK柔和度（softness，1处），已忽略",
        "注意：3.5不支持IK的压缩和拉伸（compress、stretch、uniform，2处），已忽略",
        "注意：3.5不支持事件音频（audio，2个事件），已忽略",
        "注意：3.5计算路径约束的方式不同（1个路径约束），姿势可能有差异",
        "注意：3.5不支持双色着色（twoColor，2条时间轴），已改为颜色时间轴，暗色将丢失",
        "注意：3.5不支持插槽的暗色（dark，1个插槽），已删除",
        "注意：3.5不支持裁剪附件（clipping，2个），已删除，不再裁剪",
        "注意：3.5不支持点附件（point，1个），已删除",
        "注意：3.5不支持局部或相对的变换约束（local、relative，2个），将按世界绝对约束计算，"
        "姿势会有差异"},
       {"3.5 has no separate x and y constraint mixes (2 places): the x mix is used for both",
        "3.5 has no physics constraints (1): dropped, their secondary motion is lost",
        "3.5 has no inherit timelines (1 timeline): the bones keep their setup inheritance",
        "3.5 has no proportional path spacing (2 path constraints): percent spacing is used, "
        "which differs for bones of different lengths",
        "3.5 has no skin bones (1): they will always be active",
        "3.5 has no skin constraints (1): they will always be active",
        "3.5 has no bone or constraint lists in skins (2 skins): ignored",
        "3.5 has no IK softness (1 place): ignored",
        "3.5 has no IK compress or stretch (2 places): ignored, the bones keep their length",
        "3.5 has no event audio (2 events): ignored",
        "3.5 computes these path constraints otherwise (1 path constraint): percent spacing "
        "under chainScale and the tangent at the path's start, so the pose can differ",
        "3.5 has no two-colour tint timelines (2 timelines): made colour timelines, the dark "
        "colour is lost",
        "3.5 has no dark slot colour (1 slot): removed",
        "3.5 has no clipping attachments (2 attachments): removed with their deform keys, keys "
        "showing them show nothing, nothing is clipped",
        "3.5 has no point attachments (1 attachment): removed, keys showing them show nothing",
        "3.5 has no local or relative transform constraints (2 transform constraints): applied "
        "as absolute world ones, so the pose differs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarningLines(c.warnings, c.target), c.chinese);
    EXPECT_EQ(WarningLinesEnglish(c.warnings, c.target), c.english);
    // The same warnings go through a full report, which has to carry the lines of both languages
    // whatever the language of its box.
    const Report report = ReportResult(Outcome(RollbackOutcome::Written, {}, c.warnings), "a.json",
                                       "a37.json", c.target);
    EXPECT_EQ(report.warnings, c.chinese);
    EXPECT_EQ(report.warningsEnglish, c.english);
    // The message stays the plain success text; the box adds the lines.
    EXPECT_EQ(report.message, "回滚成功，请开启Spine测试是否可用");
    // The expected box is built up from the message to show its layout: the path on the second
    // line, and, if there are warnings, an empty line and then one line each. The first warning
    // thus follows two newlines; without warnings the box ends at the path and has no trailing
    // newline.
    std::string box = report.message + "\n已写入：a37.json";
    if (!c.chinese.empty()) box += "\n";
    for (const std::string& line : c.chinese) box += "\n" + line;
    EXPECT_EQ(report.box.text, box);
  }
}

// A two-bone chain's uniform stretch, and its bend with a child y while it
// stretches, are lost on the way to 3.8; on the way to 3.6 or 3.5 its stretch
// goes altogether, and only that is said.
TEST(WarningLines, StretchLostAltogetherIsSaidOnce) {
  // The same three losses are given for every target: the uniform stretch, the stretch itself, and
  // the named loss about the child bone's offset. What is printed then depends on the target
  // alone.
  const RollbackWarnings warnings{.uniformStretch = 1,
                                  .ikStretch = 1,
                                  .named = {{.kind = NamedLoss::Kind::IkStretchOffset,
                                             .names = {"k", "b"},
                                             .inSetupPose = true,
                                             .amount = 0.25}}};
  // Each of these helpers returns the Chinese and the English line for one loss with the target's
  // name put in, so that the table below can state which losses are spoken of and leave the
  // wording out.
  const auto uniform = [](const std::string& target) {
    return std::pair{
        "注意：" + target + "不支持双骨骼IK的等比拉伸（1个IK约束），拉伸时骨骼不会等比缩放",
        target +
            " has no uniform stretch for two-bone IK (1 IK constraint): the "
            "bones stretch without scaling uniformly"};
  };
  const auto stretch = [](const std::string& target) {
    return std::pair{
        "注意：" + target + "不支持IK的压缩和拉伸（compress、stretch、uniform，1处），已忽略",
        target +
            " has no IK compress or stretch (1 place): ignored, the bones keep "
            "their length"};
  };
  // The offset 0.25 and the names "k" and "b" come from the loss above. No animation is listed
  // there and the setup pose is set, so the place named at the end is the setup pose alone.
  const auto offset = [](const std::string& target) {
    return std::pair{"注意：" + target +
                         "计算拉伸的双骨骼IK“k”的方式不同（子骨骼“b”的Y偏移为0.25），"
                         "姿势会有差异：设置姿势",
                     target +
                         " bends two-bone IK \"k\" otherwise while it stretches, as its child "
                         "bone \"b\" has a y offset of 0.25: the setup pose"};
  };
  const struct {
    RollbackTarget target;
    // In the order the lines have to come: counted kinds first, the named loss last. For 3.6 and
    // 3.5 one line is left of three, as without any stretch neither its uniformity nor the bend
    // under it has a meaning.
    std::vector<std::pair<std::string, std::string>> lines;  // Chinese, English
  } cases[] = {
      // The 3.8 and 3.7 stages count no IK stretch of their own; given one,
      // every line stands.
      {RollbackTarget::Spine38, {uniform("3.8"), stretch("3.8"), offset("3.8")}},
      {RollbackTarget::Spine37, {uniform("3.7"), stretch("3.7"), offset("3.7")}},
      {RollbackTarget::Spine36, {stretch("3.6")}},
      {RollbackTarget::Spine35, {stretch("3.5")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(OutputSuffix(c.target)));
    std::vector<std::string> chinese, english;
    // Splits the pairs into one list for each language, since the two functions under test return
    // one language each.
    for (const auto& [zh, en] : c.lines) {
      chinese.push_back(zh);
      english.push_back(en);
    }
    EXPECT_EQ(WarningLines(warnings, c.target), chinese);
    EXPECT_EQ(WarningLinesEnglish(warnings, c.target), english);
  }
}

// The losses that name what they touch: one line each, after the counted
// ones, in the order the engine found them.
TEST(WarningLines, NamedLossesNameWhatTheyTouch) {
  using Kind = NamedLoss::Kind;
  // Longer than the five names a line gives, to test the cut. English names a1 to a5 and counts
  // the rest, "and 2 more"; Chinese gives the total, 7.
  const std::vector<std::string> seven = {"a1", "a2", "a3", "a4", "a5", "a6", "a7"};
  // Exactly at the limit: all five are named and nothing is counted. Together with 40 unlisted
  // animations, the ones the loss holds no names for, English says "and 40 more" and Chinese says
  // 45, that is 5 + 40.
  const std::vector<std::string> five = {"a1", "a2", "a3", "a4", "a5"};
  struct Case {
    const char* name;
    RollbackTarget target;
    // Which fields matter depends on the kind. An order or a cycle uses the names; a stretch
    // offset prints `amount` in full, so 1.0 / 3 becomes 0.3333333333333333 and 2 stays 2. For a
    // shorter animation `amount` is the old length and `shorter` the new one, both to four
    // decimals with trailing zeros cut: 14.0 / 3 gives 4.6667 and 1.20000001 gives 1.2. A new
    // length of 0 is called empty.
    NamedLoss loss;
    std::string chinese;
    std::string english;
  };
  const Case cases[] = {
      {"order: names with a space and in Chinese, setup pose and animations",
       RollbackTarget::Spine38,
       {.kind = Kind::ConstraintOrder,
        .names = {"ik leg", "转换"},
        .animations = {"walk", "run"},
        .inSetupPose = true},
       "注意：3.8会丢失约束“ik leg”在约束“转换”的骨骼之下的效果，已将“转换”排在“ik leg”之前；"
       "“转换”的混合值不为0时姿势会有差异：设置姿势和动画walk、run",
       "3.8 would lose constraint \"ik leg\" on the bones below constraint \"转换\": \"转换\" now "
       "comes first, which poses otherwise where its mixes are not 0: the setup pose and "
       "animations walk, run"},
      {"order: animations only",
       RollbackTarget::Spine37,
       {.kind = Kind::ConstraintOrder, .names = {"t1", "t2"}, .animations = {"jump", "idle 2"}},
       "注意：3.7会丢失约束“t1”在约束“t2”的骨骼之下的效果，已将“t2”排在“t1”之前；"
       "“t2”的混合值不为0时姿势会有差异：动画jump、idle 2",
       "3.7 would lose constraint \"t1\" on the bones below constraint \"t2\": \"t2\" now comes "
       "first, which poses otherwise where its mixes are not 0: animations jump, idle 2"},
      {"order: setup pose only",
       RollbackTarget::Spine35,
       {.kind = Kind::ConstraintOrder, .names = {"t1", "t2"}, .inSetupPose = true},
       "注意：3.5会丢失约束“t1”在约束“t2”的骨骼之下的效果，已将“t2”排在“t1”之前；"
       "“t2”的混合值不为0时姿势会有差异：设置姿势",
       "3.5 would lose constraint \"t1\" on the bones below constraint \"t2\": \"t2\" now comes "
       "first, which poses otherwise where its mixes are not 0: the setup pose"},
      {"cycle of three, a name in braces printed as it is",
       RollbackTarget::Spine37,
       {.kind = Kind::ConstraintCycle,
        .names = {"a", "b c", "{丙}"},
        .animations = {"walk"},
        .inSetupPose = true},
       "注意：3.7无法为约束“a”、“b c”和“{丙}”排出不丢失效果的顺序，已保持原顺序，姿势会有差异",
       "3.7 cannot order constraints \"a\", \"b c\" and \"{丙}\" so that none loses its result on "
       "the bones below another: they keep their order, so the pose differs"},
      {"cycle of two",
       RollbackTarget::Spine36,
       {.kind = Kind::ConstraintCycle, .names = {"a", "b"}, .inSetupPose = true},
       "注意：3.6无法为约束“a”和“b”排出不丢失效果的顺序，已保持原顺序，姿势会有差异",
       "3.6 cannot order constraints \"a\" and \"b\" so that none loses its result on the bones "
       "below another: they keep their order, so the pose differs"},
      {"stretch offset: more than five animations",
       RollbackTarget::Spine38,
       {.kind = Kind::IkStretchOffset,
        .names = {"leg ik", "小腿"},
        .animations = seven,
        .amount = -0.32},
       "注意：3.8计算拉伸的双骨骼IK“leg ik”的方式不同（子骨骼“小腿”的Y偏移为-0.32），姿势会有差异："
       "动画a1、a2、a3、a4、a5等7个动画",
       "3.8 bends two-bone IK \"leg ik\" otherwise while it stretches, as its child bone \"小腿\" "
       "has a y offset of -0.32: animations a1, a2, a3, a4, a5 and 2 more"},
      {"order: animations beyond those the engine names, counted",
       RollbackTarget::Spine38,
       {.kind = Kind::ConstraintOrder,
        .names = {"t1", "t2"},
        .animations = five,
        .unlistedAnimations = 40},
       "注意：3.8会丢失约束“t1”在约束“t2”的骨骼之下的效果，已将“t2”排在“t1”之前；"
       "“t2”的混合值不为0时姿势会有差异：动画a1、a2、a3、a4、a5等45个动画",
       "3.8 would lose constraint \"t1\" on the bones below constraint \"t2\": \"t2\" now comes "
       "first, which poses otherwise where its mixes are not 0: animations a1, a2, a3, a4, a5 "
       "and 40 more"},
      {"stretch offset: the setup pose and five animations, a long offset",
       RollbackTarget::Spine37,
       {.kind = Kind::IkStretchOffset,
        .names = {"k", "b"},
        .animations = five,
        .inSetupPose = true,
        .amount = 1.0 / 3},
       "注意：3.7计算拉伸的双骨骼IK“k”的方式不同（子骨骼“b”的Y偏移为0.3333333333333333），"
       "姿势会有差异：设置姿势和动画a1、a2、a3、a4、a5",
       "3.7 bends two-bone IK \"k\" otherwise while it stretches, as its child bone \"b\" has a y "
       "offset of 0.3333333333333333: the setup pose and animations a1, a2, a3, a4, a5"},
      {"stretch offset: the setup pose and one animation",
       RollbackTarget::Spine38,
       {.kind = Kind::IkStretchOffset,
        .names = {"k", "b"},
        .animations = {"walk"},
        .inSetupPose = true,
        .amount = 2},
       "注意：3.8计算拉伸的双骨骼IK“k”的方式不同（子骨骼“b”的Y偏移为2），姿势会有差异：设置姿势和动画walk",
       "3.8 bends two-bone IK \"k\" otherwise while it stretches, as its child bone \"b\" has a y "
       "offset of 2: the setup pose and animation walk"},
      {"stretch offset: the setup pose and more than five",
       RollbackTarget::Spine37,
       {.kind = Kind::IkStretchOffset,
        .names = {"k", "b"},
        .animations = seven,
        .inSetupPose = true,
        .amount = 0.5},
       "注意：3.7计算拉伸的双骨骼IK“k”的方式不同（子骨骼“b”的Y偏移为0.5），姿势会有差异：设置姿势和"
       "动画a1、a2、a3、a4、a5等7个动画",
       "3.7 bends two-bone IK \"k\" otherwise while it stretches, as its child bone \"b\" has a y "
       "offset of 0.5: the setup pose and animations a1, a2, a3, a4, a5 and 2 more"},
      // A name from the file may hold any character: a control character
      // could end the line and start a forged one, or drive the terminal.
      {"names with control characters, written as escapes",
       RollbackTarget::Spine38,
       {.kind = Kind::ConstraintOrder,
        .names = {"low\nx.json: warning: 3.8 fake", "top\x1b[31m"},
        .animations = {"an\tim\r", std::string("a\0\x7f", 3)}},
       "注意：3.8会丢失约束“low\\nx.json: warning: 3.8 fake”在约束“top\\u001b[31m”的骨骼之下的效果，"
       "已将“top\\u001b[31m”排在“low\\nx.json: warning: 3.8 fake”之前；"
       "“top\\u001b[31m”的混合值不为0时姿势会有差异：动画an\\tim\\r、a\\u0000\\u007f",
       "3.8 would lose constraint \"low\\nx.json: warning: 3.8 fake\" on the bones below "
       "constraint \"top\\u001b[31m\": \"top\\u001b[31m\" now comes first, which poses otherwise "
       "where its mixes are not 0: animations an\\tim\\r, a\\u0000\\u007f"},
      {"shorter: durations to four decimals",
       RollbackTarget::Spine38,
       {.kind = Kind::ShorterAnimation,
        .names = {"走 路"},
        .amount = 14.0 / 3,
        .shorter = 4.4333333333},
       "注意：3.8中动画“走 路”的时长由4.6667秒变为4.4333秒：其最后的关键帧已删除，且没有可保留时长的"
       "时间轴",
       "3.8 animation \"走 路\" is now 4.4333 s long, not 4.6667 s: its last keys were dropped and "
       "no timeline is left to hold its length"},
      {"shorter: trailing zeros cut",
       RollbackTarget::Spine37,
       {.kind = Kind::ShorterAnimation, .names = {"run"}, .amount = 3, .shorter = 1.20000001},
       "注意：3.7中动画“run”的时长由3秒变为1.2秒：其最后的关键帧已删除，且没有可保留时长的时间轴",
       "3.7 animation \"run\" is now 1.2 s long, not 3 s: its last keys were dropped and no "
       "timeline is left to hold its length"},
      {"shorter: left empty",
       RollbackTarget::Spine38,
       {.kind = Kind::ShorterAnimation, .names = {"physics only"}, .amount = 2.5, .shorter = 0},
       "注意：3.8中动画“physics only”的时长由2.5秒变为空动画：其最后的关键帧已删除，且没有可保留"
       "时长的时间轴",
       "3.8 animation \"physics only\" is now empty, not 2.5 s long: its last keys were dropped "
       "and no timeline is left to hold its length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the one loss and no counts, so the result has to be exactly one line, without an empty
    // line or a general one before it.
    const RollbackWarnings warnings{.named = {c.loss}};
    EXPECT_EQ(WarningLines(warnings, c.target), std::vector<std::string>{c.chinese});
    EXPECT_EQ(WarningLinesEnglish(warnings, c.target), std::vector<std::string>{c.english});
  }

  // After the counted lines, in the order found (not that of the kinds),
  // and in the box and --json lines of the report.
  RollbackWarnings warnings{.physics = 1};
  // Counted from the end, this is the first of the three rows about shorter animations. It and row
  // 0 are both for 3.8, so their texts can be reused as they stand. Rows added at the end of the
  // table, or before row 0, shift what these two lines pick.
  const Case& shorter = cases[std::size(cases) - 3];
  const Case& order = cases[0];
  warnings.named = {shorter.loss, order.loss};
  const std::vector<std::string> english = {
      "3.8 has no physics constraints (1): dropped, their secondary motion is lost",
      shorter.english, order.english};
  EXPECT_EQ(WarningLinesEnglish(warnings, RollbackTarget::Spine38), english);
  // English is asked for and decides the box alone: the checks below expect the report's Chinese
  // list to be filled as well, with the same lines in the same order.
  const Report report = ReportResult(Outcome(RollbackOutcome::Written, {}, warnings), "a.json",
                                     "a38.json", RollbackTarget::Spine38, Language::English);
  EXPECT_EQ(report.warningsEnglish, english);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{"注意：3.8不支持物理约束（1个），已删除，其次级运动将丢失",
                                      shorter.chinese, order.chinese}));
  EXPECT_EQ(report.box.text, "Rolled back; open it in Spine to test it\nWritten to: a38.json\n\n" +
                                 english[0] + "\n" + english[1] + "\n" + english[2]);
}

// Warnings belong to a written file only.
TEST(WarningLines, NotShownWhenNothingWasWritten) {
  // The result has counts although nothing was written. The report has to go by the outcome and
  // leave them out, both from its list and from the box, as a loss in a file that does not exist
  // would mislead.
  const Report report = ReportResult(
      Outcome(RollbackOutcome::NotParsed, {}, RollbackWarnings{.physics = 1, .skinBones = 1}),
      "a.json", "a37.json", RollbackTarget::Spine37);
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_EQ(report.box.text, "回滚失败，解析JSON文件错误，请确认是否包含中文");
}

// Makes an error that holds another one inside it, and returns it as a pointer, which keeps both
// alive after the function has ended. An empty inner text is allowed and is used to test the
// fallback to the outer one.
std::exception_ptr NestedError(const char* outer, const char* inner) {
  try {
    try {
      throw EJSONException(inner);
    } catch (...) {
      // Has to be called inside the handler: it attaches the exception being handled at that
      // moment, which is the inner one. Outside a handler there would be nothing to attach.
      std::throw_with_nested(std::runtime_error(outer));
    }
  } catch (...) {
    return std::current_exception();
  }
  // Not reached, as the block above always throws and its handler returns; it gives the function a
  // value on every path.
  return nullptr;
}

TEST(ReportError, MapsEachKindToACodeAndGloss) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* code;
    std::string message;
    // The text in the window: the message with a full stop added where WithFullStop puts one. Kept
    // apart from the message, which stays without it.
    std::string boxText;
    std::string gloss;
  };
  const std::string open = messages::CannotOpenFile("/anim/hero.json", "No such file or directory");
  const std::string create = messages::CannotCreateFile("/ro/hero37.json", "Permission denied");
  const std::string notFound = messages::ValueNotFound("name");
  // The type decides the code and the beginning of the gloss, the text decides the message. With
  // nested errors the two come from different places: the inner one is an EJSONException, which
  // alone would be "invalid-skeleton", but the code follows the outer runtime_error and is
  // "unexpected-error", while the message is the inner "inner". A thrown 42 has no text, so fixed
  // words are used. The place of a bad byte is added to the gloss just when the error has one.
  const Case cases[] = {
      {"open", std::make_exception_ptr(EFOpenError(open)), "io-error", open, open + ".",
       "cannot open input"},
      {"create", std::make_exception_ptr(EFCreateError(create)), "io-error", create, create + ".",
       "cannot create output"},
      {"write", std::make_exception_ptr(EWriteError(messages::kWriteError)), "io-error",
       messages::kWriteError, std::string(messages::kWriteError) + ".", "write failed"},
      {"encoding", std::make_exception_ptr(EEncodingError(messages::kEncoding)), "encoding-error",
       messages::kEncoding, std::string(messages::kEncoding) + ".", "not UTF-8"},
      {"encoding, with the place of the first bad byte",
       std::make_exception_ptr(EEncodingError(messages::kEncoding, 1234, 7)), "encoding-error",
       messages::kEncoding, std::string(messages::kEncoding) + ".",
       "not UTF-8: the first bad byte is at offset 1234, line 7"},
      {"cast", std::make_exception_ptr(EInvalidCast(messages::kInvalidCast)), "invalid-skeleton",
       messages::kInvalidCast, std::string(messages::kInvalidCast) + ".",
       std::string("not a skeleton: ") + messages::kInvalidCast},
      {"lookup", std::make_exception_ptr(EJSONException(notFound)), "invalid-skeleton", notFound,
       notFound + ".", "not a skeleton: " + notFound},
      {"convert", std::make_exception_ptr(EConvertError(messages::NotValidFloat("x"))),
       "invalid-skeleton", messages::NotValidFloat("x"), messages::NotValidFloat("x") + ".",
       "not a skeleton: " + messages::NotValidFloat("x")},
      {"overflow", std::make_exception_ptr(EOverflow(messages::kOverflow)), "invalid-skeleton",
       messages::kOverflow, std::string(messages::kOverflow) + ".",
       std::string("not a skeleton: ") + messages::kOverflow},
      {"invalid op", std::make_exception_ptr(EInvalidOp(messages::kInvalidOp)), "invalid-skeleton",
       messages::kInvalidOp, std::string(messages::kInvalidOp) + ".",
       std::string("not a skeleton: ") + messages::kInvalidOp},
      {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), "out-of-memory", "Out of memory",
       "Out of memory.", "out of memory"},
      {"other std::exception", std::make_exception_ptr(std::logic_error("broken")),
       "unexpected-error", "broken", "broken.", "unexpected error: broken"},
      {"not a std::exception", std::make_exception_ptr(42), "unexpected-error", "Unknown exception",
       "Unknown exception.", "unknown exception"},
      // The innermost message, unless it is empty.
      {"nested", NestedError("outer", "inner"), "unexpected-error", "inner", "inner.",
       "unexpected error: inner"},
      {"nested, empty innermost", NestedError("outer", ""), "unexpected-error", "outer", "outer.",
       "unexpected error: outer"},
      // The full stop only after a character whose code is above '.'.
      {"ends in a full stop", std::make_exception_ptr(EWriteError("disk full.")), "io-error",
       "disk full.", "disk full.", "write failed"},
      {"ends in a bracket", std::make_exception_ptr(EWriteError("disk full (sda)")), "io-error",
       "disk full (sda)", "disk full (sda)", "write failed"},
      {"ends in Chinese", std::make_exception_ptr(EWriteError("写入失败")), "io-error", "写入失败",
       "写入失败.", "write failed"},
      {"empty message", std::make_exception_ptr(EWriteError("")), "io-error", "", "",
       "write failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report = ReportError(c.error, "Morvane");
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.message, c.message);
    // For these errors the caption is the module name that was passed in, unlike the outcomes with
    // a caption of their own.
    EXPECT_EQ(report.box, (Box{c.boxText, "Morvane", 16}));
    EXPECT_EQ(report.gloss, c.gloss);
    // The function that gives the message alone has to agree with the report, nested and foreign
    // errors included.
    EXPECT_EQ(ErrorMessage(c.error), c.message);
  }
}

// An output another program saved after it was examined fails its input as
// a file that stood there would have: the same report, in both languages.
TEST(ReportError, AnOutputTakenMeanwhileIsReportedAsOneThatExists) {
  // The text of the error is one about creating a file. It must not turn up in the report: the
  // comparisons below demand the texts for an output that exists, which are made from the path and
  // the link the error carries.
  const std::string message =
      messages::CannotCreateFile("/art/hero37.json", "Another program made the file meanwhile");
  // Both languages with and without a link, four combinations in all.
  for (const Language language : {Language::Chinese, Language::English}) {
    for (const std::optional<std::string>& link :
         {std::optional<std::string>(), std::optional<std::string>("precious.json")}) {
      SCOPED_TRACE(link.value_or("no link"));
      RollbackResult result = Outcome(RollbackOutcome::OutputExists);
      result.outputLink = link;
      // The expected report is made by the ordinary way for the same situation, so this test has
      // no wording of its own and keeps the two ways equal if the texts change.
      const Report expected = ReportResult(result, "/art/hero.json", "/art/hero37.json",
                                           RollbackTarget::Spine37, language);
      const Report report =
          ReportError(std::make_exception_ptr(EOutputTaken(message, "/art/hero37.json", link)),
                      "Morvane", language);
      EXPECT_EQ(report.code, "output-exists");
      // The outcome tells a link from a file, though both have the code "output-exists": programs
      // see one code, the texts differ.
      EXPECT_EQ(report.outcome,
                link ? command::Outcome::OutputIsLink : command::Outcome::OutputExists);
      EXPECT_EQ(report.message, expected.message);
      EXPECT_EQ(report.gloss, expected.gloss);
      EXPECT_EQ(report.box, expected.box);
    }
  }
}

// What passes a limit of the rollback (a rotation cut into too many keys,
// too many sequence frames, too large an output) has a row of its own, the
// refusal's message in it, in both languages.
TEST(ReportError, LimitsHaveARowOfTheirOwn) {
  const std::string message =
      "animations/r/bones/a/rotate/0: the rotation to the next key would be cut into more than "
      "1000 keys (the limit)";
  const std::exception_ptr error = std::make_exception_ptr(ELimitError(message));
  const Report chinese = ReportError(error, "Morvane");
  EXPECT_EQ(chinese.status, Status::Failed);
  EXPECT_EQ(chinese.code, "beyond-limit");
  // The error's message is put in whole, in English even within the Chinese text, because it names
  // the place in the file and the limit that was passed.
  EXPECT_EQ(chinese.message, "回滚失败，文件超出了回滚的限制：" + message);
  // The caption is that of a failed rollback and not the module name given in the call, and no
  // full stop is added: with a row of its own the error is reported like an outcome.
  EXPECT_EQ(chinese.box, (Box{chinese.message, "失败", kMbOk | kMbIconError}));
  EXPECT_EQ(chinese.gloss, "beyond a limit of the rollback: " + message);
  const Report english = ReportError(error, "Morvane", Language::English);
  EXPECT_EQ(english.code, "beyond-limit");
  EXPECT_EQ(english.box,
            (Box{"Beyond a limit of the rollback: " + message, "Failed", kMbOk | kMbIconError}));
}

// A key's curve the older runtimes cannot read: a row of its own, in both
// languages, naming the key.
TEST(ReportError, ACurveTheOlderRuntimesCannotReadNamesItsKey) {
  // The error is made from the key's path alone; the sentence around it comes from the outcome's
  // row.
  const std::exception_ptr error =
      std::make_exception_ptr(ECurveError("animations/run/bones/arm/rotate/1"));
  const Report chinese = ReportError(error, "Morvane");
  EXPECT_EQ(chinese.status, Status::Failed);
  EXPECT_EQ(chinese.code, "unreadable-curve");
  EXPECT_EQ(
      chinese.message,
      "回滚失败，关键帧animations/run/bones/arm/rotate/1的曲线不是四个数字，3.7运行时无法读取");
  EXPECT_EQ(chinese.box.text, chinese.message);
  EXPECT_EQ(chinese.box.caption, "失败");
  EXPECT_EQ(chinese.gloss,
            "the curve of the key animations/run/bones/arm/rotate/1 is no array of four numbers, "
            "which the 3.7 runtime cannot read");
  const Report english = ReportError(error, "Morvane", Language::English);
  EXPECT_EQ(english.code, "unreadable-curve");
  // The English box is not compared word for word. It has to name the key, and the check after
  // this one makes sure that no Chinese wording slipped in.
  EXPECT_NE(english.box.text.find("animations/run/bones/arm/rotate/1"), std::string::npos)
      << english.box.text;
  EXPECT_EQ(english.box.text.find("回滚"), std::string::npos) << english.box.text;
}

// A binary skeleton its runtime would not read: a row of its own, naming
// the byte and what is wrong there.
TEST(ReportError, ABadBinarySkeletonNamesItsByte) {
  // The two parts, the byte and the reason, are passed separately and are put into the Chinese
  // sentence one by one, while the gloss has them as "byte 1234: " and the reason.
  const std::exception_ptr error =
      std::make_exception_ptr(EBinaryError(1234, "a string runs past the file's end"));
  const Report chinese = ReportError(error, "Morvane");
  EXPECT_EQ(chinese.status, Status::Failed);
  EXPECT_EQ(chinese.code, "unreadable-binary");
  EXPECT_EQ(chinese.message,
            "回滚失败，二进制骨骼文件第1234字节有误：a string runs past the file's end");
  EXPECT_EQ(chinese.box.text, chinese.message);
  EXPECT_EQ(chinese.gloss, "Binary skeleton, byte 1234: a string runs past the file's end");
  const Report english = ReportError(error, "Morvane", Language::English);
  EXPECT_EQ(english.code, "unreadable-binary");
  // For this error the English box and the gloss are the same text, so one is compared with the
  // other.
  EXPECT_EQ(english.box.text, chinese.gloss);
}

TEST(WithFullStop, AppendsAfterCodesAboveTheFullStop) {
  // The last byte is compared with the full stop's code, 46. '/' is 47 and gets one, '-' is 45 and
  // does not, and neither do ',', '!' and ')'. For "é" the last UTF-8 byte is 0xA9, or 169, so the
  // bytes have to be compared as unsigned: as a negative char it would fall below 46. An empty
  // message stays empty, and one that ends in a newline is left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},     {"a", "a."}, {"a.", "a."}, {"a/", "a/."}, {"a-", "a-"},  {"a,", "a,"},
      {"a!", "a!"}, {"9", "9."}, {"a)", "a)"}, {"é", "é."},   {"中", "中."}, {"a\n", "a\n"},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(WithFullStop(message), expected);
  }
}

TEST(ReportRefusal, BatchRefusalsNameTheOtherPath) {
  struct Case {
    command::Outcome outcome;
    const char* code;
    // The other path concerned, or an empty text when there is none. Where an outcome takes it, it
    // is added after a colon in both the box and the gloss; when it is empty the colon goes too,
    // as the two rows for OurOutput show.
    const char* detail;
    Status status;
    Box box;
    const char* gloss;
  };
  // The row with "/ignored" shows an outcome whose text has no place for a detail: it is dropped
  // without an error. OurOutput and AlreadyRolledBack have the same Chinese sentence but separate
  // codes and glosses, so a program can tell them apart where the box does not.
  const Case cases[] = {
      {command::Outcome::OutputIsInput,
       "output-is-input",
       "/anim/hero37.json",
       Status::Failed,
       {"回滚失败，输出文件会覆盖本次要回滚的另一个文件：/anim/hero37.json", "失败", 16},
       "output would overwrite an input of this run: /anim/hero37.json"},
      {command::Outcome::OutputClash,
       "output-clash",
       "/anim/b/hero.json",
       Status::Failed,
       {"回滚失败，本次有两个文件会写入同一个输出文件：/anim/b/hero.json", "失败", 16},
       "two inputs of this run would write the same output: /anim/b/hero.json"},
      {command::Outcome::OurOutput,
       "our-output",
       "",
       Status::Skipped,
       {"该文件是之前回滚写出的文件，无需回滚", "提示", 64},
       "written by an earlier rollback"},
      {command::Outcome::OurOutput,
       "our-output",
       "/anim/hero.json",
       Status::Skipped,
       {"该文件是之前回滚写出的文件，无需回滚：/anim/hero.json", "提示", 64},
       "written by an earlier rollback: /anim/hero.json"},
      {command::Outcome::AlreadyRolledBack,
       "already-rolled-back",
       "/ignored",
       Status::Skipped,
       {"该文件是之前回滚写出的文件，无需回滚", "提示", 64},
       "already a rollback output"},
      {command::Outcome::NotFound,
       "not-found",
       "",
       Status::Failed,
       {"回滚失败，原因未知", "失败", 16},
       "input not found"},
      {command::Outcome::EmptyPath,
       "empty-path",
       "",
       Status::Failed,
       {"请先选择需要回滚的文件", "提示", 16},
       "choose a file first"},
      {command::Outcome::NotJson,
       "not-json",
       "",
       Status::Failed,
       {"目前只支持JSON、skel和atlas文件回滚", "提示", 16},
       "only .json, .skel and .atlas files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.text);
    const Report report = ReportRefusal(c.outcome, c.detail);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.box, c.box);
    // The whole text, detail included: these boxes have one line, and the path belongs to the
    // sentence.
    EXPECT_EQ(report.message, c.box.text);
    EXPECT_EQ(report.gloss, c.gloss);
  }
  // Outcomes that need more than a detail, such as the result of a run or an error, have reports
  // of their own. Asking for them here is a mistake in the calling code, so it throws and does not
  // make up a box with gaps in it.
  for (command::Outcome outcome : {command::Outcome::Written, command::Outcome::ParseError,
                                   command::Outcome::OutputExists, command::Outcome::CannotOpen})
    EXPECT_THROW(ReportRefusal(outcome), std::invalid_argument);
}

}  // namespace
}  // namespace morvane::command

namespace morvane::command {
namespace {

// The codes are a contract with pipelines: each spelt as documented, and a
// box's icon says what its status says.
TEST(OutcomeTable, StableCodesAndIconsThatMatchTheStatus) {
  // Compared as a whole with the codes in the table, so the test fails for a code that was added,
  // dropped or respelt. A new outcome with a new code therefore has to be entered here as well.
  const std::set<std::string> documented = {"written",
                                            "written-as-json",
                                            "already-old-form",
                                            "our-output",
                                            "already-rolled-back",
                                            "empty-path",
                                            "not-json",
                                            "not-found",
                                            "parse-error",
                                            "unsupported-version",
                                            "output-is-input",
                                            "output-clash",
                                            "output-exists",
                                            "skeleton-failed",
                                            "encoding-error",
                                            "invalid-skeleton",
                                            "beyond-limit",
                                            "unreadable-curve",
                                            "unreadable-binary",
                                            "invalid-atlas",
                                            "io-error",
                                            "out-of-memory",
                                            "unexpected-error"};
  // A set, since several rows may share one code: an output that is a file and one that is a link
  // are both "output-exists", and errors in opening, creating and writing are all "io-error".
  std::set<std::string> codes;
  for (const OutcomeRow& row : OutcomeTable()) {
    SCOPED_TRACE(row.code);
    codes.insert(row.code);
    // Written and skipped both have the information icon; the error icon is for failures alone.
    EXPECT_EQ(row.icon, row.status == Status::Failed ? kMbIconError : kMbIconInformation);
    EXPECT_NE(std::string(row.english), "");
    // Only the errors the top-level box shows go without a caption and a text of their own.
    EXPECT_EQ(row.caption == nullptr, row.chinese == nullptr);
  }
  EXPECT_EQ(codes, documented);
}

TEST(Fill, ReplacesTheNamedFactsOnly) {
  // The text is gone through once, and what was put in is not searched again: the "{x}" inside the
  // path stays, although it looks like a placeholder. This matters because paths and names come
  // from the user. A placeholder with no value, {other}, stays visible and is not replaced by
  // nothing.
  EXPECT_EQ(Fill("Spine {version}: {path} {other}", {{"version", "3.6"}, {"path", "a/{x}.json"}}),
            "Spine 3.6: a/{x}.json {other}");
  // A brace that is not closed is plain text, even at the very end, where there is nothing more to
  // read.
  EXPECT_EQ(Fill("{", {{"a", "b"}}), "{");
  // Each occurrence is replaced, not just the first, also when two stand side by side; the value
  // may be longer in bytes than the placeholder was in characters.
  EXPECT_EQ(Fill("{a}{a}", {{"a", "中"}}), "中中");
}

}  // namespace
}  // namespace morvane::command

namespace morvane::command {
namespace {

TEST(WindowPalette, StyleSheetsNameTheSharedColours) {
  // The style sheets write a colour as its name between two @ marks, and WithPalette puts the
  // value there. In "@window@@accent@" the second mark closes the first name and the third opens
  // the next, so both are replaced. In "@ @@ @text" there is no name in the palette between any
  // two marks, so nothing changes; text close around a name, as in "a@text@b", is kept.
  const struct {
    const char* sheet;
    const char* expected;
  } cases[] = {
      {"QWidget { color: @text@; }", "QWidget { color: #1f2d36; }"},
      {"@window@@accent@", "#dde3e7#1a9e9a"},
      {"@on-accent@", "#ffffff"},
      // Names the palette does not have, and lone marks, stay as they are.
      {"@nothing@ @ @@ @text", "@nothing@ @ @@ @text"},
      {"a@text@b", "a#1f2d36b"},
  };
  for (const auto& c : cases) EXPECT_EQ(design::WithPalette(c.sheet), c.expected) << c.sheet;
  // Every colour has a name of its own.
  for (const design::Colour& a : design::palette::kAll)
    for (const design::Colour& b : design::palette::kAll)
      if (&a != &b) {
        // Compares the characters and not the addresses, as the names are C strings. Comparing the
        // addresses of the entries beforehand keeps a colour from being held against itself. With
        // two equal names a style sheet could not say which of the two colours it means.
        EXPECT_STRNE(a.name, b.name);
      }
}

}  // namespace
}  // namespace morvane::command
