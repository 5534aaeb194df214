// Morvane rollback command: what the start button decides, and every text a
// user reads about a rollback, on the standard library only. The Qt window,
// the Windows window and morvane-cli show what it decides; none of them
// repeats a decision or spells a message of its own.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/command/language.h"
#include "morvane/command/outcomes.h"
// The windows see the engine's result types and error kinds through this
// header only.
#include "morvane/atlas.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"

namespace morvane::command {

// Texts the windows show beside the table's: the lines a box adds below
// its text, and the question before a file no rollback wrote is replaced.
namespace texts {
inline constexpr Text kWrittenTo{"已写入：", "Written to: "};
inline constexpr Text kFileNotFound{"找不到文件：", "File not found: "};
inline constexpr Text kOutputExistsQuestion{"输出文件已存在，且不是回滚写出的文件：",
                                            "The output exists and no rollback wrote it:"};
inline constexpr Text kReplaceIt{"是否替换该文件？", "Replace it?"};
// The same when the output is a link: the link is replaced by the output,
// the file it points to is left as it is ({target} stands for where it points).
inline constexpr Text kOutputLinkQuestion{"输出文件是一个链接，指向{target}：",
                                          "The output is a link to {target}:"};
inline constexpr Text kReplaceLink{"是否用输出文件替换该链接？它指向的文件不会改变。",
                                   "Replace the link with the output? The file it points to "
                                   "stays as it is."};
// A 4.x skeleton's atlas beside it, rolled back with it: the line naming the
// atlas written (the path follows).
inline constexpr Text kAtlasWrittenTo{"图集已写入：", "Atlas written to: "};
// A 4.x skeleton rolled back with no 4.x atlas beside it: the 3.x runtimes
// do not read a 4.x atlas, so its atlas must be rolled back too. The English
// box shows the gloss from a capital letter.
inline constexpr const char* kRollBackAtlasToo = "提示：请同时回滚该骨骼对应的atlas图集文件";
inline constexpr const char* kRollBackAtlasTooEnglish =
    "roll its .atlas file back too: the 3.x runtimes do not read a 4.x atlas";
}  // namespace texts

// A modal box owned by the main window: one OK button, or Yes and No for a
// question (kMbYesNo). Texts in UTF-8.
struct Box {
  std::string text;
  std::string caption;
  int flags = kMbOk;
  friend bool operator==(const Box&, const Box&) = default;
};

// The three controls the command disables while it runs.
enum class Control { Path, Start, Browse };

// One finished input: what the window shows, what morvane-cli prints.
struct Report {
  Outcome outcome = Outcome::UnknownException;
  Status status = Status::Failed;
  // The row's stable code.
  std::string code;
  // The window's box for it (caption, icon, text with any warning lines).
  Box box;
  // The window's message alone, without warning lines or the full stop of
  // the error box: what morvane-cli prints after "INPUT: " for a failure.
  std::string message;
  // A short English gloss of the message ("input not found").
  std::string gloss;
  // One line per kind of data the output cannot hold, Chinese, and the
  // same in English, index for index.
  std::vector<std::string> warnings;
  std::vector<std::string> warningsEnglish;
};

// What a click on the start button leads to, before anything runs.
struct Check {
  // A refusal (Outcome::EmptyPath or Outcome::NotJson): its box is shown and
  // nothing else changes.
  std::optional<Outcome> refusal;
  // Otherwise the trimmed input and the output beside it.
  std::string input;
  std::string output;
  // The input is an atlas (RunAtlasRollback), not a skeleton (RunRollback).
  bool atlas = false;
  // The form a skeleton's output is written in (SkeletonOutputForm), the
  // one its name was given in.
  FileForm form = FileForm::Json;
};

// The form a skeleton is written in: the input's (by its name), but JSON
// for a .skel rolled back to a target that has no binary form.
FileForm SkeletonOutputForm(std::string_view input, RollbackTarget target);

// Trims the field's text (characters of code 32 or less at both ends),
// refuses an empty path or an extension other than .json, .skel,
// .skel.bytes, .atlas or .atlas.txt (letter case aside), and derives the
// output: the target's suffix ("37" or "38") before the skeleton's ending
// (.json, .skel, .skel.bytes as spelt, or .json where a .skel becomes JSON)
// or before .atlas.
Check CheckField(std::string_view fieldText, RollbackTarget target = RollbackTarget::Spine37);

// The warning lines for what a rollback to target could not carry over,
// naming the target, Chinese ("注意：3.7不支持皮肤骨骼（3个），这些骨骼将始终生效")
// or English ("3.7 has no skin bones (3): they will always be active"); one
// line per kind counted that the target's table rows show, in the order of
// the table (the 4.x kinds first, then skin bones, skin constraints, skin
// lists, IK softness, ...), then one per named loss, in their order.
std::vector<std::string> WarningLines(const RollbackWarnings& warnings, RollbackTarget target);
std::vector<std::string> WarningLinesEnglish(const RollbackWarnings& warnings,
                                             RollbackTarget target);
// The same for an atlas: premultiplied alpha, page scale, pads, other entries.
std::vector<std::string> WarningLines(const AtlasWarnings& warnings);
std::vector<std::string> WarningLinesEnglish(const AtlasWarnings& warnings);

// Every report's box is in the language given; its message and gloss are
// the same in both. The English box shows the row's gloss from a capital
// letter, with the same lines below it, in English.
//
// The report of a run that returned. Only an output this run wrote counts
// as written; one an earlier run left at the same path counts for nothing.
// The box names the file written (below the success text) or the input
// that is gone (below the unknown-cause text); the warning lines name the
// target the run rolled back to. A .skel written as JSON (the result's
// forms say so) is reported as WrittenAsJson: the same success box, with
// that row's line below the file written, naming the target; its message
// and gloss are that line.
Report ReportResult(const RollbackResult& result, std::string_view input, std::string_view output,
                    RollbackTarget target, Language language = Language::Chinese);
// The same for an atlas's run: written (with the atlas's warning lines),
// already in the 3.x form, a file no rollback wrote at the output, or the
// input gone.
Report ReportAtlasResult(const AtlasResult& result, std::string_view input, std::string_view output,
                         Language language = Language::Chinese);

// The question before an existing output that no rollback wrote is
// replaced: Yes and No, No the default. With link (where a link at the
// output points), the question says it is a link, and that the link is
// what is replaced.
Box ReplaceQuestion(std::string_view output, Language language = Language::Chinese,
                    const std::optional<std::string>& link = std::nullopt);

// The message of an error as the user reads it: the innermost nested
// error's message unless that is empty, otherwise the error's own;
// "Out of memory" for std::bad_alloc, "Unknown exception" for what is no
// std::exception.
std::string ErrorMessage(const std::exception_ptr& error);
// The kind of an error as a person names it: the engine's kind name
// ("EFOpenError"), else the type's readable name, "unknown" for what is no
// std::exception.
std::string ErrorKindName(const std::exception_ptr& error);
// The error box's full-stop rule: "." is appended when the last character's
// code is above that of "." (so after letters, digits and any Chinese text,
// not after "." itself, "!" or ")").
std::string WithFullStop(std::string message);
// The report of a run that raised (the engine's errors, std::bad_alloc,
// anything else). An output another program saved meanwhile (EOutputTaken)
// is reported as ReportResult reports an output that exists. The box is the one the window's
// top-level handler shows: captioned with the window's title, the error icon, and ErrorMessage with
// the full-stop rule applied; message is ErrorMessage without it. An atlas
// the rollback cannot take (EAtlasError) has a row with a caption and text of
// its own instead: the message is that text with ErrorMessage in it, and the
// box shows it as it is.
Report ReportError(const std::exception_ptr& error, std::string_view title,
                   Language language = Language::Chinese);

// The report of an input that was never run: refused by CheckField
// (EmptyPath, NotJson), or by morvane-cli's batch plan (OutputIsInput,
// OutputClash, OurOutput, AlreadyRolledBack, NotFound), or an atlas it
// took along and did not write because its skeleton failed (SkeletonFailed,
// the skeleton as the detail). A detail (the other path involved) is added
// to the message and the gloss where the row takes one. Raises std::invalid_argument for an outcome
// that is no refusal.
Report ReportRefusal(Outcome outcome, std::string_view detail = {},
                     Language language = Language::Chinese);

// The order in which the controls are disabled before a run and enabled after.
inline constexpr Control kBusyOrder[3] = {Control::Path, Control::Start, Control::Browse};
inline constexpr Control kIdleOrder[3] = {Control::Path, Control::Browse, Control::Start};

// What a window offers the command.
class View {
 public:
  // The text of the path field, UTF-8.
  virtual std::string PathText() const = 0;
  // The target the user chose; read once a click, before anything runs.
  virtual RollbackTarget Target() const = 0;
  // The enabled state of one control (the path field's caption follows it,
  // and so does the target choice).
  virtual void SetEnabled(Control control, bool enabled) = 0;
  // Runs work, the command's call of the engine, and returns when it has
  // returned, raising what it raised. A window may keep itself painted
  // meanwhile: run it on another thread and pump its messages.
  virtual void RunInBackground(std::function<void()> work) = 0;
  virtual void ShowMsgBox(const Box& box) = 0;
  // A question box (Yes and No): true when the user answered Yes.
  virtual bool Ask(const Box& box) = 0;

 protected:
  ~View() = default;
};

// The engine's file rollback, as the command calls it.
RollbackResult RunRollback(const std::string& input, const std::string& output,
                           const RollbackOptions& options);
// The same for an atlas (Check::atlas): the 3.x atlas written to output.
AtlasResult RunAtlasRollback(const std::string& input, const std::string& output,
                             const RollbackOptions& options);

// The rollbacks a click calls, inside the work it hands to
// View::RunInBackground (so on the window's worker thread): the engine's
// unless a test stands in for them with outcomes of its own.
struct Engine {
  using Rollback = std::function<RollbackResult(const std::string& input, const std::string& output,
                                                const RollbackOptions& options)>;
  using AtlasRollback = std::function<AtlasResult(
      const std::string& input, const std::string& output, const RollbackOptions& options)>;
  Rollback rollback = RunRollback;
  AtlasRollback rollbackAtlas = RunAtlasRollback;
};

// One click of the start button, start to end: check, busy, run, idle, box.
// The field names a skeleton (.json, .skel, .skel.bytes) or an atlas
// (.atlas, .atlas.txt); the output takes the chosen target's suffix, and
// every run of the click has that target and the output form CheckField
// gave. A run that finds a file no rollback wrote at the output asks
// whether to replace it: No ends the command with nothing more; Yes runs
// again, now allowed to replace it.
// A 4.x skeleton written, its atlas (name.atlas beside name.json or
// name.skel, or else name.atlas.txt as Unity names it) is rolled back in
// the same click, with the same question before its output is replaced.
// The success box then names the atlas written and adds its warning lines,
// or, when none was written (there is none, or No), reminds the user to
// roll it back; an atlas already in the 3.x form needs nothing.
// What a run raises leaves the command after the controls are enabled
// again, with no box of the command's (the window's top-level handler shows
// it with ReportError); when the atlas's run raises, the skeleton's success
// box comes first. The command keeps no state between clicks. Its boxes are
// in the language given; its runs call engine.
void RunCommand(View& view, Language language = Language::Chinese, const Engine& engine = {});

// The box shown when the program cannot start, before any window: "Exception
// KIND in module MODULE." and the error's message with the full-stop rule,
// below it, captioned "Application Error" with the error icon.
Box FatalErrorBox(const std::exception_ptr& error, std::string_view module);

}  // namespace morvane::command
