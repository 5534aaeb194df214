// Morvane rollback command: the start button's decisions and texts.
#include "morvane/command/rollback_command.h"

#include <cstddef>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "morvane/errors.h"
#include "morvane/output_name.h"

namespace morvane::command {

namespace {

std::string VersionText(const std::optional<SpineVersion>& version, const char* unknown) {
  if (!version) return unknown;
  return std::to_string(version->major) + "." + std::to_string(version->minor);
}

Box ErrorBox(std::string text, const char* caption) {
  return Box{std::move(text), caption, kMbOk | kMbIconError};
}

Box InfoBox(std::string text, const char* caption) {
  return Box{std::move(text), caption, kMbOk | kMbIconInformation};
}

Report Make(Status status, const char* code, Box box, std::string gloss) {
  Report report;
  report.status = status;
  report.code = code;
  report.message = box.text;
  report.box = std::move(box);
  report.gloss = std::move(gloss);
  return report;
}

std::string Count(std::size_t n) { return std::to_string(n); }

// "1 skin", "2 skins".
std::string Counted(std::size_t n, const char* one, const char* many) {
  return Count(n) + " " + (n == 1 ? one : many);
}

}  // namespace

namespace texts {

std::string AlreadyOlderForm(const std::optional<SpineVersion>& version) {
  return "该文件已是Spine " + VersionText(version, "3.5-3.7") + "格式，无需回滚";
}

std::string UnsupportedVersion(const std::optional<SpineVersion>& version) {
  return "回滚失败，该文件由Spine " + VersionText(version, "?") +
         "导出，目前只支持从3.8回滚到3.7-3.5";
}

}  // namespace texts

Check CheckField(std::string_view fieldText) {
  Check check;
  const std::string_view input = TrimControl(fieldText);
  if (input.empty()) {
    check.refusal = ErrorBox(texts::kChooseFileFirst, captions::kNotice);
    check.refusalCode = codes::kEmptyPath;
    return check;
  }
  std::optional<std::string> output = RollbackOutputPath(input);
  if (!output) {
    check.refusal = ErrorBox(texts::kOnlyJsonFiles, captions::kNotice);
    check.refusalCode = codes::kNotJson;
    return check;
  }
  check.input = input;
  check.output = std::move(*output);
  return check;
}

std::vector<std::string> WarningLines(const RollbackWarnings& warnings) {
  std::vector<std::string> lines;
  if (warnings.skinBones > 0)
    lines.push_back("注意：3.7不支持皮肤骨骼（" + Count(warnings.skinBones) +
                    "个），这些骨骼将始终生效");
  if (warnings.skinConstraints > 0)
    lines.push_back("注意：3.7不支持皮肤约束（" + Count(warnings.skinConstraints) +
                    "个），这些约束将始终生效");
  if (warnings.skinLists > 0)
    lines.push_back("注意：3.7不支持皮肤中的骨骼和约束列表（" + Count(warnings.skinLists) +
                    "个皮肤），已忽略");
  if (warnings.ikSoftness > 0)
    lines.push_back("注意：3.7不支持IK柔和度（softness，" + Count(warnings.ikSoftness) +
                    "处），已忽略");
  return lines;
}

std::vector<std::string> WarningLinesEnglish(const RollbackWarnings& warnings) {
  std::vector<std::string> lines;
  if (warnings.skinBones > 0)
    lines.push_back("3.7 has no skin bones (" + Count(warnings.skinBones) +
                    "): they will always be active");
  if (warnings.skinConstraints > 0)
    lines.push_back("3.7 has no skin constraints (" + Count(warnings.skinConstraints) +
                    "): they will always be active");
  if (warnings.skinLists > 0)
    lines.push_back("3.7 has no bone or constraint lists in skins (" +
                    Counted(warnings.skinLists, "skin", "skins") + "): ignored");
  if (warnings.ikSoftness > 0)
    lines.push_back("3.7 has no IK softness (" + Counted(warnings.ikSoftness, "place", "places") +
                    "): ignored");
  return lines;
}

namespace {

// "not JSON", with the parser's reason and place when it gave them.
Report OutputExistsReport(std::string_view output) {
  const std::string path(output);
  return Make(Status::Failed, codes::kOutputExists,
              ErrorBox(std::string(texts::kOutputExists) + "：" + path, captions::kFailure),
              "output exists and was not written by a rollback: " + path +
                  "; replace it with --force, or write elsewhere with -o or -d");
}

std::string NotJsonGloss(const std::optional<ParseError>& error) {
  if (!error) return "not JSON";
  return "not JSON: line " + std::to_string(error->line) + ", column " + std::to_string(error->column) + ": " +
         error->reason;
}

}  // namespace

Report ReportResult(const RollbackResult& result, std::string_view input, std::string_view output) {
  switch (result.outcome) {
    case RollbackOutcome::Written: {
      Report report = Make(Status::Written, codes::kWritten,
                           InfoBox(texts::kRollbackSucceeded, captions::kSuccess),
                           "rolled back; open it in Spine to test it");
      report.box.text.append("\n").append(texts::kWrittenTo).append(output);
      report.warnings = WarningLines(result.warnings);
      report.warningsEnglish = WarningLinesEnglish(result.warnings);
      if (!report.warnings.empty()) {
        report.box.text += "\n";
        for (const std::string& line : report.warnings) report.box.text += "\n" + line;
      }
      return report;
    }
    case RollbackOutcome::AlreadyOlderForm:
      return Make(Status::Skipped, codes::kAlreadyOldForm,
                  InfoBox(texts::AlreadyOlderForm(result.version), captions::kNotice),
                  "already in the 3.5-3.7 form");
    case RollbackOutcome::UnsupportedVersion:
      return Make(Status::Failed, codes::kUnsupportedVersion,
                  ErrorBox(texts::UnsupportedVersion(result.version), captions::kFailure),
                  "exported by Spine " + VersionText(result.version, "?") +
                      "; only 3.8 can be rolled back");
    case RollbackOutcome::NotParsed:
      // The engine's own word, when it gave one.
      return Make(Status::Failed, codes::kParseError,
                  ErrorBox(result.errorMsg.empty() ? texts::kRollbackFailedUnknown
                                                   : result.errorMsg,
                           captions::kFailure),
                  NotJsonGloss(result.parseError));
    case RollbackOutcome::AlreadyRolledBack:
      return ReportRefusal(codes::kAlreadyRolledBack);
    case RollbackOutcome::OutputExists:
      return OutputExistsReport(output);
    case RollbackOutcome::InputMissing:
      break;
  }
  Report report = ReportRefusal(codes::kNotFound);
  report.box.text.append("\n").append(texts::kFileNotFound).append(input);
  return report;
}

Box ReplaceQuestion(std::string_view output) {
  std::string text = texts::kOutputExistsQuestion;
  text.append("\n").append(output).append("\n").append(texts::kReplaceIt);
  return Box{std::move(text), captions::kNotice, kMbYesNo | kMbIconQuestion | kMbDefButton2};
}

namespace {

std::string OwnMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

std::exception_ptr NestedOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::nested_exception& nested) {
    return nested.nested_ptr();
  } catch (...) {
    return nullptr;
  }
}

struct Kind {
  const char* code;
  std::string gloss;
};

Kind KindOf(const std::exception_ptr& error, const std::string& message) {
  try {
    std::rethrow_exception(error);
  } catch (const EFOpenError&) {
    return {codes::kIoError, "cannot open input"};
  } catch (const EFCreateError&) {
    return {codes::kIoError, "cannot create output"};
  } catch (const EWriteError&) {
    return {codes::kIoError, "write failed"};
  } catch (const EEncodingError& e) {
    if (e.Line() == 0) return {codes::kEncodingError, "not UTF-8"};
    return {codes::kEncodingError, "not UTF-8: the first bad byte is at offset " +
                                       std::to_string(e.Offset()) + ", line " +
                                       std::to_string(e.Line())};
    // The kinds below say the data has not the shape of a skeleton; they
    // leave the try and are answered after it.
  } catch (const EInvalidCast&) {
  } catch (const EJSONException&) {
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {
  } catch (const EInvalidOp&) {
  } catch (const std::bad_alloc&) {
    return {codes::kOutOfMemory, "out of memory"};
  } catch (const EMorvaneError& e) {
    return {codes::kUnexpectedError, std::string(e.KindName()) + ": " + message};
  } catch (const std::exception&) {
    return {codes::kUnexpectedError, "unexpected error: " + message};
  } catch (...) {
    return {codes::kUnexpectedError, "unknown exception"};
  }
  // The file's data does not have the shape of a skeleton.
  return {codes::kInvalidSkeleton, "not a skeleton: " + message};
}

}  // namespace

std::string ErrorMessage(const std::exception_ptr& error) {
  std::string message = OwnMessage(error);
  std::exception_ptr innermost = error;
  while (std::exception_ptr inner = NestedOf(innermost)) innermost = inner;
  if (innermost != error) {
    std::string innerMessage = OwnMessage(innermost);
    if (!innerMessage.empty()) message = std::move(innerMessage);
  }
  return message;
}

std::string WithFullStop(std::string message) {
  // A character beyond ASCII ends in a byte of 0x80 or more in UTF-8, and
  // its code is above that of '.' too, so the last byte decides.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

Report ReportError(const std::exception_ptr& error, std::string_view title) {
  const std::string message = ErrorMessage(error);
  Kind kind = KindOf(error, message);
  Report report =
      Make(Status::Failed, kind.code, ErrorBox(WithFullStop(message), ""), std::move(kind.gloss));
  report.box.caption = title;
  report.message = message;
  return report;
}

Report ReportRefusal(std::string_view code, std::string_view detail) {
  const auto withDetail = [&](std::string text, const char* separator) {
    if (!detail.empty()) text.append(separator).append(detail);
    return text;
  };
  if (code == codes::kEmptyPath)
    return Make(Status::Failed, codes::kEmptyPath,
                ErrorBox(texts::kChooseFileFirst, captions::kNotice), "choose a file first");
  if (code == codes::kNotJson)
    return Make(Status::Failed, codes::kNotJson, ErrorBox(texts::kOnlyJsonFiles, captions::kNotice),
                "only .json files");
  if (code == codes::kOutputIsInput)
    return Make(Status::Failed, codes::kOutputIsInput,
                ErrorBox(withDetail(texts::kOutputIsInput, "："), captions::kFailure),
                withDetail("output would overwrite an input of this run", ": "));
  if (code == codes::kOutputClash)
    return Make(Status::Failed, codes::kOutputClash,
                ErrorBox(withDetail(texts::kOutputClash, "："), captions::kFailure),
                withDetail("two inputs of this run would write the same output", ": "));
  if (code == codes::kOurOutput)
    return Make(Status::Skipped, codes::kOurOutput,
                InfoBox(withDetail(texts::kOurOutput, "："), captions::kNotice),
                withDetail("written by an earlier rollback", ": "));
  if (code == codes::kAlreadyRolledBack)
    return Make(Status::Skipped, codes::kAlreadyRolledBack,
                InfoBox(texts::kOurOutput, captions::kNotice), "already a rollback output");
  if (code == codes::kNotFound)
    return Make(Status::Failed, codes::kNotFound,
                ErrorBox(texts::kRollbackFailedUnknown, captions::kFailure), "input not found");
  throw std::invalid_argument("no refusal is named " + std::string(code));
}

void RunCommand(View& view) {
  const Check check = CheckField(view.PathText());
  if (check.refusal) {
    view.ShowMsgBox(*check.refusal);
    return;
  }

  const auto run = [&](const RollbackOptions& options) {
    for (Control control : kBusyOrder) view.SetEnabled(control, false);
    const auto idle = [&] {
      for (Control control : kIdleOrder) view.SetEnabled(control, true);
    };
    RollbackResult result;
    try {
      result = view.Run(check.input, check.output, options);
    } catch (...) {
      idle();
      throw;
    }
    idle();
    return result;
  };
  RollbackResult result = run(RollbackOptions{});
  if (result.outcome == RollbackOutcome::OutputExists) {
    if (!view.Ask(ReplaceQuestion(check.output))) return;
    RollbackOptions replace;
    replace.replaceAnyOutput = true;
    result = run(replace);
  }
  view.ShowMsgBox(ReportResult(result, check.input, check.output).box);
}

}  // namespace morvane::command
