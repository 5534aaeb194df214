// morvane-cli: rolls Spine skeleton files and atlases back from the command
// line. The options give a plan (every input with its output, refusals
// included), the plan is run, and each input's outcome is reported in input
// order.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "console.h"
#include "morvane/errors.h"
#include "morvane/route.h"
#include "plan.h"
#include "report.h"
#include "run.h"

namespace morvane::cli {

namespace {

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
// "3.7 (default), 3.8, 3.6 or 3.5".
std::string TargetChoices() {
  const std::vector<std::string> names = TargetNames();
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
    if (i == 0) text += " (default)";
  }
  return text;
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

}  // namespace

int Main(std::vector<std::string> args) {
  CLI::App app{
      "Rolls Spine 3.8 to 4.2 skeleton JSON files back to the form Spine 3.7 reads\n"
      "(with --to 3.6 or 3.5, to what those read; with --to 3.8, 4.x files to the\n"
      "3.8 form), and 4.x atlases to the 3.x atlas form. Each INPUT.json is written\n"
      "beside itself as INPUT37.json (INPUT38.json, INPUT36.json, INPUT35.json with\n"
      "the other targets), each INPUT.atlas as INPUT37.atlas; a 4.x\n"
      "skeleton takes the atlas of its name beside it along. A folder as INPUT\n"
      "stands for the .json and .atlas files in it. Rollback outputs given as\n"
      "inputs are skipped; an existing output that no rollback wrote is kept\n"
      "unless --force.",
      "morvane-cli"};
  PlanRequest request;
  std::string output;
  std::string outputFolder;
  unsigned threads = ProcessorCount();
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool force = false;
  std::string to(DefaultTarget().name);
  bool relabel = false;
  app.add_option("-o,--output", output,
                 "Write to OUTPUT instead (one INPUT file only; - for standard output)")
      ->type_name("OUTPUT");
  app.add_option("-d,--output-dir", outputFolder,
                 "Write the outputs below DIR, keeping their paths below the folders given")
      ->type_name("DIR");
  app.add_flag("-r,--recursive", request.recursive,
               "Take .json and .atlas files in folders below too");
  app.add_option("--to", to, "The form to roll back to: " + TargetChoices())
      ->check(CLI::IsMember(TargetNames()))
      ->type_name("VERSION");
  app.add_flag("--relabel", relabel,
               "State the last editor version of the target (" + Labels() +
                   ") as the outputs' Spine version, for loaders that pick a runtime by it (not "
                   "with --to " +
                   std::string(Unlabelled().name) + ")");
  app.add_option("-j,--jobs", threads, "Roll back N files at a time (default: processors)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  app.add_flag("--json", json, "Print one JSON object a line per input on standard output");
  app.add_flag("-q,--quiet", quiet, "Show no progress on a terminal");
  app.add_flag("-v,--verbose", verbose, "Print a line for each skipped file too");
  app.add_flag("--force", force, "Replace an existing output that no rollback wrote");
  app.add_option("INPUT", request.inputs, "Skeleton files (.json), atlases (.atlas) or folders")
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
    if (app.count("--output") > 0 && request.inputs.size() != 1)
      throw CLI::ValidationError("--output", "allowed with exactly one INPUT");
    if (app.count("--output") > 0 && app.count("--output-dir") > 0)
      throw CLI::ValidationError("--output-dir", "not allowed with --output");
    if (app.count("--output") > 0 && output == kStandardOutput && json)
      throw CLI::ValidationError("--json", "not allowed with --output - (standard output)");
    if (relabel && RowOf(*TargetNamed(to)).label.empty()) {
      const std::string name(RowOf(*TargetNamed(to)).name);
      throw CLI::ValidationError(
          "--relabel", "not with --to " + name + ": a " + name + " output states " + name);
    }
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    Write(Stream::Out, out.str());
    Write(Stream::Err, err.str());
    return e.get_exit_code() == 0 ? code : kUsageError;
  }
  if (app.count("--output") > 0) request.output = output;
  if (app.count("--output-dir") > 0) request.outputFolder = outputFolder;
  request.target = TargetNamed(to).value_or(DefaultTarget().target);

  request.threads = threads;
  const Plan plan = MakePlan(request);
  if (!plan.usageError.empty()) return UsageError(plan.usageError);
  if (!json) {
    for (const std::string& note : plan.notes) Write(Stream::Err, "morvane-cli: " + note);
  }

  // With several files the summary line counts the skipped ones; only -v
  // gives each its line.
  const bool several = plan.jobs.size() > 1;
  Reporter reporter({json, !quiet && IsTerminal(Stream::Err), verbose || !several});
  RunOptions options;
  options.threads = threads;
  options.force = force;
  options.target = request.target;
  options.relabel = relabel;
  options.progress = [&](std::size_t done, std::size_t total, const Job& job) {
    reporter.Progress(done, total, job.input);
  };
  RunPlan(plan.jobs, options, [&](const FileOutcome& outcome) {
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

}  // namespace morvane::cli
