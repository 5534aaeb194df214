// morvane-cli: rolls Spine skeleton files and atlases back from the command
// line. The command line is parsed into one Options; they give a plan (every
// input with its output, refusals included), the plan is run, and each
// input's outcome is reported in input order. Target names, suffixes and
// labels in the help come from the route table.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "console.h"
#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/route.h"
#include "options.h"
#include "plan.h"
#include "report.h"
#include "run.h"

namespace morvane::cli {

namespace {

// Exit codes: 0 when the run ends with no failure or for --help and --version, 1 when the reporter
// saw a failed input, 2 when the command line or the plan is refused before anything is run.
constexpr int kUsageError = 2;

int UsageError(const std::string& message) {
  Write(Stream::Err, "morvane-cli: " + message + "\nRun with --help for more information.\n");
  return kUsageError;
}

// --to's values and help, and --relabel's, from the route table.
std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const TargetRow& row : Targets()) names.emplace_back(row.name);
  return names;
}
// "a, b or c".
std::string OneOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}
// "3.7 (default), 3.8, 3.6 or 3.5".
std::string TargetChoices() {
  std::vector<std::string> names = TargetNames();
  names.front() += " (default)";
  return OneOf(names);
}
// "3.7.94, 3.6.53, 3.5.51".
std::string Labels() {
  std::string text;
  for (const TargetRow& row : Targets()) {
    if (row.label.empty()) continue;
    if (!text.empty()) text += ", ";
    text += row.label;
  }
  return text;
}
// The target whose outputs take no label (3.8).
const TargetRow& Unlabelled() {
  for (const TargetRow& row : Targets())
    if (row.label.empty()) return row;
  return DefaultTarget();
}

bool Older(const TargetRow& a, const TargetRow& b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}
// The newest target (3.8): the oldest form a file may be in to be rolled
// back at all.
const TargetRow& Newest() {
  const TargetRow* newest = &DefaultTarget();
  for (const TargetRow& row : Targets())
    if (Older(*newest, row)) newest = &row;
  return *newest;
}
// "3.6 or 3.5": the targets older than the default.
std::string OlderThanDefault() {
  std::vector<std::string> names;
  for (const TargetRow& row : Targets())
    if (Older(row, DefaultTarget())) names.emplace_back(row.name);
  return OneOf(names);
}
// "3.6 or 3.5": the targets with no binary form, which write JSON only.
std::string JsonOnlyTargets() {
  std::vector<std::string> names;
  for (const TargetRow& row : Targets())
    if (!HasBinaryForm(row.target)) names.emplace_back(row.name);
  return OneOf(names);
}
// The form -o's name gives: .json, .skel or .skel.bytes in any letter case.
std::optional<FileForm> FormOfOutputName(std::string_view name) {
  if (HasJsonExtension(name)) return FileForm::Json;
  if (HasSkelExtension(name)) return FileForm::Skel;
  return std::nullopt;
}
std::string_view FormName(FileForm form) { return form == FileForm::Skel ? "skel" : "json"; }

// "INPUT38.json, INPUT36.json, INPUT35.json": the outputs of the other
// targets.
std::string OtherOutputs() {
  std::string text;
  for (const TargetRow& row : Targets()) {
    if (row.target == DefaultTarget().target) continue;
    if (!text.empty()) text += ", ";
    text += "INPUT" + std::string(row.suffix) + ".json";
  }
  return text;
}

// What --help says before the options, one help line a statement.
std::string Description() {
  const std::string to(DefaultTarget().name);
  const std::string suffix(DefaultTarget().suffix);
  const std::string newest(Newest().name);
  std::string text;
  text += "Rolls Spine " + newest + " to 4.2 skeletons (JSON or binary) back to the form Spine " +
          to;
  text += " reads\n";
  text += "(with --to " + OlderThanDefault() + ", to what those read; with --to " + newest;
  text += ", 4.x files to the\n";
  text += newest + " form), and 4.x atlases to the 3.x atlas form. Each INPUT.json is written\n";
  text += "beside itself as INPUT" + suffix + ".json (" + OtherOutputs() + " with\n";
  text += "the other targets), each INPUT.atlas as INPUT" + suffix + ".atlas; a 4.x\n";
  text += "skeleton takes the atlas of its name beside it along. A binary INPUT.skel\n";
  text += "(or Unity's INPUT.skel.bytes) gives INPUT" + suffix + ".skel (.skel.bytes), but JSON\n";
  text += "with --to " + JsonOnlyTargets() + ", which write JSON only. A folder as INPUT stands\n";
  text += "for the .json, .skel, .skel.bytes and .atlas files in it. Rollback outputs\n";
  text += "given as inputs are skipped (our .skel outputs carry \"morvane:\" in the\n";
  text += "header's hash); an existing output that no rollback wrote is kept unless\n";
  text += "--force.";
  return text;
}

// Fills options from the command line. An exit code when the program ends
// here: --help, --version, or a command line that is wrong.
std::optional<int> Parse(std::vector<std::string> args, Options& options) {
  CLI::App app{Description(), "morvane-cli"};
  std::string output;
  std::string outputFolder;
  std::string to(DefaultTarget().name);
  std::string format;
  options.threads = ProcessorCount();
  app.add_option("-o,--output", output,
                 "Write to OUTPUT instead (one INPUT file only; - for standard output)")
      ->type_name("OUTPUT");
  app.add_option("-d,--output-dir", outputFolder,
                 "Write the outputs below DIR, keeping their paths below the folders given")
      ->type_name("DIR");
  app.add_flag("-r,--recursive", options.recursive,
               "Take .json, .skel, .skel.bytes and .atlas files in folders below too");
  app.add_option("--to", to, "The form to roll back to: " + TargetChoices())
      ->check(CLI::IsMember(TargetNames()))
      ->type_name("VERSION");
  app.add_option("--format", format,
                 "The skeleton outputs' form: json or skel (default: each input's; -o's name "
                 "gives it too)")
      ->check(CLI::IsMember({"json", "skel"}))
      ->type_name("FORM");
  app.add_flag("--relabel", options.relabel,
               "State the last editor version of the target (" + Labels() +
                   ") as the outputs' Spine version, for loaders that pick a runtime by it (not "
                   "with --to " +
                   std::string(Unlabelled().name) + ")");
  app.add_option("-j,--jobs", options.threads, "Roll back N files at a time (default: processors)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  app.add_flag("--json", options.json, "Print one JSON object a line per input on standard output");
  app.add_flag("-q,--quiet", options.quiet, "Show no progress on a terminal");
  app.add_flag("-v,--verbose", options.verbose, "Print a line for each skipped file too");
  app.add_flag("--force", options.force, "Replace an existing output that no rollback wrote");
  app.add_option("INPUT", options.inputs,
                 "Skeleton files (.json, .skel, .skel.bytes), atlases (.atlas) or folders")
      ->required();
  app.set_version_flag("--version", std::string("morvane-cli ") + MORVANE_VERSION);
  // On Windows CLI11 would read "/name" as an option; an input such as
  // /tmp/hero.json (Wine, MSYS) is a path.
  app.allow_windows_style_options(false);

  std::ostringstream out;
  std::ostringstream err;
  try {
    if (!args.empty()) args.erase(args.begin());
    std::reverse(args.begin(), args.end());
    app.parse(args);
    // --to's check lets only the table's names through.
    options.target = TargetNamed(to).value_or(DefaultTarget().target);
    if (app.count("--output") > 0 && options.inputs.size() != 1)
      throw CLI::ValidationError("--output", "allowed with exactly one INPUT");
    if (app.count("--output") > 0 && app.count("--output-dir") > 0)
      throw CLI::ValidationError("--output-dir", "not allowed with --output");
    if (app.count("--output") > 0 && output == kStandardOutput && options.json)
      throw CLI::ValidationError("--json", "not allowed with --output - (standard output)");
    if (app.count("--format") > 0)
      options.format = format == "skel" ? FileForm::Skel : FileForm::Json;
    if (app.count("--output") > 0 && output != kStandardOutput) {
      if (const std::optional<FileForm> named = FormOfOutputName(output)) {
        if (options.format && *options.format != *named)
          throw CLI::ValidationError("--format",
                                     std::string(FormName(*options.format)) +
                                         " disagrees with the output's name: " + output);
        options.format = named;
      }
    }
    // An atlas keeps its own form: a skeleton's name for its output would
    // hold atlas text that no skeleton reader takes.
    if (app.count("--output") > 0 && output != kStandardOutput && FormOfOutputName(output) &&
        HasAtlasExtension(options.inputs.front()))
      throw CLI::ValidationError("--output", "names a skeleton, but " + options.inputs.front() +
                                                 " is an atlas, written as an atlas: " + output);
    if (options.format == FileForm::Skel && !HasBinaryForm(options.target)) {
      const std::string name(RowOf(options.target).name);
      throw CLI::ValidationError("--format", "skel not with --to " + name + ": the " +
                                                 JsonOnlyTargets() + " targets write JSON only");
    }
    // A binary output holds the file's strings as they are, control
    // characters too, which a terminal would take as its commands.
    if (app.count("--output") > 0 && output == kStandardOutput && IsTerminal(Stream::Out) &&
        HasBinaryForm(options.target) &&
        options.format.value_or(
            FormOfOutputName(options.inputs.front()).value_or(FileForm::Json)) == FileForm::Skel)
      throw CLI::ValidationError("--output",
                                 "- (standard output) is a terminal, which a binary "
                                 "skeleton is not written to: redirect it, or use "
                                 "--format json");
    if (options.relabel && RowOf(options.target).label.empty()) {
      const std::string name(RowOf(options.target).name);
      throw CLI::ValidationError(
          "--relabel", "not with --to " + name + ": a " + name + " output states " + name);
    }
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    Write(Stream::Out, out.str());
    Write(Stream::Err, err.str());
    return e.get_exit_code() == 0 ? code : kUsageError;
  }
  if (app.count("--output") > 0) options.output = output;
  if (app.count("--output-dir") > 0) options.outputFolder = outputFolder;
  return std::nullopt;
}

// Plans the run, runs it and reports each input; the exit code.
int Run(const Options& options) {
  const Plan plan = MakePlan(options);
  if (!plan.usageError.empty()) return UsageError(plan.usageError);
  if (!options.json) {
    for (const std::string& note : plan.notes) Write(Stream::Err, "morvane-cli: " + note);
  }

  // With several files the summary line counts the skipped ones; only -v
  // gives each its line.
  const bool several = plan.jobs.size() > 1;
  Reporter reporter(
      {options.json, !options.quiet && IsTerminal(Stream::Err), options.verbose || !several});
  const auto progress = [&](std::size_t done, std::size_t total, const Job& job) {
    reporter.Progress(done, total, job.input);
  };
  RunPlan(plan.jobs, options, progress, [&](const FileOutcome& outcome) {
    if (outcome.job->toStandardOutput && outcome.report.status == command::Status::Written &&
        !Write(Stream::Out, outcome.bytesOut)) {
      // Not all of it reached standard output: no success to report.
      FileOutcome failed = outcome;
      failed.report = command::ReportError(
          std::make_exception_ptr(EWriteError(messages::kWriteError)), "morvane-cli");
      reporter.Print(failed);
      return;
    }
    reporter.Print(outcome);
  });
  if (several) reporter.PrintSummary();
  reporter.ClearProgress();
  return reporter.AnyFailed() ? 1 : 0;
}

}  // namespace

int Main(std::vector<std::string> args) {
  Options options;
  if (const std::optional<int> code = Parse(std::move(args), options)) return *code;
  return Run(options);
}

}  // namespace morvane::cli
