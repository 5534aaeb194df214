// Morvane rollback command: what the start button decides, and every text a
// user reads about a rollback, on the standard library only. The Qt window,
// the Windows window and morvane-cli show what it decides; none of them
// repeats a decision or spells a message of its own.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/rollback.h"

namespace morvane::command {

// Message box flags, as MessageBoxW takes them: the buttons, an icon, and
// which button is the default.
inline constexpr int kMbOk = 0x00;
inline constexpr int kMbYesNo = 0x04;
inline constexpr int kMbIconError = 0x10;
inline constexpr int kMbIconQuestion = 0x20;
inline constexpr int kMbIconInformation = 0x40;
inline constexpr int kMbDefButton2 = 0x100;

// Captions of the command's boxes.
namespace captions {
inline constexpr const char* kNotice = "提示";
inline constexpr const char* kSuccess = "成功";
inline constexpr const char* kFailure = "失败";
}  // namespace captions

// The texts of the command's boxes. The engine spells the ones it shares
// with morvane-cli (morvane::texts); they are named here too, so that a
// window needs this header only.
namespace texts {
using morvane::texts::kChooseFileFirst;        // "请先选择需要回滚的文件"
using morvane::texts::kOnlyJsonFiles;          // "目前只支持JSON文件回滚"
using morvane::texts::kParseFailed;            // the engine's text for a file that is not JSON
using morvane::texts::kRollbackFailedUnknown;  // "回滚失败，原因未知"
using morvane::texts::kRollbackSucceeded;      // "回滚成功，请开启Spine测试是否可用"
// Refusals of morvane-cli's batch plan (the window runs one file at a time).
inline constexpr const char* kOutputIsInput = "回滚失败，输出文件会覆盖本次要回滚的另一个文件";
inline constexpr const char* kOutputClash = "回滚失败，本次有两个文件会写入同一个输出文件";
inline constexpr const char* kOurOutput = "该文件是之前回滚写出的文件，无需回滚";
// A line added below the success text, before the path written.
inline constexpr const char* kWrittenTo = "已写入：";
// A line added below the unknown-cause text for an input that is gone.
inline constexpr const char* kFileNotFound = "找不到文件：";
// An existing output that no rollback wrote: the failure, and the question.
inline constexpr const char* kOutputExists = "回滚失败，输出文件已存在，且不是回滚写出的文件";
inline constexpr const char* kOutputExistsQuestion = "输出文件已存在，且不是回滚写出的文件：";
inline constexpr const char* kReplaceIt = "是否替换该文件？";

// "该文件已是Spine 3.6格式，无需回滚"; without a stated version, "3.5-3.7".
std::string AlreadyOlderForm(const std::optional<SpineVersion>& version);
// "回滚失败，该文件由Spine 4.2导出，目前只支持从3.8回滚到3.7-3.5"; without a
// stated version, "?" stands for it.
std::string UnsupportedVersion(const std::optional<SpineVersion>& version);
}  // namespace texts

// Stable English words for how an input ended, for programs and logs.
namespace codes {
inline constexpr const char* kWritten = "written";
inline constexpr const char* kAlreadyOldForm = "already-old-form";
inline constexpr const char* kOurOutput = "our-output";
inline constexpr const char* kAlreadyRolledBack = "already-rolled-back";
inline constexpr const char* kOutputExists = "output-exists";
inline constexpr const char* kEmptyPath = "empty-path";
inline constexpr const char* kNotJson = "not-json";
inline constexpr const char* kNotFound = "not-found";
inline constexpr const char* kParseError = "parse-error";
inline constexpr const char* kUnsupportedVersion = "unsupported-version";
inline constexpr const char* kOutputIsInput = "output-is-input";
inline constexpr const char* kOutputClash = "output-clash";
inline constexpr const char* kEncodingError = "encoding-error";
inline constexpr const char* kInvalidSkeleton = "invalid-skeleton";
inline constexpr const char* kIoError = "io-error";
inline constexpr const char* kOutOfMemory = "out-of-memory";
// Anything else that escaped a run: a fault of the program, not of the file.
inline constexpr const char* kUnexpectedError = "unexpected-error";
}  // namespace codes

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

// How one input ended, for a person and for a program.
enum class Status { Written, Skipped, Failed };

// One finished input: what the window shows, what morvane-cli prints.
struct Report {
  Status status = Status::Failed;
  // One of codes::*.
  std::string code;
  // The window's box for it (caption, icon, text with any warning lines).
  Box box;
  // The window's message alone, without warning lines or the full stop of
  // the error box: what morvane-cli prints after "INPUT: " for a failure.
  std::string message;
  // A short English gloss of the message ("input not found").
  std::string gloss;
  // One line per kind of 3.8 data the output cannot hold, Chinese, and the
  // same in English, index for index.
  std::vector<std::string> warnings;
  std::vector<std::string> warningsEnglish;
};

// What a click on the start button leads to, before anything runs.
struct Check {
  // A refusal: this box is shown and nothing else changes.
  std::optional<Box> refusal;
  std::string refusalCode;  // codes::kEmptyPath or codes::kNotJson
  // Otherwise the trimmed input and the output beside it.
  std::string input;
  std::string output;
};

// Trims the field's text (characters of code 32 or less at both ends),
// refuses an empty path or an extension other than .json (letter case
// aside), and derives the output ("37" before the final extension).
Check CheckField(std::string_view fieldText);

// The warning lines for what a rollback could not carry over, Chinese
// ("注意：3.7不支持皮肤骨骼（3个），这些骨骼将始终生效") or English ("3.7 has no
// skin bones (3): they will always be active"); one line per kind found, in
// the order skin bones, skin constraints, skin lists, IK softness.
std::vector<std::string> WarningLines(const RollbackWarnings& warnings);
std::vector<std::string> WarningLinesEnglish(const RollbackWarnings& warnings);

// The report of a run that returned. Only an output this run wrote counts
// as written; one an earlier run left at the same path counts for nothing.
// The box names the file written (below the success text) or the input
// that is gone (below the unknown-cause text).
Report ReportResult(const RollbackResult& result, std::string_view input, std::string_view output);

// The question before an existing output that no rollback wrote is
// replaced: Yes and No, No the default.
Box ReplaceQuestion(std::string_view output);

// The message of an error as the user reads it: the innermost nested
// error's message unless that is empty, otherwise the error's own;
// "Out of memory" for std::bad_alloc, "Unknown exception" for what is no
// std::exception.
std::string ErrorMessage(const std::exception_ptr& error);
// The error box's full-stop rule: "." is appended when the last character's
// code is above that of "." (so after letters, digits and any Chinese text,
// not after "." itself, "!" or ")").
std::string WithFullStop(std::string message);
// The report of a run that raised (the engine's errors, std::bad_alloc,
// anything else). The box is the one the window's top-level handler shows:
// captioned with the window's title, the error icon, and ErrorMessage with
// the full-stop rule applied; message is ErrorMessage without it.
Report ReportError(const std::exception_ptr& error, std::string_view title);

// The report of an input that was never run: refused by CheckField
// (codes::kEmptyPath, codes::kNotJson), or by morvane-cli's batch plan
// (codes::kOutputIsInput, codes::kOutputClash, codes::kOurOutput,
// codes::kAlreadyRolledBack, codes::kNotFound). A detail
// (the other path involved) is added to the message and the gloss. Raises
// std::invalid_argument for any other code.
Report ReportRefusal(std::string_view code, std::string_view detail = {});

// The order in which the controls are disabled before a run and enabled after.
inline constexpr Control kBusyOrder[3] = {Control::Path, Control::Start, Control::Browse};
inline constexpr Control kIdleOrder[3] = {Control::Path, Control::Browse, Control::Start};

// What a window offers the command.
class View {
 public:
  // The text of the path field, UTF-8.
  virtual std::string PathText() const = 0;
  // The enabled state of one control (the path field's caption follows it).
  virtual void SetEnabled(Control control, bool enabled) = 0;
  // Runs the rollback. A window may keep itself painted meanwhile (run it
  // on another thread and pump its messages); it returns when the run has,
  // and raises what the run raised.
  virtual RollbackResult Run(const std::string& input, const std::string& output,
                             const RollbackOptions& options) = 0;
  virtual void ShowMsgBox(const Box& box) = 0;
  // A question box (Yes and No): true when the user answered Yes.
  virtual bool Ask(const Box& box) = 0;

 protected:
  ~View() = default;
};

// One click of the start button, start to end: check, busy, run, idle, box.
// A run that finds a file no rollback wrote at the output asks whether to
// replace it: No ends the command with nothing more; Yes runs again, now
// allowed to replace it. What the run raises leaves the command after the controls are enabled
// again, with no box of the command's (the window's top-level handler shows
// it with ReportError). The command keeps no state between clicks.
void RunCommand(View& view);

}  // namespace morvane::command
