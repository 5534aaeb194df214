// Morvane window: the rollback command behind the start button. It checks
// the path in the path field, names the output beside it, runs the rollback
// with the path field and both buttons disabled, and tells the outcome in a
// box. Its decisions need no window: the window is reached through
// RollbackCommandView, the engine through a RollbackRunner.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "morvane/rollback.h"

namespace morvane {

// Captions of the command's boxes.
namespace captions {
inline constexpr const char* kNotice = "提示";
inline constexpr const char* kSuccess = "成功";
inline constexpr const char* kFailure = "失败";
}  // namespace captions

// What the command needs of the window it runs in.
class RollbackCommandView {
 public:
  // The text of the path field.
  virtual QString PathText() const = 0;
  // The enabled state of the path field (its label follows it), the start
  // button and the browse button.
  virtual void SetPathEnabled(bool enabled) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetBrowseEnabled(bool enabled) = 0;
  // A modal box with one OK button, owned by the window.
  virtual void ShowMsgBox(const QString& text, const QString& caption, int flags) = 0;

 protected:
  ~RollbackCommandView() = default;
};

// Rolls the file at input back into output (RollbackJsonFile).
using RollbackRunner =
    std::function<RollbackResult(const std::string& input, const std::string& output)>;

// Runs the command once:
//  - the path is the field's text with characters of code 32 or less trimmed
//    from both ends; an empty path gives the box "请先选择需要回滚的文件", an
//    extension other than .json (letter case aside) "目前只支持JSON文件回滚",
//    both captioned "提示" with the error icon, and nothing else changes;
//  - otherwise the path field, the start button and the browse button are
//    disabled in that order, ErrorMsg is reset to "回滚失败，原因未知" and the
//    rollback runs into the output path ("37" before the extension);
//  - then the path field, the browse button and the start button are enabled
//    again in that order, also when the run raises; what it raised then
//    leaves the command and no box of the command's is shown;
//  - when the run wrote the output, the box "回滚成功，请开启Spine测试是否可用"
//    captioned "成功" with the information icon; otherwise ErrorMsg (the
//    engine's text when the file did not parse) captioned "失败" with the
//    error icon. An output left by an earlier run counts for nothing.
void RunRollbackCommand(RollbackCommandView& view, const RollbackRunner& run);

}  // namespace morvane
