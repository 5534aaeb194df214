// Temporary: the rollback command's report functions until the command
// library is merged into this branch. Removed then.
#include <new>

#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"

namespace morvane::command {

namespace {

// Turns the result of a check, a run or a raised error into the texts shown to the user. Each
// report function picks a code, a status and a message, and passes them to Make, which builds the
// whole Report and looks up the English gloss here by code. CheckField comes before a run and
// fills a Check instead. A code not listed, such as "invalid-skeleton", gets the last text.
const char* Gloss(std::string_view code) {
  if (code == "written") return "written";
  if (code == "already-old-form") return "already in the older form";
  if (code == "our-output") return "output of an earlier run";
  if (code == "empty-path") return "no file given";
  if (code == "not-json") return "not a .json file";
  if (code == "not-found") return "input not found";
  if (code == "parse-error") return "not JSON";
  if (code == "unsupported-version") return "unsupported Spine version";
  if (code == "output-is-input") return "the output would replace an input";
  if (code == "output-clash") return "another input has the same output";
  if (code == "encoding-error") return "not UTF-8";
  if (code == "io-error") return "cannot read or write a file";
  if (code == "out-of-memory") return "out of memory";
  return "not a skeleton the rollback can read";
}

// The gloss is looked up before code is moved into the report, and the box copies the message from
// its new place. Only Written gets the success caption and the information icon; Skipped and
// Failed share the other pair.
Report Make(Status status, std::string code, std::string message) {
  Report report;
  report.status = status;
  report.gloss = Gloss(code);
  report.code = std::move(code);
  report.message = std::move(message);
  report.box.text = report.message;
  report.box.caption = status == Status::Written ? "成功" : "失败";
  report.box.flags = kMbOk | (status == Status::Written ? kMbIconInformation : kMbIconError);
  return report;
}

}  // namespace

Check CheckField(std::string_view fieldText) {
  Check check;
  // The trimmed text is what later steps use as the input path, and a field of blanks alone counts
  // as empty.
  check.input = std::string(TrimControl(fieldText));
  if (check.input.empty()) {
    check.refusal = Box{texts::kChooseFileFirst, "提示", kMbOk | kMbIconError};
    check.refusalCode = "empty-path";
    return check;
  }
  // No value means the path is refused for its extension; output then stays empty, as it does for
  // an empty path.
  std::optional<std::string> output = RollbackOutputPath(check.input);
  if (!output) {
    check.refusal = Box{texts::kOnlyJsonFiles, "提示", kMbOk | kMbIconError};
    check.refusalCode = "not-json";
    return check;
  }
  check.output = *output;
  return check;
}

Report ReportResult(const RollbackResult& result) {
  switch (result.outcome) {
    case RollbackOutcome::Written:
      return Make(Status::Written, "written", texts::kRollbackSucceeded);
    case RollbackOutcome::NotParsed:
      return Make(Status::Failed, "parse-error", result.errorMsg);
    // The code doubles as the message here and for an unsupported version.
    case RollbackOutcome::AlreadyOlderForm:
      return Make(Status::Skipped, "already-old-form", "already-old-form");
    case RollbackOutcome::UnsupportedVersion:
      return Make(Status::Failed, "unsupported-version", "unsupported-version");
    // Leaves the switch for the not-found report below, which also takes any outcome value without
    // a case.
    case RollbackOutcome::InputMissing:
      break;
  }
  return Make(Status::Failed, "not-found", texts::kRollbackFailedUnknown);
}

// Rethrows the stored error so that the handlers can sort it by type. The pointer must not be
// null, since rethrowing a null one is undefined.
Report ReportError(const std::exception_ptr& error, std::string_view title) {
  Report report;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    report = Make(Status::Failed, "out-of-memory", "Out of memory");
  } catch (const EEncodingError& e) {
    report = Make(Status::Failed, "encoding-error", e.what());
  } catch (const EFOpenError& e) {
    report = Make(Status::Failed, "io-error", e.what());
  } catch (const EFCreateError& e) {
    report = Make(Status::Failed, "io-error", e.what());
  } catch (const EWriteError& e) {
    report = Make(Status::Failed, "io-error", e.what());
  } catch (const std::exception& e) {
    // Has to follow the handlers for narrower types, or it would take their errors first. Any
    // other standard exception is reported as an invalid skeleton with its own message.
    report = Make(Status::Failed, "invalid-skeleton", e.what());
  } catch (...) {
    report = Make(Status::Failed, "invalid-skeleton", texts::kRollbackFailedUnknown);
  }
  // Replaces the caption Make chose from the status.
  report.box.caption = std::string(title);
  return report;
}

Report ReportRefusal(std::string_view code, std::string_view detail) {
  if (code == "empty-path") return Make(Status::Failed, "empty-path", texts::kChooseFileFirst);
  if (code == "not-json") return Make(Status::Failed, "not-json", texts::kOnlyJsonFiles);
  // Other codes serve as their own message, with the detail after a colon: "output-clash" and
  // "b.json" give "output-clash: b.json". The two refusals above ignore the detail.
  std::string message(code);
  if (!detail.empty()) message += ": " + std::string(detail);
  // Only "our-output" counts as skipped, so it does not add to the failures.
  return Make(code == "our-output" ? Status::Skipped : Status::Failed, std::string(code), message);
}

}  // namespace morvane::command
