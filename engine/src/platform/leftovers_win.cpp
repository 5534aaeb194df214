// Morvane engine: the temporary files that killed runs left, removed on
// Windows. A folder is listed with FindFirstFileExW, and a process is gone
// when no process has its id any more or the one that had it has ended.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/leftovers.h"

namespace morvane::platform {

namespace {

// Whether the process of that id is gone for sure: no process has the id,
// or one that ended is still held open by another program. A process we
// may not query counts as running.
bool ProcessGone(unsigned long id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

}  // namespace

// Only plain files: a reparse point (a link) is left alone.
void RemoveLeftoversOnce(const std::wstring& folder) {
  static std::mutex mutex;
  static std::set<std::wstring> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW((folder + L"\\.*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  const unsigned long self = ::GetCurrentProcessId();
  do {
    const DWORD attributes = found.dwFileAttributes;
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      continue;
    const unsigned long owner = TemporaryOwner(std::wstring_view(found.cFileName));
    if (owner == 0 || owner == self || !ProcessGone(owner)) continue;
    ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace morvane::platform
