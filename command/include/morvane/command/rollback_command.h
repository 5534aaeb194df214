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

#include "morvane/rollback.h"

namespace morvane::command {

// Message box flags, as MessageBoxW takes them: one OK button and an icon.
inline constexpr int kMbOk = 0x00;
inline constexpr int kMbIconError = 0x10;
inline constexpr int kMbIconInformation = 0x40;

// A modal box with one OK button, owned by the main window. Texts in UTF-8.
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
  // A stable English word for the reason: "written", "already-old-form",
  // "our-output", "empty-path", "not-json", "not-found", "parse-error",
  // "unsupported-version", "output-is-input", "output-clash",
  // "encoding-error", "invalid-skeleton", "io-error", "out-of-memory".
  std::string code;
  // The window's box for it (caption, icon, text with any warning lines).
  Box box;
  // The window's message alone, without warning lines: what morvane-cli
  // prints after "INPUT: " for a failure.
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
  std::string refusalCode;  // "empty-path" or "not-json"
  // Otherwise the trimmed input and the output beside it.
  std::string input;
  std::string output;
};

// Trims the field's text (characters of code 32 or less at both ends),
// refuses an empty path or an extension other than .json (letter case
// aside), and derives the output ("37" before the extension).
Check CheckField(std::string_view fieldText);

// The report of a run that returned.
Report ReportResult(const RollbackResult& result);
// The report of a run that raised (the engine's errors, std::bad_alloc,
// anything else). The box is the one the window's top-level handler shows:
// captioned with the window's title, the message with a full stop added
// when its last character's code is above that of ".".
Report ReportError(const std::exception_ptr& error, std::string_view title);
// The report of an input that was never run: refused by CheckField, or by
// morvane-cli's batch plan ("output-is-input", "output-clash",
// "our-output").
Report ReportRefusal(std::string_view code, std::string_view detail = {});

// The order in which the controls are disabled before a run and enabled after.
inline constexpr Control kBusyOrder[3] = {Control::Path, Control::Start, Control::Browse};
inline constexpr Control kIdleOrder[3] = {Control::Path, Control::Browse, Control::Start};

// What a window offers the command.
class View {
 public:
  virtual std::string PathText() const = 0;
  virtual void SetEnabled(Control control, bool enabled) = 0;
  // Runs the rollback. A window may keep itself painted meanwhile (run it
  // on another thread and pump its messages); it returns when the run has.
  virtual RollbackResult Run(const std::string& input, const std::string& output) = 0;
  virtual void ShowMsgBox(const Box& box) = 0;

 protected:
  ~View() = default;
};

// One click of the start button, start to end: check, busy, run, idle, box.
// What the run raises leaves the command after the controls are enabled
// again (the window's top-level handler shows it with ReportError).
void RunCommand(View& view);

}  // namespace morvane::command
