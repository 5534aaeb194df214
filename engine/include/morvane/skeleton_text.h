// Morvane engine: where skeleton file bytes and text meet. Input is strict
// UTF-8 with one optional byte-order mark; output is UTF-8 without one; both
// directions use canonical lines (every line ended by CR LF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

class JsonSink;
class TempOutput;

// Whether path names an existing regular file, links followed. A folder, a
// FIFO, a device or a socket is not a skeleton file. Raises nothing.
bool SkeletonFileExists(const std::string& path);

// The decoded bytes of a skeleton file before its lines are made canonical:
// bytes[begin, end) is well-formed UTF-8, after the byte-order mark and cut
// at the first zero byte.
struct SkeletonSource {
  std::string bytes;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view Text() const { return std::string_view(bytes).substr(begin, end - begin); }
};

// Reads and checks a file's bytes. Raises EFOpenError or EEncodingError.
SkeletonSource ReadSkeletonSource(const std::string& path);
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);
// Outputs staged in temporary files beside their paths and put in place
// together, so that a run over many files syncs them in one go rather than
// one by one. The promises of SaveSkeletonText hold for each output: after a
// crash an existing output is the old file or the new one, whole, and a new
// output is absent or whole; once Commit has returned, the outputs it put in
// place stay through a power cut. Stage may be called from several threads.
class SaveBatch {
 public:
  SaveBatch();
  // Removes the temporary files of whatever was staged and not committed.
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Writes what fill produces, then CR LF, to a temporary file beside path,
  // with the checks and errors of SaveSkeletonLine (a folder in the way, a
  // read-only output), but does not put it in place yet: until the commit
  // the output stays as it is. Gives the staged output's ticket, distinct
  // within the batch. Raises EFCreateError or EWriteError, or what fill
  // raises (nothing staged then).
  std::size_t Stage(const std::string& path, const std::function<void(JsonSink&)>& fill);
  // The engine's own: an output written and checked already, which is put
  // in place on the terms it was examined on (an output absent then only
  // where it still is, one of ours only unchanged).
  std::size_t Stage(std::unique_ptr<TempOutput> output);

  // Syncs every staged file (several at once), then puts each in place, in
  // the order staged, then syncs each folder that received one; no output
  // is replaced before every file is synced.
  // The outcome of each ticket staged since the last commit, in that order:
  // null when its output is in place, else the EFCreateError or EWriteError
  // it met (an output locked by another program meanwhile, a folder that
  // went; that output then stays as it was and the others still land; a
  // folder that could not be synced fails its outputs with EWriteError,
  // though they are in place).
  // Nothing is staged afterwards; a stage made while a commit runs waits
  // for the next one.
  std::vector<std::pair<std::size_t, std::exception_ptr>> Commit();

  // How many outputs are staged and not yet committed.
  std::size_t Pending() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The absolute form of a path, for messages.
std::string AbsolutePath(const std::string& path);

}  // namespace morvane
