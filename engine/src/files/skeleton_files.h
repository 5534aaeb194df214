// Morvane engine: the skeleton file calls only the engine and its tests
// make, beside the public ones of morvane/skeleton_text.h: the size limit,
// the whole text of a file, bytes decoded in memory, canonical lines and
// the safe saves of a text or of what a writer writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "morvane/skeleton_text.h"

namespace morvane {

class JsonSink;

// Files of this size or more are refused before they are read.
inline constexpr std::uint64_t kMaxSkeletonFileSize = 0x80000000ULL;  // 2 GiB

// The canonical text of the file. Raises EFOpenError or EEncodingError.
std::string LoadSkeletonText(const std::string& path);

// Writes the canonical form of text as UTF-8 without byte-order mark. The
// bytes go to a temporary file beside path, which replaces path only once
// all of them are written and flushed; on failure no partial file remains
// and an existing file is left as it was. Raises EFCreateError or EWriteError.
void SaveSkeletonText(const std::string& path, std::string_view text);

// The bytes of a binary skeleton as they stand, within the same size limit.
// Raises EFOpenError.
std::string ReadSkeletonBytes(const std::string& path);

// Checks bytes already in memory. Raises EEncodingError.
SkeletonSource DecodeSkeletonBytes(std::string bytes);

// Splits text into lines (CR LF, CR and LF each end one; the first U+0000
// ends the text) and joins them again, each followed by CR LF.
std::string CanonicalLines(std::string_view text);

// Writes what fill produces, then CR LF, with the same safety and errors as
// SaveSkeletonText. fill must write one line: no CR, LF or zero byte.
void SaveSkeletonLine(const std::string& path, const std::function<void(JsonSink&)>& fill);

}  // namespace morvane
