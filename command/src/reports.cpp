// Morvane rollback command: the reports of runs and refusals, each built
// from its row of the table of outcomes, and the boxes' texts around them
// (the file written, the input gone, a 4.x skeleton's atlas).
#include "morvane/command/rollback_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvane/command/target_names.h"
#include "morvane/route.h"
#include "report_parts.h"

namespace morvane::command {

using detail::Make;
using detail::OutputExists;
using detail::Short;

namespace {

std::string VersionText(const std::optional<SpineVersion>& version, const char* unknown) {
  if (!version) return unknown;
  return std::to_string(version->major) + "." + std::to_string(version->minor);
}

// An English text as a box shows it: from a capital letter.
std::string Sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() -= 'a' - 'A';
  return text;
}

// A row with its facts filled into both texts.
Report Filled(Outcome outcome, Language language, detail::Facts facts = {}) {
  const OutcomeRow& row = RowOf(outcome);
  Report report = Make(outcome, Fill(row.chinese, facts), Fill(row.english, facts), language);
  if (language == Language::English && row.englishBox != nullptr)
    report.box.text = Fill(row.englishBox, facts);
  return report;
}

// The warning lines of a report in the box's language.
const std::vector<std::string>& LinesIn(const Report& report, Language language) {
  return language == Language::English ? report.warningsEnglish : report.warnings;
}

// The success report: the file written below the text (and for a .skel
// written as JSON, why), then a blank line and the warning lines, if any.
Report WrittenReport(std::vector<std::string> lines, std::vector<std::string> linesEnglish,
                     std::string_view output, Language language,
                     const std::optional<RollbackTarget>& asJson = std::nullopt) {
  Report report = Filled(Outcome::Written, language);
  const std::string head = std::move(report.box.text);
  if (asJson) report = Filled(Outcome::WrittenAsJson, language, {{"target", RowOf(*asJson).name}});
  report.box.text = detail::WrittenHead(report, head, output, language);
  report.warnings = std::move(lines);
  report.warningsEnglish = std::move(linesEnglish);
  if (!report.warnings.empty()) {
    report.box.text += "\n";
    for (const std::string& line : LinesIn(report, language)) report.box.text += "\n" + line;
  }
  return report;
}

// The unknown-cause failure of an input that is gone, naming it.
Report InputGone(std::string_view input, Language language) {
  Report report = Filled(Outcome::NotFound, language);
  report.box.text.append("\n").append(texts::kFileNotFound.In(language)).append(input);
  return report;
}

Report NotParsed(const std::optional<ParseError>& error, Language language) {
  const OutcomeRow& row = RowOf(Outcome::ParseError);
  if (!error) return Make(Outcome::ParseError, row.chinese, Short(row.english), language);
  return Filled(Outcome::ParseError, language,
                {{"line", std::to_string(error->line)},
                 {"column", std::to_string(error->column)},
                 {"reason", error->reason}});
}

// The span of the form the 3.5 to 3.7 runtimes read, from the route table:
// "3.5-3.7".
constexpr std::string_view kObjectFormParts[] = {targets::OldestObjectForm().name, "-",
                                                 targets::NewestObjectForm().name};
constexpr const char* kObjectForm = targets::kJoinedText<kObjectFormParts>.data();

Report Versioned(Outcome outcome, const std::optional<SpineVersion>& version, Language language) {
  const std::string stated =
      VersionText(version, outcome == Outcome::AlreadyOldForm ? kObjectForm : "?");
  // A file of the newest target's version (3.8) is skipped only when that
  // target is asked for: it is in that target's form.
  const TargetRow& newest = targets::NewestTarget();
  const bool newestForm = version && version->major == newest.major &&
                          version->minor == newest.minor;
  return Filled(
      outcome, language,
      {{"version", stated}, {"form", newestForm ? newest.name : std::string_view(kObjectForm)}});
}

}  // namespace

namespace detail {

// A text whose facts are not known stops before its first colon: "not
// JSON" rather than "not JSON: line {line}, ...", and a Chinese text before
// its first "：".
std::string Short(const char* text) {
  const std::string_view whole(text);
  return std::string(whole.substr(0, std::min(whole.find(':'), whole.find("："))));
}

// The report of a row: its box (captioned by the row, or by title for the
// top-level error box; the message in Chinese, the gloss in English),
// message and gloss.
Report Make(Outcome outcome, std::string message, std::string gloss, Language language,
            std::string_view title) {
  const OutcomeRow& row = RowOf(outcome);
  Report report;
  report.outcome = outcome;
  report.status = row.status;
  report.code = row.code;
  report.message = std::move(message);
  report.gloss = std::move(gloss);
  report.box = Box{language == Language::English ? Sentence(report.gloss) : report.message,
                   row.caption != nullptr ? row.caption->In(language) : std::string(title),
                   kMbOk | row.icon};
  return report;
}

// The success text, the file written below it, and below that the line of
// a .skel written as JSON.
std::string WrittenHead(const Report& report, std::string_view head, std::string_view output,
                        Language language) {
  std::string text(head);
  text.append("\n").append(texts::kWrittenTo.In(language)).append(output);
  if (report.outcome == Outcome::WrittenAsJson)
    text.append("\n").append(language == Language::English ? Sentence(report.gloss)
                                                           : report.message);
  return text;
}

// A file no rollback wrote at the output, or a link there.
Report OutputExists(std::string_view output, const std::optional<std::string>& link,
                    Language language) {
  if (link) return Filled(Outcome::OutputIsLink, language, {{"path", output}, {"target", *link}});
  return Filled(Outcome::OutputExists, language, {{"path", output}});
}

// The success box of a 4.x skeleton, with what became of its atlas: the
// atlas written below the skeleton (and its warning lines after the
// skeleton's), or the reminder to roll it back.
Box PairedBox(const Report& skeleton, std::string_view output, const AtlasResult* atlas,
              std::string_view atlasOutput, Language language) {
  std::string text =
      WrittenHead(skeleton, Filled(Outcome::Written, language).box.text, output, language);
  text.append("\n");
  const bool english = language == Language::English;
  std::vector<std::string> warnings = LinesIn(skeleton, language);
  if (atlas != nullptr && atlas->Written()) {
    text.append(texts::kAtlasWrittenTo.In(language)).append(atlasOutput);
    const std::vector<std::string> atlasWarnings = english ? WarningLinesEnglish(atlas->warnings)
                                                           : WarningLines(atlas->warnings);
    warnings.insert(warnings.end(), atlasWarnings.begin(), atlasWarnings.end());
  } else {
    text.append(english ? Sentence(texts::kRollBackAtlasTooEnglish) : texts::kRollBackAtlasToo);
  }
  if (!warnings.empty()) text += "\n";
  for (const std::string& line : warnings) text += "\n" + line;
  return Box{std::move(text), skeleton.box.caption, skeleton.box.flags};
}

}  // namespace detail

Report ReportResult(const RollbackResult& result, std::string_view input, std::string_view output,
                    RollbackTarget target, Language language) {
  switch (result.outcome) {
    case RollbackOutcome::Written: {
      // Only where the target left no choice: a .skel asked for as JSON
      // (morvane-cli's --format json) is written as any output is.
      const bool asJson = result.inputForm == FileForm::Skel &&
                          result.outputForm == FileForm::Json && !HasBinaryForm(target);
      return WrittenReport(WarningLines(result.warnings, target),
                           WarningLinesEnglish(result.warnings, target), output, language,
                           asJson ? std::optional(target) : std::nullopt);
    }
    case RollbackOutcome::AlreadyOlderForm:
      return Versioned(Outcome::AlreadyOldForm, result.version, language);
    case RollbackOutcome::UnsupportedVersion:
      return Versioned(Outcome::UnsupportedVersion, result.version, language);
    case RollbackOutcome::NotParsed: return NotParsed(result.parseError, language);
    case RollbackOutcome::AlreadyRolledBack: return Filled(Outcome::AlreadyRolledBack, language);
    case RollbackOutcome::OutputExists: return OutputExists(output, result.outputLink, language);
    case RollbackOutcome::InputMissing: break;
  }
  return InputGone(input, language);
}

Report ReportAtlasResult(const AtlasResult& result, std::string_view input, std::string_view output,
                         Language language) {
  switch (result.outcome) {
    case RollbackOutcome::Written:
      return WrittenReport(WarningLines(result.warnings), WarningLinesEnglish(result.warnings),
                           output, language);
    case RollbackOutcome::AlreadyOlderForm: return Filled(Outcome::AtlasOldForm, language);
    case RollbackOutcome::AlreadyRolledBack: return Filled(Outcome::AlreadyRolledBack, language);
    case RollbackOutcome::OutputExists: return OutputExists(output, result.outputLink, language);
    // An atlas has no version and no JSON to parse: an engine that reported
    // these would be at fault, and a failure says so rather than a success.
    case RollbackOutcome::NotParsed:
    case RollbackOutcome::UnsupportedVersion: {
      const OutcomeRow& row = RowOf(Outcome::InvalidAtlas);
      return Make(Outcome::InvalidAtlas, Short(row.chinese), Short(row.english), language);
    }
    case RollbackOutcome::InputMissing: break;
  }
  return InputGone(input, language);
}

Report ReportRefusal(Outcome outcome, std::string_view detail, Language language) {
  switch (outcome) {
    case Outcome::EmptyPath:
    case Outcome::NotJson:
    case Outcome::NotFound:
    case Outcome::OutputIsInput:
    case Outcome::OutputClash:
    case Outcome::OurOutput:
    case Outcome::AlreadyRolledBack:
    case Outcome::SkeletonFailed: break;
    default: throw std::invalid_argument(std::string(RowOf(outcome).code) + " is no refusal");
  }
  Report report = Filled(outcome, language);
  if (RowOf(outcome).takesDetail && !detail.empty()) {
    report.message.append("：").append(detail);
    report.gloss.append(": ").append(detail);
    report.box.text = language == Language::English ? Sentence(report.gloss) : report.message;
  }
  return report;
}

}  // namespace morvane::command
