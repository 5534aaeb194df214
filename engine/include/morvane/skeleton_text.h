// Morvane engine: where skeleton file bytes and text meet. Input is strict
// UTF-8 with one optional byte-order mark; output is UTF-8 without one; both
// directions use canonical lines (every line ended by CR LF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvane {

class JsonSink;

// Files of this size or more are refused before they are read.
inline constexpr std::uint64_t kMaxSkeletonFileSize = 0x80000000ULL;  // 2 GiB

// Whether path names an existing regular file, links followed. A folder, a
// FIFO, a device or a socket is not a skeleton file. Raises nothing.
bool SkeletonFileExists(const std::string& path);

// The canonical text of the file. Raises EFOpenError or EEncodingError.
std::string LoadSkeletonText(const std::string& path);

// Writes the canonical form of text as UTF-8 without byte-order mark. The
// bytes go to a temporary file beside path, which replaces path only once
// all of them are written and flushed; on failure no partial file remains
// and an existing file is left as it was. Raises EFCreateError or EWriteError.
void SaveSkeletonText(const std::string& path, std::string_view text);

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
// Checks bytes already in memory. Raises EEncodingError.
SkeletonSource DecodeSkeletonBytes(std::string bytes);
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view bytes);
// Splits text into lines (CR LF, CR and LF each end one; the first U+0000
// ends the text) and joins them again, each followed by CR LF.
std::string CanonicalLines(std::string_view text);

// Writes what fill produces, then CR LF, with the same safety and errors as
// SaveSkeletonText. fill must write one line: no CR, LF or zero byte.
void SaveSkeletonLine(const std::string& path, const std::function<void(JsonSink&)>& fill);

// The absolute form of a path, for messages.
std::string AbsolutePath(const std::string& path);

}  // namespace morvane
