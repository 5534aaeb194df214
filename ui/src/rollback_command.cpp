/*
 * Takes one rollback from the path in the view to the box that reports its end. An empty path or a
 * wrong extension is refused before the controls are touched. After that the controls are disabled
 * for the run and enabled again whether the runner returns or throws.
 */
#include "morvane/ui/rollback_command.h"

#include <optional>

#include "morvane/output_name.h"
#include "morvane/ui/funcs.h"
#include "morvane/ui/main_frm.h"

namespace morvane {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

void SetIdle(RollbackCommandView& view) {
  view.SetPathEnabled(true);
  view.SetBrowseEnabled(true);
  view.SetStartEnabled(true);
}

}  // namespace

void RunRollbackCommand(RollbackCommandView& view, const RollbackRunner& run) {
  const std::string field = view.PathText().toStdString();
  const std::string input(TrimControl(field));
  if (input.empty()) {
    view.ShowMsgBox(Text(texts::kChooseFileFirst), Text(captions::kNotice), kMbOk | kMbIconError);
    return;
  }
  // None unless the extension is .json in some letter case.
  const std::optional<std::string> output = RollbackOutputPath(input);
  if (!output) {
    view.ShowMsgBox(Text(texts::kOnlyJsonFiles), Text(captions::kNotice), kMbOk | kMbIconError);
    return;
  }

  view.SetPathEnabled(false);
  view.SetStartEnabled(false);
  view.SetBrowseEnabled(false);
  ErrorMsg = Text(texts::kRollbackFailedUnknown);

  RollbackResult result;
  try {
    result = run(input, *output);
  } catch (...) {
    // The exception goes on to the caller without a result box, so the controls must be usable
    // again first.
    SetIdle(view);
    throw;
  }
  // Only a parse failure brings its own text; other failures keep the general message set before
  // the run.
  if (result.outcome == RollbackOutcome::NotParsed && !result.errorMsg.empty()) {
    ErrorMsg = QString::fromStdString(result.errorMsg);
  }
  SetIdle(view);

  if (result.Written()) {
    view.ShowMsgBox(Text(texts::kRollbackSucceeded), Text(captions::kSuccess),
                    kMbOk | kMbIconInformation);
  } else {
    view.ShowMsgBox(ErrorMsg, Text(captions::kFailure), kMbOk | kMbIconError);
  }
}

}  // namespace morvane
