// A stand-in for the rollback command library, for building the window's
// tests before that library is there. Only what the window calls.
#include <stdexcept>

#include "morvane/command/rollback_command.h"

namespace morvane::command {

namespace {
// Strips spaces and control characters, all bytes up to 32. The unsigned casts keep UTF-8 bytes
// from 128 up from counting as negative and being cut off. The result points into the caller's
// text and must not outlive it.
std::string_view Trim(std::string_view t) {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 32) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.remove_suffix(1);
  return t;
}
}  // namespace

// Either refusal and its code are set, or input and output are; callers test refusal first.
Check CheckField(std::string_view fieldText) {
  Check check;
  const std::string_view input = Trim(fieldText);
  if (input.empty()) {
    check.refusal = Box{texts::kChooseFileFirst, "提示", kMbIconError};
    check.refusalCode = "empty-path";
    return check;
  }
  const std::size_t dot = input.rfind('.');
  const std::size_t sep = input.find_last_of("\\:/");
  // A dot counts only after the last separator, so C:\a.b\file has no extension and is refused.
  std::string ext = dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot)
                        ? std::string() : std::string(input.substr(dot));
  std::string upper = ext;
  for (char& c : upper) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (upper != ".JSON") {
    check.refusal = Box{texts::kOnlyJsonFiles, "提示", kMbIconError};
    check.refusalCode = "not-json";
    return check;
  }
  check.input = std::string(input);
  // The extension keeps its case and the stem is trimmed: C:\maps\hero .JSON gives
  // C:\maps\hero37.JSON.
  check.output = std::string(Trim(input.substr(0, input.find(ext)))) + "37" + ext;
  return check;
}

Report ReportResult(const RollbackResult& result) {
  Report report;
  if (result.Written()) {
    report.status = Status::Written;
    report.box = Box{texts::kRollbackSucceeded, "成功", kMbIconInformation};
  } else {
    report.box = Box{result.errorMsg.empty() ? texts::kRollbackFailedUnknown : result.errorMsg, "失败",
                     kMbIconError};
  }
  return report;
}

Report ReportError(const std::exception_ptr& error, std::string_view title) {
  std::string message;
  // Rethrowing is the way to get at the exception's type and text; the pointer must hold an
  // exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  // Adds a full stop after a letter or a UTF-8 byte, but not after a full stop or an exclamation
  // mark, whose codes aren't above it.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  Report report;
  report.box = Box{message, std::string(title), kMbIconError};
  return report;
}

void RunCommand(View& view) {
  const Check check = CheckField(view.PathText());
  if (check.refusal) {
    view.ShowMsgBox(*check.refusal);
    return;
  }
  for (Control c : kBusyOrder) view.SetEnabled(c, false);
  RollbackResult result;
  try {
    result = view.Run(check.input, check.output);
  } catch (...) {
    // The controls come back before the exception goes on to the caller; no box is shown here in
    // that case.
    for (Control c : kIdleOrder) view.SetEnabled(c, true);
    throw;
  }
  // Enabled again before the box, so the window isn't left disabled while the message is up.
  for (Control c : kIdleOrder) view.SetEnabled(c, true);
  view.ShowMsgBox(ReportResult(result).box);
}

}  // namespace morvane::command
