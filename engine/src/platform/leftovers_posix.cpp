// Morvane engine: the temporary files that killed runs left, removed on
// POSIX systems. A folder is listed through its descriptor, so that each
// name is looked at and removed in the folder that was listed, and a
// process is gone when kill(id, 0) finds none of that id.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/leftovers.h"

namespace morvane::platform {

namespace {

// Whether the process of that id is gone for sure: kill(id, 0) is refused
// for want of rights when it runs under another user, which counts as
// running.
bool ProcessGone(unsigned long id) {
  if (id == 0 || id > static_cast<unsigned long>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH;
}

}  // namespace

// fstatat does not follow a link and unlinkat removes a name, never a
// link's target.
void RemoveLeftoversOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  const unsigned long self = static_cast<unsigned long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const unsigned long owner = TemporaryOwner(name);
    if (owner == 0 || owner == self || !ProcessGone(owner)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace morvane::platform
