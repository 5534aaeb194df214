// Morvane engine: what the engine needs from the system, for files and
// memory. posix.cpp and win.cpp each write these natively (with
// leftovers_posix.cpp or leftovers_win.cpp); the build picks one. Paths are
// UTF-8 here; errors are the system's own codes (errno, or GetLastError),
// plus a few of ours below zero, and ErrorText gives the text that goes
// into the engine's file messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace morvane::platform {

// Our own failures, told by texts of our own.
inline constexpr int kNotRegularFile = -1;  // "Not a regular file"
inline constexpr int kFileInUse = -2;       // "The file is in use by another program"
// An output found absent, or found to be one of ours, when it was examined,
// and not so any more when its file was to be put in place: another program
// saved a file there meanwhile.
inline constexpr int kOutputAppeared = -3;  // "Another program made the file meanwhile"
inline constexpr int kOutputChanged = -4;   // "Another program changed the file meanwhile"

// The system's codes for the failures the engine names itself.
int NotFoundError();  // an empty path
int TooLargeError();  // a file of kMaxSkeletonFileSize or more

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

// The names in a folder, "." and ".." left out, in the order the system
// gives them; empty when it cannot be listed. folder ends in a separator,
// or is empty for the current folder. Raises nothing.
std::vector<std::string> NamesIn(const std::string& folder);

// Whether the last part of path is a symbolic link (on Windows a symbolic
// link or a junction), not followed; pointsTo gets where it points, as the
// link says it. A link in a folder above the last part is followed. Raises
// nothing.
bool IsLink(const std::string& path, std::string& pointsTo);

// What tells a file from another and from itself changed: the device and
// the file's number on it (inode, or volume and file index), its size and
// the time it was last written.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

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

// The identity of an open file. 0 or the error.
int IdentityOf(const File& file, FileIdentity& identity);

// Reads at an offset until room is full or the file ends: the bytes read,
// or -1 with error set. Safe from several threads on one file.
long long ReadAt(const File& file, char* into, std::size_t room, std::uint64_t at, int& error);

// What may stand at an output when its file is put in place: anything
// (replaced; a link is itself replaced, never the file it points to),
// nothing (the output was absent when examined), or the very file examined,
// unchanged (one of ours; if it has gone meanwhile, nothing).
enum class Replacing : std::uint8_t { Anything, Nothing, Unchanged };

// An output checked before it is written: its path (never a link's target:
// a link at the output is replaced, not written through), whether something
// stands there and whether that is a link, the mode the new file gets, and
// what may stand there when the file is put in place.
struct OutputTarget {
  std::string target;
  bool exists = false;
  bool link = false;
  std::uint32_t mode = 0;
  Replacing replacing = Replacing::Anything;
  FileIdentity seen;  // Unchanged: the file as examined
};

// Checks path as an output: a folder, a file that is no regular file
// (kNotRegularFile) or a read-only file is refused; a link stands in for
// none of these (it is replaced, and the new file gets a new file's mode).
// Sets every member but replacing and seen. 0 or the error.
int CheckOutput(const std::string& path, OutputTarget& output);

// Makes a new temporary file beside the output, open for writing and shared
// with nobody; its name goes to temp. 0 or the error. The name is hidden
// and carries the process's id, ".NAME.morvane-PID-XXXXXX" (X a letter or
// a digit), so that the files a killed run left can be told from those a
// run still writes: the first time the process writes into a folder, the
// temporary files there of processes that are gone are removed (regular
// files only, a link never followed).
int CreateTemporary(const OutputTarget& output, File& file, std::string& temp);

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
// another program holds the output (kFileInUse) or what stands there is not
// what output.replacing allows (kOutputAppeared, kOutputChanged). 0 or the
// error; on an error the old output is whole and the temporary file still
// there. Whether a file that appeared is refused is decided in the rename
// itself; whether one of ours is unchanged is looked at right before it, so
// a file saved there between that look and the rename is replaced.
int ReplaceOutput(const std::string& temp, const OutputTarget& output);

// Makes what was renamed into the folder of path last through a power cut:
// the folder's entries on disk. 0 or the error; where the file system
// offers no such thing, 0.
int SyncFolderOf(const std::string& path);

// Removes a file; errors are ignored.
void RemoveFile(const std::string& path);

// Asks the system to back a large block with huge pages, which saves most
// of the page faults of filling it; does nothing where that is not offered.
void AdviseHugePages(void* data, std::size_t size);

}  // namespace morvane::platform
