// Morvane rollback command: the start button's decisions, and each report
// built from its row of the table of outcomes.
#include "morvane/command/rollback_command.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/route.h"

namespace morvane::command {

namespace {

using Facts = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string VersionText(const std::optional<SpineVersion>& version, const char* unknown) {
  if (!version) return unknown;
  return std::to_string(version->major) + "." + std::to_string(version->minor);
}

// A text whose facts are not known stops before its first colon: "not
// JSON" rather than "not JSON: line {line}, ...", and a Chinese text before
// its first "：".
std::string Short(const char* text) {
  const std::string_view whole(text);
  return std::string(whole.substr(0, std::min(whole.find(':'), whole.find("："))));
}

// An English text as a box shows it: from a capital letter.
std::string Sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.front() -= 'a' - 'A';
  return text;
}

// The report of a row: its box (captioned by the row, or by title for the
// top-level error box; the message in Chinese, the gloss in English),
// message and gloss.
Report Make(Outcome outcome, std::string message, std::string gloss, Language language,
            std::string_view title = {}) {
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

// A row with its facts filled into both texts.
Report Filled(Outcome outcome, Language language, Facts facts = {}) {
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

// "1 skin", "2 skins", or the count alone.
template <class Row>
std::string Counted(std::size_t n, const Row& row) {
  std::string text = std::to_string(n);
  if (row.unitOne != nullptr) text.append(" ").append(n == 1 ? row.unitOne : row.unitMany);
  return text;
}

// The version a target names in the lines: "3.7".
std::string TargetText(RollbackTarget target) { return std::string(RowOf(target).name); }

// One line per kind the warnings count, in the table's order. With a
// target, only the rows shown for it, naming it; an atlas's rows have none.
template <class Warnings, class Row>
std::vector<std::string> Lines(const Warnings& warnings, std::span<const Row> table, bool english,
                               std::optional<RollbackTarget> target = std::nullopt) {
  const std::string version = target ? TargetText(*target) : std::string();
  std::vector<std::string> lines;
  for (const Row& row : table) {
    const std::size_t n = warnings.*row.count;
    if (n == 0 || (target && (row.shownFor & TargetBit(*target)) == 0)) continue;
    lines.push_back(english ? Fill(row.english, {{"n", Counted(n, row)}, {"target", version}})
                            : Fill(row.chinese, {{"n", std::to_string(n)}, {"target", version}}));
  }
  return lines;
}

// The shortest text that reads back as the number: "-0.32".
std::string ShortestNumber(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A duration in seconds, to at most 4 decimals with trailing zeros cut:
// "4.6667", "2.5", "3".
std::string Seconds(double value) {
  char text[400];  // room for the largest double in full
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  if (error != std::errc()) return ShortestNumber(value);
  std::string out(text, end);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// A name from the file as a line shows it: its control characters written
// as \n, \t, \r or \u001b, so that a name cannot end the line and start one
// that reads as another warning, nor drive the terminal.
std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      text += ch;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
  }
  return text;
}

// Names quoted and joined: "\"a\", \"b\" and \"c\"", "“a”、“b”和“c”".
std::string QuotedNames(const std::vector<std::string>& names, bool english) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? (english ? " and " : "和") : (english ? ", " : "、");
    text.append(english ? "\"" : "“").append(Shown(names[i])).append(english ? "\"" : "”");
  }
  return text;
}

// Where a named loss shows: "the setup pose and animations walk, run" or
// "设置姿势和动画walk、run"; beyond five animations the first five and how
// many more ("and 2 more"; in Chinese how many in all, "等7个动画").
std::string Where(const NamedLoss& loss, bool english) {
  constexpr std::size_t kListed = 5;
  std::string text;
  if (loss.inSetupPose) text = english ? "the setup pose" : "设置姿势";
  const std::vector<std::string>& animations = loss.animations;
  if (animations.empty()) return text;
  if (!text.empty()) text += english ? " and " : "和";
  text += english
              ? (animations.size() + loss.unlistedAnimations == 1 ? "animation " : "animations ")
              : "动画";
  const std::size_t listed = std::min(animations.size(), kListed);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) text += english ? ", " : "、";
    text += Shown(animations[i]);
  }
  const std::size_t all = animations.size() + loss.unlistedAnimations;
  if (all > listed) {
    text += english ? " and " + std::to_string(all - listed) + " more"
                    : "等" + std::to_string(all) + "个动画";
  }
  return text;
}

// One line per named loss, in their order, after the counted ones.
void AppendNamedLines(std::vector<std::string>& lines, const std::vector<NamedLoss>& named,
                      RollbackTarget target, bool english) {
  const std::span<const NamedWarningRow> table = NamedWarningTable();
  const std::string version = TargetText(target);
  for (const NamedLoss& loss : named) {
    const auto kind = static_cast<std::size_t>(loss.kind);
    if (kind >= table.size() || (table[kind].shownFor & TargetBit(target)) == 0) continue;
    const NamedWarningRow& row = table[kind];
    const char* none = english ? row.englishNone : row.chineseNone;
    const char* text = loss.shorter == 0 && none != nullptr ? none
                       : english                            ? row.english
                                                            : row.chinese;
    const std::string first = loss.names.empty() ? std::string() : Shown(loss.names[0]);
    const std::string second = loss.names.size() < 2 ? std::string() : Shown(loss.names[1]);
    lines.push_back(
        Fill(text, {{"target", version},
                    {"first", first},
                    {"second", second},
                    {"names", QuotedNames(loss.names, english)},
                    {"where", Where(loss, english)},
                    {"amount", kind == static_cast<std::size_t>(NamedLoss::Kind::ShorterAnimation)
                                   ? Seconds(loss.amount)
                                   : ShortestNumber(loss.amount)},
                    {"shorter", Seconds(loss.shorter)}}));
  }
}

// The success report: the file written below the text, then a blank line
// and the warning lines, if any.
Report WrittenReport(std::vector<std::string> lines, std::vector<std::string> linesEnglish,
                     std::string_view output, Language language) {
  Report report = Filled(Outcome::Written, language);
  report.box.text.append("\n").append(texts::kWrittenTo.In(language)).append(output);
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

// A file no rollback wrote at the output, or a link there.
Report OutputExists(std::string_view output, const std::optional<std::string>& link,
                    Language language) {
  if (link) return Filled(Outcome::OutputIsLink, language, {{"path", output}, {"target", *link}});
  return Filled(Outcome::OutputExists, language, {{"path", output}});
}

Report Versioned(Outcome outcome, const std::optional<SpineVersion>& version, Language language) {
  const std::string stated =
      VersionText(version, outcome == Outcome::AlreadyOldForm ? "3.5-3.7" : "?");
  // A 3.8 file is skipped only when 3.8 is the target.
  const bool is38 = version && version->major == 3 && version->minor == 8;
  return Filled(outcome, language, {{"version", stated}, {"form", is38 ? "3.8" : "3.5-3.7"}});
}

}  // namespace

Check CheckField(std::string_view fieldText, RollbackTarget target) {
  Check check;
  const std::string_view input = TrimControl(fieldText);
  if (input.empty()) {
    check.refusal = Outcome::EmptyPath;
    return check;
  }
  const std::string_view suffix = OutputSuffix(target);
  std::optional<std::string> output = RollbackOutputPath(input, suffix);
  if (!output) {
    output = AtlasOutputPath(input, suffix);
    check.atlas = output.has_value();
  }
  if (!output) {
    check.refusal = Outcome::NotJson;
    return check;
  }
  check.input = input;
  check.output = std::move(*output);
  return check;
}

std::vector<std::string> WarningLines(const RollbackWarnings& warnings, RollbackTarget target) {
  std::vector<std::string> lines = Lines(warnings, WarningTable(), false, target);
  AppendNamedLines(lines, warnings.named, target, false);
  return lines;
}

std::vector<std::string> WarningLinesEnglish(const RollbackWarnings& warnings,
                                             RollbackTarget target) {
  std::vector<std::string> lines = Lines(warnings, WarningTable(), true, target);
  AppendNamedLines(lines, warnings.named, target, true);
  return lines;
}

std::vector<std::string> WarningLines(const AtlasWarnings& warnings) {
  return Lines(warnings, AtlasWarningTable(), false);
}

std::vector<std::string> WarningLinesEnglish(const AtlasWarnings& warnings) {
  return Lines(warnings, AtlasWarningTable(), true);
}

Report ReportResult(const RollbackResult& result, std::string_view input, std::string_view output,
                    RollbackTarget target, Language language) {
  switch (result.outcome) {
    case RollbackOutcome::Written:
      return WrittenReport(WarningLines(result.warnings, target),
                           WarningLinesEnglish(result.warnings, target), output, language);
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

Box ReplaceQuestion(std::string_view output, Language language,
                    const std::optional<std::string>& link) {
  std::string text = link ? Fill(texts::kOutputLinkQuestion.In(language), {{"target", *link}})
                          : texts::kOutputExistsQuestion.In(language);
  text.append("\n").append(output).append("\n");
  text.append((link ? texts::kReplaceLink : texts::kReplaceIt).In(language));
  return Box{std::move(text), RowOf(Outcome::EmptyPath).caption->In(language),
             kMbYesNo | kMbIconQuestion | kMbDefButton2};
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

// The row of an error, and its gloss with the error's facts.
std::pair<Outcome, std::string> ErrorRow(const std::exception_ptr& error,
                                         const std::string& message) {
  const auto row = [](Outcome outcome, Facts facts = {}) {
    return std::pair{outcome, Fill(RowOf(outcome).english, facts)};
  };
  try {
    std::rethrow_exception(error);
  } catch (const EFOpenError&) {
    return row(Outcome::CannotOpen);
  } catch (const EFCreateError&) {
    return row(Outcome::CannotCreate);
  } catch (const EWriteError&) {
    return row(Outcome::WriteFailed);
  } catch (const EAtlasError& e) {
    return row(
        e.Problem() == AtlasProblem::Rotation ? Outcome::AtlasBeyondOldForm : Outcome::InvalidAtlas,
        {{"message", message}});
  } catch (const ELimitError&) {
    return row(Outcome::BeyondLimit, {{"message", message}});
  } catch (const ECurveError& e) {
    return row(Outcome::UnreadableCurve, {{"path", e.Path()}});
  } catch (const EEncodingError& e) {
    if (e.Line() == 0)
      return {Outcome::EncodingError, Short(RowOf(Outcome::EncodingError).english)};
    return row(Outcome::EncodingError,
               {{"offset", std::to_string(e.Offset())}, {"line", std::to_string(e.Line())}});
    // The kinds below say the data has not the shape of a skeleton; they
    // leave the try and are answered after it.
  } catch (const EInvalidCast&) {
  } catch (const EJSONException&) {
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {
  } catch (const EInvalidOp&) {
  } catch (const std::bad_alloc&) {
    return row(Outcome::OutOfMemory);
  } catch (const EMorvaneError& e) {
    return row(Outcome::EngineFault, {{"kind", e.KindName()}, {"message", message}});
  } catch (const std::exception&) {
    return row(Outcome::UnexpectedError, {{"message", message}});
  } catch (...) {
    return row(Outcome::UnknownException);
  }
  return row(Outcome::InvalidSkeleton, {{"message", message}});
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

std::string ErrorKindName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EMorvaneError& e) {
    return e.KindName();
  } catch (const std::exception& e) {
    const char* name = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return readable.get();
#endif
    return name;
  } catch (...) {
    return "unknown";
  }
}

RollbackResult RunRollback(const std::string& input, const std::string& output,
                           const RollbackOptions& options) {
  return RollbackJsonFile(input, output, options);
}

AtlasResult RunAtlasRollback(const std::string& input, const std::string& output,
                             const RollbackOptions& options) {
  return RollbackAtlasFile(input, output, options);
}

std::string WithFullStop(std::string message) {
  // A character beyond ASCII ends in a byte of 0x80 or more in UTF-8, and
  // its code is above that of '.' too, so the last byte decides.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

Report ReportError(const std::exception_ptr& error, std::string_view title, Language language) {
  try {
    std::rethrow_exception(error);
  } catch (const EOutputTaken& taken) {
    return OutputExists(taken.Path(), taken.Link(), language);
  } catch (...) {
  }
  const std::string message = ErrorMessage(error);
  auto [outcome, gloss] = ErrorRow(error, message);
  if (const char* own = RowOf(outcome).chinese) {
    // A row with a text of its own: the box shows that text, the error (or
    // the key a curve's refusal names) in it.
    std::string path;
    try {
      std::rethrow_exception(error);
    } catch (const ECurveError& e) {
      path = e.Path();
    } catch (...) {
    }
    return Make(outcome, Fill(own, {{"message", message}, {"path", path}}), std::move(gloss),
                language, title);
  }
  // Otherwise the error's own message, in either language.
  Report report = Make(outcome, message, std::move(gloss), language, title);
  report.box.text = WithFullStop(message);
  return report;
}

Box FatalErrorBox(const std::exception_ptr& error, std::string_view module) {
  std::string text = "Exception " + ErrorKindName(error) + " in module ";
  text.append(module).append(".\n").append(WithFullStop(ErrorMessage(error)));
  return Box{std::move(text), "Application Error", kMbOk | kMbIconError};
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

namespace {

// The success box of a 4.x skeleton, with what became of its atlas: the
// atlas written below the skeleton (and its warning lines after the
// skeleton's), or the reminder to roll it back.
Box PairedBox(const Report& skeleton, std::string_view output, const AtlasResult* atlas,
              std::string_view atlasOutput, Language language) {
  const bool english = language == Language::English;
  std::string text = english ? Sentence(skeleton.gloss) : skeleton.message;
  text.append("\n").append(texts::kWrittenTo.In(language)).append(output).append("\n");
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

}  // namespace

void RunCommand(View& view, Language language, const Engine& engine) {
  const RollbackTarget target = view.Target();
  const Check check = CheckField(view.PathText(), target);
  if (check.refusal) {
    view.ShowMsgBox(ReportRefusal(*check.refusal, {}, language).box);
    return;
  }

  // The controls are disabled while runs follow one another and enabled
  // again before any box.
  bool busy = false;
  const auto setBusy = [&](bool on) {
    if (busy == on) return;
    for (Control control : on ? kBusyOrder : kIdleOrder) view.SetEnabled(control, !on);
    busy = on;
  };
  // One run of the engine, in the background the view gives it.
  const auto inBackground = [&](const auto& call) {
    std::optional<decltype(call())> result;
    view.RunInBackground([&] { result = call(); });
    return std::move(result.value());
  };
  // One run, and, when it finds a file no rollback wrote at its output, the
  // question and on Yes the run again. None after a No.
  const auto runAsking = [&](const std::string& output,
                             const auto& run) -> std::optional<decltype(run(RollbackOptions{}))> {
    RollbackOptions options;
    options.target = target;
    setBusy(true);
    try {
      auto result = run(options);
      if (result.outcome != RollbackOutcome::OutputExists) return result;
      setBusy(false);
      if (!view.Ask(ReplaceQuestion(output, language, result.outputLink))) return std::nullopt;
      options.replaceAnyOutput = true;
      setBusy(true);
      return run(options);
    } catch (...) {
      setBusy(false);
      throw;
    }
  };

  if (check.atlas) {
    const std::optional<AtlasResult> atlas =
        runAsking(check.output, [&](const RollbackOptions& options) {
          return inBackground(
              [&] { return engine.rollbackAtlas(check.input, check.output, options); });
        });
    setBusy(false);
    if (atlas) view.ShowMsgBox(ReportAtlasResult(*atlas, check.input, check.output, language).box);
    return;
  }

  const std::optional<RollbackResult> result =
      runAsking(check.output, [&](const RollbackOptions& options) {
        return inBackground([&] { return engine.rollback(check.input, check.output, options); });
      });
  if (!result) return;
  const Report report = ReportResult(*result, check.input, check.output, target, language);
  if (!result->Written() || !result->version || !SkeletonNeedsAtlas(*result->version)) {
    setBusy(false);
    view.ShowMsgBox(report.box);
    return;
  }

  // The 3.x runtimes read no 4.x atlas: the skeleton's own goes with it,
  // found as morvane-cli finds it.
  std::optional<AtlasResult> atlas;
  std::string atlasOutput;
  std::exception_ptr atlasError;
  try {
    if (const std::optional<std::string> atlasInput = FindAtlasBeside(check.input)) {
      atlasOutput = *AtlasOutputPath(*atlasInput, OutputSuffix(target));
      atlas = runAsking(atlasOutput, [&](const RollbackOptions& options) {
        return inBackground(
            [&] { return engine.rollbackAtlas(*atlasInput, atlasOutput, options); });
      });
    }
  } catch (...) {
    atlasError = std::current_exception();
  }
  setBusy(false);
  const bool oldForm = atlas && (atlas->outcome == RollbackOutcome::AlreadyOlderForm ||
                                 atlas->outcome == RollbackOutcome::AlreadyRolledBack);
  view.ShowMsgBox(
      oldForm ? report.box
              : PairedBox(report, check.output, atlas ? &*atlas : nullptr, atlasOutput, language));
  if (atlasError) std::rethrow_exception(atlasError);
}

}  // namespace morvane::command
