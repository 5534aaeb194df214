// Morvane engine: files and memory on Windows. Paths arrive as UTF-8 and are
// turned into UTF-16 here only; absolute paths carry the \\?\ prefix, so
// that paths longer than MAX_PATH work. An input is read under the sharing
// rule that others may read it meanwhile but nobody may write; an output is
// written to a temporary file beside it that nobody else may open, and put
// in place with ReplaceFileW (or MoveFileExW for a new output) only when it
// is whole and flushed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "morvane/utf16.h"
#include "platform/leftovers.h"
#include "platform/platform.h"

namespace morvane {

namespace {

int ConvertedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long to convert");
  return static_cast<int>(size);
}

}  // namespace

std::wstring Utf16FromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ConvertedLength(utf8.size());
  // Flags 0: ill-formed bytes become U+FFFD rather than failing.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8FromUtf16(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = ConvertedLength(utf16.size());
  // Flags 0: a lone surrogate becomes U+FFFD rather than failing.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace morvane

namespace morvane::platform {

namespace {

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle_); }

void Adopt(File& file, HANDLE handle) { file.handle_ = reinterpret_cast<std::intptr_t>(handle); }

bool HasLongPrefix(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0; }

// The full form of a path as GetFullPathNameW gives it; empty when it has
// none (an empty path, or one it refuses).
std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return {};
  if (HasLongPrefix(path)) return path;
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (int tries = 0; size != 0 && tries < 3; ++tries) {
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (got == 0) break;
    if (got < size) {
      full.resize(got);
      return full;
    }
    size = got;  // the working folder changed meanwhile
  }
  return {};
}

// The path the system calls are given: the full path with the \\?\ prefix
// (\\?\UNC\ for a share), or the path as it is when it has no full form.
std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = Utf16FromUtf8(path);
  std::wstring full = FullPath(wide);
  if (full.empty()) return wide;
  if (HasLongPrefix(full)) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The folder part of a full path (up to the last separator).
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A file that is not a reparse point: whether it is a regular file.
bool IsPlainFile(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// A reparse point (a link) counts when its target opens for reading and is
// a file; a target another program holds without sharing still exists.
bool TargetIsFile(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = ::GetFileInformationByHandle(h, &info) != 0 &&
                    IsPlainFile(info.dwFileAttributes) && ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  return file;
}

// Whether the attributes and reparse tag of a name (not followed) are those
// of a link: a symbolic link or a junction. Other reparse points (a cloud
// file's placeholder, a deduplicated file) are the files they stand for.
bool IsLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// Whether the last part of a system path is a link, not followed.
bool IsLinkName(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return false;
  // The folder's entry holds the reparse tag.
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;  // a reparse point, of a kind not told
  ::FindClose(search);
  return IsLinkTag(found.dwFileAttributes, found.dwReserved0);
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return identity;
}

// What stands at a system path, not followed: 0 and its identity and
// attributes, or the error (ERROR_FILE_NOT_FOUND when nothing stands there).
DWORD LookAt(const std::wstring& name, FileIdentity& identity, DWORD& attributes) {
  HANDLE h = ::CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = ::GetFileInformationByHandle(h, &info) != 0;
  const DWORD error = got ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (error != 0) return error;
  identity = IdentityFrom(info);
  attributes = info.dwFileAttributes;
  return 0;
}

// Moves from to to only where nothing stands at to, in one step.
int MoveNoReplace(const std::wstring& from, const std::wstring& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return kOutputAppeared;
  return static_cast<int>(error);
}

}  // namespace

int NotFoundError() { return ERROR_FILE_NOT_FOUND; }
int TooLargeError() { return ERROR_FILE_TOO_LARGE; }

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  if (error == kFileInUse) return "The file is in use by another program";
  if (error == kOutputAppeared) return "Another program made the file meanwhile";
  if (error == kOutputChanged) return "Another program changed the file meanwhile";
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  if (text.empty()) {
    char code[32];
    std::snprintf(code, sizeof code, "System error %d", error);
    return code;
  }
  return Utf8FromUtf16(text);
}

int ErrorOf(const std::error_code& error) {
  // The system category holds Windows' own codes. MinGW's std::filesystem
  // reports errno values (generic category), which the C runtime made from
  // Windows' codes: each is told with the code it most often comes from, so
  // that the text is the one the engine gives for the same failure.
  if (error.category() == std::system_category()) return error.value();
  if (error.category() != std::generic_category()) return 0;
  switch (error.value()) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_NAME;
    case ENOSPC: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return 0;
  }
}

std::string AbsolutePath(const std::string& path) {
  std::wstring full = FullPath(Utf16FromUtf8(path));
  if (full.empty()) return path;
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return Utf8FromUtf16(L"\\\\" + full.substr(8));
  if (HasLongPrefix(full)) return Utf8FromUtf16(full.substr(4));
  return Utf8FromUtf16(full);
}

bool IsRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring name = SystemPath(path);
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // File not found, path not found, invalid name.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME)
      return false;
    // Anything else (a file another program holds, a folder we may not
    // list): ask the folder instead.
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    attributes = found.dwFileAttributes;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TargetIsFile(name);
  return IsPlainFile(attributes);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::wstring pattern = SystemPath(folder.empty() ? std::string(".") : folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8FromUtf16(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

bool IsLink(const std::string& path, std::string& pointsTo) {
  if (path.empty()) return false;
  const std::wstring name = SystemPath(path);
  if (!IsLinkName(name)) return false;
  // Where it leads, as the system resolves it; a link that leads nowhere
  // says nothing here.
  pointsTo.clear();
  HANDLE h = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring leads(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, leads.data(), static_cast<DWORD>(leads.size()), 0);
    if (n >= leads.size()) {
      leads.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(h, leads.data(), static_cast<DWORD>(leads.size()), 0);
    }
    ::CloseHandle(h);
    if (n > 0 && n < leads.size()) {
      leads.resize(n);
      if (leads.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        leads.replace(0, 8, L"\\\\");
      } else if (HasLongPrefix(leads)) {
        leads.erase(0, 4);
      }
      pointsTo = Utf8FromUtf16(leads);
    }
  }
  if (pointsTo.empty()) pointsTo.assign(1, '?');
  return true;
}

File::~File() { Close(); }

bool File::Close() {
  int error = 0;
  return Close(error);
}

bool File::Close(int& error) {
  if (handle_ == kNone) return true;
  HANDLE h = Handle(*this);
  handle_ = kNone;
  if (::CloseHandle(h)) return true;
  error = static_cast<int>(::GetLastError());
  return false;
}

int OpenForReading(const std::string& path, File& file, std::uint64_t& size) {
  // Others may read meanwhile; nobody may write.
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  Adopt(file, h);
  // A pipe, a console or a device is no skeleton file.
  if (::GetFileType(h) != FILE_TYPE_DISK) return kNotRegularFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return static_cast<int>(::GetLastError());
  if (!IsPlainFile(info.dwFileAttributes)) return kNotRegularFile;
  LARGE_INTEGER bytes{};
  if (!::GetFileSizeEx(h, &bytes)) return static_cast<int>(::GetLastError());
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return 0;
}

int IdentityOf(const File& file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Handle(file), &info)) return static_cast<int>(::GetLastError());
  identity = IdentityFrom(info);
  return 0;
}

long long ReadAt(const File& file, char* into, std::size_t room, std::uint64_t at, int& error) {
  std::size_t have = 0;
  while (have < room) {
    const std::size_t left = room - have;
    const DWORD ask = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    OVERLAPPED where{};
    const std::uint64_t offset = at + have;
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(Handle(file), into + have, ask, &got, &where)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_HANDLE_EOF) break;
      error = static_cast<int>(failure);
      return -1;
    }
    if (got == 0) break;
    have += got;
  }
  return static_cast<long long>(have);
}

int CheckOutput(const std::string& path, OutputTarget& output) {
  output.target = path;
  output.mode = 0;
  output.link = false;
  const std::wstring name = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    output.exists = false;
    return 0;  // what stands in the way shows when the temporary file is made
  }
  // A link is replaced by the new file; what it points to is never written.
  if (IsLinkName(name)) {
    output.exists = true;
    output.link = true;
    return 0;
  }
  // A folder cannot be replaced by a file; a read-only file is not replaced.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return kNotRegularFile;
  output.exists = true;
  return 0;
}

int CreateTemporary(const OutputTarget& output, File& file, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::wstring target = SystemPath(output.target);
  const std::wstring folder = FolderOf(target);
  RemoveLeftoversOnce(folder);
  const std::wstring stem = folder + L"\\." + NameOf(target).substr(0, 200) + L".morvane-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int tries = 0; tries < 100; ++tries) {
    const unsigned long long seed =
        (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ ::GetTickCount64() ^
        (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
    wchar_t suffix[7];
    static const wchar_t kDigits[] =
        L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    unsigned long long v = seed;
    for (int i = 0; i < 6; ++i, v /= 62) suffix[i] = kDigits[v % 62];
    suffix[6] = L'\0';
    const std::wstring name = stem + suffix;
    // Nobody else may open it while it is being written.
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      Adopt(file, h);
      temp = Utf8FromUtf16(name);
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return static_cast<int>(error);
  }
  return ERROR_FILE_EXISTS;
}

int WriteAll(const File& file, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (size > 0) {
    const DWORD ask = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!::WriteFile(Handle(file), data, ask, &put, nullptr)) {
      written += put;
      return static_cast<int>(::GetLastError());
    }
    // A request that writes nothing: a full disk.
    if (put == 0) return ERROR_DISK_FULL;
    data += put;
    size -= put;
    written += put;
  }
  return 0;
}

// Windows has no call that only starts write-back: FlushFileBuffers waits.
void StartWriteBack(const File&, std::uint64_t, std::uint64_t) {}

int ReopenTemporary(const std::string& temp, File& file) {
  // FlushFileBuffers needs write access.
  HANDLE h = ::CreateFileW(Utf16FromUtf8(temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  Adopt(file, h);
  return 0;
}

// ReplaceFileW gives the new file the old one's attributes and security.
int ApplyMode(const File&, const OutputTarget&) { return 0; }

bool Sync(const File& file) {
  int error = 0;
  return Sync(file, error);
}

bool Sync(const File& file, int& error) {
  if (::FlushFileBuffers(Handle(file))) return true;
  error = static_cast<int>(::GetLastError());
  return false;
}

int ReplaceOutput(const std::string& temp, const OutputTarget& output) {
  const std::wstring from = Utf16FromUtf8(temp);
  const std::wstring to = SystemPath(output.target);
  Replacing replacing = output.replacing;
  if (replacing == Replacing::Unchanged) {
    // No call replaces a file only as it was: it is looked at once more,
    // right before it is replaced.
    FileIdentity now;
    DWORD attributes = 0;
    const DWORD error = LookAt(to, now, attributes);
    if (error == ERROR_FILE_NOT_FOUND) {
      replacing = Replacing::Nothing;  // gone meanwhile: nothing is replaced
    } else if (error != 0) {
      return static_cast<int>(error);
    } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
               !(now == output.seen)) {
      return kOutputChanged;
    }
  }
  if (replacing == Replacing::Nothing) return MoveNoReplace(from, to);
  // A link is itself replaced, never the file it points to (ReplaceFileW
  // would follow it).
  if (IsLinkName(to)) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return static_cast<int>(::GetLastError());
    return 0;
  }
  if (::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // An output another program holds open is left to it.
    HANDLE held = ::CreateFileW(to.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) return static_cast<int>(error);
    } else {
      ::CloseHandle(held);
      if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr))
        return 0;
      const DWORD error = ::GetLastError();
      // The old output went meanwhile, or ReplaceFileW removed it and could
      // not move the new one in: the new one, whole and flushed, moves in
      // (where nothing stands, unless any output may be replaced).
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        return static_cast<int>(error);
      if (output.replacing != Replacing::Anything) return MoveNoReplace(from, to);
    }
  }
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return static_cast<int>(::GetLastError());
  return 0;
}

// The file was flushed (FlushFileBuffers) before it was moved, and the move
// is written through (MOVEFILE_WRITE_THROUGH; ReplaceFileW commits its own
// changes to the folder): NTFS keeps a folder's entries in its journal with
// the move, so there is no folder of its own to sync.
int SyncFolderOf(const std::string&) { return 0; }

void RemoveFile(const std::string& path) { ::DeleteFileW(Utf16FromUtf8(path).c_str()); }

// Windows gives large pages only to programs granted the right to lock
// memory; the engine does without.
void AdviseHugePages(void*, std::size_t) {}

}  // namespace morvane::platform
