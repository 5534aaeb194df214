// Morvane Windows window: the open dialog and dropped files.
#include "morvane/win/files.h"

#include <algorithm>

namespace morvane::win {

namespace {

// Releases a drop handle at the end of the scope.
class DropGuard {
 public:
  explicit DropGuard(HDROP drop) : drop_(drop) {}
  ~DropGuard() { DragFinish(drop_); }
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;

 private:
  HDROP drop_;
};

}  // namespace

std::optional<std::wstring> AskForFile(HWND owner, const std::wstring& last,
                                       const OpenDialog& dialogRunner) {
  // Room for any path the system takes, and the name confirmed last to start from.
  std::wstring buffer = last;
  buffer.resize(std::max<std::size_t>(buffer.size() + 1, 32768), L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  // Skeletons in both forms (Unity names a binary one .skel.bytes) and
  // atlases (.atlas.txt in Unity).
  dialog.lpstrFilter =
      L"JSON/Skel/Atlas (*.json;*.skel;*.atlas)\0"
      L"*.json;*.skel;*.skel.bytes;*.atlas;*.atlas.txt\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  const BOOL confirmed = dialogRunner ? dialogRunner(dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) {
    return std::nullopt;
  }
  return std::wstring(buffer.c_str());
}

std::optional<std::wstring> DroppedPath(HDROP drop) {
  const DropGuard release(drop);
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) {
    return std::nullopt;
  }
  // The length first, so a path of any length arrives whole.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length == 0) {
    return std::nullopt;
  }
  std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
  const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
  path.resize(std::min(copied, length));
  return path;
}

}  // namespace morvane::win
