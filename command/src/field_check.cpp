// Morvane rollback command: what a click finds in the path field before
// anything runs: a refusal, or the input and the output beside it.
#include "morvane/command/rollback_command.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morvane/output_name.h"
#include "morvane/route.h"

namespace morvane::command {

FileForm SkeletonOutputForm(std::string_view input, RollbackTarget target) {
  const FileForm form = FormOfName(input);
  return form == FileForm::Skel && !HasBinaryForm(target) ? FileForm::Json : form;
}

Check CheckField(std::string_view fieldText, RollbackTarget target) {
  Check check;
  const std::string_view input = TrimControl(fieldText);
  if (input.empty()) {
    check.refusal = Outcome::EmptyPath;
    return check;
  }
  const std::string_view suffix = RowOf(target).suffix;
  check.form = SkeletonOutputForm(input, target);
  std::optional<std::string> output = SkeletonOutputPath(input, suffix, check.form);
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

}  // namespace morvane::command
