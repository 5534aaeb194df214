// Morvane engine: what the engine needs from the system, for files and
// memory. posix.cpp and win.cpp each write these natively; the build picks
// one. Paths are UTF-8 here; errors are the system's own codes (errno, or
// GetLastError), plus a few of ours below zero, and ErrorText gives the
// text that goes into the engine's file messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace morvane::platform {

// Our own failures, told by texts of our own.
inline constexpr int kNotRegularFile = -1;  // "Not a regular file"
inline constexpr int kFileInUse = -2;       // "The file is in use by another program"

// The system's codes for the failures the engine names itself.
int NotFoundError();   // an empty path
int TooLargeError();   // a file of kMaxSkeletonFileSize or more

// The system's text for an error (or ours), without trailing blanks,
// control characters or full stops.
std::string ErrorText(int error);

// The system's code for an error std::filesystem (or the system) reported,
// as ErrorText takes it; 0 when it has none (a category of its own).
int ErrorOf(const std::error_code& error);

// The absolute form of a path, for messages.
std::string AbsolutePath(const std::string& path);

// Whether path names an existing regular file, links followed. Raises
// nothing.
bool IsRegularFile(const std::string& path);

// An open file, closed when this goes.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return handle_ != kNone; }
  // Closes the file: whether that went well (a write may fail only here).
  bool Close();
  // The same, with the system's code when it did not.
  bool Close(int& error);

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor or a HANDLE
};

// Opens an input for reading: regular files only (a FIFO must not block the
// open), under the sharing rule that others may read meanwhile but nobody
// may write. Gives 0 and the file's size, or the error.
int OpenForReading(const std::string& path, File& file, std::uint64_t& size);

// Reads at an offset until room is full or the file ends: the bytes read,
// or -1 with error set. Safe from several threads on one file.
long long ReadAt(const File& file, char* into, std::size_t room, std::uint64_t at, int& error);

// An output checked before it is written: the file replaced (a link's
// target on POSIX), whether one exists, and the mode the new file gets.
struct OutputTarget {
  std::string target;
  bool exists = false;
  std::uint32_t mode = 0;
};

// Checks path as an output: a folder, a file that is no regular file
// (kNotRegularFile) or a read-only file is refused. 0 or the error.
int CheckOutput(const std::string& path, OutputTarget& output);

// Makes a new temporary file beside the output, open for writing and shared
// with nobody; its name goes to temp. 0 or the error. The name is hidden
// and carries the process's id, ".NAME.morvane-PID-XXXXXX" (X a letter or
// a digit), so that the files a killed run left can be told from those a
// run still writes: the first time the process writes into a folder, the
// temporary files there of processes that are gone are removed (regular
// files only, a link never followed).
int CreateTemporary(const OutputTarget& output, File& file, std::string& temp);

// The id of the process whose temporary file name is, by CreateTemporary's
// pattern; 0 for any other name.
template <class Char>
unsigned long TemporaryOwner(std::basic_string_view<Char> name) {
  constexpr std::size_t kRandom = 6;
  constexpr std::string_view kTag = ".morvane-";
  const auto isDigit = [](Char c) { return c >= '0' && c <= '9'; };
  const auto isAlnum = [&](Char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (name.size() < 2 + kTag.size() + 2 + kRandom || name[0] != '.') return 0;
  const std::size_t random = name.size() - kRandom;
  for (std::size_t i = random; i < name.size(); ++i) {
    if (!isAlnum(name[i])) return 0;
  }
  if (name[random - 1] != '-') return 0;
  const std::size_t digitsEnd = random - 1;
  std::size_t digits = digitsEnd;
  while (digits > 0 && isDigit(name[digits - 1])) --digits;
  // An id of 1 to 10 digits without a leading 0, after ".NAME.morvane-".
  if (digits == digitsEnd || digitsEnd - digits > 10 || name[digits] == '0') return 0;
  if (digits < 2 + kTag.size()) return 0;
  for (std::size_t i = 0; i < kTag.size(); ++i) {
    if (name[digits - kTag.size() + i] != static_cast<Char>(kTag[i])) return 0;
  }
  unsigned long long id = 0;
  for (std::size_t i = digits; i < digitsEnd; ++i)
    id = id * 10 + static_cast<unsigned>(name[i] - '0');
  return id > 0xFFFFFFFFull ? 0 : static_cast<unsigned long>(id);
}

// Writes all of data: 0, or the error that stopped it (a request that
// writes nothing is a full disk). written counts the bytes put in the file,
// all of them or those before the error.
int WriteAll(const File& file, const char* data, std::size_t size, std::size_t& written);

// Asks the system to start putting [from, from + size) on disk (size 0: to
// the end). Only a hint: errors show at Sync.
void StartWriteBack(const File& file, std::uint64_t from, std::uint64_t size);

// Opens a temporary file again, made by CreateTemporary and closed since,
// so that it can be synced. 0 or the error.
int ReopenTemporary(const std::string& temp, File& file);

// Gives the temporary file the output's mode. 0 or the error.
int ApplyMode(const File& file, const OutputTarget& output);

// Returns once the file's bytes are on disk; false when they could not be.
bool Sync(const File& file);
// The same, with the system's code when they could not.
bool Sync(const File& file, int& error);

// Puts the closed, synced temporary file in the output's place, unless
// another program holds the output (kFileInUse). 0 or the error; on an
// error the old output is whole and the temporary file still there.
int ReplaceOutput(const std::string& temp, const OutputTarget& output);

// Removes a file; errors are ignored.
void RemoveFile(const std::string& path);

// Asks the system to back a large block with huge pages, which saves most
// of the page faults of filling it; does nothing where that is not offered.
void AdviseHugePages(void* data, std::size_t size);

}  // namespace morvane::platform
