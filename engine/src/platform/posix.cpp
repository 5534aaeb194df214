// Morvane engine: files and memory on POSIX systems. Where the Windows tools
// tell "file not found", "path not found" and "invalid name" apart, ENOENT,
// ENOTDIR, ENAMETOOLONG and ELOOP are read the same way. The sharing rules
// are approached with advisory locks (flock): a reader takes a shared lock
// and is refused while another program holds an exclusive one, and an
// existing output is replaced only if no other program holds a lock on it.
// An output's name is what is replaced: a link there is never followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/leftovers.h"
#include "platform/platform.h"

namespace morvane::platform {

namespace {

int Fd(const File& file) { return static_cast<int>(file.handle_); }

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What tells a file from another, and from itself changed.
FileIdentity IdentityFrom(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modified = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
  return identity;
}

// Renames from to to only where nothing stands at to, in one step: an
// output absent when it was examined is never put in place over a file
// another program saved there since.
int RenameNoReplace(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return kOutputAppeared;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system that refuses the flag: a second name, which the system
  // makes only where none stands, and then the temporary one removed.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return kOutputAppeared;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // One with no second names either: looked at right before the rename.
  struct stat st {};
  if (::lstat(to, &st) == 0) return kOutputAppeared;
  if (errno != ENOENT) return errno;
  return ::rename(from, to) == 0 ? 0 : errno;
}

// The process's umask. It can only be read by setting it, and while it is 0
// a folder or file another thread makes gets mode 0777 or 0666; so it is
// read once, while the program starts and no other thread runs yet.
const mode_t kUmask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

// The mode a new file gets: 0666 less the process's umask.
mode_t NewFileMode() { return 0666 & ~kUmask; }

}  // namespace

int NotFoundError() { return ENOENT; }
int TooLargeError() { return EFBIG; }

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  if (error == kFileInUse) return "The file is in use by another program";
  if (error == kOutputAppeared) return "Another program made the file meanwhile";
  if (error == kOutputChanged) return "Another program changed the file meanwhile";
  char buf[256];
  const char* text = strerror_r(error, buf, sizeof buf);
  std::string s = text ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

int ErrorOf(const std::error_code& error) {
  // std::filesystem reports errno values, in the generic category or (for
  // some calls) the system one; both are errno here.
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return error.value();
  return 0;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  std::string cwd = buf;
  if (path.empty()) return cwd;
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows links: a link to a regular file counts, a dangling link or
  // a link to a folder does not. A FIFO, device or socket is no skeleton
  // file: reading one could block for ever.
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool IsLink(const std::string& path, std::string& pointsTo) {
  struct stat lst {};
  if (path.empty() || ::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return false;
  std::string text(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  pointsTo = std::move(text);
  return true;
}

File::~File() { Close(); }

bool File::Close() {
  int error = 0;
  return Close(error);
}

bool File::Close(int& error) {
  if (handle_ == kNone) return true;
  const int fd = Fd(*this);
  handle_ = kNone;
  if (::close(fd) == 0) return true;
  error = errno;
  return false;
}

int OpenForReading(const std::string& path, File& file, std::uint64_t& size) {
  // Non-blocking, so that opening a FIFO cannot hang; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened at all; say what it is rather than ENXIO.
    struct stat st {};
    if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
      return kNotRegularFile;
    return error;
  }
  file.handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  size = static_cast<std::uint64_t>(st.st_size);
  // Others may read while we do, but a program writing under an exclusive
  // advisory lock keeps us out.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK ? kFileInUse : errno;
  return 0;
}

int IdentityOf(const File& file, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return errno;
  identity = IdentityFrom(st);
  return 0;
}

long long ReadAt(const File& file, char* into, std::size_t room, std::uint64_t at, int& error) {
  std::size_t have = 0;
  while (have < room) {
    const ssize_t got = ::pread(Fd(file), into + have, room - have, static_cast<off_t>(at + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return -1;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(have);
}

int CheckOutput(const std::string& path, OutputTarget& output) {
  output.target = path;
  output.link = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replaced by the new file, which says nothing of the file it points
    // to: that one is never written.
    output.exists = true;
    output.link = true;
    output.mode = NewFileMode();
  } else if (::stat(output.target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return kNotRegularFile;
    // A read-only file is not replaced, even by a user (root) whom the
    // system would let write it.
    if ((st.st_mode & 0222) == 0 || ::access(output.target.c_str(), W_OK) != 0) return EACCES;
    output.exists = true;
    output.mode = st.st_mode & 07777;
  } else {
    output.exists = false;
    output.mode = NewFileMode();
  }
  return 0;
}

int CreateTemporary(const OutputTarget& output, File& file, std::string& temp) {
  // An unnamed file (O_TMPFILE, linked into place through /proc/self/fd)
  // would leave nothing behind a killed run, but it does not fit a batch:
  // a staged file is closed until its group is committed, and an unnamed
  // one goes with its last descriptor; nor can linkat replace an existing
  // output, so a rerun would still need a named file before the rename.
  const std::string folder = FolderOf(output.target);
  RemoveLeftoversOnce(folder);
  const std::size_t slash = output.target.rfind('/');
  const std::string base = output.target.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string name = folder + "/." + base.substr(0, 200) + ".morvane-" +
                     std::to_string(::getpid()) + "-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  file.handle_ = fd;
  temp = std::move(name);
  return 0;
}

int WriteAll(const File& file, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (size > 0) {
    const ssize_t put = ::write(Fd(file), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A request that writes nothing: a full disk.
    if (put == 0) return ENOSPC;
    data += put;
    size -= static_cast<std::size_t>(put);
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

#if defined(SYNC_FILE_RANGE_WRITE)
void StartWriteBack(const File& file, std::uint64_t from, std::uint64_t size) {
  ::sync_file_range(Fd(file), static_cast<off_t>(from), static_cast<off_t>(size),
                    SYNC_FILE_RANGE_WRITE);
}
#else
void StartWriteBack(const File&, std::uint64_t, std::uint64_t) {}  // the final fsync does it all
#endif

int ReopenTemporary(const std::string& temp, File& file) {
  // The temporary file keeps the mode mkostemp gave it (its owner may read
  // and write) until ApplyMode.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  file.handle_ = fd;
  return 0;
}

int ApplyMode(const File& file, const OutputTarget& output) {
  return ::fchmod(Fd(file), static_cast<mode_t>(output.mode)) == 0 ? 0 : errno;
}

bool Sync(const File& file) {
  int error = 0;
  return Sync(file, error);
}

bool Sync(const File& file, int& error) {
  if (::fsync(Fd(file)) == 0) return true;
  error = errno;
  return false;
}

int ReplaceOutput(const std::string& temp, const OutputTarget& output) {
  const char* to = output.target.c_str();
  // Nobody holding the output under an advisory lock loses it under them.
  // A link is not opened: what it points to is not what is replaced.
  FdGuard held{::open(to, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)};
  if (held.fd >= 0 && ::flock(held.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return kFileInUse;
  Replacing replacing = output.replacing;
  if (replacing == Replacing::Unchanged) {
    // No call renames only over a file as it was: it is looked at once
    // more, right before the rename.
    struct stat st {};
    if (::lstat(to, &st) != 0) {
      if (errno != ENOENT) return errno;
      replacing = Replacing::Nothing;  // gone meanwhile: nothing is replaced
    } else if (!S_ISREG(st.st_mode) || !(IdentityFrom(st) == output.seen)) {
      return kOutputChanged;
    }
  }
  if (replacing == Replacing::Nothing) return RenameNoReplace(temp.c_str(), to);
  if (::rename(temp.c_str(), to) != 0) return errno;
  return 0;
}

int SyncFolderOf(const std::string& path) {
  FdGuard folder{::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) return errno;
  if (::fsync(folder.fd) == 0) return 0;
  // A file system that keeps no folder of its own to sync says so.
  return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

#if defined(MADV_HUGEPAGE)
void AdviseHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
  if (size < 2 * kHuge) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
#else
void AdviseHugePages(void*, std::size_t) {}
#endif

}  // namespace morvane::platform
