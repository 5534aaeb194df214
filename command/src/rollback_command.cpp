// Morvane rollback command: one click of the start button: its runs of the
// engine in the view's background, the question before a file no rollback
// wrote is replaced, and a 4.x skeleton's atlas taken along.
#include "morvane/command/rollback_command.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morvane/output_name.h"
#include "morvane/route.h"
#include "report_parts.h"

namespace morvane::command {

Box ReplaceQuestion(std::string_view output, Language language,
                    const std::optional<std::string>& link) {
  std::string text = link ? Fill(texts::kOutputLinkQuestion.In(language), {{"target", *link}})
                          : texts::kOutputExistsQuestion.In(language);
  text.append("\n").append(output).append("\n");
  text.append((link ? texts::kReplaceLink : texts::kReplaceIt).In(language));
  return Box{std::move(text), RowOf(Outcome::EmptyPath).caption->In(language),
             kMbYesNo | kMbIconQuestion | kMbDefButton2};
}

RollbackResult RunRollback(const std::string& input, const std::string& output,
                           const RollbackOptions& options) {
  return RollbackJsonFile(input, output, options);
}

AtlasResult RunAtlasRollback(const std::string& input, const std::string& output,
                             const RollbackOptions& options) {
  return RollbackAtlasFile(input, output, options);
}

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
        // The form the output's name was given in, asked for rather than
        // left to the engine, so that the two cannot differ.
        RollbackOptions inForm = options;
        inForm.outputForm = check.form;
        return inBackground([&] { return engine.rollback(check.input, check.output, inForm); });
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
      atlasOutput = *AtlasOutputPath(*atlasInput, RowOf(target).suffix);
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
  view.ShowMsgBox(oldForm ? report.box
                          : detail::PairedBox(report, check.output, atlas ? &*atlas : nullptr,
                                              atlasOutput, language));
  if (atlasError) std::rethrow_exception(atlasError);
}

}  // namespace morvane::command
